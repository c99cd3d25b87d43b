#include "winvyn/model/kinds/VynSystem.h"

bool TVynSystemData::IsEqual(const TVynData* other) const
{
    const auto* system = dynamic_cast<const TVynSystemData*>(other);
    return system && TVynData::IsEqual(other) && Options == system->Options;
}

bool TVynSystemData::Assign(const TVynData* other)
{
    const auto* system = dynamic_cast<const TVynSystemData*>(other);
    if (!system || !TVynData::Assign(other))
        return false;
    Options = system->Options;
    return true;
}

TVynSystem::TVynSystem(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_SYSTEM, type)
{
}
