#pragma once

#include "kov/runtime/DateTime.h"

#include <cstdint>

namespace KovLibrary
{

// The value readers of element texts, the reader column of the element-handler tables.
// Each returns a new value or null; the caller owns it. Text, Ip, Mac and Bcd return arrays
// (char[] for Text, unsigned char[] for the others) freed with delete[]; the others return
// one object freed with delete of its type: std::uint32_t for UnsignedDecimal, Hex and
// Binary, std::int32_t for SignedDecimal, bool for Bool, and the date and time records.
// Readers never validate: a wrong character counts as its digit value.
class TXmlGet
{
public:
    // Steps over leading control bytes, blanks, "=" and double quotes; shortens *length.
    static const char* GetStart(const char* text, unsigned short* length);

    // The text after GetStart, NUL-terminated; null when nothing remains.
    static void* Text(const char* text, unsigned short length);
    // Numbers scanned as 32-bit "%lu", "%ld" and "%lx" from the start of the text (the scan
    // itself skips white space); null when no number is read. Out of range saturates.
    static void* UnsignedDecimal(const char* text, unsigned short length);
    static void* SignedDecimal(const char* text, unsigned short length);
    static void* Hex(const char* text, unsigned short length);
    // Each character one bit, most significant first: "1" is 1, anything else 0.
    static void* Binary(const char* text, unsigned short length);
    // The packed BCD of the text with its end mark; null when empty or longer than 23.
    static void* Bcd(const char* text, unsigned short length);
    // Four bytes from "%u.%u.%u.%u" (the low byte of each number); null unless all four.
    static void* Ip(const char* text, unsigned short length);
    // Six bytes from six hex pairs with any one separator character between them.
    static void* Mac(const char* text, unsigned short length);
    // True exactly for "t", "tr", "tru" and "true".
    static void* Bool(const char* text, unsigned short length);
    // T_Time, T_Date, T_FullDate and T_DateTime from the forms TXmlPut writes.
    static void* Time(const char* text, unsigned short length);
    static void* Date(const char* text, unsigned short length);
    static void* FullDate(const char* text, unsigned short length);
    static void* DateTime(const char* text, unsigned short length);

    // Frees a value as the reader that made it allocated it; a reader not of this class
    // (or null) frees nothing. So code holding a table row can free the row's value.
    static void Delete(void* (*reader)(const char*, unsigned short), void* value);
};

} // namespace KovLibrary
