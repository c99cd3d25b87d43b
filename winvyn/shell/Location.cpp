/*
 * Implements a location: its own texts, the configuration it owns, and the questions of what its
 * panel can take. The capability tests combine the model set with the firmware version, and some
 * take the model from the open location instead of this one. The capacity tests compare the
 * entities counted in each list with the table maximum for a model. Counting goes through
 * IsCountedEntity, so inputs and outputs without a function take up no room.
 */
#include "winvyn/shell/Location.h"

#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/FieldAccess.h"

#include <cstdio>

namespace
{
// Lets Msn and Clip return a reference for an index out of range as well.
const std::string noText;

const T_ModuleMinimum* FindModuleMinimum(std::uint8_t type)
{
    for (const T_ModuleMinimum& row : ModuleMinimumVersions)
    {
        // Type 255 ends the table, so a module of that type finds no row.
        if (row.type == 255)
            break;
        if (row.type == type)
            return &row;
    }
    return nullptr;
}
} // namespace

TLocation::TLocation(std::uint32_t id) : TBaseClass(className), m_configuration(std::make_unique<TVynDB>())
{
    SetIndex(id);
}

TLocation::~TLocation() = default;

std::unique_ptr<TVynDB> TLocation::ReplaceConfiguration(std::unique_ptr<TVynDB> configuration)
{
    // Keeps m_configuration from becoming null; the list methods dereference it without a test.
    if (!configuration)
        configuration = std::make_unique<TVynDB>();
    // After the swap the parameter holds the old configuration, which passes to the caller.
    // Pointers to its entities stay good only as long as the caller keeps it.
    std::swap(configuration, m_configuration);
    return configuration;
}

const std::string& TLocation::Msn(unsigned index) const
{
    return index < isdnNumbers ? m_msn[index] : noText;
}

void TLocation::SetMsn(unsigned index, const std::string& text)
{
    if (index < isdnNumbers)
        m_msn[index] = text;
}

const std::string& TLocation::Clip(unsigned index) const
{
    return index < isdnNumbers ? m_clip[index] : noText;
}

void TLocation::SetClip(unsigned index, const std::string& text)
{
    if (index < isdnNumbers)
        m_clip[index] = text;
}

void TLocation::ListEntitiesIf(TStrings& strings, T_VynClass kind, T_EntityFilter filter,
                               void* userData) const
{
    strings.Clear();
    const TVynList* list = m_configuration->GetList(kind);
    if (!list)
        return;
    for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
    {
        // The row carries the entity's address as its object, so the strings must not be used
        // after the entity is deleted. A null filter takes every entity.
        if (!filter || filter(userData, entity))
            strings.AddObject(entity->InstanceName(), reinterpret_cast<std::intptr_t>(entity));
    }
}

void TLocation::CopyFrom(const TLocation& source)
{
    if (&source == this)
        return;
    m_naw.Assign(source.m_naw);
    m_name = source.m_name;
    m_ip = source.m_ip;
    m_mac = source.m_mac;
    m_rms = source.m_rms;
    m_versionRange = source.m_versionRange;
    m_isdn = source.m_isdn;
    m_key = source.m_key;
    m_text = source.m_text;
    m_msn = source.m_msn;
    m_clip = source.m_clip;
    // Copies the contents into this location's own configuration, so the two stay independent. The
    // product code and the version are not copied and keep their values here.
    m_configuration->Assign(source.m_configuration.get());
}

bool TLocation::ShowsModuleVersions() const
{
    // Major 1 needs a minor of at least 0x41, while any higher major passes with any minor.
    return InModelSet(ModelSetA) &&
           (m_version.major > 1 || (m_version.major == 1 && m_version.minor >= 0x41));
}

bool TLocation::SupportsAccessControl(bool withVersion) const
{
    // Without withVersion only the model decides, which answers whether the panel could do it with
    // newer firmware.
    return InModelSet(ModelSetA) && (!withVersion || VersionReached(accessControlMinimum));
}

bool TLocation::IsModelSetA(bool withVersion) const
{
    return InModelSet(ModelSetA) && (!withVersion || VersionReached(antimaskMinimum));
}

bool TLocation::HasSecondModuleBus() const
{
    switch (m_productCode)
    {
    case 10:
    case 22:
    case 33:
    case 44:
    case 5600:
        return true;
    default:
        return false;
    }
}

std::uint32_t TLocation::VersionRangeFor(std::uint8_t major, std::uint8_t minor)
{
    std::uint32_t range = 0;
    // The loop does not stop at a match, so the last row reached wins and the rows must run from
    // low to high versions. A version below every row gives 0, and a range of -1 ends the table.
    for (const T_VersionRangeRow* row = VersionRanges; row->range != -1; ++row)
    {
        const T_VynProductVersion& minimum = row->minimum;
        if (major > minimum.major || (major == minimum.major && minor >= minimum.minor))
            range = static_cast<std::uint32_t>(row->range);
    }
    return range;
}

int TLocation::MaxPacCount() const
{
    const TVynLocation* open = CurrentLocation();
    if (!open)
        return 4;
    // While not connected the model alone gives 8. Once connected, this location's version must be
    // at least major 2, or the set B test below decides.
    if (open->InModelSet(ModelSetA) && (!IsConnected() || m_version.major >= 2))
        return 8;
    return open->InModelSet(ModelSetB) ? 8 : 4;
}

bool TLocation::IsEntitySupported(const TVynEntity* entity) const
{
    if (!entity)
        return false;
    switch (entity->Kind())
    {
    case VYN_CLASS_SYSTEM:
        return true;
    case VYN_CLASS_PAC:
        // With a maximum of 4, index 5 is refused here; a lower one still has to pass the module
        // test below.
        if (static_cast<int>(entity->Index()) > MaxPacCount())
            return false;
        break;
    case VYN_CLASS_UVS_SERVER:
    {
        // Major and minor are tested apart: 03.10 is refused.
        const TVynLocation* open = CurrentLocation();
        return open && (open->InModelSet(ModelSetB) ||
                        (open->InModelSet(ModelSetA) && m_version.major >= 2 && m_version.minor >= 40));
    }
    default:
        break;
    }
    // An entity that is not itself a module is judged by the module it belongs to; one without a
    // module has no version to meet.
    const TVynEntity* module = entity->Kind() == VYN_CLASS_MODULE ? entity : EntityModule(entity);
    if (!module)
        return true;
    const std::optional<std::uint8_t> type = ModuleType(module);
    const T_ModuleMinimum* minimum = type ? FindModuleMinimum(*type) : nullptr;
    // A module whose type is unknown or has no row in the table has no minimum, so it is
    // supported.
    if (!minimum)
        return true;
    return VersionReached(InModelSet(ModelSetA) ? minimum->setA : minimum->other);
}

bool TLocation::IsCountedEntity(const TVynEntity* entity)
{
    if (!entity)
        return false;
    if (entity->Kind() == VYN_CLASS_INPUT || entity->Kind() == VYN_CLASS_OUTPUT)
        return HasFunction(entity);
    return true;
}

std::uint32_t TLocation::CountedEntities(const TVynList* list)
{
    if (!list)
        return 0;
    // Every entity of the other kinds counts, so the size gives the same result without a walk
    // through the list.
    if (list->Kind() != VYN_CLASS_INPUT && list->Kind() != VYN_CLASS_OUTPUT)
        return list->Size();
    std::uint32_t count = 0;
    for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
        count += IsCountedEntity(entity) ? 1 : 0;
    return count;
}

std::int32_t TLocation::FreeEntityCount(std::int16_t model, T_VynClass kind) const
{
    // A negative maximum means the model sets no limit for the kind; 0x7FFF (32767) then stands
    // for plenty of room.
    const std::int32_t maximum = MaxEntries(kind, model);
    if (maximum < 0)
        return 0x7FFF;
    const TVynList* list = m_configuration->GetList(kind);
    if (!list)
        return maximum;
    // Subtracted as signed numbers, so an overfull list gives a negative result: a maximum of 8
    // with 10 counted gives -2.
    return maximum - static_cast<std::int32_t>(CountedEntities(list));
}

bool TLocation::FitsModel(std::int16_t model, TStrings* report) const
{
    bool fits = true;
    for (const TVynList* list = m_configuration->FirstList(); list; list = list->Next())
    {
        const std::int32_t maximum = MaxEntries(list->Kind(), model);
        if (maximum < 0)
            continue;
        const std::uint32_t counted = CountedEntities(list);
        // The cast is sound only because negative maxima were skipped above; -1 would turn into a
        // huge limit.
        if (counted <= static_cast<std::uint32_t>(maximum))
            continue;
        fits = false;
        // Without a report the first list that is too long settles the answer; with one, the walk
        // goes on so that each such list gets a line.
        if (!report)
            return false;
        // The plural names fill the second half of ClassNames, at the same offset as the kind. The
        // kind is checked before the index is used, and a missing name gives an empty text.
        const unsigned plural = classNameCount / 2 + list->Kind();
        const char* name = list->Kind() < VYN_CLASS_COUNT && ClassNames[plural] ? ClassNames[plural] : "";
        char line[160];
        std::snprintf(line, sizeof line, "%s: %u / %u", name, counted, static_cast<unsigned>(maximum));
        // The kind goes along as the row's object, so a reader of the report need not parse the
        // line.
        report->AddObject(line, list->Kind());
    }
    return fits;
}

bool TLocation::HasEntitiesOfKinds(const std::uint8_t* kinds) const
{
    // The array must end in 0, so kind 0 cannot be asked for; a null array gives false.
    for (; kinds && *kinds; ++kinds)
    {
        const TVynList* list = m_configuration->GetList(static_cast<T_VynClass>(*kinds));
        if (list && list->Size() > 0)
            return true;
    }
    return false;
}

bool TLocation::UsesAntimaskOptions() const
{
    const bool setA = LocationInModelSet(ModelSetA);
    for (const T_VynClass kind : {VYN_CLASS_SYSTEM, VYN_CLASS_AREA, VYN_CLASS_INPUT})
    {
        const TVynList* list = m_configuration->GetList(kind);
        // A kind without a list is passed over, and the first entity with such an option ends the
        // search.
        for (const TVynEntity* entity = list ? list->First() : nullptr; entity; entity = entity->Next())
        {
            if (HasAntimaskOption(entity, setA))
                return true;
        }
    }
    return false;
}
