#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

// The rows under "USER_GROUP".
extern const KovLibrary::_xmlFnc UserGroupElementTable[];

// A user group has no field beyond the name: it compares, copies and reports as the base.
class TVynUserGroupData : public virtual TVynData
{
public:
    TVynUserGroupData() = default;
};

// A group of users, giving them areas, door groups and duty schedules.
class TVynUserGroup : public TVynEntity, public TVynUserGroupData
{
public:
    static constexpr const char* className = "TVynUserGroup";

    TVynUserGroup(std::uint32_t number, std::uint8_t type);
    ~TVynUserGroup() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    TVynUserGroup* Next() const { return dynamic_cast<TVynUserGroup*>(TVynEntity::Next()); }

    // The setter of UserGroupElementTable (instance: the group); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
