#pragma once

#include <cstddef>

// The two-letter event codes of the SIA DC-03 standard with their English descriptions, in
// code order, ended by a row of two nulls. A few codes appear twice with other descriptions.
struct T_SiaCode
{
    const char* code;
    const char* description;
};

extern const T_SiaCode SiaCodeTable[];
// The rows before the end row.
std::size_t SiaCodeCount();
