/*
 * Gives a newly made entity the companions it needs: sub-entities for a module, a first area and
 * main board for the system, schedules for a holiday. CreateDefaultChildren picks the work by the
 * entity's kind and the other methods carry it out. They share one pattern: get or create an
 * entity, fill it in, commit it, and take a class list as proof that the configuration now holds
 * it. A new entity without a class list after the commit is deleted by the method that made it.
 */
#include "winvyn/model/ModuleSubEntities.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynKeyfob.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynTamper.h"
#include "winvyn/shell/MainFM.h"

#include <cstdio>

namespace
{
// These types return in the top byte of the serial numbers that CreateMainBoard gives: 128 is 0x80
// in 0x80000000, and 137 is 0x89 in 0x89000000.
constexpr std::uint8_t mainBoardSetA = 128;
constexpr std::uint8_t mainBoardSetB = 137;
constexpr std::uint32_t holidayDates = 20;

} // namespace

void TMainFM::CreateModuleChildren(TVynEntity* module, std::uint8_t moduleType, std::uint32_t serial,
                                   TStrings* report)
{
    // The type and serial passed in count only when the module carries no device data, or is null;
    // otherwise the module's own values replace them.
    if (const auto* device = dynamic_cast<const TVynDeviceData*>(module))
    {
        moduleType = device->Type;
        serial = device->Sn;
    }
    // Older firmware on a newer-generation panel drives only three of the supply's outputs.
    const bool fourSupplyOutputs = m_currentLocation && m_currentLocation->InModelSet(ModelSetA) &&
                                   (!m_connected || m_currentLocation->VersionAtLeast(0x01, 0x40));
    for (const T_SubEntityRun& run : ModuleRuns(moduleType, serial, fourSupplyOutputs))
        CreateModuleSubEntities(module, run.kind, run.type, run.firstTerminal, run.count, moduleType, report);
}

int TMainFM::CreateModuleSubEntities(TVynEntity* module, std::uint8_t kind, std::uint8_t type,
                                     std::uint32_t firstTerminal, std::uint32_t count,
                                     std::uint8_t moduleType, TStrings* report)
{
    // Warns of too little room but does not prevent the creation below. It stands ahead of the
    // module test, so a call without a module can still fill the report. Inputs and outputs are
    // left out of it.
    if (moduleType != 0 && report && kind != VYN_CLASS_INPUT && kind != VYN_CLASS_OUTPUT &&
        m_currentLocation &&
        m_currentLocation->FreeEntityCount(m_currentLocation->ProductCode(), static_cast<T_VynClass>(kind)) <
            static_cast<std::int32_t>(count))
    {
        // The second half of ClassNames holds the plurals, each VYN_CLASS_COUNT places after its
        // singular. A kind out of range is reported with an empty name.
        const char* plural = kind < VYN_CLASS_COUNT ? ClassNames[VYN_CLASS_COUNT + kind] : nullptr;
        report->AddObject(plural ? plural : "", kind);
    }
    TVynDB* configuration = OpenConfiguration();
    if (!module || !configuration)
        return 0;
    const auto* device = dynamic_cast<const TVynDeviceData*>(module);
    const std::uint32_t serial = device ? device->Sn : 0;
    const std::string moduleName = module->Name();
    int made = 0;
    // Covers count terminals from the first: 3 with a count of 2 gives 3 and 4.
    for (std::uint32_t terminal = firstTerminal; terminal < firstTerminal + count; ++terminal)
    {
        // A terminal already in use keeps its entity, so running this again fills only the gaps.
        if (TVynEntity::FindByTerminal(module, kind, terminal))
            continue;
        TVynList* list = configuration->GetOrCreateList(static_cast<T_VynClass>(kind));
        // The search for a free number starts at a point derived from the module's index, not at
        // the beginning of the list.
        const std::uint32_t number = list->FreeId(FirstSubEntityNumber(module->Index()));
        TVynEntity* entity = GetOrCreateEntity(kind, type, number);
        if (!entity)
            continue;
        ++made;
        SetSubEntityTerminal(entity, terminal);
        ApplySubEntityDefaults(entity, SubEntityDefaults(kind, moduleType, terminal, serial, moduleName));
        // Connected, the panel makes the sub-entities itself: ours only wait for its values.
        if (m_connected)
            entity->SetSynced(1);
        CommitEntity(entity);
        // No class list means the commit did not store the entity. It still belongs to this method
        // and must be deleted before it is tied to anything.
        if (!entity->ClassList())
        {
            delete entity;
            continue;
        }
        // Tied once both are stored: a reference to an entity in no list has no way back, and
        // the entity's own reference to its module is what files and the panel are given.
        module->Connect(entity);
        // Asks the panel for the values of this one number, to fill the entity just marked as
        // synced.
        if (m_connected && m_link)
            m_link->QueryRange(kind, number, 0, 0);
    }
    return made;
}

// Finds area 0 or makes it. Returns null without a configuration or when the new area is not
// stored, and LinkFirstArea then simply makes no link.
TVynEntity* TMainFM::FirstArea()
{
    TVynDB* configuration = OpenConfiguration();
    if (!configuration)
        return nullptr;
    if (TVynEntity* area = configuration->FindEntity(VYN_CLASS_AREA, 0))
        return area;
    TVynEntity* area = GetOrCreateEntity(VYN_CLASS_AREA, 0, 0);
    if (!area)
        return nullptr;
    CommitEntity(area);
    if (area->ClassList())
        return area;
    delete area;
    return nullptr;
}

void TMainFM::LinkFirstArea(TVynEntity* entity)
{
    if (TVynEntity* area = FirstArea())
    {
        entity->Connect(area);
        // A keypad refers to the area twice: as an ordinary connection, and in the separate list
        // of areas for its buzzer.
        if (entity->Kind() == VYN_CLASS_KEYPAD)
            entity->Connections()->GetOrCreateList(VYN_ROLE_BUZZER_AREAS)->Add(area);
    }
}

// Needs an open location, which it uses without a test. Models in neither set get no board, and
// ModelSetB is decided first.
void TMainFM::CreateMainBoard()
{
    struct T_Board
    {
        std::uint8_t entityType;
        std::uint32_t number;
        std::uint8_t connectionType;
        std::uint8_t moduleType;
        std::uint32_t serial;
    };
    const bool setB = m_currentLocation->InModelSet(ModelSetB);
    if (!setB && !m_currentLocation->InModelSet(ModelSetA))
        return;
    const T_Board board = setB ? T_Board{7, 7005, 9, mainBoardSetB, 0x89000000}
                               : T_Board{3, 7000, 4, mainBoardSetA, 0x80000000};
    TVynEntity* module = GetOrCreateEntity(VYN_CLASS_MODULE, board.entityType, board.number);
    // A board the configuration already has stays as it is.
    if (!module || module->ClassList())
        return;
    if (auto* device = dynamic_cast<TVynDeviceData*>(module))
    {
        device->ConnectionType = board.connectionType;
        device->Type = board.moduleType;
        device->Sn = board.serial;
    }
    CommitEntity(module);
    if (!module->ClassList())
        delete module;
}

void TMainFM::CreateHolidayDates(TVynEntity* holiday)
{
    TVynDB* configuration = OpenConfiguration();
    configuration->GetOrCreateList(VYN_CLASS_SCHEDULE);
    for (std::uint32_t date = 1; date <= holidayDates; ++date)
    {
        TVynEntity* schedule =
            GetOrCreateEntity(VYN_CLASS_SCHEDULE, 0, holiday->Index() * holidayDates + date + 7000);
        if (!schedule)
            continue;
        // Remembered before the commit, because afterwards a new schedule has a class list too.
        // Only a new one is named, and only a new one may be deleted if storing fails; an existing
        // schedule keeps its name and is just linked.
        const bool made = !schedule->ClassList();
        if (made)
        {
            char name[16];
            std::snprintf(name, sizeof name, "DATUM %u", date);
            schedule->SetName(name);
            if (m_connected)
                schedule->SetSynced(1);
        }
        CommitEntity(schedule);
        if (made && !schedule->ClassList())
        {
            delete schedule;
            continue;
        }
        holiday->Connect(schedule);
    }
}

void TMainFM::CreateDefaultChildren(TVynEntity* entity)
{
    // The configuration is tested here once, and CreateHolidayDates relies on that when it uses
    // its pointer unchecked.
    if (!entity || !OpenConfiguration())
        return;
    switch (entity->Kind())
    {
    case VYN_CLASS_MODULE:
        // Zeros are enough for type and serial, because the module's device data supplies them.
        CreateModuleChildren(entity, 0, 0, nullptr);
        break;
    case VYN_CLASS_SYSTEM:
        LinkFirstArea(entity);
        CreateMainBoard();
        break;
    case VYN_CLASS_AREA:
        // The link runs from PAC 1 to the new area, the other way round from LinkFirstArea.
        // Without a PAC 1 the area is left unlinked.
        if (TVynEntity* pac = OpenConfiguration()->FindEntity(VYN_CLASS_PAC, 1))
            pac->Connect(entity);
        break;
    case VYN_CLASS_USER:
    case VYN_CLASS_KEYPAD:
    case VYN_CLASS_INPUT:
    case VYN_CLASS_OUTPUT:
    case VYN_CLASS_PAC:
    case VYN_CLASS_DUTY_SCHEDULE:
    case VYN_CLASS_BANDIT:
    case VYN_CLASS_KEYFOB:
    case VYN_CLASS_GE_DEVICE:
    case VYN_CLASS_DOOR:
    case VYN_CLASS_USER_GROUP:
        // All these kinds need nothing but a link to the first area, which is created on demand.
        LinkFirstArea(entity);
        break;
    case VYN_CLASS_HOLIDAY_SCHEDULE:
        CreateHolidayDates(entity);
        break;
    default:
        break;
    }
}
