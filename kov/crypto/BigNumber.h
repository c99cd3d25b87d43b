#pragma once

#include "kov/crypto/MersenneTwister.h"
#include "kov/runtime/BaseClass.h"

#include <array>
#include <cstdint>

namespace KovLibrary
{

// A 512-bit integer. All arithmetic wraps modulo 2^512 and compares unsigned; only Modulus
// and IsNegative read bit 511 as a two's-complement sign. Nothing reports an error:
// division by zero gives a quotient with all bits set and the dividend as remainder.
//
// Each object carries its own random generator, seeded by every constructor with the time
// in seconds (objects made in the same second draw the same numbers), and a text area that
// GetString and GetRadix64 write into; their pointer lives until the next such call.
class TBigNumber : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TBigNumber";
    static constexpr unsigned wordCount = 16;
    static constexpr unsigned byteCount = 64;
    // Room for the longest text, 512 binary digits, and the NUL.
    static constexpr unsigned textArea = 513;

    TBigNumber();
    TBigNumber(unsigned long v);
    // "" or "0" is 0; "0x..." and "0..." are hexadecimal (read by Set), the rest decimal.
    explicit TBigNumber(const char* text);
    // Copies value, generator and text area.
    TBigNumber(const TBigNumber& other);
    // Copies the value only, like Copy.
    TBigNumber& operator=(const TBigNumber& other);
    ~TBigNumber() override = default;

    bool Add(const TBigNumber& b);  // carry out of bit 511
    bool Subb(const TBigNumber& b); // borrow: b was greater
    void Mul(const TBigNumber& b);
    // The remainder goes to remainder when it is given; by zero: all ones, remainder = value.
    void Div(const TBigNumber& d, TBigNumber* remainder = nullptr);
    // value mod m; a negative value v gives m - (-v mod m).
    void Modulus(const TBigNumber& m);
    void Inc();
    void Dec();
    void Neg();
    void Cpl();
    void Xor(const TBigNumber& b);
    void And(const TBigNumber& b);
    void Or(const TBigNumber& b);
    // Both return the last bit shifted out (false for 0); 512 or more leaves 0.
    bool ShiftLeft(unsigned short n);
    bool ShiftRight(unsigned short n);
    void Clear();
    void Copy(const TBigNumber& b);

    bool Equal(const TBigNumber& b) const;
    bool Greater(const TBigNumber& b) const;
    bool Smaller(const TBigNumber& b) const;
    // 1, 0 or -1 as the value is greater than, equal to or smaller than the hexadecimal text.
    std::int8_t Cmp(const char* text) const;
    bool IsZero() const;
    bool IsNegative() const;
    bool Bit(unsigned short n) const;
    std::uint16_t NrOfBits() const;

    // value * b mod m; exact for m below 2^511 and b below m. m = 0 gives value * b.
    void MulMod(const TBigNumber& b, const TBigNumber& m);
    // value^e mod m, 1 for e = 0; exact for m below 2^511.
    void ExpMod(const TBigNumber& e, const TBigNumber& m);
    // The inverse of the value modulo m; no inverse when they share a divisor (0 gives 0).
    void InverseExpMod(const TBigNumber& m);
    void GCD(const TBigNumber& b);
    void GCD(unsigned long b);
    // The text read as by the text constructor.
    void GCD(const char* text);

    // Hexadecimal, the first 128 characters; non-digits count as 0.
    void Set(const char* text);
    // The first 155 characters; letters a to f count 10 to 15, other non-digits 0.
    void SetDecimal(const char* text);
    // Base-64 digits A-Z a-z 0-9 + /, most significant first, the first 155 characters.
    void SetRadix64(const char* text);
    // Upper-case digits without leading zeros, "0" for zero; "" for a radix outside 2 to 16.
    const char* GetString(unsigned char radix);
    // "A" for zero.
    const char* GetRadix64();
    // 128 hexadecimal digits and a line feed on the standard output.
    void Show() const;
    // The 64 value bytes, least significant first; valid until the next GetData.
    const unsigned char* GetData();
    // Clears the value and copies the first min(length, 64) bytes into its low end.
    void SetValue(const unsigned char* bytes, unsigned short length);

    static unsigned char ConvertDigit(char c);
    static unsigned char ConvertRadix64(char c);
    // NUL for d above 15.
    static char ConvertToChar(unsigned char d);
    // The first count characters (stopping at a NUL) as hexadecimal, modulo 2^32.
    static std::uint32_t GetHexDigits(unsigned char count, const char* text);
    static void StringInvert(char* text);

    // Random numbers and primes; draws come from the random source (Randomize, GenRand).
    // The seed counts modulo 2^32.
    void Randomize(unsigned long seed);
    std::uint32_t GenRand();
    // A value below 2^bits; whole words first (the first drawn is the most significant).
    void Rnd(unsigned short bits);
    // The first odd value from a random start of Rnd(bits) with no factor among the odd
    // primes below 65536.
    void ProbablePrime(unsigned short bits);
    // Miller-Rabin, the value kept; 0, 1 and even numbers (2 as well) are not prime. A
    // non-zero argument first tries the small primes from 5 as divisors, which rules out
    // those primes themselves.
    bool IsPrime(int trialDivision);
    // One Miller-Rabin round for the base in the value (used up), n - 1 = d * 2^s, d odd.
    bool Witness(const TBigNumber& n, const TBigNumber& nMinus1, const TBigNumber& d, int s);
    // Reseeds with the time; with safe, (value - 1) / 2 is a probable prime as well. Below
    // 2 bits (17 with safe) the search could never end: the value becomes 0 instead.
    void GeneratePrime(unsigned short bits, bool safe);
    // A source the object does not own, used instead of its own twister until reset with
    // null. Copies share it.
    void SetRandomSource(TRandomSource* source);

    TBigNumber& operator+=(const TBigNumber& b);
    TBigNumber& operator-=(const TBigNumber& b);
    TBigNumber& operator*=(const TBigNumber& b);
    TBigNumber& operator/=(const TBigNumber& b);
    TBigNumber& operator%=(const TBigNumber& b);
    TBigNumber& operator^=(const TBigNumber& b);
    TBigNumber& operator&=(const TBigNumber& b);
    TBigNumber& operator|=(const TBigNumber& b);
    TBigNumber& operator<<=(unsigned short n);
    TBigNumber& operator>>=(unsigned short n);
    // All four change the object and return its new value.
    TBigNumber operator++();
    TBigNumber operator++(int);
    TBigNumber operator--();
    TBigNumber operator--(int);

    TBigNumber operator+(const TBigNumber& b) const;
    TBigNumber operator-(const TBigNumber& b) const;
    TBigNumber operator*(const TBigNumber& b) const;
    TBigNumber operator/(const TBigNumber& b) const;
    TBigNumber operator%(const TBigNumber& b) const;
    // The remainder modulo a 16-bit m; m = 0 gives the low 16 bits of the value.
    std::uint16_t operator%(unsigned short m) const;
    TBigNumber operator^(const TBigNumber& b) const;
    TBigNumber operator&(const TBigNumber& b) const;
    TBigNumber operator|(const TBigNumber& b) const;
    TBigNumber operator<<(unsigned short n) const;
    TBigNumber operator>>(unsigned short n) const;
    TBigNumber operator~() const;

    bool operator==(const TBigNumber& b) const { return Equal(b); }
    bool operator!=(const TBigNumber& b) const { return !Equal(b); }
    bool operator>(const TBigNumber& b) const { return Greater(b); }
    bool operator<(const TBigNumber& b) const { return Smaller(b); }
    bool operator>=(const TBigNumber& b) const { return !Smaller(b); }
    bool operator<=(const TBigNumber& b) const { return !Greater(b); }

private:
    using Words = std::array<std::uint32_t, wordCount>;

    void MulModBitSerial(const Words& b, const Words& m);
    void ExpModBitSerial(const TBigNumber& e, const TBigNumber& m);
    void DrawRandom(unsigned short bits, TRandomSource& source);
    TRandomSource& Source() { return m_source ? *m_source : m_twister; }

    Words m_value{};
    std::array<unsigned char, byteCount> m_bytes{};
    std::array<char, textArea> m_text{};
    TMersenneTwister m_twister;
    TRandomSource* m_source{nullptr};
};

} // namespace KovLibrary
