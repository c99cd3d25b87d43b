/*
 * Lists, for each input configuration, which state a loop resistance in ohms stands for.
 * FindInputRanges walks the rows from the top and compares configuration numbers, so their order
 * is free, but the row of 255 must stay last. Within a row the ranges go from low to high
 * resistance, because RangeBarScale derives the scale from the first range's top and the last
 * range's bottom, and DrawRangeBar paints the gaps between neighbours.
 */
#include "winvyn/views/DiagnosticsGraphs.h"

namespace
{
// These numbers are the keys of rangeStates in DiagnosticsGraphs.cpp, which gives each its name
// and colour, so both must change together.
constexpr std::uint8_t ALARM = 0;
constexpr std::uint8_t VEILIG = 1;
constexpr std::uint8_t STORING = 2;
constexpr std::uint8_t SABOT = 3;
constexpr std::uint8_t MASK = 6;
constexpr std::uint8_t ALMSK = 7;
// Closes a row's list; its two zeros are not read. Without it the rest of a row would be zeroed
// entries, whose state 0 means ALARM, and the loops would take them for ranges.
constexpr T_ResistanceRange E{255, 0, 0};
} // namespace

// clang-format off
constinit const T_InputRanges InputRangeTable[] = {
    {0, {{VEILIG, 3, 950}, {ALARM, 1050, 30000}, E}},
    {1, {{ALARM, 3, 950}, {VEILIG, 1050, 30000}, E}},
    {2, {{ALARM, 3, 2749}, {VEILIG, 2850, 8350}, {ALARM, 8451, 30000}, E}},
    {3, {{STORING, 3, 2749}, {VEILIG, 2850, 8350}, {ALARM, 8450, 13950}, {SABOT, 14051, 30000}, E}},
    {5, {{ALARM, 3, 2299}, {VEILIG, 2400, 7000}, {ALARM, 7101, 30000}, E}},
    {6, {{STORING, 3, 2299}, {VEILIG, 2400, 7000}, {ALARM, 7100, 11700}, {SABOT, 11801, 30000}, E}},
    {11, {{ALARM, 3, 1599}, {VEILIG, 1700, 4900}, {ALARM, 5001, 30000}, E}},
    {12, {{STORING, 3, 1599}, {VEILIG, 1700, 4900}, {ALARM, 5000, 8200}, {SABOT, 8301, 30000}, E}},
    {19, {{ALARM, 3, 1499}, {VEILIG, 1550, 4500}, {ALARM, 4601, 30000}, E}},
    {20, {{STORING, 3, 1599}, {VEILIG, 1550, 4500}, {ALARM, 4600, 7450}, {SABOT, 7551, 30000}, E}},
    {13, {{ALARM, 3, 1399}, {VEILIG, 1400, 4000}, {ALARM, 4101, 30000}, E}},
    {14, {{STORING, 3, 1299}, {VEILIG, 1400, 4000}, {ALARM, 4100, 6700}, {SABOT, 6801, 30000}, E}},
    {7, {{ALARM, 3, 1049}, {VEILIG, 1150, 3250}, {ALARM, 3351, 30000}, E}},
    {8, {{STORING, 3, 1049}, {VEILIG, 1150, 3250}, {ALARM, 3350, 5450}, {SABOT, 5551, 30000}, E}},
    {9, {{ALARM, 3, 449}, {VEILIG, 550, 1450}, {ALARM, 1551, 30000}, E}},
    {10, {{STORING, 3, 449}, {VEILIG, 550, 1450}, {ALARM, 1550, 2450}, {SABOT, 2551, 30000}, E}},
    {21, {{STORING, 3, 1489}, {VEILIG, 1590, 4500}, {ALARM, 4600, 11400}, {SABOT, 11501, 30000}, E}},
    {15, {{STORING, 3, 383}, {VEILIG, 434, 1917}, {ALARM, 1967, 4443}, {SABOT, 4494, 30000}, E}},
    {16, {{STORING, 3, 203}, {VEILIG, 254, 640}, {ALARM, 690, 1635}, {SABOT, 1686, 30000}, E}},
    {22, {{STORING, 3, 7149}, {VEILIG, 7250, 12750}, {ALARM, 12850, 18350}, {SABOT, 18451, 30000}, E}},
    {17, {{STORING, 3, 4449}, {VEILIG, 4550, 6650}, {MASK, 6750, 9450}, {ALARM, 9550, 12250},
          {ALMSK, 12350, 14450}, {SABOT, 14551, 30000}, E}},
    {18, {{STORING, 3, 3899}, {VEILIG, 4000, 7200}, {MASK, 7300, 10000}, {ALARM, 10100, 12800},
          {ALMSK, 12900, 16100}, {SABOT, 16201, 30000}, E}},
    {255, {E}},
};
// clang-format on
