/*
 * Tests how triple-DES key records are filled and how text is enciphered into printable
 * characters. A record takes its key from the settings, or from the default key combined with a
 * text, and the cipher made from it is handed to the text functions. Enciphering appends a fixed
 * suffix, enciphers the whole blocks and escapes the resulting bytes; deciphering goes the other
 * way. The key lives in the cipher object, so installing another one affects the later calls on
 * that object.
 */
#include "winvyn/shell/ProgramKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

using namespace KovLibrary;

namespace
{
// Leaves the bytes as they are, so that the escaping alone can be checked.
class TPlainCipher final : public TEncryption
{
public:
    TPlainCipher() : TBaseClass("TPlainCipher"), TEncryption(nullptr) {}
    // Reports whole blocks only, as a block cipher would: 11 text bytes plus the 10 of the suffix
    // make 21, of which 16 count as enciphered.
    unsigned long Encrypt(unsigned char*, unsigned long length) override { return length / 8 * 8; }
    unsigned long Decrypt(unsigned char*, unsigned long length) override { return length / 8 * 8; }
    bool SetKey(const T_EncryptionKey*) override { return true; }
    std::uint8_t BlockSize() override { return 8; }
};

// The caller owns the cipher. Without an argument the key comes from default-constructed settings.
std::unique_ptr<TEncryption> DefaultCipher(const T_ProgramSettings& settings = {})
{
    T_EncryptionKey key;
    DefaultKeyRecord(key, settings);
    return std::unique_ptr<TEncryption>(TEncryption::Create(&key));
}

bool IsEscape(unsigned char c)
{
    return c == '&' || c == '\'' || c == '(';
}

// The output rules: an escape character is followed by 41 to 128, every other character
// lies in 41 to 127; one byte in gives one character, or two when escaped.
void ExpectPrintable(const std::string& out, std::size_t plainLength)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < out.size(); ++i, ++bytes)
    {
        const auto c = static_cast<unsigned char>(out[i]);
        if (IsEscape(c))
        {
            // An escape may not end the text, and the next line reads past it. ASSERT leaves only
            // this helper; the calling test goes on.
            ASSERT_LT(i + 1, out.size());
            const auto next = static_cast<unsigned char>(out[++i]);
            EXPECT_GE(next, 41);
            EXPECT_LE(next, 128);
        }
        else
        {
            EXPECT_GE(c, 41);
            EXPECT_LE(c, 127);
        }
    }
    EXPECT_EQ(bytes, plainLength + textCipherSuffix.size());
}
} // namespace

TEST(ProgramKey, DefaultRecordFromTheSettings)
{
    T_EncryptionKey key;
    // Values set beforehand show that filling the record writes the type and the 24 key bytes, and
    // leaves the bit count and the bytes behind the key alone.
    key.KeyBits = 1234;
    key.Key[30] = 0x77;
    DefaultKeyRecord(key);
    EXPECT_EQ(key.Type, ENC_3DES_3KEYS);
    const unsigned char expected[24] = {0x5c, 0x0e, 0x91, 0xa7, 0xd2, 0xf3, 0x6b, 0x48,
                                        0xe8, 0x13, 0x7d, 0x2a, 0xb4, 0xc5, 0x9f, 0x06,
                                        0x0b, 0x9a, 0x6c, 0xe2, 0xf4, 0x71, 0x8d, 0x53};
    EXPECT_EQ(0, std::memcmp(key.Key, expected, 24));
    EXPECT_EQ(key.KeyBits, 1234);
    EXPECT_EQ(key.Key[30], 0x77);

    T_ProgramSettings own;
    own.defaultKey.fill(0x11);
    DefaultKeyRecord(key, own);
    EXPECT_EQ(key.Key[0], 0x11);
    EXPECT_EQ(key.Key[23], 0x11);
}

TEST(ProgramKey, DerivedRecordLaysTheTextOverTheKeyBytes)
{
    T_EncryptionKey base;
    DefaultKeyRecord(base);
    const std::string long24 = "abcdefghijklmnopqrstuvwx";
    struct TCase
    {
        std::string text;
        std::string over; // the 24 bytes laid over the key
    };
    const TCase cases[] = {
        {"", std::string(24, '\0')},
        {"A", std::string(24, 'A')},
        {"xyz", "xyzxyzxyzxyzxyzxyzxyzxyz"},
        {long24, long24},
        {long24 + "ZZZ", long24}, // past 24 characters nothing counts
        {"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5E00:1A:2"},
    };
    // Each key byte is the default byte XOR the text's character at that place, the text being
    // repeated until 24 are covered. The empty text lays zeros and so gives the default key
    // itself; the 17 characters of the MAC address are followed by its first 7 again.
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        T_EncryptionKey key;
        DeriveKeyRecord(key, c.text);
        EXPECT_EQ(key.Type, ENC_3DES_3KEYS);
        for (int j = 0; j < 24; ++j)
            EXPECT_EQ(key.Key[j], base.Key[j] ^ static_cast<unsigned char>(c.over[j])) << j;
    }
}

TEST(TextCipher, EscapesEveryByteRangeIntoPrintableText)
{
    TPlainCipher plain;
    const std::string bytes("\x00\x28\x29\x7f\x80\xa7\xa8\xff&'(", 11);
    const std::string expected =
        std::string("&)&Q)\x7f'\x29'P(\x29(\x80") + "&O&P&Q" + std::string(textCipherSuffix);
    // Bytes 0 to 40 become & and the byte plus 41, 128 to 167 become ' and the byte minus 87, 168
    // to 255 become ( and the byte minus 127; 41 to 127 stay as they are. So 0x28 gives &Q (40 +
    // 41 = 81) and 0xff gives ( and 128. The escape characters lie below 41 and are thus escaped
    // themselves.
    EXPECT_EQ(EncipherText(plain, bytes), expected);
    EXPECT_EQ(DecipherText(plain, expected), bytes);
}

TEST(TextCipher, RoundTripsEveryLengthAndEveryByte)
{
    auto cipher = DefaultCipher();
    ASSERT_TRUE(cipher);
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(20261214);
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    std::vector<std::string> texts{all};
    // These lengths leave every possible remainder after the 8-byte blocks. At most 7 bytes stay
    // outside the blocks, fewer than the suffix's 10, so no byte of the text itself is left plain.
    for (std::size_t length = 0; length <= 100; ++length)
    {
        std::string text(length, '\0');
        for (char& c : text)
            c = static_cast<char>(random());
        texts.push_back(text);
    }
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text.size());
        const std::string out = EncipherText(*cipher, text);
        ExpectPrintable(out, text.size());
        EXPECT_GE(out.size(), text.size() + 10);
        // The upper bound is reached when every byte needs an escape.
        EXPECT_LE(out.size(), 2 * (text.size() + 10));
        EXPECT_EQ(DecipherText(*cipher, out), text);
        EXPECT_TRUE(EncipherAndCompare(*cipher, text, out));
    }
}

TEST(TextCipher, OnlyTheSuffixTailStaysPlain)
{
    auto cipher = DefaultCipher();
    // 10 bytes for the empty text: one enciphered block, then the suffix's last two characters.
    const std::string empty = EncipherText(*cipher, "");
    EXPECT_EQ(empty.substr(empty.size() - 2), textCipherSuffix.substr(8));
    EXPECT_NE(empty.substr(0, 8), textCipherSuffix.substr(0, 8));
    // Whole blocks: nothing plain remains.
    const std::string six = EncipherText(*cipher, "123456");
    // 6 characters and the suffix's 10 make 16 bytes, exactly two blocks.
    EXPECT_EQ(six.find(textCipherSuffix.substr(8)), std::string::npos);
}

TEST(TextCipher, KeysAndComparison)
{
    auto cipher = DefaultCipher();
    const std::string stored = EncipherText(*cipher, "Geheim!");
    EXPECT_TRUE(EncipherAndCompare(*cipher, "Geheim!", stored));
    EXPECT_FALSE(EncipherAndCompare(*cipher, "geheim!", stored));
    EXPECT_FALSE(EncipherAndCompare(*cipher, "Geheim", stored));

    // Under the MAC-address key the same password reads differently and comes back only so.
    ASSERT_TRUE(InstallDerivedKey(*cipher, "00:1A:2B:3C:4D:5E"));
    const std::string underMac = EncipherText(*cipher, "Geheim!");
    EXPECT_NE(underMac, stored);
    EXPECT_EQ(DecipherText(*cipher, underMac), "Geheim!");
    // The default key must be back before the checks below, since stored was made under it. A
    // wrong key raises no error; it just yields other text.
    ASSERT_TRUE(InstallDefaultKey(*cipher));
    EXPECT_NE(DecipherText(*cipher, underMac), "Geheim!");
    EXPECT_EQ(DecipherText(*cipher, stored), "Geheim!");

    T_ProgramSettings own;
    own.defaultKey.fill(0x42);
    auto ownCipher = DefaultCipher(own);
    EXPECT_NE(EncipherText(*ownCipher, "Geheim!"), stored);

    // Too short to hold the suffix, or cut after an escape: no text, no fault.
    EXPECT_EQ(DecipherText(*cipher, "abc"), "");
    EXPECT_EQ(DecipherText(*cipher, "&"), "");
    // The lone escape at the end is dropped, leaving 20 bytes. The last 10 are cut off without
    // being compared with the suffix, so 10 remain.
    EXPECT_EQ(DecipherText(*cipher, std::string(20, 'A') + "&").size(), 10u);
}
