#include "winvyn/model/kinds/VynDevice.h"

#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynShell.h"

#include <cstdio>
#include <cstring>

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
