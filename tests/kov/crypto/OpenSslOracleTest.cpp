// Our digests against OpenSSL's on the same bytes.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "ChecksumTestSupport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/provider.h>
#include <openssl/ripemd.h>
#include <openssl/sha.h>

#include <random>
#include <vector>

using namespace KovLibrary;
using namespace ChecksumTest;

namespace
{

// MD4 and (on some OpenSSL 3 builds) RIPEMD-160 live in the legacy provider. They are
// fetched from a library context of our own so the rest of the process keeps its defaults.
class LegacyContext
{
public:
    // Loading a provider by hand turns off OpenSSL's automatic default provider in that context,
    // so the default one is loaded too. A provider that cannot be loaded stays null.
    LegacyContext() : m_context(OSSL_LIB_CTX_new())
    {
        if (m_context)
        {
            m_legacy = OSSL_PROVIDER_load(m_context, "legacy");
            m_default = OSSL_PROVIDER_load(m_context, "default");
        }
    }
    // The providers belong to the context and must be unloaded before it is freed; freeing a null
    // context does nothing.
    ~LegacyContext()
    {
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
        OSSL_LIB_CTX_free(m_context);
    }
    // Null if the context could not be made, which OpenSSL takes to mean its default context; the
    // second fetch then merely repeats the first.
    OSSL_LIB_CTX* Get() const { return m_context; }

private:
    OSSL_LIB_CTX* m_context;
    OSSL_PROVIDER* m_legacy{nullptr};
    OSSL_PROVIDER* m_default{nullptr};
};

// Ties our checksum type to the name OpenSSL fetches the same digest by.
struct Oracle
{
    T_ChecksumType type;
    const char* name;
};

// The names also become test names, so they must be unique and hold no hyphen: RIPEMD160, not
// RIPEMD-160.
const Oracle oracles[] = {{CHK_MD4, "MD4"},      {CHK_MD5, "MD5"},       {CHK_RMD160, "RIPEMD160"},
                          {CHK_SHA1, "SHA1"},    {CHK_SHA256, "SHA256"}, {CHK_SHA384, "SHA384"},
                          {CHK_SHA512, "SHA512"}};

// Null, with the reason in why, when this OpenSSL cannot give the digest.
EVP_MD* Fetch(const char* name, std::string& why)
{
    // Built on the first call and kept until the process ends, so the providers are loaded once
    // for the whole run.
    static LegacyContext legacy;
    if (EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr))
        return md;
    if (EVP_MD* md = EVP_MD_fetch(legacy.Get(), name, nullptr))
        return md;
    why = std::string(name) + " is not available: OpenSSL's legacy provider could not be loaded";
    return nullptr;
}

// A failure comes back as text that cannot equal a hex digest, so the comparison fails and shows
// the cause.
std::string OpenSslDigest(const EVP_MD* md, const unsigned char* data, std::size_t n)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data, n, out, &length, md, nullptr))
        return "<EVP_Digest failed>";
    return Hex(out, length);
}

std::vector<unsigned char> RandomBytes(std::mt19937_64& random, std::size_t n)
{
    std::vector<unsigned char> data(n);
    for (auto& b : data)
        b = static_cast<unsigned char>(random());
    return data;
}

// Runs each test once per table entry. The fixture owns the fetched digest reference and a new
// checksum object for each test.
class OpenSslOracle : public ::testing::TestWithParam<Oracle>
{
protected:
    void SetUp() override
    {
        std::string why;
        m_md = Fetch(GetParam().name, why);
        // The skip returns from SetUp and keeps the test body from running, so the null m_sum is
        // not used.
        if (!m_md)
            GTEST_SKIP() << why;
        m_sum.reset(TChecksum::Create(GetParam().type));
    }
    // Also runs after a skip, when m_md is null; EVP_MD_free accepts that.
    void TearDown() override { EVP_MD_free(m_md); }

    EVP_MD* m_md{nullptr};
    std::unique_ptr<TChecksum> m_sum;
};

} // namespace

TEST_P(OpenSslOracle, EveryLengthUpToThreeBlocks)
{
    // Covers each padding edge: 55/56 and 64/65 bytes, 111/112 and 128/129 bytes.
    std::mt19937_64 random(1);
    // 400 bytes go past three 128-byte blocks (384). One checksum object serves all the lengths,
    // so CalcChecksum must begin afresh at each call.
    const auto data = RandomBytes(random, 400);
    for (std::size_t n = 0; n <= data.size(); ++n)
        ASSERT_EQ(Take(m_sum->CalcChecksum(data.data(), n)), OpenSslDigest(m_md, data.data(), n)) << n;
}

TEST_P(OpenSslOracle, RandomMessagesInRandomPieces)
{
    // The type is part of the seed, so each digest gets its own repeatable messages.
    std::mt19937_64 random(0x5EED0000u + GetParam().type);
    for (int round = 0; round < 200; ++round)
    {
        // About one round in four may reach 19999 bytes; the others stay below 600, near the block
        // edges.
        const std::size_t n = random() % 4 == 0 ? random() % 20000 : random() % 600;
        const auto data = RandomBytes(random, n);
        Start(*m_sum, GetParam().type);
        for (std::size_t at = 0; at < n;)
        {
            // A piece may be 0 bytes long: the empty update must change nothing, and the loop
            // simply draws again. A message of length 0 gets no update at all.
            const std::size_t piece = std::min<std::size_t>(n - at, random() % 300);
            m_sum->Update(data.data() + at, piece);
            at += piece;
        }
        ASSERT_EQ(FinalText(*m_sum, GetParam().type), OpenSslDigest(m_md, data.data(), n))
            << round << ": " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Digests, OpenSslOracle, ::testing::ValuesIn(oracles),
                         [](const ::testing::TestParamInfo<Oracle>& info)
                         { return std::string(info.param.name); });

// Both sides pretend a long message was already hashed (same counter, initial state) and
// take the same tail, so the length field that crosses 2^32 (and for SHA-512 2^64) bits
// must come out the same.
TEST(OpenSslOracleLength, CountersCarryPast32And64Bits)
{
    std::mt19937_64 random(29);
    const auto tail = RandomBytes(random, 300);
    const std::uint64_t just32 = (std::uint64_t{1} << 29) - 64; // bytes: 2^32 bits less one block
    // Both values are whole numbers of 64-byte blocks, so no partly filled block is pretended. The
    // 2400 tail bits take the first count from 2^32 - 512 to 2^32 + 1888: low word 0x760, high
    // word 1. The second goes from 2^38 - 1024 to 2^38 + 1376: high word 0x3f to 0x40, low word
    // 0x560.
    for (std::uint64_t skipped : {just32, (std::uint64_t{1} << 35) - 128})
    {
        const std::uint64_t bits = skipped * 8;
        // OpenSSL keeps the bit count of these digests in two 32-bit halves, Nl and Nh.
        const auto low = static_cast<unsigned>(bits), high = static_cast<unsigned>(bits >> 32);
        unsigned char out[64];
        {
            Md4 ours;
            TChecksumTestAccess::Skip(ours, skipped);
            ours.Update(tail.data(), tail.size());
            MD4_CTX c;
            MD4_Init(&c);
            // Set between Init, which clears the counter, and Update, which adds to it.
            c.Nl = low;
            c.Nh = high;
            MD4_Update(&c, tail.data(), tail.size());
            MD4_Final(out, &c);
            // Md4's Final gives text, while the Md5, Rmd160 and Sha1 results below are raw bytes
            // that Hex must convert.
            EXPECT_EQ(Take(static_cast<char*>(ours.Final())), Hex(out, 16)) << skipped;
        }
        {
            Md5 ours;
            TChecksumTestAccess::Skip(ours, skipped);
            ours.Update(tail.data(), tail.size());
            MD5_CTX c;
            MD5_Init(&c);
            c.Nl = low;
            c.Nh = high;
            MD5_Update(&c, tail.data(), tail.size());
            MD5_Final(out, &c);
            EXPECT_EQ(Hex(static_cast<unsigned char*>(ours.Final()), 16), Hex(out, 16)) << skipped;
        }
        {
            Rmd160 ours;
            TChecksumTestAccess::Skip(ours, skipped);
            ours.Update(tail.data(), tail.size());
            RIPEMD160_CTX c;
            RIPEMD160_Init(&c);
            c.Nl = low;
            c.Nh = high;
            RIPEMD160_Update(&c, tail.data(), tail.size());
            RIPEMD160_Final(out, &c);
            EXPECT_EQ(Hex(static_cast<unsigned char*>(ours.Final()), 20), Hex(out, 20)) << skipped;
        }
        {
            Sha1 ours;
            TChecksumTestAccess::Skip(ours, skipped);
            ours.Update(tail.data(), tail.size());
            SHA_CTX c;
            SHA1_Init(&c);
            c.Nl = low;
            c.Nh = high;
            SHA1_Update(&c, tail.data(), tail.size());
            SHA1_Final(out, &c);
            EXPECT_EQ(Hex(static_cast<unsigned char*>(ours.Final()), 20), Hex(out, 20)) << skipped;
        }
        {
            Sha256 ours;
            TChecksumTestAccess::Skip(ours, skipped);
            ours.Update(tail.data(), tail.size());
            SHA256_CTX c;
            SHA256_Init(&c);
            c.Nl = low;
            c.Nh = high;
            SHA256_Update(&c, tail.data(), tail.size());
            SHA256_Final(out, &c);
            EXPECT_EQ(FinalText(ours, CHK_SHA256), Hex(out, 32)) << skipped;
        }
    }
    const std::uint64_t near64 = ~std::uint64_t{0} - 1023; // bits: 2^64 less one block
    // Adding 2400 bits to 2^64 - 1024 leaves 0x560 in the low half and carries one into the high
    // half: 0 becomes 1, 5 becomes 6. The first pair crosses 2^32 inside the low half, with no
    // carry out of it.
    for (auto [bitsLow, bitsHigh] :
         {std::pair{std::uint64_t{0xFFFFFC00u}, std::uint64_t{0}}, std::pair{near64, std::uint64_t{0}},
          std::pair{near64, std::uint64_t{5}}})
    {
        unsigned char out[64];
        Sha512 ours512;
        // Skip takes bits here, as two 64-bit halves, where the smaller digests above take bytes.
        TChecksumTestAccess::Skip(ours512, bitsLow, bitsHigh);
        ours512.Update(tail.data(), tail.size());
        SHA512_CTX c;
        SHA512_Init(&c);
        c.Nl = bitsLow;
        c.Nh = bitsHigh;
        SHA512_Update(&c, tail.data(), tail.size());
        SHA512_Final(out, &c);
        EXPECT_EQ(Hex(static_cast<unsigned char*>(ours512.Final()), 64), Hex(out, 64))
            << bitsLow << " " << bitsHigh;

        Sha384 ours384;
        TChecksumTestAccess::Skip(ours384, bitsLow, bitsHigh);
        ours384.Update(tail.data(), tail.size());
        // SHA-384 shares SHA-512's context type but has its own initial state, so the finished
        // context is initialised again and its counter set anew.
        SHA384_Init(&c);
        c.Nl = bitsLow;
        c.Nh = bitsHigh;
        SHA384_Update(&c, tail.data(), tail.size());
        SHA384_Final(out, &c);
        EXPECT_EQ(Hex(static_cast<unsigned char*>(ours384.Final()), 48), Hex(out, 48))
            << bitsLow << " " << bitsHigh;
    }
}

TEST(OpenSslOracleLength, Sha512TakesOneUpdateOf2To29BytesAndMore)
{
    // The byte count fits 32 bits but the bit count, 2^32 + 616, does not, so a single update must
    // carry. The odd 77 bytes leave a partly filled last block.
    constexpr std::size_t size = (std::size_t{1} << 29) + 77;
    const MappedZeros zeros(size);
    if (!zeros.Data())
        GTEST_SKIP() << "cannot map " << size << " bytes";
    Sha512 ours;
    // OpenSSL's SHA-512 of these zero bytes, worked out once: hashing them again would double the time.
    EXPECT_EQ(
        Take(ours.CalcChecksum(zeros.Data(), size)),
        "97AA58B5D2998B16FDA01AABC4D9F62ECB98204AA4574094AE9188E369899F900A2648221178E8764EDEE2B1777FDF49"
        "861EF6FCB07AFDE0162AA1C524E46E8D");
}
