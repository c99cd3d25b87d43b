/*
 * Keeps the settings of a module, which a field list compares, copies, writes, reads and reports,
 * together with the version and connection state, which are only read. Either version element goes
 * through ReadVersion to ReadModuleVersion, which updates that state and then tells the forms. The
 * elements that list what is on the module are read as references, and TVynEntity::FindByTerminal
 * searches a module's references, so it finds only what has been connected before the call.
 */
#include "winvyn/model/kinds/VynDevice.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindFields.h"
#include "winvyn/model/kinds/KindXml.h"

#include <cstdio>
#include <cstring>

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynDeviceData>;
using TFields = std::span<const T_Field>;

bool Monitored(const TVynDeviceData& module)
{
    return module.Type == 136;
}

bool PowerSupply(const TVynDeviceData& module)
{
    // The charge current and the grade share mask bit 16, so for these two types one bit selects
    // both.
    return module.Type == 4 || module.Type == 128;
}

void ReadVersion(TVynDeviceData& module, T_XmlInstance* instance, T_XmlElement* element)
{
    // The version belongs to TVynDevice, hence the cast, which holds because ReadElement works on
    // a whole module. The text is released when this statement ends, so ReadModuleVersion has to
    // copy what it keeps.
    static_cast<TVynDevice&>(module).ReadModuleVersion(ElementText(instance, element).get());
}

// The fields of a module, in the order they are written:
// the supervision time only of a module of type 136, the charge current and grade only of a
// power supply. The report gives the types as texts. The version the panel reports and the
// lists of what is on the module are read only.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_SN, 1, &TVynDeviceData::Sn},
    {XML_TYPE, 2, &TVynDeviceData::Type, FIELD_ALL | FIELD_NOT_REPORTED},
    {XML_CONNECTION_TYPE, 4, &TVynDeviceData::ConnectionType, FIELD_ALL | FIELD_NOT_REPORTED},
    {XML_IP, 8, IpAddress<&TVynDeviceData::Ip>()},
    {XML_SUPERVISION_TIME, 32, &TVynDeviceData::SupervisionTime, FIELD_ALL, Monitored},
    {XML_MAX_CHARGE_CURRENT, 16, &TVynDeviceData::MaxChargeCurrent, FIELD_ALL, PowerSupply},
    {XML_GRADE, 16, &TVynDeviceData::Grade, FIELD_ALL, PowerSupply},
    {XML_VERSION, 0, T_CustomField<TVynDeviceData>{nullptr, ReadVersion}, FIELD_READ},
    {XML_SW_VERSION, 0, T_CustomField<TVynDeviceData>{nullptr, ReadVersion}, FIELD_READ},
    {XML_KEYPADS, 0, T_ReferenceField{VYN_CLASS_KEYPAD}, FIELD_READ},
    {XML_LED_TABLETS, 0, T_ReferenceField{VYN_CLASS_LED_TABLET}, FIELD_READ},
    {XML_INPUTS, 0, T_ReferenceField{VYN_CLASS_INPUT}, FIELD_READ},
    {XML_OUTPUTS, 0, T_ReferenceField{VYN_CLASS_OUTPUT}, FIELD_READ},
    {XML_TAMPERS, 0, T_ReferenceField{VYN_CLASS_TAMPER}, FIELD_READ},
    {XML_BANDITS, 0, T_ReferenceField{VYN_CLASS_BANDIT}, FIELD_READ},
    {XML_KEYFOBS, 0, T_ReferenceField{VYN_CLASS_KEYFOB}, FIELD_READ},
};
} // namespace

bool TVynDeviceData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynDeviceData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynDeviceData&>(*this), other, TFields(fields));
}

void TVynDeviceData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    // Type and connection type are marked FIELD_NOT_REPORTED, so this call leaves them out and the
    // lines below add them as texts under the same mask bits, 2 and 4. They come after the listed
    // fields for that reason.
    PrintFields(text, mask, DeviceLabels, *this, TFields(fields));
    if (PrintLabel(text, mask, DeviceLabels, 2))
        AppendFormat(text, "%s", FindText(DeviceTypeTexts, Type, 255));
    if (PrintLabel(text, mask, DeviceLabels, 4))
        AppendFormat(text, "%s", FindText(DeviceConnectionTypeTexts, ConnectionType, 0));
    if (PrintLabel(text, mask, DeviceLabels, 8))
        AppendFormat(text, "%u.%u.%u.%u", Ip[0], Ip[1], Ip[2], Ip[3]);
}

TVynDevice::TVynDevice(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_MODULE, type)
{
    writer.Enter();
    // Creates the area list at once, so it exists even while the module refers to no area.
    Connections()->GetOrCreateList(VYN_CLASS_AREA);
}

bool TVynDevice::VersionAtLeast(std::uint8_t major, std::uint8_t minor) const
{
    // The minor number counts only when the major numbers are equal. Asked for 2.5, versions 2.5
    // and 3.0 pass and 2.4 does not.
    return VersionMajor > major || (VersionMajor == major && VersionMinor >= minor);
}

bool TVynDevice::SupportsAntimask() const
{
    // The four listed types qualify whatever their version. Any other type needs major version 3,
    // so 2.9 fails and 3.0 passes, and a module whose version was reset to 0 fails as well.
    switch (DeviceType())
    {
    case 17:
    case 19:
    case 20:
    case 22:
        return true;
    default:
        return VersionMajor >= 3;
    }
}

void TVynDevice::ReadModuleVersion(const char* text)
{
    // A null text changes nothing and posts no message.
    if (!text)
        return;
    // A text longer than the array is cut and still ends in a zero; the comparison and the parsing
    // below use this copy.
    std::snprintf(Version, sizeof Version, "%s", text);
    if (std::strcmp(Version, "NC") == 0)
    {
        // The text "NC" marks the module as not connected. The numbers and the copied text are
        // cleared too, so no earlier version remains.
        Connected = 0;
        VersionMajor = VersionMinor = 0;
        Version[0] = '\0';
    }
    else
    {
        Connected = 1;
        unsigned major = 0;
        unsigned minor = 0;
        // Both parts are read as hexadecimal, at most two digits each: "03.10" gives major 3 and
        // minor 16.
        const int parsed = std::sscanf(Version, "%02x.%02x", &major, &minor);
        // A part that could not be parsed keeps its earlier value: after "04" the major number is
        // 4 and the minor number is unchanged.
        if (parsed >= 1)
            VersionMajor = static_cast<std::uint8_t>(major);
        if (parsed >= 2)
            VersionMinor = static_cast<std::uint8_t>(minor);
    }
    // Posted last, when all the fields are set, and for every non-null text, even one that repeats
    // the known version.
    PostToAllForms(WM_ENTITY_CHANGED, VYN_CLASS_MODULE, static_cast<std::intptr_t>(Index()));
}

// clang-format off
constinit const _xmlFnc DeviceElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynDevice::ReadElement, nullptr, false},
    {XML_SN, TXmlGet::UnsignedDecimal, TVynDevice::ReadElement, nullptr, false},
    {XML_VERSION, TXmlGet::Text, TVynDevice::ReadElement, nullptr, false},
    {XML_SW_VERSION, TXmlGet::Text, TVynDevice::ReadElement, nullptr, false},
    {XML_TYPE, TXmlGet::UnsignedDecimal, TVynDevice::ReadElement, nullptr, false},
    {XML_CONNECTION_TYPE, TXmlGet::UnsignedDecimal, TVynDevice::ReadElement, nullptr, false},
    {XML_IP, TXmlGet::Ip, TVynDevice::ReadElement, nullptr, false},
    {XML_MAX_CHARGE_CURRENT, TXmlGet::UnsignedDecimal, TVynDevice::ReadElement, nullptr, false},
    {XML_GRADE, TXmlGet::UnsignedDecimal, TVynDevice::ReadElement, nullptr, false},
    {XML_SUPERVISION_TIME, TXmlGet::UnsignedDecimal, TVynDevice::ReadElement, nullptr, false},
    {XML_KEYPADS, nullptr, TVynDevice::ReadElement, ReferenceRows, false},
    {XML_LED_TABLETS, nullptr, TVynDevice::ReadElement, ReferenceRows, false},
    {XML_INPUTS, nullptr, TVynDevice::ReadElement, ReferenceRows, false},
    {XML_OUTPUTS, nullptr, TVynDevice::ReadElement, ReferenceRows, false},
    {XML_TAMPERS, nullptr, TVynDevice::ReadElement, ReferenceRows, false},
    {XML_BANDITS, nullptr, TVynDevice::ReadElement, ReferenceRows, false},
    {XML_KEYFOBS, nullptr, TVynDevice::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynDevice::writer{DeviceElementTable};

TVynDevice::~TVynDevice()
{
    writer.Leave();
}

void TVynDevice::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynDevice::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    return ReadFieldElement<TVynDevice>(instance, element, subBranch, final, TFields(fields));
}

TVynEntity* TVynEntity::FindByTerminal(const TVynEntity* module, std::uint8_t cls, std::uint32_t key)
{
    // A null module and a class without a list both end in a null result.
    const TVynElementList* list = module ? module->Connections()->GetList(cls) : nullptr;
    if (!list)
        return nullptr;
    switch (cls)
    {
    case VYN_CLASS_INPUT:
    case VYN_CLASS_OUTPUT:
    case VYN_CLASS_TAMPER:
    case VYN_CLASS_CARD_READER:
    case VYN_CLASS_KEYFOB:
        // A module can have several of these, told apart by their terminal key. The first match
        // wins, and references without an entity are passed over.
        for (const TVynElement* reference = list->First(); reference; reference = reference->Next())
        {
            TVynEntity* entity = reference->Entity();
            if (entity && entity->TerminalKey() == key)
                return entity;
        }
        return nullptr;
    case VYN_CLASS_KEYPAD:
    case VYN_CLASS_BANDIT:
    case VYN_CLASS_GE_DEVICE:
    case VYN_CLASS_DOOR_CONTROLLER:
    case VYN_CLASS_LED_TABLET:
    case VYN_CLASS_SMOKE:
        // For these classes the key is not looked at: the first reference gives the result, and an
        // empty list gives null.
        return list->First() ? list->First()->Entity() : nullptr;
    default:
        return nullptr;
    }
}
