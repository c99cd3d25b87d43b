#pragma once

#include "kov/runtime/Buffer.h"
#include "kov/runtime/DateTime.h"

#include <cstdint>

namespace KovLibrary
{

// The value writers of element texts, as TXmlParser::AddElement<A,T> takes them. Each
// appends its text to the end of the buffer's last block; a null buffer or value pointer
// writes nothing.
class TXmlPut
{
public:
    // Escaped with TXmlParser::EncodeData.
    static void Text(TBuffer* buffer, const char* text);
    static void UnsignedDecimal(TBuffer* buffer, std::uint32_t value);
    static void SignedDecimal(TBuffer* buffer, std::int32_t value);
    // Upper case, no prefix, no leading zeros.
    static void Hex(TBuffer* buffer, std::uint32_t value);
    // From the highest set bit down; 0 is "0".
    static void Binary(TBuffer* buffer, std::uint32_t value);
    static void Time(TBuffer* buffer, const T_Time* time);
    static void Date(TBuffer* buffer, const T_Date* date);
    static void FullDate(TBuffer* buffer, const T_FullDate* date);
    static void DateTime(TBuffer* buffer, const T_DateTime* dateTime);
    // Four bytes as "%u.%u.%u.%u"; six bytes as upper-case hex pairs joined by ":".
    static void Ip(TBuffer* buffer, const unsigned char* address);
    static void Mac(TBuffer* buffer, const unsigned char* address);
    static void Bool(TBuffer* buffer, bool value);

    // Writes name="value" (decimal) at `at`, as BeginElement takes attributes, and returns the
    // end; no terminating zero. `at` has room for the name and 13 characters more.
    static char* NumberAttribute(char* at, const char* name, std::uint32_t value);
};

} // namespace KovLibrary
