/*
 * Reads the system clock once, so the local calendar time and its microseconds belong to the same
 * instant.
 */
#include "kov/console/LocalStamp.h"

namespace KovLibrary
{

T_LocalStamp LocalStampNow()
{
    T_LocalStamp stamp;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &stamp.time);
    stamp.microseconds = now.tv_nsec / 1000;
    return stamp;
}

} // namespace KovLibrary
