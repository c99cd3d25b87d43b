#include "winvyn/model/kinds/VynGeDevice.h"

bool TVynGeDeviceData::IsEqual(const TVynData* other) const
{
    const auto* ge = dynamic_cast<const TVynGeDeviceData*>(other);
    return ge && TVynData::IsEqual(other) && SmokeSupervisionMinutes == ge->SmokeSupervisionMinutes &&
           SmokeSupervisionHours == ge->SmokeSupervisionHours &&
           ShortSupervisionMinutes == ge->ShortSupervisionMinutes &&
           ShortSupervisionHours == ge->ShortSupervisionHours &&
           LongSupervisionMinutes == ge->LongSupervisionMinutes &&
           LongSupervisionHours == ge->LongSupervisionHours && Mode == ge->Mode &&
           Sensitivity == ge->Sensitivity;
}

bool TVynGeDeviceData::Assign(const TVynData* other)
{
    const auto* ge = dynamic_cast<const TVynGeDeviceData*>(other);
    if (!ge || !TVynData::Assign(other))
        return false;
    SmokeSupervisionMinutes = ge->SmokeSupervisionMinutes;
    SmokeSupervisionHours = ge->SmokeSupervisionHours;
    ShortSupervisionMinutes = ge->ShortSupervisionMinutes;
    ShortSupervisionHours = ge->ShortSupervisionHours;
    LongSupervisionMinutes = ge->LongSupervisionMinutes;
    LongSupervisionHours = ge->LongSupervisionHours;
    Mode = ge->Mode;
    Sensitivity = ge->Sensitivity;
    return true;
}

TVynGeDevice::TVynGeDevice(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_GE_DEVICE, type)
{
}
