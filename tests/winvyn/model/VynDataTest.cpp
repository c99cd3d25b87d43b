/*
 * Checks how a data record prints itself under a field mask, and how its name and optional
 * extension take part in comparing and copying. Two small subclasses of TVynData drive the tests:
 * one attaches an extension that holds a single value, the other adds fields to Print. Print
 * appends to the text it is given, so a test that prints repeatedly starts from an empty string.
 */
#include "winvyn/model/VynData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// An extension that compares and copies one value.
class TTestExtension : public TSmsData
{
public:
    bool IsEqual(const TSmsData* other) const override
    {
        // The cast gives null for a null pointer as well as for another type, so both count as
        // unequal.
        const auto* extension = dynamic_cast<const TTestExtension*>(other);
        return extension && extension->value == value;
    }
    bool Assign(const TSmsData* other) override
    {
        const auto* extension = dynamic_cast<const TTestExtension*>(other);
        if (!extension)
            return false;
        value = extension->value;
        return true;
    }
    void WriteXml(KovLibrary::TXmlParser*, KovLibrary::TBuffer*) const override {}
    int value{0};
};

class TExtendedData : public TVynData
{
public:
    // The member is constructed before this body runs, so the address handed over is that of a
    // finished object.
    TExtendedData() { SetExtension(&extension); }
    TTestExtension extension;
};

// A record with three reported fields, one of them (bit 4) without a label.
constexpr T_KeyedText labels[] = {{1, "Eerste"}, {2, "Tweede"}, {8, "Vierde"}, {0, nullptr}};

// The base writes the header first, then PrintLabel decides for each bit whether a value follows.
// The value is ten times the bit, so the output shows which field it came from.
class TFieldData : public TVynData
{
public:
    void Print(std::string& text, std::int32_t mask) const override
    {
        TVynData::Print(text, mask);
        for (std::int32_t bit : {1, 2, 4, 8})
        {
            if (PrintLabel(text, mask, labels, bit))
                AppendFormat(text, "%d", bit * 10);
        }
    }
};
} // namespace

TEST(VynData, HeaderAloneForARecordWithoutFields)
{
    TVynData data;
    data.SetName("Blok 1");
    std::string text;
    data.Print(text, 0);
    EXPECT_EQ(text, " - Blok 1");
    text.clear();
    // A mask with single bits and no sign bit replaces the name by a bare line break.
    data.Print(text, 4);
    EXPECT_EQ(text, "\n");
    text.clear();
    data.Print(text, -1);
    EXPECT_EQ(text, " - Blok 1");
}

TEST(VynData, MaskSelectsLabelledFields)
{
    TFieldData data;
    data.SetName("Naam");
    struct TCase
    {
        std::int32_t mask;
        const char* text;
    };
    // Masks 0 and -1 print the name and the labelled fields. The sign bit adds the name to a
    // selection. Bit 2 alone gives just its value, 2 * 10 = 20, without the label; mask 6 has two
    // bits, so the label returns, and bit 4 is left out for want of one.
    const TCase cases[] = {
        {0, " - Naam\nEerste                        = 10\nTweede                        = 20"
            "\nVierde                        = 80"},
        {-1, " - Naam\nEerste                        = 10\nTweede                        = 20"
             "\nVierde                        = 80"},
        {static_cast<std::int32_t>(0x80000000u | 2), " - Naam\nTweede                        = 20"},
        {2, "\n20"},
        {4, "\n"},
        {6, "\n\nTweede                        = 20"},
        {16, "\n"},
    };
    for (const TCase& c : cases)
    {
        std::string text;
        data.Print(text, c.mask);
        EXPECT_EQ(text, c.text) << c.mask;
    }
}

TEST(VynData, NameKeepsTwentyCharactersAndIsCopiedWhole)
{
    TVynData a;
    TVynData b;
    a.SetName("12345678901234567890");
    EXPECT_STREQ(a.Name(), "12345678901234567890");
    // Of these 24 characters the last four are cut off.
    a.SetName("123456789012345678901234");
    EXPECT_STREQ(a.Name(), "12345678901234567890");
    EXPECT_FALSE(a.IsEqual(&b));
    EXPECT_TRUE(b.Assign(&a));
    EXPECT_STREQ(b.Name(), "12345678901234567890");
    EXPECT_TRUE(a.IsEqual(&b));
    EXPECT_FALSE(a.IsEqual(nullptr));
    EXPECT_FALSE(b.Assign(nullptr));
    a.SetName(nullptr);
    EXPECT_STREQ(a.Name(), "");
}

TEST(VynData, ExtensionsTakePartInEqualityAndCopy)
{
    TExtendedData a;
    TExtendedData b;
    EXPECT_TRUE(a.IsEqual(&b));
    // Both names are still empty, so the extension alone makes the records differ.
    b.extension.value = 5;
    EXPECT_FALSE(a.IsEqual(&b));
    EXPECT_TRUE(a.Assign(&b));
    EXPECT_EQ(a.extension.value, 5);
    EXPECT_TRUE(a.IsEqual(&b));

    TVynData plain;
    EXPECT_FALSE(a.IsEqual(&plain)) << "the other record has no extension";
    EXPECT_TRUE(plain.IsEqual(&a)) << "a record without an extension compares names only";
}

TEST(VynData, AppendFormatHasNoLengthLimit)
{
    std::string text = "a";
    const std::string longName(3000, 'x');
    TVynData::AppendFormat(text, "[%s]%u", longName.c_str(), 7u);
    EXPECT_EQ(text, "a[" + longName + "]7");
}
