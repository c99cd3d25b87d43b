#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

// The rows under "DOOR_GROUP".
extern const KovLibrary::_xmlFnc DoorGroupElementTable[];

class TVynDoorGroupData : public virtual TVynData
{
public:
    TVynDoorGroupData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    std::uint32_t Options{0};
};

// A group of doors, with the duty schedules that open them and the PACs it reports to.
class TVynDoorGroup : public TVynEntity, public TVynDoorGroupData
{
public:
    static constexpr const char* className = "TVynDoorGroup";

    TVynDoorGroup(std::uint32_t number, std::uint8_t type);
    ~TVynDoorGroup() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of DoorGroupElementTable (instance: the door group); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
