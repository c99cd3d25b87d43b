/*
 * Looks a token up in a keyword table by walking it to its end row.
 */
#include "winvyn/model/XmlVocabulary.h"

namespace
{
bool IsEnd(const T_XmlKeyword* row)
{
    return row->token == xmlTableEnd || !row->keyword;
}
} // namespace

const T_XmlKeyword* GetKeyword(const T_XmlKeyword* table, std::uint16_t token)
{
    if (!table || IsEnd(table))
        return nullptr;
    for (const T_XmlKeyword* row = table; !IsEnd(row); ++row)
    {
        if (row->token == token)
            return row;
    }
    // An unknown token gets the first row, so a non-null result does not prove a match.
    return table;
}
