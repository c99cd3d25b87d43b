/*
 * Turns what a round logs into terms a report can use: step names, alarm serials read back from
 * the text, and the order of two references.
 */
#include "tools/alarmsoak/SoakRecord.h"

#include <cstdio>

namespace AlarmSoak
{

const char* StepName(T_Step step)
{
    // Indexed by T_Step, so it must keep the order of that enum.
    static const char* const names[] = {"added",
                                        "refused",
                                        "handed on",
                                        "acknowledged",
                                        "not acknowledged",
                                        "put back",
                                        "reports",
                                        "acknowledged (said unkept)",
                                        "refused (said unwithdrawn)"};
    return names[static_cast<int>(step)];
}

std::uint32_t SerialOf(const KovLibrary::T_AlarmEntry& record)
{
    unsigned serial = 0;
    return std::sscanf(record.text, "alarm %u", &serial) == 1 ? serial : 0;
}

bool After(std::uint16_t a, std::uint16_t b)
{
    // The difference wraps: 2 against 65534 gives 4, later; 65534 against 2 gives 65532, not
    // later.
    const auto ahead = static_cast<std::uint16_t>(a - b);
    return ahead != 0 && ahead < 0x8000;
}

} // namespace AlarmSoak
