#pragma once

#include <cstdint>

namespace KovLibrary
{

// How an alarm input is wired; the bus drivers program it into their modules.
enum T_InputMode : std::uint8_t
{
    IM_NORMALLY_CLOSED = 0,
    IM_NORMALLY_OPEN = 1,
    IM_5K6_SINGLE = 2,
    IM_5K6_DOUBLE = 3,
    // The mode every input of a new bus driver starts with.
    IM_INITIAL = 4,
    IM_4K7_SINGLE = 5,
    IM_4K7_DOUBLE = 6,
    IM_2K2_SINGLE = 7,
    IM_2K2_DOUBLE = 8,
    IM_1K_SINGLE = 9,
    IM_1K_DOUBLE = 10,
    IM_3K3_SINGLE = 11,
    IM_3K3_DOUBLE = 12,
    IM_2K7_SINGLE = 13,
    IM_2K7_DOUBLE = 14,
    IM_5K6_DEOL_2K2_ANTIMASK = 17,
    IM_5K6_DEOL_3K3_ANTIMASK = 18,
    IM_3K_SINGLE = 19,
    IM_3K_DOUBLE = 20,
    IM_4K7_DEOL_2K2 = 21,
    IM_LAST = 22,
};

// A set over the input modes 0 to 22, one bit each; values above 22 are never members.
class TInputModeSet
{
public:
    constexpr TInputModeSet() = default;
    constexpr TInputModeSet& Add(std::uint8_t mode)
    {
        if (mode <= IM_LAST)
            m_bits[mode / 8] = static_cast<std::uint8_t>(m_bits[mode / 8] | 1u << (mode % 8));
        return *this;
    }
    constexpr bool Contains(std::uint8_t mode) const
    {
        return mode <= IM_LAST && (m_bits[mode / 8] >> (mode % 8) & 1u);
    }

private:
    std::uint8_t m_bits[(IM_LAST + 8) / 8]{};
};

// The anti-mask modes: 17 and 18.
extern const TInputModeSet AntimaskInputModes;

} // namespace KovLibrary

// Whether the input mode is an anti-mask mode. Plain C linkage, so that the program binds it
// by name; no side effects, callable from any thread.
extern "C" bool IsAntimaskInputMode(std::uint8_t mode);
