#include "kov/runtime/SecretMask.h"
#include "XmlTestGrammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KovLibrary;

TEST(SecretMask, MasksTheTextOfHiddenElements)
{
    TSecretMask::HideElement("SM_PIN");
    TSecretMask::HideElement("SM_PASSWORD");
    struct T_Case
    {
        const char* text;
        const char* shown;
    };
    const T_Case cases[] = {
        {"<SM_PIN>1234</SM_PIN>", "<SM_PIN>********</SM_PIN>"},
        {"Tx: <USER><SM_PIN>0000</SM_PIN><NAME>Jan</NAME></USER>\n",
         "Tx: <USER><SM_PIN>********</SM_PIN><NAME>Jan</NAME></USER>\n"},
        {"<SM_PASSWORD id=\"1\">geheim</SM_PASSWORD>", "<SM_PASSWORD id=\"1\">********</SM_PASSWORD>"},
        // An empty or self-closed element has nothing to hide.
        {"<SM_PIN></SM_PIN><SM_PIN/>", "<SM_PIN></SM_PIN><SM_PIN/>"},
        // Names are exact: case and longer names differ.
        {"<sm_pin>1</sm_pin><SM_PINS>2</SM_PINS>", "<sm_pin>1</sm_pin><SM_PINS>2</SM_PINS>"},
        // Hidden text ends at a line end, so a stray tag cannot swallow the trace.
        {"<SM_PIN>12\nnext line", "<SM_PIN>********\nnext line"},
        {"a < b and 3 > 2", "a < b and 3 > 2"},
        {"", ""},
    };
    for (const T_Case& c : cases)
    {
        TSecretMask mask;
        EXPECT_EQ(mask.Mask(c.text), c.shown) << c.text;
    }
    TSecretMask mask;
    EXPECT_EQ(mask.Mask(nullptr), "");
}

TEST(SecretMask, FollowsAStreamThatArrivesInPieces)
{
    TSecretMask::HideElement("SM_KEY");
    // The way the XML writer and PrintData trace: tag, value and end tag as separate prints.
    const std::vector<std::string> pieces = {"\nTx: <SM_K", "EY",    ">", "abc", "def",
                                             "</SM_KEY>",   "\n<X>", "1", "</X>"};
    TSecretMask mask;
    std::string shown;
    for (const std::string& piece : pieces)
        shown += mask.Mask(piece.c_str());
    EXPECT_EQ(shown, "\nTx: <SM_KEY>********</SM_KEY>\n<X>1</X>");
}

TEST(SecretMask, ElementsAParserHidesAreHiddenEverywhere)
{
    using namespace XmlTest;
    TLog log;
    T_XmlClient client{rootPlain, keywords, &log};
    TXmlParser parser(&client);
    // The names are process-wide and stay once hidden: a keyword nobody hides shows the other side.
    parser.HideText(tAREA);
    EXPECT_TRUE(TSecretMask::IsHidden("AREA"));
    EXPECT_FALSE(TSecretMask::IsHidden("EXIT_TIME"));
    TSecretMask mask;
    EXPECT_EQ(mask.Mask("<AREA>7</AREA><EXIT_TIME>7</EXIT_TIME>"),
              "<AREA>********</AREA><EXIT_TIME>7</EXIT_TIME>");
}
