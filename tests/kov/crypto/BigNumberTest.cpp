/*
 * Pins down the arithmetic, text forms, shifts and copying of TBigNumber, a number of 512 bits
 * that wraps at 2^512. Expected values come from small numbers worked by hand, from identities
 * around 2^512 - 1, and, where modular products leave their usual limits, from a slow bit-by-bit
 * model kept here. Much of it concerns the edges: zero divisors, operands that are the number
 * itself, text that is too long, and calls that read the top bit as a sign beside others that do
 * not.
 */
#include "BigNumberPrint.h"

#include <gtest/gtest.h>

#include <string>

using namespace KovLibrary;

namespace
{
// Set reads hexadecimal without a prefix, whereas the text constructor takes "17" as decimal; here
// "17" means 23.
TBigNumber Hex(const char* text)
{
    TBigNumber n;
    n.Set(text);
    return n;
}

// Complementing zero sets all 512 bits: 2^512 - 1, or -1 where the top bit is read as a sign.
TBigNumber AllOnes()
{
    TBigNumber n;
    n.Cpl();
    return n;
}

// Meant for k from 0 to 511; at 512 the single bit falls off and zero is left.
TBigNumber Power2(unsigned short k)
{
    TBigNumber n(1ul);
    n.ShiftLeft(k);
    return n;
}

// Takes a copy, so constants and temporaries can be printed, and returns a std::string that does
// not depend on that copy's lifetime.
std::string Text(TBigNumber n, unsigned char radix = 16)
{
    return n.GetString(radix);
}
} // namespace

TEST(BigNumber, AddAndSubtractWrapWithCarryAndBorrow)
{
    TBigNumber x = AllOnes();
    // Add returns the carry out of bit 511, and Subb below the borrow. The sum is 2^512, which
    // leaves zero and a carry.
    EXPECT_TRUE(x.Add(TBigNumber(1ul)));
    EXPECT_TRUE(x.IsZero());

    EXPECT_TRUE(x.Subb(TBigNumber(1ul)));
    EXPECT_EQ(x, AllOnes());

    // Twice 2^512 - 1 is 2^513 - 2, which wraps to 2^512 - 2.
    EXPECT_TRUE(x.Add(AllOnes()));
    TBigNumber expected = AllOnes();
    expected.Dec();
    EXPECT_EQ(x, expected);

    TBigNumber small(5ul);
    EXPECT_FALSE(small.Add(TBigNumber(7ul)));
    EXPECT_FALSE(small.Subb(TBigNumber(12ul)));
    EXPECT_TRUE(small.IsZero());
}

TEST(BigNumber, DivisionByZeroGivesAllOnesAndTheDividend)
{
    TBigNumber x(7ul), rest;
    x.Div(TBigNumber(), &rest);
    EXPECT_EQ(x, AllOnes());
    EXPECT_EQ(rest, TBigNumber(7ul));

    TBigNumber y(7ul);
    y /= TBigNumber();
    EXPECT_EQ(y, AllOnes());
    EXPECT_EQ(TBigNumber(7ul) % TBigNumber(), TBigNumber(7ul));
    // The 16-bit remainder by zero mirrors that: the dividend, cut to 16 bits.
    EXPECT_EQ(Hex("123456789") % static_cast<unsigned short>(0), 0x6789);
}

TEST(BigNumber, DivisionGivesQuotientAndRemainder)
{
    TBigNumber x = AllOnes(), rest;
    // 2^512 - 1 = (2^256 - 1) * 2^256 + (2^256 - 1), so quotient and remainder are equal.
    x.Div(Power2(256), &rest);
    EXPECT_EQ(x, Power2(256) - TBigNumber(1ul));
    EXPECT_EQ(rest, Power2(256) - TBigNumber(1ul));

    TBigNumber self(1000ul);
    // Dividend, divisor and remainder are one object. The quotient 1 must survive, not the
    // remainder 0, so the quotient has to be stored last.
    self.Div(self, &self);
    EXPECT_EQ(self, TBigNumber(1ul));
}

TEST(BigNumber, TextConstructor)
{
    struct Case
    {
        const char* text;
        unsigned long value;
    };
    // A leading 0, with or without x, makes the text hexadecimal, so "01F" is 31; other text is
    // decimal. The two long values sit on either side of 2^32 and catch a carry lost between
    // words.
    for (Case c :
         {Case{"0x1F", 31}, Case{"01F", 31}, Case{"17", 17}, Case{"", 0}, Case{"0", 0}, Case{"0x", 0},
          Case{"00", 0}, Case{"4294967296", 4294967296ul}, Case{"0xffffffff", 0xFFFFFFFFul}})
        EXPECT_EQ(TBigNumber(c.text), TBigNumber(c.value)) << c.text;
    EXPECT_TRUE(TBigNumber(static_cast<const char*>(nullptr)).IsZero());
}

TEST(BigNumber, TextFormsReadTheirLimitsOnly)
{
    // The bad digit still takes its place: 1 * 16 + 0 = 16.
    EXPECT_EQ(Hex("1g"), TBigNumber(16ul)) << "a non-digit counts as 0";
    // Had the last E been read, it would have pushed out the top F and left a number ending in E.
    const std::string hex129 = std::string(128, 'F') + "E";
    EXPECT_EQ(Hex(hex129.c_str()), AllOnes()) << "the 129th character is ignored";

    TBigNumber d;
    // By the same rule as for hexadecimal text, a letter keeps its value although the base is 10:
    // 1 * 10 + 10 = 20.
    d.SetDecimal("1a");
    EXPECT_EQ(d, TBigNumber(20ul)) << "letters a to f count 10 to 15";
    // The largest value has 155 decimal digits, so the added 9 is one character too many.
    const std::string max = AllOnes().GetString(10);
    d.SetDecimal((max + "9").c_str());
    EXPECT_EQ(d, AllOnes()) << "the 156th character is ignored";
    d.SetDecimal("");
    EXPECT_TRUE(d.IsZero());
}

TEST(BigNumber, GetString)
{
    TBigNumber max = AllOnes();
    const std::string decimal = max.GetString(10);
    EXPECT_EQ(decimal.size(), 155u);
    EXPECT_EQ(decimal.substr(0, 12), "134078079299");
    EXPECT_EQ(decimal.substr(143), "649006084095");
    EXPECT_EQ(Text(max, 16), std::string(128, 'F'));
    EXPECT_EQ(Text(TBigNumber(), 10), "0");
    EXPECT_EQ(Text(TBigNumber(255ul), 2), "11111111");
    EXPECT_EQ(Text(TBigNumber(0xABCul), 16), "ABC");
    // 35 = 5 * 7 + 0.
    EXPECT_EQ(Text(TBigNumber(35ul), 7), "50");
}

TEST(BigNumber, GetStringWithSmallOrBadRadixStaysInItsArea)
{
    TBigNumber max = AllOnes();
    // Radix 2 gives the longest text, one digit for each of the 512 bits. Radix 3 needs 324
    // digits, as 512 / log2(3) is just above 323.
    EXPECT_EQ(std::string(max.GetString(2)), std::string(512, '1'));
    EXPECT_EQ(std::string(max.GetString(3)).size(), 324u);
    // Radixes outside 2 to 16 give an empty text.
    for (unsigned char radix : {0, 1, 17, 255})
        EXPECT_STREQ(max.GetString(radix), "") << int(radix);
}

TEST(BigNumber, Radix64)
{
    // Digits run from A = 0 to / = 63, highest first and without padding, so 64 = 1 * 64 + 0 is
    // "BA".
    EXPECT_STREQ(TBigNumber().GetRadix64(), "A");
    EXPECT_STREQ(TBigNumber(64ul).GetRadix64(), "BA");
    EXPECT_STREQ(TBigNumber(63ul).GetRadix64(), "/");
    TBigNumber x;
    x.SetRadix64("BA");
    EXPECT_EQ(x, TBigNumber(64ul));

    TBigNumber max = AllOnes();
    const std::string text = max.GetRadix64();
    EXPECT_EQ(text.size(), 86u);
    EXPECT_EQ(text.substr(0, 1), "D") << "512 = 85 * 6 + 2 bits: top digit 3";
    EXPECT_EQ(text.substr(1), std::string(85, '/'));
    x.SetRadix64(text.c_str());
    EXPECT_EQ(x, max);
}

TEST(BigNumber, Remainders)
{
    // 4 is 1 modulo 3, hence 2^512 is too, and 2^512 - 1 leaves 0.
    EXPECT_EQ(AllOnes() % static_cast<unsigned short>(3), 0);
    // The expected value reduces after each factor so that it stays within 64 bits. As 65536 is 15
    // modulo 65521, it comes to 15^4 = 50625.
    EXPECT_EQ(Power2(64) % static_cast<unsigned short>(65521),
              65536ull * 65536 % 65521 * 65536 % 65521 * 65536 % 65521);

    struct Case
    {
        TBigNumber value;
        unsigned long m, expected;
    };
    TBigNumber minus7;
    minus7.Subb(TBigNumber(7ul));
    // Modulus reads the top bit as a sign. All ones is -1 and gives 7 - 1 = 6, and -7 modulo 5
    // gives 5 - 2 = 3. A negative multiple gives the modulus itself, so -7 modulo 7 is 7 and not
    // 0.
    for (const Case& c :
         {Case{AllOnes(), 7, 6}, Case{TBigNumber(20ul), 7, 6}, Case{minus7, 7, 7}, Case{minus7, 5, 3}})
    {
        TBigNumber x = c.value;
        x.Modulus(TBigNumber(c.m));
        EXPECT_EQ(x, TBigNumber(c.expected)) << c.m;
    }
}

TEST(BigNumber, ModularArithmetic)
{
    TBigNumber x(12345ul);
    x.ExpMod(TBigNumber(), TBigNumber(7ul));
    EXPECT_EQ(x, TBigNumber(1ul));
    x = TBigNumber(3ul);
    x.ExpMod(TBigNumber(), TBigNumber(1ul));
    EXPECT_EQ(x, TBigNumber(1ul)) << "exponent 0 gives 1 whatever the modulus";

    // 3 * 5 = 15 is 1 modulo 7. Zero has no inverse and stays zero.
    x = TBigNumber(3ul);
    x.InverseExpMod(TBigNumber(7ul));
    EXPECT_EQ(x, TBigNumber(5ul));
    x = TBigNumber();
    x.InverseExpMod(TBigNumber(7ul));
    EXPECT_TRUE(x.IsZero());

    x = TBigNumber(4ul);
    x.ExpMod(TBigNumber(13ul), TBigNumber(497ul));
    EXPECT_EQ(x, TBigNumber(445ul));
    // With a nonzero exponent, modulus 1 does reduce to 0, unlike the exponent 0 case above.
    x.ExpMod(TBigNumber(5ul), TBigNumber(1ul));
    EXPECT_TRUE(x.IsZero());

    // The factor is the number being overwritten, so it must not change while it is still being
    // read: 25 modulo 7 is 4.
    x = TBigNumber(5ul);
    x.MulMod(x, TBigNumber(7ul));
    EXPECT_EQ(x, TBigNumber(4ul)) << "a number times itself";
    x = TBigNumber(10ul);
    x.MulMod(TBigNumber(20ul), TBigNumber());
    EXPECT_EQ(x, TBigNumber(200ul)) << "modulus 0 leaves the plain product";

    x = TBigNumber(48ul);
    // The overloads take a plain number or a text; "0x12" is 18 as well.
    x.GCD(18ul);
    EXPECT_EQ(x, TBigNumber(6ul));
    x = TBigNumber(48ul);
    x.GCD("0x12");
    EXPECT_EQ(x, TBigNumber(6ul));
    // 2^512 - 1 is divisible by 3; read as -1 it would give 1 instead.
    x = AllOnes();
    x.GCD(TBigNumber(3ul));
    EXPECT_EQ(x, TBigNumber(3ul)) << "unsigned: the top bit is no sign here";
}

// The reduction as the class describes it, one bit at a time; the class may compute faster
// only where that gives the same numbers.
TBigNumber BitSerialMulMod(const TBigNumber& value, const TBigNumber& b, const TBigNumber& m)
{
    // Doubles and adds from the top bit down, subtracting m at most once after each addition. For
    // 5 * 3 modulo 7, r goes 3, 6, then 12 - 7 = 5 and 8 - 7 = 1. One subtraction is enough only
    // while b is below m and no sum passes 2^512; beyond that the carries are dropped, and this
    // outcome is the one to match.
    TBigNumber r;
    for (int bit = 511; bit >= 0; --bit)
    {
        r.Add(r);
        if (r >= m)
            r.Subb(m);
        if (value.Bit(static_cast<unsigned short>(bit)))
        {
            r.Add(b);
            if (r >= m)
                r.Subb(m);
        }
    }
    return r;
}

TEST(BigNumber, MulModOutsideItsLimitsFollowsTheBitSerialReduction)
{
    // 2^511 - 1 is the largest modulus that leaves the top bit free; two of the others have that
    // bit set.
    TBigNumber big = AllOnes();
    big.ShiftRight(1);
    const TBigNumber values[] = {AllOnes(), Hex("123456789ABCDEF0123456789"), Power2(511) + TBigNumber(3ul)};
    const TBigNumber moduli[] = {Power2(511) + TBigNumber(12345ul), AllOnes(), TBigNumber(1000003ul), big};
    for (const TBigNumber& v : values)
        for (const TBigNumber& m : moduli)
            for (const TBigNumber& b : {m + TBigNumber(5ul), AllOnes(), v})
            {
                TBigNumber x = v;
                x.MulMod(b, m);
                EXPECT_EQ(x, BitSerialMulMod(v, b, m));
            }
}

TEST(BigNumber, ExpModOutsideItsLimitsFollowsTheBitSerialReduction)
{
    TBigNumber minus7;
    minus7.Subb(TBigNumber(7ul));
    struct Case
    {
        TBigNumber value, m;
    };
    // A modulus of 512 bits, and a negative base whose reduction gives the modulus itself.
    for (const Case& c : {Case{Hex("123456789ABCDEF"), Power2(511) + TBigNumber(99ul)},
                          Case{minus7, TBigNumber(7ul)}, Case{AllOnes(), AllOnes()}})
    {
        const TBigNumber e = Hex("1F3");
        // Square and multiply from the lowest exponent bit up, each product going through the
        // bit-serial model. The base passes through Modulus first, since its signed result is what
        // the later steps build on.
        TBigNumber base = c.value, result(1ul);
        base.Modulus(c.m);
        for (unsigned short bit = 0; bit < e.NrOfBits(); ++bit)
        {
            if (e.Bit(bit))
                result = BitSerialMulMod(result, base, c.m);
            base = BitSerialMulMod(base, base, c.m);
        }
        TBigNumber x = c.value;
        x.ExpMod(e, c.m);
        EXPECT_EQ(x, result);
    }
}

TEST(BigNumber, BitsAndShifts)
{
    EXPECT_EQ(TBigNumber().NrOfBits(), 0);
    EXPECT_EQ(TBigNumber(1ul).NrOfBits(), 1);
    EXPECT_EQ(Power2(511).NrOfBits(), 512);
    // A bit number past the end reads as 0.
    EXPECT_FALSE(AllOnes().Bit(512));
    EXPECT_TRUE(Power2(511).IsNegative());

    TBigNumber x = Power2(511);
    // The shifts return the last bit pushed out. 2^100 shifted left by 412 or right by 101 loses
    // its only bit last, hence true.
    EXPECT_TRUE(x.ShiftLeft(1));
    EXPECT_TRUE(x.IsZero());
    x = Power2(100);
    EXPECT_FALSE(x.ShiftLeft(0));
    EXPECT_TRUE(x.ShiftLeft(412));
    x = Power2(100);
    EXPECT_TRUE(x.ShiftRight(101));
    EXPECT_TRUE(x.IsZero());
    x = AllOnes();
    // With a shift by 512 the last bit out is bit 0, still a 1; with the shift right by 600 below,
    // zeros have followed by then, hence false.
    EXPECT_TRUE(x.ShiftLeft(512));
    EXPECT_TRUE(x.IsZero());
    x = AllOnes();
    EXPECT_FALSE(x.ShiftRight(600));
    EXPECT_TRUE(x.IsZero());
    // 36 bits are nine hexadecimal digits; the 40 bits below are ten, so the F goes with the
    // zeros.
    EXPECT_EQ(Hex("123456789ABCDEF") << 36, Hex("123456789ABCDEF000000000"));
    EXPECT_EQ(Hex("123456789ABCDEF000000000") >> 40, Hex("123456789ABCDE"));
}

TEST(BigNumber, OperatorsLeaveTheOperandAndIncrementsReturnTheNewValue)
{
    TBigNumber x(41ul);
    // Unlike the built-in operator, the postfix form returns the changed value, so code must not
    // count on getting the old one.
    EXPECT_EQ(x++, TBigNumber(42ul));
    EXPECT_EQ(++x, TBigNumber(43ul));
    EXPECT_EQ(x--, TBigNumber(42ul));
    EXPECT_EQ(--x, TBigNumber(41ul));

    EXPECT_EQ(x + TBigNumber(1ul), TBigNumber(42ul));
    EXPECT_EQ(x * TBigNumber(2ul), TBigNumber(82ul));
    EXPECT_EQ(x / TBigNumber(2ul), TBigNumber(20ul));
    EXPECT_EQ((x ^ TBigNumber(1ul)), TBigNumber(40ul));
    EXPECT_EQ((x & TBigNumber(3ul)), TBigNumber(1ul));
    EXPECT_EQ((x | TBigNumber(6ul)), TBigNumber(47ul));
    EXPECT_EQ(~~x, x);
    EXPECT_EQ(x, TBigNumber(41ul));
    TBigNumber n = x;
    // Neg gives the two's complement, and the sum wraps to zero.
    n.Neg();
    EXPECT_TRUE((n + x).IsZero());
}

TEST(BigNumber, CompareWithText)
{
    // The text is read as hexadecimal, so "ff" is 255.
    EXPECT_EQ(TBigNumber(255ul).Cmp("ff"), 0);
    EXPECT_EQ(TBigNumber(256ul).Cmp("ff"), 1);
    EXPECT_EQ(TBigNumber(254ul).Cmp("ff"), -1);
    // Comparison is unsigned; with a sign, all ones would be -1 and below 5.
    EXPECT_TRUE(TBigNumber(5ul) < AllOnes());
    EXPECT_TRUE(AllOnes() >= AllOnes());
}

TEST(BigNumber, BytesAndShow)
{
    unsigned char bytes[70];
    for (unsigned i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    TBigNumber x;
    x.SetValue(bytes, 3);
    EXPECT_EQ(x, TBigNumber(0x030201ul));
    // Only the first 64 of the 70 bytes fit, and they come back in the order given, lowest first.
    x.SetValue(bytes, sizeof bytes);
    const unsigned char* data = x.GetData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 64),
              std::string(reinterpret_cast<const char*>(bytes), 64));

    testing::internal::CaptureStdout();
    TBigNumber(0xABCDul).Show();
    // Show prints all 128 digits with leading zeros, then a line end.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(124, '0') + "ABCD\n");
}

TEST(BigNumber, CharacterOperations)
{
    EXPECT_EQ(TBigNumber::ConvertDigit('7'), 7);
    EXPECT_EQ(TBigNumber::ConvertDigit('c'), 12);
    EXPECT_EQ(TBigNumber::ConvertDigit('F'), 15);
    EXPECT_EQ(TBigNumber::ConvertDigit('g'), 0);
    EXPECT_EQ(TBigNumber::ConvertRadix64('a'), 26);
    EXPECT_EQ(TBigNumber::ConvertRadix64('/'), 63);
    // Padding has no value of its own and counts as 0.
    EXPECT_EQ(TBigNumber::ConvertRadix64('='), 0);
    EXPECT_EQ(TBigNumber::ConvertToChar(11), 'B');
    EXPECT_EQ(TBigNumber::ConvertToChar(16), '\0');
    // Reads at most the given number of digits, and stops sooner where the text ends, as in the
    // next case.
    EXPECT_EQ(TBigNumber::GetHexDigits(4, "1a2B99"), 0x1A2Bu);
    EXPECT_EQ(TBigNumber::GetHexDigits(8, "12"), 0x12u);
    // An array and not a literal, because the text is reversed in place.
    char text[] = "abc";
    TBigNumber::StringInvert(text);
    EXPECT_STREQ(text, "cba");
    char one[] = "x";
    TBigNumber::StringInvert(one);
    EXPECT_STREQ(one, "x");
}

TEST(BigNumber, CopyTakesTheGeneratorAssignmentOnlyTheValue)
{
    TBigNumber a(1ul), b(2ul);
    a.Randomize(1);
    b.Randomize(2);
    TBigNumber copy(a);
    EXPECT_EQ(copy, a);
    // Each generator advances once from the same state, so the draws agree whichever side is
    // evaluated first.
    EXPECT_EQ(copy.GenRand(), a.GenRand());

    TBigNumber reference(2ul);
    reference.Randomize(2);
    b = a;
    EXPECT_EQ(b, a);
    // Had the assignment brought a's generator along, this draw would follow seed 1, not seed 2.
    EXPECT_EQ(b.GenRand(), reference.GenRand());
    EXPECT_STREQ(TBigNumber(a).GetString(10), "1");
}
