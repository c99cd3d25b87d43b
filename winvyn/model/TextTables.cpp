/*
 * Looks up and walks keyed text tables, fills string lists from them, and picks the event, trouble
 * and PAC texts that fit the open location. The table readers scan from a row until a key matches
 * or the end key appears, bounded by 256 rows, so callers must pass the end key that belongs to
 * the table. The location-dependent functions ask the shell anew on each call and keep no state.
 */
#include "winvyn/model/TextTables.h"

#include "winvyn/model/VynShell.h"

int FindTextIndex(const T_KeyedText* table, std::int32_t key, std::int32_t endKey)
{
    if (!table)
        return -1;
    // Bounded: a table that lost its end row must not be read past its 256 rows.
    for (unsigned row = 0; row < maxKeyedTextRows; ++row)
    {
        // The end key is tested first, so searching for the end key itself gives -1, whereas
        // FindText returns the end row's text.
        if (table[row].key == endKey)
            return -1;
        if (table[row].key == key)
            return static_cast<int>(row);
    }
    return -1;
}

const char* FindText(const T_KeyedText* table, std::int32_t key, std::int32_t endKey)
{
    if (!table)
        return nullptr;
    for (unsigned row = 0; row < maxKeyedTextRows; ++row)
    {
        if (table[row].key == endKey || table[row].key == key)
            return table[row].text;
    }
    return nullptr;
}

const char* FirstTableText(const T_KeyedText* table, std::uint16_t& position, std::int32_t endKey)
{
    position = 0;
    if (!table)
        return nullptr;
    return table[0].text ? table[0].text : NextTableText(table, position, endKey);
}

const char* NextTableText(const T_KeyedText* table, std::uint16_t& position, std::int32_t endKey)
{
    // The position is left on the end row when a walk reaches it, which is what makes the
    // following call return null here.
    if (!table || position >= maxKeyedTextRows - 1 || table[position].key == endKey)
        return nullptr;
    unsigned row = position + 1u;
    while (row < maxKeyedTextRows - 1 && !table[row].text && table[row].key != endKey)
        ++row;
    position = static_cast<std::uint16_t>(row);
    return table[row].text;
}

void FillStringsFromTable(const T_KeyedText* table, TStrings& strings, std::uint32_t* mask,
                          std::int32_t endKey)
{
    strings.Clear();
    if (mask)
        *mask = 0;
    if (!table)
        return;
    for (unsigned row = 0; row < maxKeyedTextRows; ++row)
    {
        const T_KeyedText& entry = table[row];
        if (!entry.text)
        {
            // Only a row without text can end the fill; a row with text is added even when its key
            // is the end key.
            if (entry.key == endKey || entry.key == -1)
                return;
            continue;
        }
        strings.AddObject(entry.text, entry.key);
        if (mask)
            *mask |= static_cast<std::uint32_t>(entry.key);
    }
}

int IndexOfKeyObject(const TStrings& strings, std::int32_t key)
{
    for (int i = 0; i < strings.Count(); ++i)
    {
        if (strings.Objects(i) == key)
            return i;
    }
    return -1;
}

const char* EventName(int event)
{
    if (!CurrentLocation())
        return "Onbekende locatie";
    constexpr const char* unknown = "UNKNOWN EVENT";
    if (event < 0 || event > 127)
        return unknown;
    // The event number is used directly as the row index, so the rows must stay in number order.
    if (LocationInModelSet(ModelSetA))
        return EventNamesSetA[event].text;
    return event < 80 ? EventNamesOther[event].text : unknown;
}

const char* TroubleName(int type)
{
    if (!CurrentLocation())
        return "onbekende locatie";
    if (LocationInModelSet(ModelSetA))
    {
        // The type is an offset into the shared name array: type 3 reads entry 83 here and entry
        // 124 for other panels.
        if (type >= 0 && type < static_cast<int>(troubleCountSetA))
            return ClassNames[troubleNamesSetA + static_cast<unsigned>(type)];
    }
    else if (type >= 0 && type < static_cast<int>(troubleCountOther))
    {
        return ClassNames[troubleNamesOther + static_cast<unsigned>(type)];
    }
    return "???";
}

const T_KeyedText* PacConnectionTypeTexts()
{
    const TVynLocation* location = CurrentLocation();
    if (!location || !location->InModelSet(ModelSetA))
        return PacConnectionTypes;
    return location->VersionRange() == 2 ? PacConnectionTypesRange2 : PacConnectionTypesSetA;
}

std::int32_t PacConnectionTypeEndKey()
{
    // Derived from the table chosen, so table and end key agree as long as the open location is
    // the same for both calls.
    return PacConnectionTypeTexts() == PacConnectionTypes ? pacTableEndOther : pacTableEndSetA;
}
