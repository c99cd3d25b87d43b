/*
 * Holds the checksum classes to published digests and then to themselves. Compute gives the
 * one-call result on a new object, while Chunked feeds the same data through Start, Update and
 * FinalText in pieces. The two must agree for any split, at the lengths where padding spills into
 * another block, and when an object is used again. Sha256 is also run with its portable block
 * function against its default one. TChecksumTestAccess reaches the internal state where the
 * public interface does not show it.
 */
#include "ChecksumTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

using namespace KovLibrary;
using namespace ChecksumTest;

namespace
{

// The digest is upper-case hex, the form in which CalcChecksum returns its text, so the two are
// compared directly.
struct Vector
{
    T_ChecksumType type;
    std::string message;
    std::string digest;
};

// These 56 bytes plus one padding byte and an 8-byte length make 65, one too many for a 64-byte
// block, so padding needs a second block. The 112-byte text does the same for 128-byte blocks with
// a 16-byte length: 112 + 1 + 16 = 129.
const std::string twoBlocks56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string twoBlocks112 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
    "opqrsmnopqrstnopqrstu";
// The count must not be negative, since the loop stops only when n reaches zero.
std::string Repeat(const std::string& s, int n)
{
    std::string r;
    while (n--)
        r += s;
    return r;
}

const std::string digits80 = Repeat("1234567890", 8);
// Exactly 64 bytes fill one Tiger block, so the padding has a block to itself.
const std::string alphabet64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ=abcdefghijklmnopqrstuvwxyz+0123456789";

// The table copies the strings above when it is built. They must stay defined before it, because
// objects in one source file are initialised in the order of their definitions.
const std::vector<Vector> knownAnswers = {
    // RFC 1320
    {CHK_MD4, "", "31D6CFE0D16AE931B73C59D7E0C089C0"},
    {CHK_MD4, "a", "BDE52CB31DE33E46245E05FBDBD6FB24"},
    {CHK_MD4, "abc", "A448017AAF21D8525FC10AE87AA6729D"},
    {CHK_MD4, "message digest", "D9130A8164549FE818874806E1C7014B"},
    {CHK_MD4, "abcdefghijklmnopqrstuvwxyz", "D79E1C308AA5BBCDEEA8ED63DF412DA9"},
    {CHK_MD4, digits80, "E33B4DDC9C38F2199C3E7B164FCC0536"},
    // RFC 1321
    {CHK_MD5, "", "D41D8CD98F00B204E9800998ECF8427E"},
    {CHK_MD5, "a", "0CC175B9C0F1B6A831C399E269772661"},
    {CHK_MD5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
    {CHK_MD5, "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {CHK_MD5, "abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {CHK_MD5, digits80, "57EDF4A22BE3C955AC49DA2E2107B67A"},
    // RIPEMD-160 reference values
    {CHK_RMD160, "", "9C1185A5C5E9FC54612808977EE8F548B2258D31"},
    {CHK_RMD160, "a", "0BDC9D2D256B3EE9DAAE347BE6F4DC835A467FFE"},
    {CHK_RMD160, "abc", "8EB208F7E05D987A9B044A8E98C6B087F15A0BFC"},
    {CHK_RMD160, "message digest", "5D0689EF49D2FAE572B881B123A85FFA21595F36"},
    {CHK_RMD160, twoBlocks56, "12A053384A9C0C88E405A06C27DCF49ADA62EB2B"},
    {CHK_RMD160, digits80, "9B752E45573D4B39F4DBD3323CAB82BF63326BFB"},
    // FIPS 180-2
    {CHK_SHA1, "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
    {CHK_SHA1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
    {CHK_SHA1, twoBlocks56, "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    {CHK_SHA256, "", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
    {CHK_SHA256, "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
    {CHK_SHA256, twoBlocks56, "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
    {CHK_SHA384, "",
     "38B060A751AC96384CD9327EB1B1E36A21FDB71114BE07434C0CC7BF63F6E1DA274EDEBFE76F65FBD51AD2F14898B95B"},
    {CHK_SHA384, "abc",
     "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED8086072BA1E7CC2358BAECA134C825A7"},
    {CHK_SHA384, twoBlocks112,
     "09330C33F71147E83D192FC782CD1B4753111B173B3B05D22FA08086E3B0F712FCC7C71A557E2DB966C3E9FA91746039"},
    {CHK_SHA512, "",
     "CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE47D0D13C5D85F2B0FF8318D2877EEC2F63B931B"
     "D47417A"
     "81A538327AF927DA3E"},
    {CHK_SHA512, "abc",
     "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A2192992A274FC1A836BA3C23A3FEEBBD454D442"
     "3643CE8"
     "0E2A9AC94FA54CA49F"},
    {CHK_SHA512, twoBlocks112,
     "8E959B75DAE313DA8CF4F72814FC143F8F7779C6EB9F7FA17299AEADB6889018501D289E4900F7E4331B99DEC4B5433AC7D329E"
     "EB6DD26"
     "545E96E55B874BE909"},
    // Tiger, words written most significant byte first
    {CHK_TIGER, "", "24F0130C63AC933216166E76B1BB925FF373DE2D49584E7A"},
    {CHK_TIGER, "abc", "F258C1E88414AB2A527AB541FFC5B8BF935F7B951C132951"},
    {CHK_TIGER, "Tiger", "9F00F599072300DD276ABB38C8EB6DEC37790C116F9D2BDF"},
    {CHK_TIGER, alphabet64, "467DB80863EBCE488DF1CD1261655DE957896565975F9197"},
    {CHK_TIGER, "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham",
     "0C410A042968868A1671DA5A3FD29A725EC1E457D3CDB303"},
    {CHK_TIGER,
     "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham, proceedings of Fast Software "
     "Encryption 3, "
     "Cambridge.",
     "EBF591D5AFA655CE7F22894FF87F54AC89C811B6B0DA3193"},
    {CHK_TIGER,
     "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham, proceedings of Fast Software "
     "Encryption 3, "
     "Cambridge, 1996.",
     "3D9AEB03D1BD1A6357B2774DFD6D5B24DD68151D503974FC"},
};

// Each call makes a new object, so the result cannot depend on earlier computations and can serve
// as the reference in other tests.
std::string Compute(T_ChecksumType type, const std::string& message)
{
    std::unique_ptr<TChecksum> sum(TChecksum::Create(type));
    return Take(sum->CalcChecksum(Bytes(message), message.size()));
}

// Init, Update in pieces of the given sizes (cycled), Final.
std::string Chunked(TChecksum& sum, T_ChecksumType type, const std::vector<unsigned char>& data,
                    const std::vector<std::size_t>& pieces)
{
    // The type is passed along because the classes differ: Haval needs InitAlg before Init, and
    // the Final of Crc32 hands back raw bytes where others give text.
    Start(sum, type);
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i)
    {
        // The last piece is cut to what is left. With 1000 bytes and sizes 127, 0, 129, three
        // rounds cover 768 bytes, then come 127, 0 and 105. A size of zero makes an empty Update
        // and moves nothing, so at least one size must be above zero or the loop would not end.
        const std::size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
        sum.Update(data.data() + at, n);
        at += n;
    }
    return FinalText(sum, type);
}

std::vector<unsigned char> RandomBytes(std::mt19937_64& random, std::size_t n)
{
    std::vector<unsigned char> data(n);
    for (auto& b : data)
        b = static_cast<unsigned char>(random());
    return data;
}

} // namespace

TEST(Digest, KnownAnswers)
{
    for (const Vector& v : knownAnswers)
        EXPECT_EQ(Compute(v.type, v.message), v.digest) << Name(v.type) << " \"" << v.message << "\"";
}

TEST(Digest, MillionAs)
{
    // A million bytes are exactly 15625 blocks of 64, so here too the padding forms a block of its
    // own.
    const std::string million(1000000, 'a');
    EXPECT_EQ(Compute(CHK_SHA1, million), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
    EXPECT_EQ(Compute(CHK_SHA256, million),
              "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0");
    EXPECT_EQ(Compute(CHK_RMD160, million), "52783243C1697BDBE16D37F97F68F08325DC1528");
}

// Each processor takes one of the two block functions; both are held to the known answers and
// to each other, across every padding edge and pieces that split blocks.
TEST(Digest, Sha256WithAndWithoutTheProcessorsInstructions)
{
    // There is no Init, since a new Sha256 is ready for Update. The portable function must be
    // chosen before the first Update, or some blocks would already have gone through the other
    // one.
    const auto digest = [](bool portable, const std::vector<std::string>& pieces)
    {
        Sha256 sha;
        if (portable)
            TChecksumTestAccess::Portable(sha);
        for (const std::string& piece : pieces)
            sha.Update(Bytes(piece), piece.size());
        return FinalText(sha, CHK_SHA256);
    };
    std::vector<Vector> answers;
    for (const Vector& v : knownAnswers)
        if (v.type == CHK_SHA256)
            answers.push_back(v);
    answers.push_back({CHK_SHA256, std::string(1000000, 'a'),
                       "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"});
    for (const bool portable : {true, false})
        for (const Vector& v : answers)
            EXPECT_EQ(digest(portable, {v.message}), v.digest)
                << (portable ? "portable" : "default") << " " << v.message.size() << " bytes";
    std::mt19937_64 random(20261216);
    const auto data = RandomBytes(random, 70000);
    const std::string text(data.begin(), data.end());
    // Lengths 0 to 300 span more than four blocks, so they meet each possible fill of the last
    // block.
    for (std::size_t length = 0; length <= 300; ++length)
        EXPECT_EQ(digest(true, {text.substr(0, length)}), digest(false, {text.substr(0, length)})) << length;
    // One byte leaves a partly filled block, and 127 more complete it and a second one. The 65536
    // bytes are then 1024 blocks in one call, and the last 4336 are 67 blocks and 48 bytes over.
    const std::vector<std::string> pieces = {text.substr(0, 1), text.substr(1, 127), text.substr(128, 65536),
                                             text.substr(65664)};
    EXPECT_EQ(digest(true, pieces), digest(false, {text}));
    // Without the instructions both settings run the same code, so the comparisons above pass
    // without proving anything about the other function. The message makes that visible and is no
    // failure.
    if (!Sha256::HasExtensions())
        std::printf("This processor has no SHA instructions: only the portable block function ran\n");
}

TEST(Digest, PiecesGiveTheSameResult)
{
    std::mt19937_64 random(20240611);
    const auto data = RandomBytes(random, 1000);
    std::vector<std::size_t> randomPieces;
    // Sizes run from 0 to 199, so a piece may be empty or span several blocks.
    for (int i = 0; i < 64; ++i)
        randomPieces.push_back(random() % 200);
    for (int code = CHK_CRC16; code <= CHK_HAVAL; ++code)
    {
        const auto type = static_cast<T_ChecksumType>(code);
        std::unique_ptr<TChecksum> sum(TChecksum::Create(type));
        const std::string whole = Chunked(*sum, type, data, {data.size()});
        // The sizes lie on and around the 64-byte and 128-byte block lengths. One object serves
        // all the runs, so Start must also clear whatever the run before left behind.
        for (const auto& pieces :
             std::vector<std::vector<std::size_t>>{{1}, {63}, {64}, {65}, {127, 0, 129}, randomPieces})
            EXPECT_EQ(Chunked(*sum, type, data, pieces), whole) << Name(type) << " pieces of " << pieces[0];
        EXPECT_EQ(Take(sum->CalcChecksum(data.data(), data.size())), whole) << Name(type);
    }
}

TEST(Digest, FinalTextMatchesCalcChecksumAcrossPaddingEdges)
{
    std::mt19937_64 random(7);
    for (int code = CHK_CRC16; code <= CHK_HAVAL; ++code)
    {
        const auto type = static_cast<T_ChecksumType>(code);
        std::unique_ptr<TChecksum> sum(TChecksum::Create(type));
        // In a 64-byte block with an 8-byte length, 55 bytes still fit and 56 do not. With
        // 128-byte blocks the same step lies between 111 and 112 for SHA-384 and SHA-512, and
        // between 117 and 118 for Haval.
        for (std::size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 111, 112, 117, 118, 119, 127, 128, 129, 247})
        {
            const auto data = RandomBytes(random, n);
            const std::string text = Take(sum->CalcChecksum(data.data(), n));
            // For a length of 0 the loop in Chunked does not run, so the 1 is never used and the
            // digest comes from Start and FinalText alone.
            EXPECT_EQ(Chunked(*sum, type, data, {n ? n : 1}), text) << Name(type) << " " << n;
        }
    }
}

TEST(Digest, TextLengths)
{
    // The text has two digits for each digest byte: 48 bytes of SHA-384 give 96. Haval has 32
    // because its default is 128 bits.
    const std::pair<T_ChecksumType, std::size_t> lengths[] = {
        {CHK_CRC16, 4},    {CHK_CRC32, 8},  {CHK_MD4, 32},    {CHK_MD5, 32},
        {CHK_RMD160, 40},  {CHK_SHA1, 40},  {CHK_SHA256, 64}, {CHK_SHA384, 96},
        {CHK_SHA512, 128}, {CHK_TIGER, 48}, {CHK_HAVAL, 32}};
    for (auto [type, length] : lengths)
    {
        const std::string text = Compute(type, "abc");
        EXPECT_EQ(text.size(), length) << Name(type);
        EXPECT_EQ(text, Upper(text));
    }
}

TEST(Digest, CalcChecksumAfterFinalStartsAfresh)
{
    // Md4, Sha512 and Sha384 wipe their state in Final.
    for (T_ChecksumType type : {CHK_MD4, CHK_SHA512, CHK_SHA384, CHK_MD5, CHK_TIGER})
    {
        std::unique_ptr<TChecksum> sum(TChecksum::Create(type));
        sum->Init();
        sum->Update(Bytes("something else"), 14);
        FinalText(*sum, type);
        // No Init stands between Final and this call, so CalcChecksum must set the starting state
        // itself. The second call shows that it does so after its own run as well.
        EXPECT_EQ(Take(sum->CalcChecksum(Bytes("abc"), 3)), Compute(type, "abc")) << Name(type);
        EXPECT_EQ(Take(sum->CalcChecksum(Bytes("abc"), 3)), Compute(type, "abc")) << Name(type);
    }
    Md4 md4;
    md4.Init();
    md4.Update(Bytes("abc"), 3);
    Take(static_cast<char*>(md4.Final()));
    // Digest must still return the finished bytes after Final has wiped the working state.
    EXPECT_EQ(Hex(md4.Digest(), 16), "A448017AAF21D8525FC10AE87AA6729D");
}

TEST(Digest, NullUpdateChangesNothing)
{
    for (int code = CHK_CRC16; code <= CHK_HAVAL; ++code)
    {
        const auto type = static_cast<T_ChecksumType>(code);
        std::unique_ptr<TChecksum> sum(TChecksum::Create(type));
        Start(*sum, type);
        sum->Update(Bytes("ab"), 2);
        // The two bytes waiting in the block must survive a null pointer with length 0, so that
        // "c" still lands behind them.
        sum->Update(nullptr, 0);
        sum->Update(Bytes("c"), 1);
        EXPECT_EQ(FinalText(*sum, type),
                  type == CHK_HAVAL ? Take(Haval().CalcChecksum(Bytes("abc"), 3)) : Compute(type, "abc"))
            << Name(type);
    }
}

TEST(Digest, HavalCountsOneUpdateOf2To29BytesAndMore)
{
    // 2 to the 29th bytes are 2 to the 32nd bits, and 77 more bytes add 616. A count that lost its
    // high word would therefore show only 616.
    constexpr std::size_t size = (std::size_t{1} << 29) + 77;
    const MappedZeros zeros(size);
    if (!zeros.Data())
        GTEST_SKIP() << "cannot map " << size << " bytes";
    Haval haval;
    ASSERT_EQ(haval.InitAlg(3, 256), 0);
    ASSERT_EQ(haval.Init(), 0);
    haval.Update(zeros.Data(), size);
    // The count is read while the computation is still running, because no digest is needed here.
    EXPECT_EQ(TChecksumTestAccess::Bits(haval), std::uint64_t{size} * 8);
}
