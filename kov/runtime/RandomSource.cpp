/*
 * Reads through TClock, so an installed test clock makes the seed repeatable.
 */
#include "kov/runtime/RandomSource.h"

#include "kov/runtime/Clock.h"

namespace KovLibrary
{

std::uint32_t TRandomSource::TimeSeed()
{
    return static_cast<std::uint32_t>(TClock::Current().Now().tv_sec);
}

} // namespace KovLibrary
