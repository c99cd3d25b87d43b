#pragma once

#include <cstdint>

namespace KovLibrary
{

// A {code, name} row of the line monitor's protocol tables; each table ends with a null name.
struct T_RtmonName
{
    std::uint16_t code;
    const char* name;
};

extern const T_RtmonName q931MessageTypes[];
extern const T_RtmonName q931Elements[];
extern const T_RtmonName q931Causes[];
extern const T_RtmonName x25PacketTypes[];
extern const T_RtmonName x25ClearingCauses[];
extern const T_RtmonName x25ResetCauses[];
extern const T_RtmonName x25Diagnostics[];
extern const T_RtmonName pppCodes[];
extern const T_RtmonName lcpOptions[];

// The name of the code, or the fallback.
const char* RtmonName(const T_RtmonName* table, unsigned code, const char* fallback);

} // namespace KovLibrary
