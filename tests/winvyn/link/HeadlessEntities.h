#pragma once
// The entity operations a main window offers the link, on an open configuration without
// windows: for the link's tests and the fuzz targets.

#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"

#include <cstdint>

namespace HeadlessEntities
{
// The stored entity, or a new one outside the configuration that the caller commits or frees;
// null without a configuration.
inline TVynEntity* GetOrCreateEntity(TVynDB* configuration, T_VynClass cls, std::uint8_t type,
                                     std::uint32_t number)
{
    if (!configuration)
        return nullptr;
    if (TVynList* list = configuration->GetList(cls))
    {
        if (TVynEntity* entity = list->Get(number))
            return entity;
    }
    return TVynEntity::Create(cls, type, number);
}

// Stores an entity that is not yet in a list.
inline void CommitEntity(TVynDB* configuration, TVynEntity* entity)
{
    if (entity && !entity->ClassList() && configuration)
        configuration->GetOrCreateList(entity->Kind())->Add(entity);
}

inline void RemoveEntity(TVynDB* configuration, T_VynClass cls, std::uint32_t number)
{
    if (TVynEntity* entity = configuration ? configuration->FindEntity(cls, number) : nullptr)
        entity->ClassList()->Remove(entity);
}
} // namespace HeadlessEntities
