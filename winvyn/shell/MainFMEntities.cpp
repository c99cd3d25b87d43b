/*
 * Looks up, creates, stores and removes the entities of the open location's configuration, and
 * keeps the dialogs, the event view and the connected panel in step with them. Updates go through
 * CommitEntity, which clamps module values, adds or overwrites the stored entity and refreshes its
 * dialog. Removals go through DropEntity: with a connection it just asks the panel, without one
 * RemoveEntity takes the dependents first and then the entity. The On... handlers react to
 * entities and references coming and going, and ignore those outside the open configuration. The
 * synced flag decides what is sent or given defaults.
 */
#include "winvyn/model/ModuleSubEntities.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynTamper.h"
#include "winvyn/shell/DiagnosticsView.h"
#include "winvyn/shell/EntityDialog.h"
#include "winvyn/shell/FormBroadcast.h"
#include "winvyn/shell/LiveViews.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/SmallWindows.h"

#include <vector>

namespace
{
constexpr std::uint32_t grade2Option = 0x100000;
constexpr std::uint8_t powerSupply = 4;
constexpr std::uint8_t mainSystem = 128;
constexpr std::uint8_t disarmed = 1;

constexpr const char* deleteRefusedArmed =
    "Verwijderen is niet mogelijk zolang er een blok ingeschakeld is.\r\n"
    "Schakel eerst alle blokken uit.";

// What a module takes with it when it goes, in this order (GE devices and card readers after).
constexpr std::uint8_t moduleBoundKinds[] = {
    VYN_CLASS_INPUT,  VYN_CLASS_OUTPUT,     VYN_CLASS_KEYFOB, VYN_CLASS_TAMPER,
    VYN_CLASS_KEYPAD, VYN_CLASS_LED_TABLET, VYN_CLASS_SMOKE,  VYN_CLASS_BANDIT,
};

// Kinds that take no system reference: they hang on the system in other ways or not at all.
bool SystemCompanionOrLog(std::uint8_t kind)
{
    // OnEntityAdded asks this for both directions of the system link, so a kind listed here is
    // left out whether it or the system arrives first. The numeric ranges include both ends.
    return kind == VYN_CLASS_SYSTEM || kind == VYN_CLASS_PAC || kind == VYN_CLASS_ALARM ||
           kind == VYN_CLASS_TROUBLE || kind == VYN_CLASS_LOGENTRY || (kind >= 21 && kind <= 24) ||
           (kind >= 32 && kind <= 35);
}

bool IsClampedModule(const TVynDeviceData& module)
{
    return module.Type == powerSupply || module.Type == mainSystem;
}

// Whether the module's charge current and grade break what the system's grade option allows.
bool BreaksGrade(const TVynDeviceData& module, bool grade2)
{
    // Read as signed bytes, as in ClampModuleOptions, so that both agree on the limits. With the
    // option on, a current of 3 or a grade of 2 breaks them, while current 2 with grade 1 passes.
    // With it off, any grade but 2 does, and the current is not looked at.
    const auto current = static_cast<std::int8_t>(module.MaxChargeCurrent);
    const auto grade = static_cast<std::int8_t>(module.Grade);
    return grade2 ? current > 2 || grade > 1 : grade != 2;
}

// The entities of the list's references of one kind, taken before any of them goes.
std::vector<TVynEntity*> References(const TVynEntity* entity, std::uint8_t kind)
{
    // Removing an entity can change the reference list being walked, so callers loop over this
    // copy. A kind without a list gives an empty vector.
    std::vector<TVynEntity*> targets;
    const TVynElementList* list = entity->Connections()->GetList(kind);
    for (TVynElement* reference = list ? list->First() : nullptr; reference; reference = reference->Next())
        targets.push_back(reference->Entity());
    return targets;
}
} // namespace

TVynDB* TMainFM::OpenConfiguration() const
{
    return m_currentLocation ? m_currentLocation->Configuration() : nullptr;
}

TVynEntity* TMainFM::SystemEntity() const
{
    const TVynDB* configuration = OpenConfiguration();
    return configuration ? configuration->FindEntity(VYN_CLASS_SYSTEM, 0) : nullptr;
}

TVynList* TMainFM::EntityList(std::uint8_t kind) const
{
    const TVynDB* configuration = OpenConfiguration();
    return configuration ? configuration->GetList(static_cast<T_VynClass>(kind)) : nullptr;
}

int TMainFM::EntityCount(std::uint8_t kind) const
{
    const TVynList* list = EntityList(kind);
    return list ? static_cast<int>(list->Size()) : 0;
}

// Finds nothing until the configuration has a system entity, whatever the kind. Kinds 129 and 130
// are searched among the system's connections, the others in the configuration itself.
TVynEntity* TMainFM::LookupEntity(std::uint8_t kind, std::uint32_t number) const
{
    TVynEntity* system = SystemEntity();
    if (!system || number == 0)
        return nullptr;
    if (kind == 129 || kind == 130)
        return system->ConnectedEntity(kind, number);
    return OpenConfiguration()->FindEntity(static_cast<T_VynClass>(kind), number);
}

TVynEntity* TMainFM::ModuleBySerial(std::uint32_t serial) const
{
    const TVynList* modules = EntityList(VYN_CLASS_MODULE);
    for (TVynEntity* module = modules ? modules->First() : nullptr; module; module = module->Next())
    {
        if (const auto* device = dynamic_cast<const TVynDeviceData*>(module); device && device->Sn == serial)
            return module;
    }
    return nullptr;
}

// Returns the stored entity, or a new one that is not yet in the list. A new one belongs to the
// caller until CommitEntity adds it, and has to be deleted if that fails, as AddMissingPacs does.
// Null means that no configuration is open, the kind or number is not allowed here, or creation
// failed.
TVynEntity* TMainFM::GetOrCreateEntity(std::uint8_t kind, std::uint8_t type, std::uint32_t number)
{
    TVynDB* configuration = OpenConfiguration();
    // No list is made for a kind without entities, whatever the panel names.
    if (!configuration || kind == VYN_CLASS_NONE || kind == VYN_CLASS_TASK || kind >= VYN_CLASS_COUNT)
        return nullptr;
    if ((kind == VYN_CLASS_ETH && !m_currentLocation->InModelSet(EthernetModels)) ||
        (kind == VYN_CLASS_GPRS && !m_currentLocation->InModelSet(GprsModels)))
        return nullptr;
    TVynList* list = configuration->GetOrCreateList(static_cast<T_VynClass>(kind));
    TVynEntity* stored = list->Get(number);
    if (number == 0)
        number = list->FreeId(1);
    // Checked after a free number was chosen too: the next free one may lie past the limit.
    if (kind == VYN_CLASS_ETH && number > (m_currentLocation->InModelSet(ModelSetA) ? 2u : 1u))
        return nullptr;
    // Tested after the limit, so a stored Ethernet entity past it is not handed out: outside
    // ModelSetA, number 2 gives null even if it exists.
    if (stored)
        return stored;
    TVynEntity* entity = TVynEntity::Create(static_cast<T_VynClass>(kind), type, number);
    if (entity)
        entity->SetOwner(list);
    return entity;
}

// Forces a module of type 4 or 128 into what the system's grade option allows, changing the entity
// in place. With the option on, current 5 and grade 2 become 2 and 1; with it off, the grade
// becomes 2 and the current stays. Without a system entity nothing is clamped.
void TMainFM::ClampModuleOptions(TVynEntity* entity) const
{
    auto* module = entity->Kind() == VYN_CLASS_MODULE ? dynamic_cast<TVynDeviceData*>(entity) : nullptr;
    const auto* system = dynamic_cast<const TVynSystemData*>(SystemEntity());
    if (!module || !system || !IsClampedModule(*module))
        return;
    if (system->Options & grade2Option)
    {
        if (static_cast<std::int8_t>(module->MaxChargeCurrent) > 2)
            module->MaxChargeCurrent = 2;
        if (static_cast<std::int8_t>(module->Grade) > 1)
            module->Grade = 1;
    }
    else
        module->Grade = 2;
}

// CommitEntity calls this for an updated system, whose grade option may have changed under modules
// stored earlier. Modules that already fit are not committed again.
void TMainFM::ClampSystemModules(TVynEntity* system)
{
    const auto* options = dynamic_cast<const TVynSystemData*>(system);
    if (!options)
        return;
    const bool grade2 = options->Options & grade2Option;
    for (TVynEntity* module : References(system, VYN_CLASS_MODULE))
    {
        const auto* device = dynamic_cast<const TVynDeviceData*>(module);
        if (!device || !IsClampedModule(*device) || !BreaksGrade(*device, grade2))
            continue;
        // CommitEntity takes its update branch only for an object other than the stored one, hence
        // the copy. It clamps the copy and assigns it over the stored module; the copy itself is
        // freed here.
        std::unique_ptr<TVynEntity> copy(TVynEntity::Create(module->Kind(), module->Type(), module->Index()));
        if (!copy)
            continue;
        *copy = *module;
        CommitEntity(copy.get());
    }
}

// Stores the entity in one of three ways. With a number not yet stored, the object itself is added
// and the list holds it from then on. A different object with a stored number is assigned over the
// stored one, and the caller keeps its own. The stored object itself is just clamped, shown again
// and marked synced.
void TMainFM::CommitEntity(TVynEntity* entity)
{
    TVynDB* configuration = OpenConfiguration();
    if (!entity || !configuration)
        return;
    const T_VynClass kind = entity->Kind();
    // Number 0 would find the lowest-numbered entity: it is a new one, numbered when added.
    TVynEntity* stored = entity->Index() != 0 ? configuration->FindEntity(kind, entity->Index()) : nullptr;
    // Clamped before it is stored or sent, so neither step sees values that the grade option
    // forbids.
    ClampModuleOptions(entity);
    if (!stored)
    {
        if (!configuration->GetOrCreateList(kind)->Add(entity))
            return; // the caller keeps it
        stored = entity;
    }
    else if (stored != entity)
    {
        *stored = *entity;
        // Runs after the assignment, since ClampModuleOptions reads the grade option from the
        // stored system.
        if (kind == VYN_CLASS_SYSTEM)
            ClampSystemModules(stored);
        else if (kind == VYN_CLASS_TAMPER)
        {
            if (auto* tamper = dynamic_cast<TVynTamper*>(stored))
                tamper->SetState(entity->State());
        }
        // The flag of the incoming object counts: one already marked synced is stored without
        // being sent back to the panel.
        if (m_connected && m_link && !entity->IsSynced())
            m_link->SendEntity(stored, true);
    }
    if (kind != VYN_CLASS_LOGENTRY)
    {
        if (TEntityDialog* dialog = EntityDialogOfKind(kind))
            dialog->UpdateEntityNode(stored);
    }
    else if (TEventView* events = EventView())
        events->AddEvent(stored);
    // Set last, because the send above and OnEntityAdded read an unset flag as a change the panel
    // does not know yet.
    stored->SetSynced(1);
}

bool TMainFM::RenumberEntity(TVynEntity* entity, std::uint32_t number)
{
    if (!entity)
        return false;
    if (entity->Index() == number)
        return true;
    TVynList* list = entity->ClassList();
    return list && list->Renumber(entity, number);
}

void TMainFM::DeleteEntity(std::uint8_t kind, std::uint32_t number)
{
    if (!HasRight(RIGHT_CHANGE_CONFIG) || !HasRight(RIGHT_DELETE_CONFIG))
    {
        Message(MainText(75), MT_ERROR);
        return;
    }
    DropEntity(kind, number);
}

void TMainFM::DropEntity(std::uint8_t kind, std::uint32_t number)
{
    if (m_connected)
    {
        // The entity stays until the panel's answer to the remove takes it away.
        if (m_link)
            m_link->SendRemove(kind, number);
        return;
    }
    const TVynDB* configuration = OpenConfiguration();
    TVynEntity* entity =
        configuration ? configuration->FindEntity(static_cast<T_VynClass>(kind), number) : nullptr;
    // Number 0 could find the lowest-numbered entity, so it is refused rather than removing the
    // wrong one. Of RemoveEntity's error codes, -16 alone is shown to the user.
    if (entity && number != 0 && RemoveEntity(entity) == -16)
        Message(deleteRefusedArmed, MT_WARNING);
}

bool TMainFM::AnyAreaArmed() const
{
    const TVynList* areas = EntityList(VYN_CLASS_AREA);
    for (const TVynEntity* area = areas ? areas->First() : nullptr; area; area = area->Next())
    {
        // The low four bits decide: state 0x21 gives 1 and is disarmed, while 0x12 gives 2 and
        // counts as armed, as does 0.
        if ((area->State() & 0x0F) != disarmed)
            return true;
    }
    return false;
}

// Has to run before the module itself is removed, while its reference lists still exist. Each kind
// is collected just before its entities go.
void TMainFM::RemoveReferenced(TVynEntity* module)
{
    for (std::uint8_t kind : moduleBoundKinds)
        for (TVynEntity* entity : References(module, kind))
            RemoveEntity(entity);
    // GE devices go without the area test: their module is going anyway.
    for (TVynEntity* device : References(module, VYN_CLASS_GE_DEVICE))
        if (TVynList* list = device->ClassList())
            list->Remove(device);
    for (TVynEntity* reader : References(module, VYN_CLASS_CARD_READER))
        RemoveEntity(reader);
}

// Returns the number of the removed entity, or -7 for null, -13 for one in no list and -16 while
// an area is armed; users can go even then. Dependents of a module or system are removed first,
// through this same method, and the entity last.
std::int16_t TMainFM::RemoveEntity(TVynEntity* entity)
{
    if (!entity)
        return -7;
    TVynList* list = entity->ClassList();
    if (!list)
        return -13;
    if (entity->Kind() != VYN_CLASS_USER && AnyAreaArmed())
        return -16;
    switch (entity->Kind())
    {
    case VYN_CLASS_MODULE:
        RemoveReferenced(entity);
        break;
    case VYN_CLASS_SYSTEM:
        // Empties the other kind lists, log entries excepted, before the system goes. A number
        // that was already removed on the way is looked up as null, which RemoveEntity answers
        // with -7.
        for (TVynList* kindList = list->Configuration() ? list->Configuration()->FirstList() : nullptr;
             kindList; kindList = kindList->Next())
        {
            if (kindList->Kind() == VYN_CLASS_SYSTEM || kindList->Kind() == VYN_CLASS_LOGENTRY)
                continue;
            // By number: a module's removal takes entities of later lists with it.
            std::vector<std::uint32_t> numbers;
            for (TVynEntity* member = kindList->First(); member; member = member->Next())
                numbers.push_back(member->Index());
            for (std::uint32_t number : numbers)
                RemoveEntity(kindList->Get(number));
        }
        break;
    case VYN_CLASS_AREA:
        // Keypads refer to areas in a list of their own, so the area is taken out there before it
        // goes.
        if (const TVynList* keypads = EntityList(VYN_CLASS_KEYPAD))
            for (TVynEntity* keypad = keypads->First(); keypad; keypad = keypad->Next())
                if (TVynElementList* buzzerAreas = keypad->Connections()->GetList(VYN_ROLE_BUZZER_AREAS))
                    buzzerAreas->Delete(entity);
        break;
    default:
        break;
    }
    // Read before Remove, after which the entity may no longer exist.
    const auto number = static_cast<std::int16_t>(entity->Index());
    list->Remove(entity);
    return number;
}

std::int16_t TMainFM::RemoveEntityByNumber(std::uint8_t kind, std::uint32_t number)
{
    const TVynDB* configuration = OpenConfiguration();
    if (!configuration || number == 0)
        return -7;
    return RemoveEntity(configuration->FindEntity(static_cast<T_VynClass>(kind), number));
}

void TMainFM::OpenEntityForm(TVynEntity* entity)
{
    if (!entity || !m_currentLocation)
        return;
    if (HasRight(RIGHT_USER_CONFIG_ONLY) && entity->Kind() != VYN_CLASS_USER)
        return;
    if (TEntityDialog* dialog = AsEntityDialog(OpenConfigForm(entity->Kind())))
        dialog->SelectEntity(entity->Index());
}

void TMainFM::RefreshSelectedEntity()
{
    if (TEntityDialog* dialog = FirstChildDialog())
        dialog->ShowSelectedEntity();
}

void TMainFM::AddMissingPacs()
{
    if (!m_currentLocation)
        return;
    // Starts behind the present count: with 3 stored and a maximum of 8, numbers 4 to 8 are
    // handled. A number already stored comes back from GetOrCreateEntity and is just committed
    // again.
    for (int number = EntityCount(VYN_CLASS_PAC) + 1; number <= m_currentLocation->MaxPacCount(); ++number)
    {
        TVynEntity* pac = GetOrCreateEntity(VYN_CLASS_PAC, 0, static_cast<std::uint32_t>(number));
        if (!pac)
            continue;
        const bool added = !pac->ClassList();
        CommitEntity(pac);
        // Still being in no list after the commit means that the entity was not added, so it is
        // still ours to free. One that had a list beforehand is left alone.
        if (added && !pac->ClassList())
            delete pac;
    }
}

void TMainFM::NameNewModule(TVynEntity* module) const
{
    if (const auto* device = dynamic_cast<const TVynDeviceData*>(module))
        module->SetName(DefaultModuleName(device->Type, device->Sn).c_str());
}

bool TMainFM::InOpenConfiguration(const TVynEntity* entity) const
{
    return entity && entity->ClassList() && entity->Configuration() == OpenConfiguration();
}

// Links the entity with the system, then tells the panel and the forms. Whichever of the two comes
// second makes the link: a later entity finds the system here, and a later system walks the
// entities already present.
void TMainFM::OnEntityAdded(TVynEntity* entity)
{
    // Copies of a configuration (the one kept over a download, a location's copy) tell of
    // their entities too: they are not the open configuration's, nor the panel's news.
    if (!InOpenConfiguration(entity))
        return;
    const std::uint8_t kind = entity->Kind();
    if (m_connected && m_progress && !m_progress->isVisible() && kind != VYN_CLASS_LOGENTRY &&
        m_progress->Tag() == 0)
        m_progress->ShowBelowDiagnostics(m_diagnostics);

    TVynEntity* system = SystemEntity();
    if (kind == VYN_CLASS_MODULE)
    {
        if (system)
            system->Connect(entity);
        if (!entity->IsSynced())
            NameNewModule(entity);
    }
    else if (kind == VYN_CLASS_SYSTEM)
    {
        for (TVynList* list = OpenConfiguration() ? OpenConfiguration()->FirstList() : nullptr; list;
             list = list->Next())
        {
            if (SystemCompanionOrLog(list->Kind()))
                continue;
            for (TVynEntity* member = list->First(); member; member = member->Next())
                member->Connect(entity);
        }
    }
    else if (!SystemCompanionOrLog(kind) && system)
        system->Connect(entity);

    // An unsynced entity was made on this side, so it is sent and gets its default children. One
    // marked synced gets neither.
    if (!entity->IsSynced())
    {
        if (m_connected && m_link)
            m_link->SendEntity(entity, false);
        CreateDefaultChildren(entity);
    }
    if (m_diagnostics)
        PostToScreenForms(WM_ENTITY_ADDED, kind, static_cast<Platform::LPARAM>(entity->Index()));
}

// Has to be called while the entity is still in its list, since InOpenConfiguration turns away one
// without a list and the views need its kind and number.
void TMainFM::OnEntityRemoved(TVynEntity* entity)
{
    if (!InOpenConfiguration(entity))
        return;
    if (TEntityDialog* dialog = EntityDialogOfKind(entity->Kind()))
        dialog->DeleteEntityNode(entity->Kind(), entity->Index());
    if (entity->Kind() == VYN_CLASS_SYSTEM)
        if (TEntityDialog* dialog = ActiveEntityDialog())
            dialog->ClearTree();
    if (entity->Kind() == VYN_CLASS_AREA)
        if (TEntityDialog* dialog = ActiveEntityDialog())
            dialog->RemoveAreaItem(entity);
    if (TEventView* events = EventView())
    {
        if (entity->Kind() == VYN_CLASS_LOGENTRY)
            events->RemoveEvent(entity->Index());
        else if (entity->Kind() == VYN_CLASS_SYSTEM)
            events->ClearEvents();
    }
    if (auto* diagnostics = dynamic_cast<TDiagnosticsView*>(m_diagnostics))
        diagnostics->ForgetEntity(entity);
    // The entity is gone when the forms read the message: they compare the address, never
    // follow it.
    PostToScreenForms(WM_ENTITY_REMOVED, entity->Kind(), reinterpret_cast<Platform::LPARAM>(entity));
}

void TMainFM::OnReferenceAdded(TVynEntity* entity, TVynEntity* referenced)
{
    if (!referenced || !InOpenConfiguration(entity))
        return;
    if (TEntityDialog* dialog = EntityDialogOfKind(entity->Kind()))
        dialog->AddReferenceNode(entity->Index(), referenced);
    if (entity->Kind() == VYN_CLASS_AREA)
        if (TEntityDialog* dialog = EntityDialogOfKind(referenced->Kind()))
            dialog->InitAreaList();
    // OnEntityAdded leaves PACs without a link to the system, so it is made here, once the PAC
    // refers to an area.
    if (entity->Kind() == VYN_CLASS_PAC && referenced->Kind() == VYN_CLASS_AREA)
    {
        if (TVynEntity* system = SystemEntity())
            system->Connect(entity);
    }
    if ((entity->Kind() >= VYN_CLASS_ETH && entity->Kind() <= VYN_CLASS_VOP_SERVER) ||
        (entity->Kind() >= VYN_CLASS_UPDATE_SW_SERVER && entity->Kind() <= VYN_CLASS_MOBITEX))
        if (TEntityDialog* dialog = EntityDialogOfKind(VYN_CLASS_SYSTEM))
            dialog->ShowCommunication(entity);
}

void TMainFM::OnReferenceRemoved(TVynEntity* entity, TVynEntity* referenced)
{
    if (!referenced || !InOpenConfiguration(entity))
        return;
    if (TEntityDialog* dialog = EntityDialogOfKind(entity->Kind()))
        dialog->RemoveReferenceNode(entity->Index(), referenced);
    if (entity->Kind() == VYN_CLASS_AREA)
        if (TEntityDialog* dialog = EntityDialogOfKind(referenced->Kind()))
            dialog->InitAreaList();
}
