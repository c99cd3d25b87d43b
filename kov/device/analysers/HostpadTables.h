#pragma once

#include <cstdint>

namespace KovLibrary
{

struct T_HostpadName
{
    std::uint8_t code;
    const char* name;
};

// Message types of channel 0, of every other channel, and value types; each ends with a null name.
extern const T_HostpadName hostpadChannel0Types[];
extern const T_HostpadName hostpadChannelTypes[];
extern const T_HostpadName hostpadValueTypes[];

const char* HostpadName(const T_HostpadName* table, std::uint8_t code);

} // namespace KovLibrary
