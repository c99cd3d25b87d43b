#include "winvyn/model/TextTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr T_KeyedText labels[] = {
    {1, "Naam"}, {2, "Opslaan"}, {4, nullptr}, {8, "Verwijderen"}, {0, nullptr}};
// 0 is a real value here, so the table ends on another key.
constexpr T_KeyedText withZero[] = {{0, "Uit"}, {1, "Aan"}, {-1, "Onbekend"}};
constexpr T_KeyedText byteValues[] = {{0, "Geen"}, {16, "Zestien"}, {255, nullptr}};
constexpr T_KeyedText wordValues[] = {{0, "Geen"}, {255, "Maximaal"}, {65535, "Einde"}};
// An end row before a key hides the key.
constexpr T_KeyedText endFirst[] = {{5, "Vijf"}, {0, "Einde"}, {7, "Zeven"}, {0, nullptr}};
} // namespace

TEST(FindText, KeysAndEndRowsAcrossEndKeys)
{
    struct TCase
    {
        const T_KeyedText* table;
        std::int32_t key;
        std::int32_t endKey;
        const char* expected;
    };
    const TCase cases[] = {
        {labels, 1, 0, "Naam"},
        {labels, 8, 0, "Verwijderen"},
        {labels, 4, 0, nullptr}, // key kept without text
        {labels, 3, 0, nullptr}, // missing: end row {0, null}
        {withZero, 0, -1, "Uit"},
        {withZero, 1, -1, "Aan"},
        {withZero, 2, -1, "Onbekend"}, // missing: the end row's own text
        {withZero, -1, -1, "Onbekend"},
        {byteValues, 0, 255, "Geen"},
        {byteValues, 16, 255, "Zestien"},
        {byteValues, 17, 255, nullptr},
        {wordValues, 255, 65535, "Maximaal"},
        {wordValues, 256, 65535, "Einde"},
        {endFirst, 7, 0, "Einde"},
        {endFirst, 0, 0, "Einde"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " end " << c.endKey);
        if (c.expected)
            EXPECT_STREQ(FindText(c.table, c.key, c.endKey), c.expected);
        else
            EXPECT_EQ(FindText(c.table, c.key, c.endKey), nullptr);
    }
}

TEST(FindText, EndKeyZeroIsTheDefault)
{
    EXPECT_STREQ(FindText(labels, 2), "Opslaan");
    EXPECT_EQ(FindText(labels, 99), nullptr);
}

TEST(FindText, NullTable)
{
    EXPECT_EQ(FindText(nullptr, 1, 0), nullptr);
}

TEST(FindText, StopsAfterTheLastRowATableMayHold)
{
    // A full table whose end row went missing: the lookup stops at its 256th row.
    std::vector<std::string> texts(maxKeyedTextRows);
    std::vector<T_KeyedText> full(maxKeyedTextRows);
    for (unsigned i = 0; i < maxKeyedTextRows; ++i)
    {
        texts[i] = "tekst " + std::to_string(i + 1);
        full[i] = {static_cast<std::int32_t>(i + 1), texts[i].c_str()};
    }
    EXPECT_EQ(FindText(full.data(), 256, 0), texts[255]);
    EXPECT_EQ(FindText(full.data(), 1000, 0), nullptr);
}
