#include "winvyn/shell/MainFM.h"

// Until the entity-change code lands, entities go nowhere.

TVynEntity* TMainFM::GetOrCreateEntity(std::uint8_t, std::uint8_t, std::uint32_t)
{
    return nullptr;
}

void TMainFM::CommitEntity(TVynEntity*) {}

bool TMainFM::RenumberEntity(TVynEntity*, std::uint32_t)
{
    return false;
}

void TMainFM::DeleteEntity(std::uint8_t, std::uint32_t) {}

std::int16_t TMainFM::RemoveEntity(TVynEntity*)
{
    return -7;
}

std::int16_t TMainFM::RemoveEntityByNumber(std::uint8_t, std::uint32_t)
{
    return -7;
}

int TMainFM::EntityCount(std::uint8_t) const
{
    return 0;
}

void TMainFM::OpenEntityForm(TVynEntity*) {}
