#include "winvyn/shell/IpText.h"
#include "winvyn/shell/PasswordHash.h"

#include <gtest/gtest.h>

namespace
{
TEST(PasswordHash, KnownAnswerAndSalt)
{
    // PBKDF2-HMAC-SHA256, "passwd", "salt", one round (RFC 7914, first 32 bytes).
    EXPECT_EQ(HashPassword("passwd", "salt", 1),
              "$pbkdf2-sha256$1$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    const std::string a = MakeSalt();
    const std::string b = MakeSalt();
    EXPECT_EQ(a.size(), 44u);
    EXPECT_EQ(a.back(), '=');
    EXPECT_NE(a, b);
}

TEST(PasswordHash, StoredFormsMatch)
{
    const std::string stored = HashPassword("Geheim", "zout", 10);
    struct
    {
        std::string stored;
        std::string typed;
        std::string salt;
        bool matches;
    } cases[] = {
        {stored, "Geheim", "zout", true},           {stored, "geheim", "zout", false},
        {stored, "Geheim", "peper", false},         {"Geheim", "Geheim", "", true}, // an old clear password
        {"Geheim", "Geheim2", "", false},           {"", "", "", true},
        {"$pbkdf2-sha256$x$00", "", "zout", false}, {"$pbkdf2-sha256$99999999999$00", "", "zout", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasswordMatches(c.stored, c.typed, c.salt), c.matches) << c.stored << " " << c.typed;
}

// Damage is what the program never writes; anything it writes, or an older version left, is
// whole, with a key or without.
TEST(PasswordHash, WholeRecords)
{
    const std::string salt = MakeSalt();
    const std::string hash = HashPassword("Geheim", salt, 10);
    const auto garbled = [](std::string text, std::size_t at, std::size_t count)
    {
        for (std::size_t i = at; i < at + count && i < text.size(); ++i)
            text[i] = char(0x80 + i);
        return text;
    };
    struct
    {
        std::string stored;
        std::string key;
        bool whole;
    } cases[] = {
        {hash, salt, true},
        {hash, "", true},
        {"Wachtwoord", "", true}, // an older version's clear password
        {"Wachtwoord", salt, true},
        {"", "", true},
        {"", salt, true},
        {garbled(hash, 30, 8), salt, false},
        {garbled(hash, 0, 8), salt, false}, // no longer starts as a hash
        {garbled(hash, 14, 8), salt, false},
        {hash.substr(0, hash.size() - 1), salt, false},
        {hash, garbled(salt, 8, 8), false},
        {hash, salt.substr(0, 43), false},
        {hash, salt.substr(0, 42) + "z=", false}, // bits of a byte that is not there
        {"Wachtwoord", garbled(salt, 0, 8), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWholePasswordRecord(c.stored, c.key), c.whole) << c.stored << " " << c.key;
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(IsWellFormedSalt(MakeSalt()));
}

TEST(IpText, PaddedBeforeStripping)
{
    struct
    {
        const char* edit;
        const char* stored;
    } cases[] = {
        {"10.0.0.5", "10.0.0.5"},
        {"010.000.000.005", "10.0.0.5"},
        {"192.168.001.020", "192.168.1.20"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"10 .0  .0  .5  ", "10.0.0.5"},
        {"   .   .   .   ", ""},
        {"", ""},
        {"100.20.3.0", "100.20.3.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanIpText(c.edit), c.stored) << c.edit;
    // Unpadded, the old stripping would mangle it: the reason for the padding.
    EXPECT_NE(StripIpLeadingZeros("10.0.0.5"), "10.0.0.5");
    std::string field = "10.0.0.5";
    EXPECT_FALSE(SetIpText(field, "010.000.000.005"));
    EXPECT_TRUE(SetIpText(field, "10.0.0.6"));
    EXPECT_EQ(field, "10.0.0.6");
}
} // namespace
