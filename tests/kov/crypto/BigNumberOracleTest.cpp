// Random 512-bit operands checked against OpenSSL's BIGNUM, reduced modulo 2^512 where the
// class wraps. Seeded, so a failure repeats.
#include "BigNumberPrint.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <random>
#include <string>

using namespace KovLibrary;

namespace
{
struct BnFree
{
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Lets a unique_ptr release the scratch context that the BIGNUM functions work with.
struct CtxFree
{
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

Bn NewBn()
{
    return Bn(BN_new());
}

// The number's bytes are read lowest first. The result owns a new BIGNUM; in ToBn(a).get() it
// lives only to the end of the statement, so that pointer must not be kept.
Bn ToBn(TBigNumber n)
{
    return Bn(BN_lebin2bn(n.GetData(), TBigNumber::byteCount, nullptr));
}

// The value modulo 2^512 (a negative BIGNUM wraps as two's complement).
TBigNumber FromBn(const BIGNUM* b)
{
    Bn r(BN_dup(b));
    Bn modulus = NewBn();
    // Setting bit 512 in a fresh zero makes 2^512.
    BN_set_bit(modulus.get(), 512);
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    // The result is never negative: -1 becomes 2^512 - 1, just as a borrow wraps in the class.
    BN_nnmod(r.get(), r.get(), modulus.get(), ctx.get());
    unsigned char bytes[TBigNumber::byteCount];
    // Pads short values with zero bytes, so no byte of the buffer is left unset.
    BN_bn2lebinpad(r.get(), bytes, sizeof bytes);
    TBigNumber n;
    n.SetValue(bytes, sizeof bytes);
    return n;
}

class BigNumberOracle : public testing::Test
{
protected:
    // A random value of exactly 1 to `maxBits` bits, so that operand sizes vary widely.
    TBigNumber Random(unsigned maxBits = 512)
    {
        const unsigned bits = std::uniform_int_distribution<unsigned>(1, maxBits)(m_random);
        unsigned char bytes[TBigNumber::byteCount];
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(m_random());
        TBigNumber n;
        n.SetValue(bytes, sizeof bytes);
        // For bits = 100 the shift by 412 leaves 100 random bits, and setting bit 99 makes the
        // length exact. The result is therefore never zero and can serve as a divisor.
        n.ShiftRight(static_cast<unsigned short>(512 - bits));
        n.Or(TBigNumber(1ul) << static_cast<unsigned short>(bits - 1));
        return n;
    }

    // An odd or even modulus below 2^511, above 1.
    TBigNumber Modulus(bool odd)
    {
        // Without the odd flag the lowest bit stays as drawn, so the modulus may be of either
        // kind.
        TBigNumber m = Random(511);
        if (odd)
            m.Or(TBigNumber(1ul));
        if (m.NrOfBits() <= 1)
            m = TBigNumber(odd ? 3ul : 2ul);
        return m;
    }

    // Each test gets a new fixture and so the same sequence, whichever tests ran before it.
    std::mt19937_64 m_random{20240501};
    std::unique_ptr<BN_CTX, CtxFree> m_ctx{BN_CTX_new()};
    static constexpr int rounds = 300;
};
} // namespace

TEST_F(BigNumberOracle, AddSubtractMultiply)
{
    for (int i = 0; i < rounds; ++i)
    {
        const TBigNumber a = Random(), b = Random();
        Bn r = NewBn();

        TBigNumber x = a;
        const bool carry = x.Add(b);
        BN_add(r.get(), ToBn(a).get(), ToBn(b).get());
        EXPECT_EQ(x, FromBn(r.get()));
        // OpenSSL keeps the full sum, which needs a 513th bit exactly when the class carries out.
        EXPECT_EQ(carry, BN_num_bits(r.get()) > 512);

        x = a;
        const bool borrow = x.Subb(b);
        BN_sub(r.get(), ToBn(a).get(), ToBn(b).get());
        EXPECT_EQ(x, FromBn(r.get()));
        // A negative difference means a was smaller than b, which is when the class must borrow.
        EXPECT_EQ(borrow, BN_is_negative(r.get()) != 0);

        x = a;
        x.Mul(b);
        BN_mul(r.get(), ToBn(a).get(), ToBn(b).get(), m_ctx.get());
        // The full product can have 1024 bits; FromBn keeps the low 512.
        EXPECT_EQ(x, FromBn(r.get()));
    }
}

TEST_F(BigNumberOracle, DivideAndModulus)
{
    for (int i = 0; i < rounds; ++i)
    {
        const TBigNumber a = Random(), d = Random();
        Bn q = NewBn(), r = NewBn();
        BN_div(q.get(), r.get(), ToBn(a).get(), ToBn(d).get(), m_ctx.get());

        TBigNumber x = a, rest;
        x.Div(d, &rest);
        EXPECT_EQ(x, FromBn(q.get())) << i;
        EXPECT_EQ(rest, FromBn(r.get())) << i;

        // A value with bit 511 set is negative: m minus the remainder of its magnitude.
        x = a;
        x.Modulus(d);
        if (a.IsNegative())
        {
            TBigNumber magnitude = a;
            magnitude.Neg();
            BN_mod(r.get(), ToBn(magnitude).get(), ToBn(d).get(), m_ctx.get());
            // With magnitude 17 and d = 5 the remainder is 2 and the result 5 - 2 = 3. If d
            // divides the magnitude, the result is d itself, not 0.
            BN_sub(r.get(), ToBn(d).get(), r.get());
        }
        EXPECT_EQ(x, FromBn(r.get())) << i;
    }
}

TEST_F(BigNumberOracle, MulModAndExpMod)
{
    for (int i = 0; i < rounds; ++i)
    {
        const TBigNumber m = Modulus(i % 4 != 0);
        // a stays below 2^511 so that it does not count as negative; the exponent may use all 512
        // bits.
        const TBigNumber a = Random(511), e = Random();
        TBigNumber b = Random();
        // Reduced before use, and both sides then multiply by this same b.
        b.Modulus(m);
        Bn r = NewBn();

        TBigNumber x = a;
        x.MulMod(b, m);
        BN_mod_mul(r.get(), ToBn(a).get(), ToBn(b).get(), ToBn(m).get(), m_ctx.get());
        EXPECT_EQ(x, FromBn(r.get())) << i;

        x = a;
        x.ExpMod(e, m);
        BN_mod_exp(r.get(), ToBn(a).get(), ToBn(e).get(), ToBn(m).get(), m_ctx.get());
        EXPECT_EQ(x, FromBn(r.get())) << i;
    }
}

TEST_F(BigNumberOracle, ExpModOfANegativeBaseStartsFromItsModulus)
{
    for (int i = 0; i < rounds / 3; ++i)
    {
        const TBigNumber m = Modulus(i % 2 != 0), e = Random(64);
        TBigNumber a = Random();
        // Bit 511 makes the base negative.
        a.Or(TBigNumber(1ul) << 511);
        TBigNumber base = a;
        base.Modulus(m);
        // This happens when m divides the magnitude of the base; such rounds are left out of the
        // comparison.
        if (base == m)
            continue;
        Bn r = NewBn();
        BN_mod_exp(r.get(), ToBn(base).get(), ToBn(e).get(), ToBn(m).get(), m_ctx.get());
        a.ExpMod(e, m);
        EXPECT_EQ(a, FromBn(r.get())) << i;
    }
}

TEST_F(BigNumberOracle, InverseAndGcd)
{
    int inverses = 0;
    for (int i = 0; i < rounds; ++i)
    {
        const TBigNumber m = Modulus(i % 2 != 0), a = Random();
        Bn r = NewBn();
        // Returns null when a and m share a factor and no inverse exists; the class is then not
        // asked.
        if (BN_mod_inverse(r.get(), ToBn(a).get(), ToBn(m).get(), m_ctx.get()))
        {
            TBigNumber x = a;
            x.InverseExpMod(m);
            EXPECT_EQ(x, FromBn(r.get())) << i;
            ++inverses;
        }

        // A shared factor makes the divisors non-trivial.
        const TBigNumber factor = Random(128);
        // 384 + 128 bits is at most 512, so the products cannot wrap and the factor really divides
        // both.
        TBigNumber p = Random(384) * factor, q = Random(384) * factor;
        BN_gcd(r.get(), ToBn(p).get(), ToBn(q).get(), m_ctx.get());
        p.GCD(q);
        EXPECT_EQ(p, FromBn(r.get())) << i;

        const TBigNumber u = Random(), v = Random();
        BN_gcd(r.get(), ToBn(u).get(), ToBn(v).get(), m_ctx.get());
        TBigNumber g = u;
        g.GCD(v);
        EXPECT_EQ(g, FromBn(r.get())) << i;
    }
    // Makes sure that the inverse was really tested, in more than 100 of the 300 rounds.
    EXPECT_GT(inverses, rounds / 3);
}

TEST_F(BigNumberOracle, TextForms)
{
    for (int i = 0; i < rounds; ++i)
    {
        TBigNumber a = Random();
        Bn bn = ToBn(a);

        char* decimal = BN_bn2dec(bn.get());
        EXPECT_STREQ(a.GetString(10), decimal);
        TBigNumber back;
        back.SetDecimal(decimal);
        EXPECT_EQ(back, a);
        // The string belongs to OpenSSL's allocator and is freed only after its last use. The
        // EXPECT checks above do not leave the test, so this line is reached even when they fail.
        OPENSSL_free(decimal);

        char* hex = BN_bn2hex(bn.get());
        std::string digits = hex;
        OPENSSL_free(hex);
        // BN_bn2hex writes whole bytes, so "0A3F" has to become "A3F" to match. The minimum keeps
        // one digit should all of them be zero.
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        EXPECT_EQ(std::string(a.GetString(16)), digits);
        // The 0x prefix makes the constructor read the digits as hexadecimal.
        EXPECT_EQ(TBigNumber(("0x" + digits).c_str()), a);
    }
}
