#pragma once

#include "kov/device/agent/EventClient.h"
#include "kov/runtime/XmlParser.h"

namespace KovLibrary
{

// One row of the agent's event table: an event reported for clients of one class.
struct T_EventRow
{
    KovLibrary::Event::T_EventNr number;
    const char* className;
    std::uint32_t mask;
    const char* name;
};

extern const T_XmlInfo rmsKeywords[];
extern const T_XmlInfo rmsAttributes[];
extern const T_XmlInfo rmsCommands[];
// Ends with the number -1.
extern const T_EventRow rmsEvents[];

} // namespace KovLibrary
