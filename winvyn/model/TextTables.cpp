#include "winvyn/model/TextTables.h"

const char* FindText(const T_KeyedText* table, std::int32_t key, std::int32_t endKey)
{
    if (!table)
        return nullptr;
    // Bounded: a table that lost its end row must not be read past its 256 rows.
    for (unsigned row = 0; row < maxKeyedTextRows; ++row)
    {
        if (table[row].key == endKey || table[row].key == key)
            return table[row].text;
    }
    return nullptr;
}
