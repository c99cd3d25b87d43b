#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

// The rows under "DOOR".
extern const KovLibrary::_xmlFnc DoorElementTable[];

// A door: its options and how long its lock is activated.
class TVynDoorData : public virtual TVynData
{
public:
    TVynDoorData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    std::uint32_t Options{0};
    std::uint8_t LockActivationTime{5};
};

// A door; its references are its areas, card readers and outputs.
class TVynDoor : public TVynEntity, public TVynDoorData
{
public:
    static constexpr const char* className = "TVynDoor";

    TVynDoor(std::uint32_t number, std::uint8_t type);
    ~TVynDoor() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of DoorElementTable (instance: the door); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
