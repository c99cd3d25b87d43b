#pragma once

#include <cstdint>

namespace KovLibrary
{

// The countries whose GPRS operators the panels offer.
enum E_GprsCountry : std::uint8_t
{
    GprsNetherlands = 0,
    GprsBelgium,
    GprsBrazil,
    GprsCzechRepublic,
    GprsFrance,
    GprsGreece,
    GprsPoland,
    GprsPortugal,
    GprsRomania,
    GprsSpain,
    GprsUnitedKingdom,
    GprsCountryCount
};

struct T_GprsOperator
{
    std::uint8_t country; // E_GprsCountry; 255 on the row that ends a country's list
    std::uint16_t index;  // position in the country's list, from 0
    std::uint32_t id;     // mobile country code * 100 + mobile network code
    const char* name;
};

inline constexpr std::uint8_t gprsListEnd = 255;

// One list per country in E_GprsCountry order, each ended by a row of country 255;
// the table itself ends with a null entry.
extern const T_GprsOperator* const GprsOperators[GprsCountryCount + 1];

// The row at the index of the country's list; null for an unknown country or an index past the end.
const T_GprsOperator* FindGprsOperator(E_GprsCountry country, unsigned short index);
// The row with the network code in any country's list, or null.
const T_GprsOperator* LookupGprsOperatorId(unsigned long id);

} // namespace KovLibrary
