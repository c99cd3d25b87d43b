#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

// Codes as the door controller dialog offers them and the panel uses them.
using E_DoorCtrlBaudRate = std::uint8_t;
using E_DoorCtrlCommTypes = std::uint8_t; // RS232, Wiegand, Clock/Data
using T_Parity = std::uint8_t;            // none, odd, even

// The rows under "DOOR_CONTROLLER".
extern const KovLibrary::_xmlFnc DoorControllerElementTable[];

// One communication interface of a door controller.
struct T_DoorCtrlInterface
{
    E_DoorCtrlBaudRate Speed{7};
    T_Parity Parity{0};
    E_DoorCtrlCommTypes Type{1};
    bool operator==(const T_DoorCtrlInterface&) const = default;
};

// A door controller's two communication interfaces. It reports the name only.
class TVynDoorControllerData : public virtual TVynData
{
public:
    static constexpr unsigned interfaceCount = 2;

    TVynDoorControllerData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    T_DoorCtrlInterface CommInterface[interfaceCount];
};

// A door controller on a module.
class TVynDoorController : public TVynEntity, public TVynDoorControllerData
{
public:
    static constexpr const char* className = "TVynDoorController";

    TVynDoorController(std::uint32_t number, std::uint8_t type);
    ~TVynDoorController() override;

    using TVynEntity::Print;
    // Both interfaces as "COMM_INTERFACE" elements with their id attribute.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The interface that the last "COMM_INTERFACE" read named; one without an id keeps it.
    std::uint32_t CommInterfaceIndex{0};

    // The setters of DoorControllerElementTable (instance: the door controller); they return
    // 0. The interface's values go to the interface named (low byte), and nowhere when that
    // is not 0 or 1.
    static std::uint16_t ReadDoorControllerElement(KovLibrary::T_XmlInstance* instance,
                                                   KovLibrary::T_XmlElement* element, bool subBranch,
                                                   bool final);
    static std::uint16_t ReadDoorControllerInterface(KovLibrary::T_XmlInstance* instance,
                                                     KovLibrary::T_XmlElement* element, bool subBranch,
                                                     bool final);

private:
    static TVynClassParser writer;
};
