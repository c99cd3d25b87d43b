#pragma once

#include "winvyn/model/VynEntity.h"

#include <cstdint>

// Mode of a GE wireless interface.
using E_GeDgpMode = std::uint8_t;

// The record of a GE module; it reports the name only.
class TVynGeDeviceData : public virtual TVynData
{
public:
    TVynGeDeviceData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    std::uint8_t SmokeSupervisionMinutes{0};
    std::uint8_t SmokeSupervisionHours{4};
    std::uint8_t ShortSupervisionMinutes{20};
    std::uint8_t ShortSupervisionHours{0};
    std::uint8_t LongSupervisionMinutes{0};
    std::uint8_t LongSupervisionHours{2};
    E_GeDgpMode Mode{0};
    bool Sensitivity{false};
};

class TVynGeDevice : public TVynEntity, public TVynGeDeviceData
{
public:
    static constexpr const char* className = "TVynGeDevice";

    TVynGeDevice(std::uint32_t number, std::uint8_t type);

    using TVynEntity::Print;
};
