#pragma once

#include "winvyn/model/VynClass.h"

#include <cstdint>

// One row of a keyed text table. A null text keeps a key that has no shown text. A table ends
// at the row whose key is the end key its readers pass: 0 for most tables (ended by {0, null}),
// -1, 255 or 65535 for tables in which 0 is a real key.
struct T_KeyedText
{
    std::int32_t key;
    const char* text;
};

// Rows a keyed table may hold, its end row included.
inline constexpr unsigned maxKeyedTextRows = 256;

// The text of the first row whose key is the key or the end key, whichever comes first; a
// missing key gives the end row's text. Null for a null table, and for a table without an
// end row within its 256 rows.
const char* FindText(const T_KeyedText* table, std::int32_t key, std::int32_t endKey = 0);

// The display names of the entity classes: [k] the singular name of class k, [40] null,
// [40 + k] the plural name of class k (null for class 0).
inline constexpr unsigned classNameCount = 2 * VYN_CLASS_COUNT;
extern const char* const ClassNames[classNameCount];
