/*
 * Converts between code page 1252 bytes and QString, with a question mark for a character the code
 * page lacks.
 */
#include "platform/forms/Text.h"

#include <gtest/gtest.h>

TEST(Text, CodePage1252BothWays)
{
    EXPECT_EQ(Forms::FromBytes("a\x80\xE9\x9F\xFF"), QString::fromUtf8("a\u20AC\u00E9\u0178\u00FF"));
    // The explicit length keeps the zero byte inside the string.
    EXPECT_EQ(Forms::FromBytes(std::string("x\0y", 3)).size(), 3);
    EXPECT_EQ(Forms::FromBytes(nullptr), QString());
    EXPECT_EQ(Forms::ToBytes(QString::fromUtf8("a\u20AC\u00E9\u2713")), "a\x80\xE9?");
    // Includes bytes that code page 1252 leaves unassigned, such as 0x81; they must survive the
    // round trip too.
    for (int byte = 1; byte < 256; ++byte)
    {
        const std::string one(1, char(byte));
        EXPECT_EQ(Forms::ToBytes(Forms::FromBytes(one)), one) << byte;
    }
}
