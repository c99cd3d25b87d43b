/*
 * Checks an in-place byte cipher with a two-byte key against hand-worked values, round trips and
 * altered input. One key byte starts the chain and the other is added at each step; after the
 * first byte the chain value is the previous cipher byte, so position matters within a call, while
 * nothing carries over to the next call. The helpers build a cipher from a 16-bit number and
 * encipher a copy, which leaves the plain text there to compare with.
 */
#include "kov/crypto/KovCrypt.h"

#include "CipherTestSupport.h"

#include <gtest/gtest.h>

using namespace KovLibrary;
using namespace CipherTest;

namespace
{
// The low byte goes first in the key record: 0x1234 becomes {0x34, 0x12}, the addend and then the
// chain start.
CipherPtr KovCipher(std::uint16_t key)
{
    return Create(
        MakeKey(ENC_KOV, {static_cast<unsigned char>(key & 0xff), static_cast<unsigned char>(key >> 8)}));
}

// EXPECT is used because a fatal ASSERT needs a function that returns void.
Bytes Enciphered(TEncryption& cipher, Bytes data)
{
    EXPECT_EQ(cipher.Encrypt(data.data(), data.size()), data.size());
    return data;
}
} // namespace

// Worked by hand: key 0x1234 gives chain start 0x12 and addend 0x34; 0x00 ^ 0x12 = 0x12,
// + 0x34 = 0x46, rotated 0x8c, nibbles swapped 0xc8; and so on down the chain.
TEST(KovCrypt, KnownAnswers)
{
    struct Case
    {
        std::uint16_t key;
        const char* plain;
        const char* cipher;
    };
    // The one-byte cases tell the two key bytes apart: with 0x0001, 0x01 + 0x01 = 0x02, rotated
    // 0x04, swapped 0x40; with 0x0100, 0x01 ^ 0x01 = 0x00, which stays 0x00.
    for (Case c : {Case{0x1234, "0000ff", "c89f92"}, Case{0x0000, "01", "20"}, Case{0x0001, "01", "40"},
                   Case{0x0100, "01", "00"}})
    {
        CipherPtr cipher = KovCipher(c.key);
        ASSERT_TRUE(cipher);
        EXPECT_STREQ(cipher->ClassName(), "TKovCrypt");
        EXPECT_EQ(cipher->BlockSize(), 2);
        Bytes data = Enciphered(*cipher, FromHex(c.plain));
        EXPECT_EQ(ToHex(data), c.cipher) << std::hex << c.key;
        EXPECT_EQ(cipher->Decrypt(data.data(), data.size()), data.size());
        EXPECT_EQ(ToHex(data), c.plain);
    }
}

TEST(KovCrypt, RoundTripForEveryLength)
{
    std::mt19937_64 random(27381);
    for (std::size_t length = 0; length < 70; ++length)
    {
        CipherPtr cipher = KovCipher(static_cast<std::uint16_t>(random()));
        const Bytes plain = RandomBytes(random, length);
        Bytes data = Enciphered(*cipher, plain);
        EXPECT_EQ(cipher->Decrypt(data.data(), data.size()), length);
        EXPECT_EQ(data, plain) << length;
    }
    CipherPtr cipher = KovCipher(1);
    EXPECT_EQ(cipher->Encrypt(nullptr, 0), 0u);
    EXPECT_EQ(cipher->Decrypt(nullptr, 0), 0u);
}

TEST(KovCrypt, ChainingSpreadsForwardOnlyAndDecipheringErrorsStayLocal)
{
    CipherPtr cipher = KovCipher(20398);
    std::mt19937_64 random(1);
    const Bytes plain = RandomBytes(random, 16);
    const Bytes reference = Enciphered(*cipher, plain);
    for (std::size_t at = 0; at < plain.size(); ++at)
    {
        Bytes changed = plain;
        changed[at] ^= 0x01;
        const Bytes cipherText = Enciphered(*cipher, changed);
        // A step is one-to-one in the chain byte, so a changed cipher byte must change the next
        // one, and so on to the end.
        for (std::size_t i = 0; i < plain.size(); ++i)
            EXPECT_EQ(cipherText[i] != reference[i], i >= at) << at << " " << i;

        Bytes damaged = reference;
        damaged[at] ^= 0x80;
        cipher->Decrypt(damaged.data(), damaged.size());
        // Deciphering a byte needs its cipher byte and the one before, so damage reaches two plain
        // bytes, or one when it hits the last.
        for (std::size_t i = 0; i < plain.size(); ++i)
            EXPECT_EQ(damaged[i] != plain[i], i == at || i == at + 1) << at << " " << i;
    }
}

TEST(KovCrypt, EveryCallRestartsTheChainAndKeyBytesHaveSeparateRoles)
{
    CipherPtr cipher = KovCipher(19573);
    const Bytes plain = {0x10, 0x20, 0x30, 0x40};
    const Bytes whole = Enciphered(*cipher, plain);
    Bytes halves = plain;
    cipher->Encrypt(halves.data(), 2);
    // This call starts from 0x4c again, so 0x30 becomes 0x3e; within one call it follows the
    // cipher byte 0xf1 and becomes 0xc6.
    cipher->Encrypt(halves.data() + 2, 2);
    EXPECT_TRUE(std::equal(halves.begin(), halves.begin() + 2, whole.begin()));
    EXPECT_NE(halves, whole);
    EXPECT_EQ(Enciphered(*cipher, plain), whole);

    EXPECT_NE(Enciphered(*KovCipher(0x4c75), plain), Enciphered(*KovCipher(0x754c), plain));
}

TEST(KovCrypt, SetKeyTakesOnlyItsOwnType)
{
    CipherPtr cipher = KovCipher(0x1234);
    T_EncryptionKey des = MakeKey(ENC_DES, Bytes(8, 0x55));
    EXPECT_FALSE(cipher->SetKey(&des));
    // The refused key must leave the old one in force.
    EXPECT_EQ(ToHex(Enciphered(*cipher, FromHex("0000ff"))), "c89f92");
    T_EncryptionKey other = MakeKey(ENC_KOV, {0x00, 0x00});
    EXPECT_TRUE(cipher->SetKey(&other));
    EXPECT_EQ(ToHex(Enciphered(*cipher, FromHex("01"))), "20");
}

TEST(KovCrypt, BitOperations)
{
    // The counter is wider than 16 bits, since a 16-bit one would wrap to 0 and the loop would not
    // end.
    for (unsigned v = 0; v < 0x10000; ++v)
    {
        std::uint16_t x = static_cast<std::uint16_t>(v);
        TKovCrypt::RotateRight16(x);
        TKovCrypt::RotateLeft16(x);
        ASSERT_EQ(x, v);
        TKovCrypt::SwapBytes(x);
        TKovCrypt::SwapBytes(x);
        ASSERT_EQ(x, v);
    }
    struct Case16
    {
        void (*op)(std::uint16_t&);
        std::uint16_t in, out;
    };
    // SwapBytes reverses the four nibbles, not just the two bytes, and so is still its own
    // inverse.
    for (Case16 c :
         {Case16{TKovCrypt::SwapBytes, 0x1234, 0x4321}, Case16{TKovCrypt::RotateLeft16, 0x8001, 0x0003},
          Case16{TKovCrypt::RotateRight16, 0x8001, 0xc000}})
    {
        std::uint16_t x = c.in;
        c.op(x);
        EXPECT_EQ(x, c.out);
    }
    struct Case8
    {
        void (*op)(std::uint8_t&);
        std::uint8_t in, out;
    };
    for (Case8 c : {Case8{TKovCrypt::RotateLeft8, 0x81, 0x03}, Case8{TKovCrypt::RotateRight8, 0x81, 0xc0},
                    Case8{TKovCrypt::SwapNibbles, 0x1e, 0xe1}})
    {
        std::uint8_t x = c.in;
        c.op(x);
        EXPECT_EQ(x, c.out);
    }
}
