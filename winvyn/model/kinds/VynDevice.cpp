#include "winvyn/model/kinds/VynDevice.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindXml.h"

#include <cstdio>
#include <cstring>

using namespace KovLibrary;

bool TVynDeviceData::IsEqual(const TVynData* other) const
{
    const auto* device = dynamic_cast<const TVynDeviceData*>(other);
    return device && TVynData::IsEqual(other) && Sn == device->Sn && Type == device->Type &&
           ConnectionType == device->ConnectionType && std::memcmp(Ip, device->Ip, sizeof Ip) == 0 &&
           SupervisionTime == device->SupervisionTime && MaxChargeCurrent == device->MaxChargeCurrent &&
           Grade == device->Grade;
}

bool TVynDeviceData::Assign(const TVynData* other)
{
    const auto* device = dynamic_cast<const TVynDeviceData*>(other);
    if (!device || !TVynData::Assign(other))
        return false;
    Sn = device->Sn;
    Type = device->Type;
    ConnectionType = device->ConnectionType;
    std::memcpy(Ip, device->Ip, sizeof Ip);
    SupervisionTime = device->SupervisionTime;
    MaxChargeCurrent = device->MaxChargeCurrent;
    Grade = device->Grade;
    return true;
}

void TVynDeviceData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, DeviceLabels, 1))
        AppendFormat(text, "%u", Sn);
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
    Connections()->GetOrCreateList(VYN_CLASS_AREA);
}

bool TVynDevice::VersionAtLeast(std::uint8_t major, std::uint8_t minor) const
{
    return VersionMajor > major || (VersionMajor == major && VersionMinor >= minor);
}

bool TVynDevice::SupportsAntimask() const
{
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
    if (!text)
        return;
    std::snprintf(Version, sizeof Version, "%s", text);
    if (std::strcmp(Version, "NC") == 0)
    {
        Connected = 0;
        VersionMajor = VersionMinor = 0;
        Version[0] = '\0';
    }
    else
    {
        Connected = 1;
        unsigned major = 0;
        unsigned minor = 0;
        const int parsed = std::sscanf(Version, "%02x.%02x", &major, &minor);
        if (parsed >= 1)
            VersionMajor = static_cast<std::uint8_t>(major);
        if (parsed >= 2)
            VersionMinor = static_cast<std::uint8_t>(minor);
    }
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
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        parser->AddElement(buffer, XML_SN, TXmlPut::UnsignedDecimal, Sn);
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_TYPE, TXmlPut::UnsignedDecimal, DeviceType());
    if (XmlFieldSelected(mask, 4))
        parser->AddElement(buffer, XML_CONNECTION_TYPE, TXmlPut::UnsignedDecimal, ConnectionType);
    if (XmlFieldSelected(mask, 8))
        parser->AddElement(buffer, XML_IP, TXmlPut::Ip, Ip);
    if (DeviceType() == 136 && XmlFieldSelected(mask, 32))
        parser->AddElement(buffer, XML_SUPERVISION_TIME, TXmlPut::UnsignedDecimal, SupervisionTime);
    if ((DeviceType() == 4 || DeviceType() == 128) && XmlFieldSelected(mask, 16))
    {
        parser->AddElement(buffer, XML_MAX_CHARGE_CURRENT, TXmlPut::UnsignedDecimal, MaxChargeCurrent);
        parser->AddElement(buffer, XML_GRADE, TXmlPut::UnsignedDecimal, Grade);
    }
}

std::uint16_t TVynDevice::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    auto* module = instance && element ? XmlInstanceAs<TVynDevice>(instance->instance) : nullptr;
    if (!module)
        return 0;
    switch (element->token)
    {
    case XML_KEYPADS:
    case XML_LED_TABLETS:
    case XML_INPUTS:
    case XML_OUTPUTS:
    case XML_TAMPERS:
    case XML_BANDITS:
    case XML_KEYFOBS:
        ReadConnectionList(module, instance, ClassOfToken(element->token), subBranch, final);
        return 0;
    default:
        break;
    }
    if (!final)
        return 0;
    switch (element->token)
    {
    case XML_NAME:
        if (const auto text = ElementText(instance, element))
            module->SetName(text.get());
        return 0;
    case XML_VERSION:
    case XML_SW_VERSION:
        module->ReadModuleVersion(ElementText(instance, element).get());
        return 0;
    case XML_IP:
        if (const auto ip = ElementIp(instance, element))
            std::memcpy(module->Ip, ip->data(), sizeof module->Ip);
        return 0;
    default:
        break;
    }
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    const auto byte = static_cast<std::uint8_t>(*value);
    switch (element->token)
    {
    case XML_SN:
        module->Sn = *value;
        break;
    case XML_TYPE:
        module->TVynDeviceData::Type = byte;
        break;
    case XML_CONNECTION_TYPE:
        module->ConnectionType = byte;
        break;
    case XML_MAX_CHARGE_CURRENT:
        module->MaxChargeCurrent = byte;
        break;
    case XML_GRADE:
        module->Grade = byte;
        break;
    case XML_SUPERVISION_TIME:
        module->SupervisionTime = byte;
        break;
    default:
        break;
    }
    return 0;
}

TVynEntity* TVynEntity::FindByTerminal(const TVynEntity* module, std::uint8_t cls, std::uint32_t key)
{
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
        return list->First() ? list->First()->Entity() : nullptr;
    default:
        return nullptr;
    }
}
