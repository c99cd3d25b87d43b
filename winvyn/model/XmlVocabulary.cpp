#include "winvyn/model/XmlVocabulary.h"

#include <cstring>

namespace
{
// Stepped over around a name. Bytes 128 to 255 are letters of the code page, not white space.
bool IsSkip(unsigned char c)
{
    return c <= ' ' || c == '=' || c == '"';
}

// What may follow a name in the text.
bool IsDelimiter(unsigned char c)
{
    return c == ' ' || c == '"' || c == '=';
}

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
    return table;
}

std::uint16_t LookupToken(const T_XmlKeyword* table, const char* text, unsigned short length,
                          unsigned short* used)
{
    unsigned short i = 0;
    while (text && i < length && IsSkip(static_cast<unsigned char>(text[i])))
        ++i;
    if (used)
        *used = i;
    if (!text || !table || IsEnd(table))
        return 0;
    const char* word = text + i;
    const std::size_t remaining = length - i;
    for (const T_XmlKeyword* row = table + 1; !IsEnd(row); ++row)
    {
        const std::size_t n = std::strlen(row->keyword);
        if (n > remaining || std::memcmp(word, row->keyword, n) != 0)
            continue;
        if (n < remaining && !IsDelimiter(static_cast<unsigned char>(word[n])))
            continue;
        std::size_t end = i + n;
        while (end < length && IsSkip(static_cast<unsigned char>(text[end])))
            ++end;
        if (used)
            *used = static_cast<unsigned short>(end);
        return row->token;
    }
    return 0;
}
