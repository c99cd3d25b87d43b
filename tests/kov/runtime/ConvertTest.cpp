/*
 * Checks the conversion functions, from Radix-64, BCD and hexadecimal to texts, bits and colours,
 * mostly with tables of input and expected output. Radix-64 and binary to BCD are also run on
 * random data against an independent answer, from OpenSSL and from snprintf; the generators have
 * fixed seeds, so a failure can be repeated. Small helpers turn raw buffers into strings and
 * vectors, which print readably on a mismatch, and free the arrays that the functions hand over.
 * Output buffers are often filled with a marker first, to show writes past the expected end.
 */
#include "kov/runtime/Convert.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace KovLibrary;

namespace
{
using Bytes = std::vector<unsigned char>;

// Writes two upper-case digits for a byte, so BCD data reads as its decimal digits: {0x12, 0x34}
// gives "1234".
std::string Hex(const unsigned char* data, std::size_t n)
{
    std::string s;
    char two[3];
    for (std::size_t i = 0; i < n; ++i)
    {
        std::snprintf(two, sizeof two, "%02X", data[i]);
        s += two;
    }
    return s;
}

// The caller owns the array from GetRadix64, so it is copied and then freed. A null result becomes
// "(null)", whose parentheses are not in the alphabet, so it cannot pass for an encoded text. The
// length is an unsigned short, so data must stay below 65536 bytes.
std::string Radix64(const Bytes& data)
{
    char* text = GetRadix64(data.data(), static_cast<unsigned short>(data.size()));
    std::string s = text ? text : "(null)";
    delete[] text;
    return s;
}

// Takes over the array that Radix64ToByte allocates. An empty result must come back as a null
// pointer, not as an array of no bytes; the odd starting value shows whether the pointer was set
// at all.
Bytes Decode(const char* text)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(1); // must be replaced
    const unsigned short n = Radix64ToByte(text, &out);
    Bytes bytes(out, out + n);
    if (n == 0)
    {
        EXPECT_EQ(out, nullptr);
    }
    delete[] out;
    return bytes;
}

// Mirrors the lowest bits of value: bit i moves to bits - 1 - i and higher bits are dropped.
// Reverse(1, 8) is 0x80 and Reverse(48, 6) is 3.
unsigned Reverse(unsigned value, int bits)
{
    unsigned r = 0;
    for (int i = 0; i < bits; ++i)
        r |= ((value >> i) & 1u) << (bits - 1 - i);
    return r;
}

// Radix-64 is Base64 of the bit-reversed bytes with every 6-bit value reversed again;
// OpenSSL's standard encoder gives an independent answer.
std::string Radix64Oracle(const Bytes& data)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes reversed;
    for (unsigned char b : data)
        reversed.push_back(static_cast<unsigned char>(Reverse(b, 8)));
    // EVP_EncodeBlock writes four characters for each started group of three bytes and then a NUL,
    // hence the extra place. Its result does not count the NUL, so the resize cuts it off.
    std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), reversed.data(),
                                  static_cast<int>(reversed.size()));
    text.resize(n);
    // For {0xFF} OpenSSL gives "/w==". '/' is 63 and stays 63 when reversed; 'w' is 48, which
    // reversed is 3, or 'D', so the answer is "/D==". Padding has no value and is left alone.
    for (char& c : text)
        if (c != '=')
            c = alphabet[Reverse(static_cast<unsigned>(alphabet.find(c)), 6)];
    return text;
}
} // namespace

// Shows the bit order. Reversed, 00 01 02 is 00 80 40, whose groups of six bits are 0, 8, 1, 0;
// reversed again they are 0, 4, 32, 0, which is "AEgA". Plain Base64 would give "AAEC".
TEST(Convert, Radix64KnownAnswers)
{
    EXPECT_EQ(Radix64({0x00, 0x01, 0x02}), "AEgA");
    EXPECT_EQ(Radix64({0xFF}), "/D==");
    EXPECT_EQ(Radix64({0xFF, 0xFF}), "//P=");
    EXPECT_EQ(Radix64({}), "");
    EXPECT_EQ(Decode("AEgA"), (Bytes{0x00, 0x01, 0x02}));
    EXPECT_EQ(Decode("/D=="), (Bytes{0xFF}));
    EXPECT_EQ(Decode("//P="), (Bytes{0xFF, 0xFF}));
}

// A character carries six bits, so a group yields a byte from its second, third and fourth
// character on: two characters give one byte and three give two. Null for the text or for the
// output pointer gives a count of 0.
TEST(Convert, Radix64ShortAndOddTexts)
{
    struct Case
    {
        const char* text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"", {}},
        {"A", {}},                  // one character completes no byte
        {"AE", {0x00}},             // a last group without padding
        {"AEg", {0x00, 0x01}},      //
        {"/D==/D==", {0xFF, 0xFF}}, // padding ends only its own group
        {"/D=x", {0xFF}},           // nothing after padding in a group
        {"AEgAAE", {0x00, 0x01, 0x02, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
    EXPECT_EQ(Decode(nullptr), Bytes{});
    EXPECT_EQ(Radix64ToByte("AEgA", nullptr), 0);
}

TEST(Convert, Radix64MatchesTheOracleAndRoundTrips)
{
    std::mt19937 random(20240331);
    for (int round = 0; round < 400; ++round)
    {
        // Lengths from 0 to 300 cover the empty input and the three possible sizes of a last
        // group.
        Bytes data(random() % 301);
        for (unsigned char& b : data)
            b = static_cast<unsigned char>(random());
        const std::string text = Radix64(data);
        ASSERT_EQ(text, Radix64Oracle(data)) << data.size();
        ASSERT_EQ(Decode(text.c_str()), data) << text;
    }
}

// The count is an unsigned short. 67500 would wrap to 1964, so decoding has to stop at 65535
// bytes, the last of which is out[65534].
TEST(Convert, Radix64DecodeStopsAtTheCountLimit)
{
    const std::string text(90000, 'A'); // 67500 bytes' worth
    unsigned char* out = nullptr;
    EXPECT_EQ(Radix64ToByte(text.c_str(), &out), 65535);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[65534], 0);
    delete[] out;
}

// Tries both ends of the ranges of the alphabet. Characters outside it give 0, the same as 'A', so
// the result alone does not tell them apart.
TEST(Convert, Radix64Characters)
{
    struct Case
    {
        char c;
        int value;
    };
    for (Case c : {Case{'A', 0}, Case{'Z', 25}, Case{'a', 26}, Case{'z', 51}, Case{'0', 52}, Case{'9', 61},
                   Case{'+', 62}, Case{'/', 63}, Case{'=', 0}, Case{'-', 0}, Case{'\0', 0}})
        EXPECT_EQ(ConvertRadix64(c.c), c.value) << c.c;
}

// The input has its highest byte first and the output is one byte longer: 0x04D2 is 1234 and
// becomes 00 12 34.
TEST(Convert, BinaryToBcd)
{
    struct Case
    {
        Bytes in;
        Bytes out;
    };
    const Case cases[] = {
        {{0x04, 0xD2}, {0x00, 0x12, 0x34}},
        {{0xFF}, {0x02, 0x55}},
        {{0x00}, {0x00, 0x00}},
        {{0x09}, {0x00, 0x09}},
        {{0xFF, 0xFF}, {0x06, 0x55, 0x35}},
        {{0xFF, 0xFF, 0xFF, 0xFF}, {0x42, 0x94, 0x96, 0x72, 0x95}},
    };
    for (const Case& c : cases)
    {
        // Bin2Bcd uses up its input, so it works on a copy and leaves the table entry whole for
        // the messages.
        Bytes in = c.in;
        Bytes out(in.size() + 2, 0xEE); // one guard byte
        const auto n = static_cast<unsigned char>(in.size());
        EXPECT_EQ(Bin2Bcd(out.data(), in.data(), n), n + 1);
        EXPECT_EQ(Hex(out.data(), n + 1), Hex(c.out.data(), c.out.size())) << Hex(c.in.data(), c.in.size());
        EXPECT_EQ(out.back(), 0xEE);
        EXPECT_EQ(in, Bytes(in.size(), 0)); // shifted to zero
    }
    std::mt19937 random(7);
    for (int i = 0; i < 1000; ++i)
    {
        const std::uint32_t value = random();
        Bytes in{static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                 static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
        Bytes out(5);
        Bin2Bcd(out.data(), in.data(), 4);
        char digits[16];
        // Ten digits hold the largest 32-bit number and fill exactly five BCD bytes, so the
        // hexadecimal text of the output must equal the decimal text of the value.
        std::snprintf(digits, sizeof digits, "%010u", value);
        ASSERT_EQ(Hex(out.data(), 5), digits);
    }
}

TEST(Convert, BcdNumbers)
{
    EXPECT_EQ(Bcd2Dec(0x1234), 1234);
    EXPECT_EQ(Dec2Bcd(1234), 0x1234);
    EXPECT_EQ(Bcd2Dec(0x99999999), 99999999);
    // 0x99999999 has its top bit set and would be negative in a signed 32-bit result, so the bits
    // are compared without a sign.
    EXPECT_EQ(static_cast<std::uint32_t>(Dec2Bcd(99999999)), 0x99999999u);
    EXPECT_EQ(Bcd2Dec(0x1A), 10); // a nibble of 10 counts as 0
    // The F counts as 5, its remainder by ten, which makes 5 * 10 + 5. The A above gives 0 by the
    // same rule.
    EXPECT_EQ(Bcd2Dec(0xF5), 55);
    EXPECT_EQ(Bcd2Dec(0), 0);
    EXPECT_EQ(Dec2Bcd(0), 0);
    for (int v = 0; v < 100000; v += 37)
        ASSERT_EQ(Bcd2Dec(static_cast<unsigned long>(Dec2Bcd(v))), v);
}

// A nibble of F ends the number. It fills the low half after an odd count of digits and takes a
// whole byte 0xFF after an even one, so n digits need n / 2 + 1 bytes, which is also the result.
// Letters are taken as hexadecimal digits in either case.
TEST(Convert, AsciiToBcd)
{
    struct Case
    {
        const char* text;
        Bytes bcd;
    };
    const Case cases[] = {
        {"1234", {0x12, 0x34, 0xFF}}, {"123", {0x12, 0x3F}},        {"", {0xFF}}, {"7", {0x7F}},
        {"A1b", {0xA1, 0xBF}},        {"0031", {0x00, 0x31, 0xFF}},
    };
    for (const Case& c : cases)
    {
        unsigned char out[8];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(Ascii2Bcd(c.text, out), static_cast<int>(c.bcd.size())) << c.text;
        EXPECT_EQ(Bytes(out, out + c.bcd.size()), c.bcd) << c.text;
        EXPECT_EQ(out[c.bcd.size()], 0xEE) << c.text;
    }
}

// 255 digits are 127 full bytes and one with the last 9 and the end mark, 128 in all. The marker
// behind them must survive.
TEST(Convert, AsciiToBcdStopsAt255Digits)
{
    const std::string digits(400, '9');
    Bytes out(200, 0xEE);
    EXPECT_EQ(Ascii2Bcd(digits.c_str(), out.data()), 128);
    EXPECT_EQ(out[126], 0x99);
    EXPECT_EQ(out[127], 0x9F);
    EXPECT_EQ(out[128], 0xEE);
}

// Reading ends at the first F nibble, so 0xF1 gives an empty text although a digit follows.
TEST(Convert, BcdToAscii)
{
    struct Case
    {
        Bytes bcd;
        const char* text;
    };
    const Case cases[] = {
        {{0x12, 0x34, 0xFF}, "1234"}, {{0x12, 0x3F}, "123"}, {{0xFF}, ""}, {{0xF1}, ""},
        {{0x1A, 0xBF}, "1:;"}, // nibbles above 9 follow "9" in ASCII
    };
    for (const Case& c : cases)
    {
        char out[40];
        Bcd2Ascii(c.bcd.data(), out);
        EXPECT_STREQ(out, c.text);
    }
    // No end mark: at most 17 bytes, 34 digits and the NUL.
    const Bytes endless(30, 0x11);
    std::string out(40, '#');
    Bcd2Ascii(endless.data(), out.data());
    EXPECT_EQ(out.substr(0, 35), std::string(34, '1') + '\0');
    EXPECT_EQ(out[35], '#');
}

TEST(Convert, BcdTextRoundTrip)
{
    std::string text;
    // 34 digits are the most that Bcd2Ascii reads. They fill 17 bytes and the end mark an
    // eighteenth, which still fits in bcd.
    for (int n = 0; n <= 34; ++n)
    {
        unsigned char bcd[20];
        char back[40];
        Ascii2Bcd(text.c_str(), bcd);
        Bcd2Ascii(bcd, back);
        EXPECT_EQ(back, text);
        text += static_cast<char>('0' + n % 10);
    }
}

TEST(Convert, DigitsAndNumbers)
{
    EXPECT_EQ(ConvertDigit('0'), 0);
    EXPECT_EQ(ConvertDigit('9'), 9);
    EXPECT_EQ(ConvertDigit('a'), 10);
    EXPECT_EQ(ConvertDigit('F'), 15);
    // 'g' and ':' come directly after the last valid letter and digit, and give 0 as '0' does.
    EXPECT_EQ(ConvertDigit('g'), 0);
    EXPECT_EQ(ConvertDigit(':'), 0);
    EXPECT_EQ(ConvertToChar(0), '0');
    EXPECT_EQ(ConvertToChar(10), 'A');
    EXPECT_EQ(ConvertToChar(15), 'F');
    EXPECT_EQ(ConvertToChar(16), '\0');

    auto u = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
    EXPECT_EQ(CountDigits(u("0123x45")), 4);
    EXPECT_EQ(CountDigits(u("x1")), 0);
    EXPECT_EQ(String2int(u("12345"), 3), 123);
    // Conversion ends at the first character that is not a digit, even if the count allows more;
    // String2int and Hex2Long both work so.
    EXPECT_EQ(String2int(u("12a45"), 5), 12);
    EXPECT_EQ(String2int(u("42"), 0), 0);

    EXPECT_EQ(Hex2Long("1aF", 3), 0x1AF);
    EXPECT_EQ(Hex2Long("12345", 2), 0x12);
    EXPECT_EQ(Hex2Long("7fz9", 8), 0x7F);
    EXPECT_EQ(Hex2Long("xyz", 3), 0);

    char out[8];
    std::memset(out, '#', sizeof out);
    // Long2Hex writes exactly the number of digits asked for: the lowest ones if the value is
    // longer, zeros in front if it is shorter. It adds no NUL, so the strings here are built with
    // a length.
    EXPECT_EQ(Long2Hex(out, 4, 0xBEEF), 4);
    EXPECT_EQ(std::string(out, 5), "BEEF#"); // no NUL
    Long2Hex(out, 2, 0x1234);
    EXPECT_EQ(std::string(out, 2), "34");
    Long2Hex(out, 6, 0xAB);
    EXPECT_EQ(std::string(out, 6), "0000AB");
}

TEST(Convert, Long2String)
{
    struct Case
    {
        unsigned long value;
        unsigned char radix;
        std::string text;
    };
    // Radix 0 and 1 act as 2, and 17 acts as 16. Zero gives an empty text, not "0". ULONG_MAX in
    // radix 2 needs one digit for each bit and is the longest result.
    const Case cases[] = {
        {255, 16, "FF"}, {5, 1, "101"},
        {5, 0, "101"},   {0, 10, ""},
        {255, 17, "FF"}, {1234567890, 10, "1234567890"},
        {8, 8, "10"},    {ULONG_MAX, 2, std::string(sizeof(unsigned long) * 8, '1')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Long2String(c.value, c.radix), c.text) << c.value << " radix " << int(c.radix);

    // Each thread has its own text.
    const char* mine = Long2String(12, 10);
    std::string theirs;
    // The text is copied inside the thread, as its buffer may end with it. With one shared buffer,
    // mine would now read "99".
    std::thread([&] { theirs = Long2String(99, 10); }).join();
    EXPECT_STREQ(mine, "12");
    EXPECT_EQ(theirs, "99");
}

TEST(Convert, Texts)
{
    struct Case
    {
        std::string text, inverted;
    };
    for (Case c : {Case{"abc", "cba"}, Case{"", ""}, Case{"a", "a"}, Case{"ab", "ba"}})
    {
        StringInvert(c.text.data());
        EXPECT_EQ(c.text, c.inverted);
    }
    StringInvert(nullptr);

    const unsigned char bytes[] = {0x00, 0xAB, 0xFF, 0x1C};
    char* hex = CharToHex(bytes, sizeof bytes);
    EXPECT_STREQ(hex, "00ABFF1C");
    delete[] hex;
    // A count of 0 still gives an allocated empty text that must be freed, while null input gives
    // null.
    hex = CharToHex(bytes, 0);
    EXPECT_STREQ(hex, "");
    delete[] hex;
    EXPECT_EQ(CharToHex(nullptr, 3), nullptr);

    // The last byte lies outside ASCII and must stay as it is.
    std::string mixed = "abZ1 x\xE9";
    EXPECT_EQ(_lstrupr(mixed.data()), mixed.data());
    EXPECT_EQ(mixed, "ABZ1 X\xE9");

    auto u = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
    EXPECT_EQ(Match(u("abcd"), u("abce"), 3), 1);
    EXPECT_EQ(Match(u("abcd"), u("abce"), 4), 0);
    EXPECT_EQ(Match(u("a"), u("b"), 0), 1);

    char out[8];
    std::memset(out, '#', sizeof out);
    // This is the library's own strcp with four arguments. It fills up to 5 places with the given
    // character and writes no NUL.
    strcp(out, "ab", '*', 5);
    EXPECT_EQ(std::string(out, 6), "ab***#");
    // Stops after three characters, so the two stars of the earlier call remain.
    strcp(out, "abcdef", ' ', 3);
    EXPECT_EQ(std::string(out, 6), "abc**#");

    unsigned char copy[4] = {};
    bytecpy(copy, bytes, 3);
    EXPECT_EQ(Hex(copy, 4), "00ABFF00");
}

// Rotations bring the bit that falls out back in at the other end: 0x81 to the left is 0x02 plus
// the returning bit, 0x03. SwapBytes reverses the four nibbles of 0x1234, ByteSwap only exchanges
// its two bytes.
TEST(Convert, BitsAndBytes)
{
    struct Case8
    {
        void (*f)(unsigned char*);
        unsigned char in, out;
    };
    for (Case8 c :
         {Case8{RotateLeft8, 0x81, 0x03}, Case8{RotateLeft8, 0x40, 0x80}, Case8{RotateRight8, 0x01, 0x80},
          Case8{RotateRight8, 0x82, 0x41}, Case8{SwapNibbles, 0x12, 0x21}, Case8{SwapNibbles, 0xF0, 0x0F}})
    {
        unsigned char v = c.in;
        c.f(&v);
        EXPECT_EQ(v, c.out) << std::hex << int(c.in);
    }
    struct Case16
    {
        void (*f)(unsigned short*);
        unsigned short in, out;
    };
    for (Case16 c : {Case16{RotateRight16, 0x0001, 0x8000}, Case16{RotateLeft16, 0x8000, 0x0001},
                     Case16{RotateLeft16, 0x4001, 0x8002}, Case16{RotateRight16, 0x8002, 0x4001},
                     Case16{SwapBytes, 0x1234, 0x4321}, Case16{ByteSwap, 0x1234, 0x3412}})
    {
        unsigned short v = c.in;
        c.f(&v);
        EXPECT_EQ(v, c.out) << std::hex << c.in;
    }
}

// A block passes when the exclusive or of its bytes is 0xFF. The first three bytes of frame give
// 0x70, so its last is 0x8F; without it the check fails. An empty block gives 0 and fails too.
TEST(Convert, ExclusiveOrCheck)
{
    const unsigned char good[] = {0x0F, 0xF0};
    const unsigned char bad[] = {0x0F, 0x0F};
    const unsigned char single[] = {0xFF};
    const unsigned char frame[] = {0x12, 0x34, 0x56, static_cast<unsigned char>(0xFF ^ 0x12 ^ 0x34 ^ 0x56)};
    EXPECT_TRUE(CheckExOr(good, 2));
    EXPECT_FALSE(CheckExOr(bad, 2));
    EXPECT_TRUE(CheckExOr(single, 1));
    EXPECT_TRUE(CheckExOr(frame, 4));
    EXPECT_FALSE(CheckExOr(frame, 3));
    EXPECT_FALSE(CheckExOr(single, 0));
}

// Red is in the lowest byte, green in the middle and blue above, so 0x12, 0x34, 0x56 make
// 0x563412.
TEST(Convert, Colours)
{
    const unsigned long colour = RGB2Color(0x12, 0x34, 0x56);
    EXPECT_EQ(colour, 0x563412ul);
    EXPECT_EQ(ComponentR(colour), 0x12);
    EXPECT_EQ(ComponentG(colour), 0x34);
    EXPECT_EQ(ComponentB(colour), 0x56);
    EXPECT_EQ(RGB2Color(255, 0, 0), 0x0000FFul);
    EXPECT_EQ(ComponentB(0xFF123456ul), 0x12); // bits above 23 play no part
}
