/*
 * Pins the CRC classes, the free Crc16 function and the checksum factory to fixed results. The
 * class tests take the one-call route through CalcCrc or CalcChecksum and the stepwise route
 * through Init, Update and Final, and expect the same value from both. The free ::Crc16 computes a
 * different CRC from the class of that name, so the tests qualify both names. Its latest result
 * can also be read through Crc16Value, and the last test therefore checks that parallel callers
 * still get their own return values.
 */
#include "ChecksumTestSupport.h"

#include "kov/runtime/Buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace KovLibrary;
using namespace ChecksumTest;

TEST(Checksum, FactoryMakesEachClassByCode)
{
    for (int code = CHK_CRC16; code <= CHK_HAVAL; ++code)
    {
        const auto type = static_cast<T_ChecksumType>(code);
        std::unique_ptr<TChecksum> sum(TChecksum::Create(type));
        ASSERT_NE(sum, nullptr) << code;
        EXPECT_EQ(sum->ClassName(), Name(type));
    }
    // The temporary unique_ptr lives to the end of the full expression, so the object still exists
    // during the cast and is deleted right after it.
    EXPECT_NE(dynamic_cast<Sha384*>(std::unique_ptr<TChecksum>(TChecksum::Create(CHK_SHA384)).get()),
              nullptr);
    for (int code : {0, 12, -1, 127, -128})
        EXPECT_EQ(TChecksum::Create(static_cast<T_ChecksumType>(code)), nullptr) << code;
}

TEST(Checksum, BufferFormUsesTheFirstBlockOnly)
{
    Sha256 sha;
    TBuffer buffer(128);
    // Nothing has been appended yet, and the expected text is SHA-256 of the empty message, so an
    // empty buffer counts as input of length zero.
    EXPECT_EQ(Take(sha.CalcChecksum(&buffer)),
              "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    buffer.Append("abc", 3);
    buffer.Append("def", 3);
    // This is the digest of "abc" alone; the second block, "def", must not enter it.
    EXPECT_EQ(Take(sha.CalcChecksum(&buffer)),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    Crc32 crc;
    EXPECT_EQ(Take(crc.CalcChecksum(&buffer)), "352441C2");
    // The cast picks the buffer overload, and a null buffer gives the CRC of no bytes.
    EXPECT_EQ(Take(crc.CalcChecksum(static_cast<TBuffer*>(nullptr))), "00000000");
}

TEST(Crc32, StandardAndRfc1510Forms)
{
    Crc32 crc;
    EXPECT_EQ(crc.CalcCrc(Bytes("abc"), 3), 0x352441C2u);
    EXPECT_EQ(Take(crc.CalcChecksum(Bytes("abc"), 3)), "352441C2");
    EXPECT_EQ(crc.CalcCrc(Bytes("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(Take(crc.CalcChecksum(nullptr, 0)), "00000000");

    crc.crc32rfc1510_init();
    crc.Update(Bytes("abc"), 3);
    const unsigned char* digest = crc.crc32rfc1510_final();
    EXPECT_EQ(Hex(digest, 4), "CA6598D0");

    // The object last ran the RFC 1510 form, which gives other bytes for the same input, so Init
    // has to bring back the standard form completely.
    crc.Init();
    crc.Update(Bytes("abc"), 3);
    EXPECT_EQ(Hex(static_cast<unsigned char*>(crc.Final()), 4), "352441C2");
}

TEST(Crc16, BitwiseVariantsAndSettings)
{
    KovLibrary::Crc16 crc;
    EXPECT_EQ(crc.CalcCrc(Bytes("abc"), 3), 0x9738);
    EXPECT_EQ(crc.CalcCrc(Bytes("123456789"), 9), 0xBB3D); // ARC check value
    EXPECT_EQ(Take(crc.CalcChecksum(Bytes("abc"), 3)), "9738");
    EXPECT_EQ(Take(crc.CalcChecksum(nullptr, 0)), "0000");

    // CalcCrc starts from the stored init value on each call, so the same object now gives the
    // MODBUS results without any Init.
    crc.SetInitValue(0xFFFF);
    EXPECT_EQ(crc.CalcCrc(Bytes("abc"), 3), 0x5749);
    EXPECT_EQ(crc.CalcCrc(Bytes("123456789"), 9), 0x4B37); // MODBUS check value

    // A new init value waits for the next Init; a new mask acts at once.
    KovLibrary::Crc16 running;
    running.Init();
    running.SetInitValue(0xFFFF);
    running.Update(Bytes("abc"), 3);
    EXPECT_EQ(Take(static_cast<char*>(running.Final())), "9738");
    // This Init does take up the 0xFFFF set above. The byte 'a' then goes through the original
    // mask and 'b' and 'c' through 0x8408, which the two helper objects below repeat one byte at a
    // time.
    running.Init();
    running.Update(Bytes("a"), 1);
    running.SetMask(0x8408); // the reflected CCITT polynomial
    running.Update(Bytes("bc"), 2);
    unsigned short expected = 0xFFFF;
    KovLibrary::Crc16 arc, ccitt;
    ccitt.SetMask(0x8408);
    arc.UpdateCrc(&expected, 'a');
    ccitt.UpdateCrc(&expected, 'b');
    ccitt.UpdateCrc(&expected, 'c');
    char buf[5];
    std::snprintf(buf, sizeof buf, "%04X", expected);
    EXPECT_EQ(Take(static_cast<char*>(running.Final())), buf);
}

TEST(Crc16, UpdateCrcLeavesTheObjectAlone)
{
    KovLibrary::Crc16 crc;
    crc.Init();
    crc.Update(Bytes("abc"), 3);
    unsigned short mine = 0;
    // UpdateCrc steps the caller's variable using only the object's mask. The extra 'x' below
    // therefore changes mine, while the running computation still ends at 9738.
    for (char c : std::string("abc"))
        crc.UpdateCrc(&mine, static_cast<unsigned char>(c));
    EXPECT_EQ(mine, 0x9738);
    crc.UpdateCrc(&mine, 'x');
    EXPECT_EQ(Take(static_cast<char*>(crc.Final())), "9738");
}

TEST(Crc16Function, ValuesOfTheFileTransferCrc)
{
    EXPECT_EQ(::Crc16(Bytes("abc"), 3), 0x1EE4);
    EXPECT_EQ(Crc16Value(), 0x1EE4);
    // From a CRC of zero the first byte passes through unchanged, so 'a' gives 0x0061.
    EXPECT_EQ(::Crc16(Bytes("a"), 1), 0x0061);
    EXPECT_EQ(UpdateCRC(0, UpdateCRC(0, 0x1EE4)), 0x9DD6);
    EXPECT_EQ(::Crc16(Bytes("abc"), 3), ::Crc16(Bytes("abc"), 3));
    EXPECT_EQ(::Crc16(Bytes("abc"), 0), 0);
    // A negative length counts as empty, and the result of 0 also replaces the value that
    // Crc16Value reports.
    EXPECT_EQ(::Crc16(Bytes("abc"), -5), 0);
    EXPECT_EQ(Crc16Value(), 0);

    // Without the two zero bytes; with them it is the XMODEM check value.
    const unsigned short raw = ::Crc16(Bytes("123456789"), 9);
    EXPECT_EQ(raw, 0xBEEF);
    EXPECT_EQ(UpdateCRC(0, UpdateCRC(0, raw)), 0x31C3);
    // The whole 16-bit first argument is XORed in.
    EXPECT_EQ(UpdateCRC(0x1234, 0), 0x1234);
}

TEST(Crc16Function, ConcurrentCallersKeepTheirOwnResults)
{
    const std::string one(1000, 'x'), two(1000, 'y');
    const unsigned short expectOne = ::Crc16(Bytes(one), 1000), expectTwo = ::Crc16(Bytes(two), 1000);
    // If both strings had the same CRC, a mix-up between the threads could not be seen.
    ASSERT_NE(expectOne, expectTwo);
    std::atomic<int> wrong{0};
    auto run = [&](const std::string& s, unsigned short expected)
    {
        for (int i = 0; i < 2000; ++i)
            if (::Crc16(Bytes(s), 1000) != expected)
                ++wrong;
    };
    std::thread a(run, std::cref(one), expectOne), b(run, std::cref(two), expectTwo);
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
    // Which thread finishes last is not fixed, so either result is right, but a mixture of the two
    // is not.
    const unsigned short last = Crc16Value();
    EXPECT_TRUE(last == expectOne || last == expectTwo);
}
