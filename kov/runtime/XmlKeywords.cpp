// Keyword tables and attribute text of TXmlParser.
#include "kov/runtime/XmlParser.h"

#include <cstring>

namespace KovLibrary
{

namespace
{
// Stepped over before and after a name. Bytes 128 to 255 are letters, not white space.
inline bool IsSkip(unsigned char c)
{
    return c <= 32 || c == '=' || c == '"';
}

// What may follow a keyword in the text.
inline bool IsDelimiter(unsigned char c)
{
    return c == ' ' || c == '"' || c == '=';
}

// A table ends at token 0xFFFF or at a null keyword, whichever comes first; rows behind that are
// not read.
inline bool IsEnd(const T_XmlInfo* row)
{
    return row->token == 0xFFFF || !row->keyword;
}

constexpr std::uint32_t fnvBasis = 2166136261u;
constexpr std::uint32_t fnvPrime = 16777619u;

// FNV-1a with 32-bit wraparound. Lookup repeats this loop inline while it looks for the end of the
// word, so both must take the bytes as unsigned and in the same order, or the stored hashes would
// not be found.
inline std::uint32_t Hash(const char* text, std::uint32_t length)
{
    std::uint32_t h = fnvBasis;
    for (std::uint32_t i = 0; i < length; ++i)
        h = (h ^ static_cast<unsigned char>(text[i])) * fnvPrime;
    return h;
}

constexpr std::uint32_t maxIndexedToken = 4095;
} // namespace

// The index holds the first row of every name. It gives the same answer as the walk through
// the table as long as no keyword holds a character that may follow a keyword (then the
// word of the text up to such a character must equal the keyword); otherwise it is not used.
void TXmlParser::BuildKeywordIndex()
{
    // Set before the checks below, so that a table which gets no index is not examined again on
    // each call.
    m_indexBuilt = true;
    if (!m_keywords || IsEnd(m_keywords))
        return;
    if (m_keywords[0].token == 0)
        m_tokenZeroRow = 1;
    // Row 0 is counted, but its keyword is not checked: names are matched from row 1 on, and row 0
    // matters to GetKeyword alone.
    std::uint32_t rows = 1;
    std::uint32_t maxToken = 0;
    bool usable = true;
    for (const T_XmlInfo* row = m_keywords + 1; !IsEnd(row); ++row, ++rows)
    {
        if (!*row->keyword)
            usable = false;
        for (const char* c = row->keyword; *c && usable; ++c)
            usable = !IsDelimiter(static_cast<unsigned char>(*c));
        maxToken = std::max<std::uint32_t>(maxToken, row->token);
    }
    // Both indexes store the row number plus one in 16 bits, with 0 for no row. A table too long
    // for that is served by the walks in ScanRows and GetKeyword.
    if (rows >= 0xFFFF)
        return;

    // When maxToken is above the limit, m_tokenRows stays empty, which GetKeyword takes as the
    // sign to walk the table.
    if (maxToken <= maxIndexedToken)
    {
        m_tokenRows.assign(maxToken + 1, 0);
        // Runs from the last row to the first, so among rows with the same token the first one is
        // written last and stays.
        for (std::uint32_t i = rows; i-- > 0;)
            m_tokenRows[m_keywords[i].token] = static_cast<std::uint16_t>(i + 1);
    }

    if (!usable)
        return;
    std::uint32_t slots = 16;
    // A power of two lets slots - 1 serve as the mask. At least half of the slots stay free, so a
    // probe ends at an empty one. For example, 20 rows need 40 slots, and 16 grows to 64.
    while (slots < rows * 2)
        slots *= 2;
    m_nameSlots.assign(slots, TNameSlot{});
    for (std::uint32_t i = 1; i < rows; ++i)
    {
        const char* keyword = m_keywords[i].keyword;
        const auto length = static_cast<std::uint32_t>(std::strlen(keyword));
        if (length > 0xFFFF)
            continue;
        const std::uint32_t hash = Hash(keyword, length);
        std::uint32_t slot = hash & (slots - 1);
        bool present = false;
        // Linear probing up to a free slot or an equal keyword. An equal keyword belongs to an
        // earlier row, and the later row gets no slot, just as the first row wins in the walk.
        while (m_nameSlots[slot].row && !present)
        {
            present = std::strcmp(m_keywords[m_nameSlots[slot].row - 1].keyword, keyword) == 0;
            slot = (slot + 1) & (slots - 1);
        }
        if (!present)
            m_nameSlots[slot] = {hash, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(length)};
    }
    m_indexUsable = true;
}

namespace
{
// The table walk from the second row: the first row whose keyword starts the word and is
// followed by its end or a delimiter. Null when none.
const T_XmlInfo* ScanRows(const T_XmlInfo* table, const char* word, std::uint32_t remaining,
                          std::uint32_t* keywordLength)
{
    for (const T_XmlInfo* row = table + 1; !IsEnd(row); ++row)
    {
        // With keyword "IP" the word "IPMASK=1" is no match: two bytes agree, but "M" is no
        // delimiter, so the walk goes on. The length test comes first and keeps memcmp inside the
        // text.
        const std::size_t n = std::strlen(row->keyword);
        if (n <= remaining && std::memcmp(word, row->keyword, n) == 0 &&
            (n == remaining || IsDelimiter(static_cast<unsigned char>(word[n]))))
        {
            *keywordLength = static_cast<std::uint32_t>(n);
            return row;
        }
    }
    return nullptr;
}
} // namespace

// Steps over the filler before the word, finds the word, and steps over the filler behind it;
// *used is then the start of the remaining text. For "Time a=1" and keyword "Time" that is 5.
// Without a match the result is token 0 and *used counts the leading filler alone, so an unknown
// name stays in the caller's remaining text.
std::uint16_t TXmlParser::Lookup(const T_XmlInfo* table, const char* text, std::uint32_t length,
                                 std::uint32_t* used)
{
    const bool trace = Traces(4);
    if (trace)
    {
        Trace(4, "Lookup token\n");
        TraceHex(4, text, length);
    }
    std::uint32_t i = 0;
    while (i < length && IsSkip(static_cast<unsigned char>(text[i])))
        ++i;
    *used = i;
    if (!table || IsEnd(table))
        return 0;
    const std::uint32_t remaining = length - i;
    const char* word = text + i;
    const T_XmlInfo* match = nullptr;
    std::uint32_t keywordLength = 0;

    // The index belongs to the parser's own table and is built on its first use; a different table
    // is walked row by row.
    if (table == m_keywords && !m_indexBuilt)
        BuildKeywordIndex();
    if (table == m_keywords && m_indexUsable)
    {
        // The word up to the first character that may follow a keyword, hashed on the way.
        std::uint32_t hash = fnvBasis;
        std::uint32_t n = 0;
        for (; n < remaining; ++n)
        {
            const auto c = static_cast<unsigned char>(word[n]);
            if (IsDelimiter(c))
                break;
            hash = (hash ^ c) * fnvPrime;
        }
        const std::uint32_t mask = static_cast<std::uint32_t>(m_nameSlots.size()) - 1;
        for (std::uint32_t slot = hash & mask; m_nameSlots[slot].row; slot = (slot + 1) & mask)
        {
            const TNameSlot& candidate = m_nameSlots[slot];
            const T_XmlInfo* row = m_keywords + candidate.row - 1;
            // Hash and length are compared first, so memcmp runs only where both sides have n
            // bytes.
            if (candidate.hash == hash && candidate.length == n && std::memcmp(row->keyword, word, n) == 0)
            {
                match = row;
                keywordLength = n;
                break;
            }
        }
    }
    else
    {
        match = ScanRows(table, word, remaining, &keywordLength);
    }
    if (!match)
    {
        if (trace)
            Trace(4, "Token index = %u\n", 0u);
        return 0;
    }
    if (trace)
        Trace(4, "Token index = %u\n", static_cast<unsigned>(match->token));
    std::uint32_t j = i + keywordLength;
    while (j < length && IsSkip(static_cast<unsigned char>(text[j])))
        ++j;
    *used = j;
    return match->token;
}

// Refreshes the trace level itself, as AnalyseData does once for all lookups of its input. A null
// text gives token 0 and a count of 0; used may be null.
std::uint16_t TXmlParser::LookupToken(const T_XmlInfo* table, const char* text, unsigned short length,
                                      unsigned short* used)
{
    RefreshTraceLevel();
    std::uint32_t consumed = 0;
    const std::uint16_t token = text ? Lookup(table, text, length, &consumed) : 0;
    if (used)
        *used = static_cast<unsigned short>(consumed);
    return token;
}

// Works by ScanRows alone and touches no member, so it neither builds the index nor traces. The
// leading filler is stored in *used before the table is looked at, and that count stands when
// nothing matches.
std::uint16_t TXmlParser::LookupKeyword(const T_XmlInfo* table, const char* text, unsigned short length,
                                        unsigned short* used)
{
    std::uint32_t i = 0;
    while (text && i < length && IsSkip(static_cast<unsigned char>(text[i])))
        ++i;
    if (used)
        *used = static_cast<unsigned short>(i);
    if (!text || !table || IsEnd(table))
        return 0;
    std::uint32_t keywordLength = 0;
    const T_XmlInfo* match = ScanRows(table, text + i, length - i, &keywordLength);
    if (!match)
        return 0;
    std::uint32_t j = i + keywordLength;
    while (j < length && IsSkip(static_cast<unsigned char>(text[j])))
        ++j;
    if (used)
        *used = static_cast<unsigned short>(j);
    return match->token;
}

// Finds the first row with this token, by index or by walk. An unknown token gives row 0 if that
// row has token 0, otherwise null.
const T_XmlInfo* TXmlParser::GetKeyword(std::uint16_t token)
{
    if (!m_keywords || IsEnd(m_keywords))
        return nullptr;
    if (!m_indexBuilt)
        BuildKeywordIndex();
    if (!m_tokenRows.empty())
    {
        if (token < m_tokenRows.size() && m_tokenRows[token])
            return m_keywords + m_tokenRows[token] - 1;
    }
    else
    {
        for (const T_XmlInfo* row = m_keywords; !IsEnd(row); ++row)
            if (row->token == token)
                return row;
    }
    return m_tokenZeroRow ? m_keywords : nullptr;
}

const char* TXmlParser::NameOf(std::uint16_t token)
{
    const T_XmlInfo* row = GetKeyword(token);
    return row ? row->keyword : "";
}

// Cuts the text in place and fills items with pointers into it, names and values in turn: a="1"
// b="2" gives a, 1, b, 2 and a count of 4. The items live as long as the text. A value without a
// closing quote gets no NUL here, so the text needs one at its end, as StoreElement and StoreData
// write it.
int TXmlParser::ParseArguments(char* text, unsigned short length, char** items, int* count, int capacity)
{
    int n = 0;
    if (text && items)
    {
        int state = 0;
        for (unsigned short i = 0; i < length; ++i)
        {
            const auto c = static_cast<unsigned char>(text[i]);
            switch (state)
            {
            case 0: // between attributes
                if (c > '"')
                {
                    // The loop's own increment then reaches length and ends the scan; items
                    // already stored stay valid.
                    if (n >= capacity)
                        i = length - 1;
                    else
                    {
                        items[n++] = text + i;
                        state = 1;
                    }
                }
                break;
            case 1: // in a name
                if (c == '=')
                {
                    text[i] = 0;
                    state = 2;
                }
                else if (c < 32)
                {
                    // A control byte ends a name that has no value, so names and values need not
                    // alternate strictly. A blank does not end it and stays part of the name.
                    text[i] = 0;
                    state = 0;
                }
                break;
            case 2: // after "="
                if (c == '"')
                    state = 3;
                break;
            case 3: // after the opening quote
                if (c > 32)
                {
                    if (n >= capacity)
                    {
                        i = length - 1;
                        break;
                    }
                    items[n++] = text + i;
                    // An empty value: the item points at the closing quote, which becomes the NUL
                    // of an empty string.
                    if (c == '"')
                    {
                        text[i] = 0;
                        state = 0;
                    }
                    else
                    {
                        state = 4;
                    }
                }
                break;
            default: // in a value
                if (c == '"')
                {
                    text[i] = 0;
                    state = 0;
                }
                break;
            }
        }
    }
    if (count)
        *count = n;
    return n;
}

} // namespace KovLibrary
