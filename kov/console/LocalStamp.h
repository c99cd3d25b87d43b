#pragma once

#include <ctime>

namespace KovLibrary
{

// The current local time with its microseconds, for trace and log stamps.
struct T_LocalStamp
{
    std::tm time{};
    long microseconds{0};
};

T_LocalStamp LocalStampNow();

} // namespace KovLibrary
