/*
 * Checks the conversions between XML text and typed values in both directions: the TXmlGet
 * readers, the TXmlPut writers and the escape coding of TXmlParser. A reader hands back an untyped
 * heap pointer, or null when the text holds nothing it can use, so the helpers below take
 * ownership and turn the result into an optional that a test can compare. The writers fill one
 * shared TBuffer that is cleared before each check. The last test chains the encoder and the
 * decoder, so a change to one of them has to suit the other.
 */
#include "kov/runtime/DateTime.h"
#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlParser.h"
#include "kov/runtime/XmlPut.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace KovLibrary;

namespace
{
// The length decides how much is copied, not a terminator, and an empty buffer gives an empty
// string without its data pointer being used.
std::string Text(TBuffer& b)
{
    return b.Len() ? std::string(reinterpret_cast<const char*>(b.Data()), b.Len()) : std::string();
}

// T must be the type the reader allocates: the void pointer is cast unchecked and then deleted as
// a T. The length is narrowed to 16 bits, so test texts must stay below 65536 characters.
template <typename T>
std::optional<T> Read(void* (*reader)(const char*, unsigned short), const std::string& text)
{
    std::unique_ptr<T> value(static_cast<T*>(reader(text.data(), static_cast<unsigned short>(text.size()))));
    // Null becomes nullopt, which keeps "no value" apart from a value of 0 or false.
    return value ? std::optional<T>(*value) : std::nullopt;
}

// For readers that return an array, which is why the pointer is released with delete[]. The array
// carries no length: n must not exceed what the reader allocated, and it plays no part when the
// result is null.
std::optional<std::vector<unsigned char>> ReadBytes(void* (*reader)(const char*, unsigned short),
                                                    const std::string& text, std::size_t n)
{
    std::unique_ptr<unsigned char[]> value(
        static_cast<unsigned char*>(reader(text.data(), static_cast<unsigned short>(text.size()))));
    if (!value)
        return std::nullopt;
    return std::vector<unsigned char>(value.get(), value.get() + n);
}

// The copy runs up to the terminator, so this relies on TXmlGet::Text ending its result with a
// zero.
std::optional<std::string> ReadText(const std::string& text)
{
    std::unique_ptr<char[]> value(
        static_cast<char*>(TXmlGet::Text(text.data(), static_cast<unsigned short>(text.size()))));
    return value ? std::optional<std::string>(value.get()) : std::nullopt;
}

using Bytes = std::vector<unsigned char>;
} // namespace

TEST(XmlGet, TextAndGetStart)
{
    EXPECT_EQ(ReadText("   "), std::nullopt);
    EXPECT_EQ(ReadText(""), std::nullopt);
    // Blanks are dropped at the front only; the trailing space and newline belong to the value.
    EXPECT_EQ(ReadText("  a b \n"), "a b \n");
    // An equals sign and the opening quote are skipped as well, but the closing quote is left in.
    EXPECT_EQ(ReadText("=\"x\""), "x\"");
    // Where char is signed, 0xC9 is negative, so a plain "not above space" comparison would skip
    // it together with the 0x01.
    EXPECT_EQ(ReadText("\x01\xC9lise"), "\xC9lise"); // a leading accented letter stays
    // GetStart returns a pointer into the same text and lowers the length by what it skipped:
    // space, tab and equals sign take 3 of the 5, which leaves 2 for "ab".
    unsigned short length = 5;
    const char* text = " \t=ab";
    EXPECT_EQ(TXmlGet::GetStart(text, &length), text + 3);
    EXPECT_EQ(length, 2);
}

TEST(XmlGet, Numbers)
{
    // One text with the result expected from three readers; nullopt stands for a null pointer.
    struct Case
    {
        std::string text;
        std::optional<std::uint32_t> unsignedValue;
        std::optional<std::int32_t> signedValue;
        std::optional<std::uint32_t> hexValue;
    };
    // Reading stops at the first character that is no digit for that reader, and no digit at all
    // gives null: "abc" is a number in hex alone. A minus wraps in the unsigned readers, so -5
    // becomes 4294967296 - 5 = 4294967291. Too large a number stops at the limit of its type. For
    // "0x1F" the decimal readers take the 0 and stop at the x, while Hex accepts the prefix.
    const Case cases[] = {
        {"42", 42, 42, 0x42},
        {"  \n 17 apples", 17, 17, 0x17},
        {"-5", 4294967291u, -5, 0xFFFFFFFBu},
        {"abc", std::nullopt, std::nullopt, 0xABC},
        {"   ", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"99999999999", 0xFFFFFFFFu, INT32_MAX, 0xFFFFFFFFu},
        {"-99999999999", 0xFFFFFFFFu, INT32_MIN, 0xFFFFFFFFu},
        {"0x1F", 0, 0, 0x1F},
        {"ff", std::nullopt, std::nullopt, 0xFF},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Read<std::uint32_t>(TXmlGet::UnsignedDecimal, c.text), c.unsignedValue) << c.text;
        EXPECT_EQ(Read<std::int32_t>(TXmlGet::SignedDecimal, c.text), c.signedValue) << c.text;
        EXPECT_EQ(Read<std::uint32_t>(TXmlGet::Hex, c.text), c.hexValue) << c.text;
    }
    // Only the given length is read, whatever follows it.
    EXPECT_EQ(
        *std::unique_ptr<std::uint32_t>(static_cast<std::uint32_t*>(TXmlGet::UnsignedDecimal("1234", 2))),
        12u);
    // A null text gives null even though the length promises four characters.
    EXPECT_EQ(TXmlGet::UnsignedDecimal(nullptr, 4), nullptr);

    EXPECT_EQ(Read<std::uint32_t>(TXmlGet::Binary, "101"), 5u);
    // The x counts as a zero digit here and does not end the number: 1, 0, 1 gives 5.
    EXPECT_EQ(Read<std::uint32_t>(TXmlGet::Binary, " 1x1"), 5u);
    // A one and 31 zeros use the full 32 bits, so the top bit must survive.
    EXPECT_EQ(Read<std::uint32_t>(TXmlGet::Binary, "1" + std::string(31, '0')), 0x80000000u);
    EXPECT_EQ(Read<std::uint32_t>(TXmlGet::Binary, " "), std::nullopt);
}

TEST(XmlGet, Bool)
{
    // A beginning of lower-case "true" is enough, after leading blanks.
    for (const char* text : {"true", "t", "tr", "tru", " true"})
        EXPECT_EQ(Read<bool>(TXmlGet::Bool, text), true) << text;
    // Other text is false rather than null. A trailing blank already spoils the match, and case
    // counts.
    for (const char* text : {"TRUE", "yes", "1", "true ", "truex", "false", "f"})
        EXPECT_EQ(Read<bool>(TXmlGet::Bool, text), false) << text;
    EXPECT_EQ(Read<bool>(TXmlGet::Bool, ""), std::nullopt);
}

TEST(XmlGet, Bcd)
{
    // Two digits share a byte, the first in the high half, and a half byte of F ends the number.
    // "1200" fills two bytes, so the end needs a third, 0xFF; "123" still has room in its second
    // byte, 0x3F.
    EXPECT_EQ(ReadBytes(TXmlGet::Bcd, "1200", 3), (Bytes{0x12, 0x00, 0xFF}));
    EXPECT_EQ(ReadBytes(TXmlGet::Bcd, "123", 2), (Bytes{0x12, 0x3F}));
    EXPECT_EQ(ReadBytes(TXmlGet::Bcd, " 0612345678", 6), (Bytes{0x06, 0x12, 0x34, 0x56, 0x78, 0xFF}));
    // Both results equal the low four bits of the character code: 0x2A for the star gives A, 0x23
    // for the hash gives 3.
    EXPECT_EQ(ReadBytes(TXmlGet::Bcd, "*#", 2), (Bytes{0xA3, 0xFF}));
    // The longest number is 23 digits: eleven full bytes, then the last digit with its end mark as
    // 0x1F. A 24th digit gives null.
    Bytes longest(11, 0x11);
    longest.push_back(0x1F);
    EXPECT_EQ(ReadBytes(TXmlGet::Bcd, std::string(23, '1'), 12), longest);
    EXPECT_EQ(ReadBytes(TXmlGet::Bcd, std::string(24, '1'), 1), std::nullopt);
    EXPECT_EQ(ReadBytes(TXmlGet::Bcd, "  ", 1), std::nullopt);
}

TEST(XmlGet, AddressesAndTimes)
{
    EXPECT_EQ(ReadBytes(TXmlGet::Ip, "192.168.1.20", 4), (Bytes{192, 168, 1, 20}));
    // Parts are cut to a byte, not refused: 300 - 256 = 44.
    EXPECT_EQ(ReadBytes(TXmlGet::Ip, "10.0.0.300", 4), (Bytes{10, 0, 0, 44}));
    EXPECT_EQ(ReadBytes(TXmlGet::Ip, "10.0.0", 4), std::nullopt);
    // A last dot without digits behind it counts as a missing part, just like "10.0.0".
    EXPECT_EQ(ReadBytes(TXmlGet::Ip, "10.0.0.", 4), std::nullopt);
    const Bytes mac{0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xE5};
    for (const char* text : {"00:1A:2B:C3:D4:E5", "00-1a-2b-c3-d4-e5", "00 1A 2B C3 D4 E5"})
        EXPECT_EQ(ReadBytes(TXmlGet::Mac, text, 6), mac) << text;
    EXPECT_EQ(ReadBytes(TXmlGet::Mac, "00:1A:2B:C3:D4", 6), std::nullopt);
    EXPECT_EQ(ReadBytes(TXmlGet::Mac, "00:1A:2B:C3:D4:", 6), std::nullopt);

    // The texts serve for T_Time and T_Date alike, since both consist of two fields read by the
    // same rule.
    struct TimeCase
    {
        std::string text;
        std::optional<T_Time> time;
    };
    // A field takes two characters if it can, and a colon caught inside it counts as zero: "9:05"
    // reads "9:" as 90 and then "05" as 5. A single digit at the end stands for itself, so "12:3"
    // gives 3, and a field without text is 0.
    const TimeCase times[] = {
        {"12:34", T_Time{12, 34}}, {"1234", T_Time{12, 34}}, {"12:3", T_Time{12, 3}},  {"5", T_Time{5, 0}},
        {"9:05", T_Time{90, 5}},   {"07:30", T_Time{7, 30}}, {"7:30", T_Time{70, 30}}, {" ", std::nullopt},
    };
    for (const TimeCase& c : times)
    {
        EXPECT_EQ(Read<T_Time>(TXmlGet::Time, c.text), c.time) << c.text;
        const auto date = Read<T_Date>(TXmlGet::Date, c.text);
        EXPECT_EQ(date.has_value(), c.time.has_value());
        // EXPECT_EQ does not stop the test, so an empty optional must be kept from being
        // dereferenced here.
        if (date)
        {
            EXPECT_EQ((T_Time{date->month, date->day}), *c.time) << c.text;
        }
    }

    EXPECT_EQ(Read<T_FullDate>(TXmlGet::FullDate, "2024-03-05"), (T_FullDate{2024, 3, 5}));
    // The year may be shorter than four digits; month and day that are absent stay 0.
    EXPECT_EQ(Read<T_FullDate>(TXmlGet::FullDate, "7"), (T_FullDate{7, 0, 0}));
    EXPECT_EQ(Read<T_FullDate>(TXmlGet::FullDate, "2024-03"), (T_FullDate{2024, 3, 0}));
    EXPECT_EQ(Read<T_FullDate>(TXmlGet::FullDate, ""), std::nullopt);

    struct DateTimeCase
    {
        std::string text;
        T_DateTime value;
    };
    // A blank or a T may separate date and time, and parts that are absent stay 0. In "2024-3-5"
    // the month takes "3-" and becomes 30.
    const DateTimeCase dateTimes[] = {
        {"2024-03-05 12:34:56", {2024, 3, 5, 12, 34, 56, 0}},
        {"2024-03-05T12:34:56", {2024, 3, 5, 12, 34, 56, 0}},
        {"2024-03-05", {2024, 3, 5, 0, 0, 0, 0}},
        {"2024", {2024, 0, 0, 0, 0, 0, 0}},
        {"2024-03-05 12", {2024, 3, 5, 12, 0, 0, 0}},
        {"2024-3-5", {2024, 30, 0, 5, 0, 0, 0}}, // a field takes two characters whenever it can
    };
    for (const DateTimeCase& c : dateTimes)
        EXPECT_EQ(Read<T_DateTime>(TXmlGet::DateTime, c.text), c.value) << c.text;
    EXPECT_EQ(Read<T_DateTime>(TXmlGet::DateTime, "  "), std::nullopt);
}

TEST(XmlPut, Writers)
{
    TBuffer b(128);
    // Clearing first makes the returned text the output of one writer alone.
    auto written = [&](auto write)
    {
        b.Clear();
        write();
        return Text(b);
    };
    EXPECT_EQ(written([&] { TXmlPut::UnsignedDecimal(&b, 4294967295u); }), "4294967295");
    EXPECT_EQ(written([&] { TXmlPut::SignedDecimal(&b, -12); }), "-12");
    EXPECT_EQ(written([&] { TXmlPut::Hex(&b, 0xBEEF); }), "BEEF");
    EXPECT_EQ(written([&] { TXmlPut::Binary(&b, 5); }), "101");
    // Leading zeros are left out, yet zero itself still writes one digit.
    EXPECT_EQ(written([&] { TXmlPut::Binary(&b, 0); }), "0");
    EXPECT_EQ(written([&] { TXmlPut::Binary(&b, 0x80000000u); }), "1" + std::string(31, '0'));
    const T_Time time{7, 5};
    const T_Date date{12, 31};
    const T_FullDate fullDate{2024, 2, 29};
    const T_DateTime dateTime{2024, 3, 5, 12, 34, 56, 0};
    EXPECT_EQ(written([&] { TXmlPut::Time(&b, &time); }), "07:05");
    EXPECT_EQ(written([&] { TXmlPut::Date(&b, &date); }), "12-31");
    EXPECT_EQ(written([&] { TXmlPut::FullDate(&b, &fullDate); }), "2024-02-29");
    EXPECT_EQ(written([&] { TXmlPut::DateTime(&b, &dateTime); }), "2024-03-05 12:34:56");
    const unsigned char ip[4] = {10, 0, 0, 254};
    const unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xe5};
    EXPECT_EQ(written([&] { TXmlPut::Ip(&b, ip); }), "10.0.0.254");
    EXPECT_EQ(written([&] { TXmlPut::Mac(&b, mac); }), "00:1A:2B:C3:D4:E5");
    EXPECT_EQ(written([&] { TXmlPut::Bool(&b, true); }), "true");
    EXPECT_EQ(written([&] { TXmlPut::Bool(&b, false); }), "false");
    // A null value writes nothing, so the buffer stays empty.
    EXPECT_EQ(written([&] { TXmlPut::Text(&b, nullptr); }), "");
    EXPECT_EQ(written([&] { TXmlPut::Ip(&b, nullptr); }), "");
    // The carriage return disappears and the newline becomes a character reference, while the byte
    // 0xE9 passes unchanged.
    EXPECT_EQ(written([&] { TXmlPut::Text(&b, "a<b & \"c\" 'd'\r\n\xE9>"); }),
              "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&#xA;\xE9&gt;");
}

TEST(XmlText, DecodeData)
{
    struct Case
    {
        std::string text;
        std::string decoded;
    };
    // An ampersand that starts no known reference turns into a plus. Names may be shortened, as in
    // "&l;" for the less-than sign. Numbers keep their low byte: 0x263A gives 0x3A, a colon.
    // Decoding is done once, so "&amp;lt;" ends as "&lt;" and not as the sign itself.
    const Case cases[] = {
        {"R&D", "R+D"},         {"&#65;&#x41;&#X41;", "AAA"},
        {"a&#xA;b", "a\nb"},    {"&#233;", "\xE9"},
        {"&#x263A;", ":"},      {"&a;&ap;&q;&l;&g;", "&'\"<>"},
        {"&nbsp;x", "+nbsp;x"}, {"&&amp;", "+&"},
        {"&;", "+;"},           {"x&", "x+"},
        {"&amp;lt;", "&lt;"},   {"&ampx;", "+ampx;"},
        {"&#-1;", "\xFF"},
    };
    for (const Case& c : cases)
    {
        // The extra character lies just past the length passed in and shows whether the decoder
        // writes too far.
        std::string text = c.text + "!";
        unsigned short length = static_cast<unsigned short>(c.text.size());
        // Decoding works in place and lowers the length by reference.
        TXmlParser::DecodeData(text.data(), length);
        EXPECT_EQ(text.substr(0, length), c.decoded) << c.text;
        // The room that came free is filled with zeros: "a&#xA;b" shrinks from 7 to 3 characters
        // and leaves 4 of them.
        EXPECT_EQ(text.substr(length, c.text.size() - length), std::string(c.text.size() - length, '\0'))
            << c.text;
        EXPECT_EQ(text.back(), '!'); // nothing past the length is touched
    }
}

TEST(XmlText, EncodeThenDecodeGivesTheTextBackWithoutCarriageReturns)
{
    std::string all;
    // Zero is left out because the encoder gets a C string, which would end there.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    TBuffer b(128);
    TXmlParser::EncodeData(&b, all.c_str());
    std::string encoded = Text(b);
    // The ampersand can't be in this list, since the escapes themselves begin with it.
    EXPECT_EQ(encoded.find_first_of("<>\"'\n\r"), std::string::npos);
    unsigned short length = static_cast<unsigned short>(encoded.size());
    TXmlParser::DecodeData(encoded.data(), length);
    std::string expected = all;
    // The encoder drops the carriage return, so 255 characters go in and 254 come back.
    expected.erase(expected.find('\r'), 1);
    EXPECT_EQ(encoded.substr(0, length), expected);
}
