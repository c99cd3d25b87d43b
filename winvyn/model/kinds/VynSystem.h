#pragma once

#include "winvyn/model/VynEntity.h"

#include <cstdint>

// The record of the panel's global settings: so far the options. Bit 1 gives user codes of
// six digits instead of four.
class TVynSystemData : public virtual TVynData
{
public:
    TVynSystemData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    std::uint32_t Options{0x210041E};
};

// The one system entity of a configuration.
class TVynSystem : public TVynEntity, public TVynSystemData
{
public:
    static constexpr const char* className = "TVynSystem";

    TVynSystem(std::uint32_t number, std::uint8_t type);

    using TVynEntity::Print;
    TVynSystem* Next() const { return dynamic_cast<TVynSystem*>(TVynEntity::Next()); }
};
