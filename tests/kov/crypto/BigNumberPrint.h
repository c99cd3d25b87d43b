#pragma once

#include "kov/crypto/BigNumber.h"

#include <ostream>

namespace KovLibrary
{
// Lets test failures show numbers as hexadecimal.
inline void PrintTo(const TBigNumber& n, std::ostream* os)
{
    *os << "0x" << TBigNumber(n).GetString(16);
}
} // namespace KovLibrary
