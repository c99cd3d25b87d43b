// Modular exponentiation beside OpenSSL's BN_mod_exp on the same operands, OpenSSL with its
// own choice of code and then on its portable path (see Bench::MainBesideOpenSsl). 511 bits is
// the widest modulus the class reduces exactly, so that is the comparison; at 512 bits the
// class takes its bit-serial way and computes another result than OpenSSL on purpose, so that
// row stands alone under its own name.
#include "BenchSupport.h"

#include "kov/crypto/BigNumber.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <random>

using namespace KovLibrary;

namespace
{
struct Operands
{
    TBigNumber base, exponent, modulus;
};

// Random odd modulus of exactly `bits` bits, base and exponent below it.
Operands MakeOperands(unsigned short bits)
{
    std::mt19937_64 random(512);
    auto draw = [&](unsigned short width)
    {
        unsigned char bytes[TBigNumber::byteCount];
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(random());
        TBigNumber n;
        n.SetValue(bytes, sizeof bytes);
        n.ShiftRight(static_cast<unsigned short>(512 - width));
        n.Or(TBigNumber(1ul) << static_cast<unsigned short>(width - 1));
        return n;
    };
    Operands o{draw(static_cast<unsigned short>(bits - 1)), draw(static_cast<unsigned short>(bits - 1)),
               draw(bits)};
    o.modulus.Or(TBigNumber(1ul));
    return o;
}

BIGNUM* ToBn(TBigNumber n)
{
    return BN_lebin2bn(n.GetData(), TBigNumber::byteCount, nullptr);
}

void ExpMod(benchmark::State& state)
{
    const Operands o = MakeOperands(static_cast<unsigned short>(state.range(0)));
    TBigNumber x;
    for (auto _ : state)
    {
        x = o.base;
        x.ExpMod(o.exponent, o.modulus);
        benchmark::DoNotOptimize(x.GetData());
    }
}

void OpenSslModExp(benchmark::State& state)
{
    const Operands o = MakeOperands(static_cast<unsigned short>(state.range(0)));
    BIGNUM *base = ToBn(o.base), *exponent = ToBn(o.exponent), *modulus = ToBn(o.modulus), *r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    for (auto _ : state)
        benchmark::DoNotOptimize(BN_mod_exp(r, base, exponent, modulus, ctx));

    // Within the exact range the two must agree, or the comparison means nothing.
    TBigNumber x = o.base;
    x.ExpMod(o.exponent, o.modulus);
    BIGNUM* ours = ToBn(x);
    if (o.modulus.NrOfBits() < 512 && BN_cmp(ours, r) != 0)
        state.SkipWithError("results differ");
    BN_free(ours);
    BN_CTX_free(ctx);
    for (BIGNUM* b : {base, exponent, modulus, r})
        BN_free(b);
}
} // namespace

BENCHMARK(ExpMod)->Name("ExpMod/ours")->Arg(511)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSslModExp)->Name("ExpMod/openssl")->Arg(511)->Unit(benchmark::kMillisecond);
BENCHMARK(ExpMod)->Name("ExpMod bit-serial, other result/ours")->Arg(512)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return Bench::MainBesideOpenSsl(argc, argv);
}
