#pragma once

#include "winvyn/model/VynClass.h"

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>

// One row of the model table. The name is the model's identifier in documents, the display
// name what the user sees.
struct T_ModelInfo
{
    std::int16_t code; // product code
    std::int16_t family;
    const char* name;
    const char* displayName;
};

// Rows of the model table, its end row (null name) included. Some codes have two rows: lookups
// by code take the first, so both names of such a code are read.
inline constexpr unsigned modelTableRows = 70;
extern const T_ModelInfo ModelTable[modelTableRows];

struct T_ClassLimit
{
    std::uint8_t cls;     // 0 ends the list
    std::int32_t maximum; // -1 no limit, 0 class not available
};

inline constexpr unsigned maxClassLimits = 26;

// The limits of one family. The last row of the table, family 0, serves every family without
// a row of its own; a class missing from a list has no limit.
struct T_FamilyLimits
{
    std::int16_t family;
    T_ClassLimit limits[maxClassLimits];
};

inline constexpr unsigned limitsTableRows = 14;
extern const T_FamilyLimits LimitsTable[limitsTableRows];

// Codes from first to last in steps of ten; a single code is {code, code}.
struct T_ModelRange
{
    std::int16_t first;
    std::int16_t last;
};

// A fixed set of product codes 0 to 10202, one bit a code; made at compile time.
class TModelSet
{
public:
    static constexpr std::int32_t maxCode = 10202;

    constexpr TModelSet(std::initializer_list<T_ModelRange> members) { Add(members); }
    // The members of a base set and more.
    constexpr TModelSet(const TModelSet& base, std::initializer_list<T_ModelRange> more) : m_bits(base.m_bits)
    {
        Add(more);
    }

    // False for every code outside 0 to 10202.
    constexpr bool Contains(std::int32_t code) const
    {
        return code >= 0 && code <= maxCode && (m_bits[code / 64] >> (code % 64) & 1u) != 0;
    }
    constexpr int Count() const
    {
        int count = 0;
        for (std::uint64_t word : m_bits)
            count += std::popcount(word);
        return count;
    }

private:
    constexpr void Add(std::initializer_list<T_ModelRange> members)
    {
        for (const T_ModelRange& range : members)
        {
            for (std::int32_t code = range.first; code <= range.last; code += 10)
            {
                if (code >= 0 && code <= maxCode)
                    m_bits[code / 64] |= std::uint64_t{1} << (code % 64);
            }
        }
    }

    std::array<std::uint64_t, maxCode / 64 + 1> m_bits{};
};

// The capability sets: which features, fields and entity classes the program offers a model.
extern const TModelSet ModelSetA; // the newer panel generation
extern const TModelSet ModelSetB;
extern const TModelSet ModelSetC;        // Mobitex kept for version range 1
extern const TModelSet EthernetModels;   // Ethernet entities exist
extern const TModelSet GprsModels;       // GPRS entities exist
extern const TModelSet SetTimeModels;    // the panel's clock may be set (with ModelSetA)
extern const TModelSet DhcpServerModels; // DHCP server on the second interface
extern const TModelSet Ieee8021xModels;  // 802.1X settings

inline bool Contains(const TModelSet& set, std::int32_t productCode)
{
    return set.Contains(productCode);
}

// The first model-table row of a code, -1 when none.
int ModelIndex(std::int16_t productCode);
// Name of the code's first row; "invalid" when none.
const char* ModelName(std::int16_t productCode);
// Display name of the code's first row; "-" when none.
const char* ModelDisplayName(std::int16_t productCode);
// Family of the code's first row; 0 when none.
std::int16_t ModelFamily(std::int16_t productCode);

// The most entities of a class that a model's configuration may hold; -1 for no limit. The
// forced model code, when set, stands in for the code given.
std::int32_t MaxEntities(T_VynClass cls, std::int16_t productCode);
// The name the shell uses for MaxEntities.
inline std::int32_t MaxEntries(T_VynClass cls, std::int16_t productCode)
{
    return MaxEntities(cls, productCode);
}

// The program's forced model code: 0 when unset, set from the command line at start.
std::int16_t ForcedModelCode();
void SetForcedModelCode(std::int16_t productCode);
