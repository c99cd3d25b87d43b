/*
 * Checks the GPRS settings record, whose XML export ignores the mask and leaves the name out.
 * Texts are held in fixed buffers and numbers in narrow fields, so reading is tested with values
 * too long or too large for them. Equality covers whole buffers, which makes it matter that
 * setting a shorter text clears what the longer one left. The last test sends a filled record
 * through export and import for each generation and expects the same text back.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/kinds/VynGprs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Output of an untouched record. Texts are written as empty elements rather than left out, and the
// ping settings start at 30, 5 and 1.
const std::string newGprsXml =
    "<APN></APN><PPP_USER_NAME></PPP_USER_NAME><PPP_PASSWORD></PPP_PASSWORD><PIN_CODE></PIN_CODE>"
    "<OPERATOR_KIND>0</OPERATOR_KIND><OPERATOR_COUNTRY>0</OPERATOR_COUNTRY><OPERATOR_INDEX>0</OPERATOR_INDEX>"
    "<OPERATOR_ID_MANUAL>0</OPERATOR_ID_MANUAL><PING_SERVER_1>0.0.0.0</PING_SERVER_1>"
    "<PING_SERVER_2>0.0.0.0</PING_SERVER_2><PING_INTERVAL>30</PING_INTERVAL>"
    "<PING_REPLY_TIMEOUT>5</PING_REPLY_TIMEOUT><PING_NR_OF_RETRIES>1</PING_NR_OF_RETRIES>";

// Gives null when the entity is of another kind.
TVynGprs* AsGprs(TVynEntity* entity)
{
    return dynamic_cast<TVynGprs*>(entity);
}

// The caller owns the entity, which is in no database.
std::unique_ptr<TVynEntity> Make()
{
    return std::unique_ptr<TVynEntity>(TVynEntity::Create(VYN_CLASS_GPRS, 0, 1));
}

class Gprs : public testing::Test
{
protected:
    TFakeShell shell;
    TFakeLocation location;
    TVynDB db;
};
} // namespace

TEST_F(Gprs, EveryElementIsWrittenWhateverTheMaskAndNoName)
{
    auto gprs = Make();
    ASSERT_NE(AsGprs(gprs.get()), nullptr);
    // No bits, single bits, all bits and the sign bit alone must all give the same full output.
    for (std::int32_t mask : {0, 0x10, 0x2, -1, INT_MIN})
        EXPECT_EQ(EntityXml(gprs.get(), mask), newGprsXml) << mask;
    auto* record = AsGprs(gprs.get());
    record->SetApn("internet & <meer>");
    record->PingServer2[0] = 8;
    record->PingServer2[3] = 8;
    record->OperatorIdManual = 20408;
    const std::string xml = EntityXml(gprs.get(), 0);
    EXPECT_NE(xml.find("<APN>internet &amp; &lt;meer&gt;</APN>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<OPERATOR_ID_MANUAL>20408</OPERATOR_ID_MANUAL>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<PING_SERVER_2>8.0.0.8</PING_SERVER_2>"), std::string::npos) << xml;
}

TEST_F(Gprs, ReadingCutsTextsToTheirBuffersAndNumbersToTheirWidth)
{
    AddEntity(db, VYN_CLASS_GPRS, 1);
    // Too much is given on purpose: 40 characters for a 32-character text, six digits for a
    // four-digit PIN. Numbers lose their high bits instead of being limited to the maximum: 65541
    // - 65536 = 5 and 258 - 256 = 2. The manual operator number is the largest 32-bit value and
    // must arrive whole.
    const std::string children =
        "<NAME>Anders</NAME><APN>" + std::string(40, 'a') +
        "</APN><PPP_USER_NAME>gebruiker</PPP_USER_NAME><PPP_PASSWORD>wacht&amp;woord</PPP_PASSWORD>"
        "<PIN_CODE>123456</PIN_CODE><PING_SERVER_1>10.0.0.1</PING_SERVER_1><PING_SERVER_2>x</PING_SERVER_2>"
        "<PING_INTERVAL>65541</PING_INTERVAL><PING_REPLY_TIMEOUT>10</PING_REPLY_TIMEOUT>"
        "<PING_NR_OF_RETRIES>258</PING_NR_OF_RETRIES><OPERATOR_KIND>2</OPERATOR_KIND>"
        "<OPERATOR_COUNTRY>3</OPERATOR_COUNTRY><OPERATOR_INDEX>70000</OPERATOR_INDEX>"
        "<OPERATOR_ID_MANUAL>4294967295</OPERATOR_ID_MANUAL>";
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument(nullptr, "GPRS", 1, children)));
    TVynGprs* gprs = AsGprs(db.FindEntity(VYN_CLASS_GPRS, 1));
    EXPECT_STREQ(gprs->Name(), "GPRS 1") << "the name is not read";
    EXPECT_EQ(std::string(gprs->Apn), std::string(32, 'a'));
    EXPECT_STREQ(gprs->PppUserName, "gebruiker");
    EXPECT_STREQ(gprs->PppPassword, "wacht&woord");
    EXPECT_STREQ(gprs->PinCode, "1234");
    EXPECT_EQ(std::vector<int>(gprs->PingServer1, gprs->PingServer1 + 4), (std::vector<int>{10, 0, 0, 1}));
    EXPECT_EQ(std::vector<int>(gprs->PingServer2, gprs->PingServer2 + 4), (std::vector<int>{0, 0, 0, 0}))
        << "an address that does not parse leaves the field";
    EXPECT_EQ(gprs->PingInterval, 5);
    EXPECT_EQ(gprs->PingReplyTimeout, 10);
    EXPECT_EQ(gprs->PingNrOfRetries, 2);
    EXPECT_EQ(gprs->OperatorKind, 2);
    EXPECT_EQ(gprs->OperatorCountry, 3);
    // Equals 4464, which is more than one byte holds, so this field keeps 16 bits.
    EXPECT_EQ(gprs->OperatorIndex, 70000 - 65536);
    EXPECT_EQ(gprs->OperatorIdManual, 4294967295u);

    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument(nullptr, "GPRS", 1, "<APN>b</APN><PIN_CODE/>")));
    // The initializer sets the first character and zeroes the rest. The buffer held 32 letters
    // before, and comparing with memcmp looks beyond the terminator, where a string comparison
    // would miss leftovers. Such leftovers would make two records with the same visible text
    // unequal.
    char expected[TVynGprsData::textLength + 1]{'b'};
    EXPECT_EQ(std::memcmp(gprs->Apn, expected, sizeof expected), 0) << "the rest of the buffer is cleared";
    EXPECT_STREQ(gprs->PinCode, "1234") << "an element without a value leaves the field";
}

TEST_F(Gprs, TheReportIsTheHeaderAndTheName)
{
    auto gprs = Make();
    EXPECT_EQ(EntityReport(gprs.get(), 0), "[GPRS 0001] - GPRS 1");
    // With mask bits set the name disappears and only the header and a line break remain; none of
    // the record's fields are reported.
    EXPECT_EQ(EntityReport(gprs.get(), 0x3FF), "[GPRS 0001]\n");
}

TEST_F(Gprs, EqualityAndAssignmentCoverEveryField)
{
    // Every value differs from the default, so PingNrOfRetries becomes 2 because a new record
    // already has 1.
    ExpectEveryChangeCompared<TVynGprsData>(
        VYN_CLASS_GPRS,
        {
            [](TVynGprsData& g) { g.SetName("Anders"); },
            [](TVynGprsData& g) { g.SetApn("apn"); },
            [](TVynGprsData& g) { g.Apn[20] = 'x'; }, // past the text's end: whole buffers compare
            [](TVynGprsData& g) { g.SetPppUserName("u"); },
            [](TVynGprsData& g) { g.SetPppPassword("p"); },
            [](TVynGprsData& g) { g.SetPinCode("1"); },
            [](TVynGprsData& g) { g.PingServer1[0] = 1; },
            [](TVynGprsData& g) { g.PingServer2[3] = 1; },
            [](TVynGprsData& g) { g.PingInterval = 1; },
            [](TVynGprsData& g) { g.PingReplyTimeout = 1; },
            [](TVynGprsData& g) { g.PingNrOfRetries = 2; },
            [](TVynGprsData& g) { g.OperatorKind = 1; },
            [](TVynGprsData& g) { g.OperatorCountry = 1; },
            [](TVynGprsData& g) { g.OperatorIndex = 1; },
            [](TVynGprsData& g) { g.OperatorIdManual = 1; },
        });
    auto gprs = Make();
    std::unique_ptr<TVynEntity> eth(TVynEntity::Create(VYN_CLASS_ETH, 0, 1));
    // An Ethernet record with the same number is neither equal nor assignable.
    EXPECT_FALSE(gprs->IsEqual(eth.get()));
    EXPECT_FALSE(gprs->Assign(eth.get()));
}

TEST_F(Gprs, AConfigurationRoundTripsForEachGeneration)
{
    for (const T_Generation& generation : generations)
    {
        SCOPED_TRACE(GenerationName(generation));
        OpenGeneration(shell, location, generation);
        TVynDB source;
        TVynGprs* gprs = AsGprs(AddEntity(source, VYN_CLASS_GPRS, 1));
        gprs->SetApn("internet.provider.nl");
        // Quotes, brackets, the ampersand and the apostrophe each need to survive escaping and
        // reading back.
        gprs->SetPppUserName("vyn \"1\" <2>");
        gprs->SetPppPassword("geheim&'");
        // The zeros survive only if the PIN is treated as text; as a number it would shrink to a
        // single 0.
        gprs->SetPinCode("0000");
        gprs->PingServer1[0] = 192;
        gprs->PingServer2[1] = 168;
        // 1440, like the operator index 300 below, does not fit in one byte, so a field or parser
        // that is too narrow would show up in the comparison.
        gprs->PingInterval = 1440;
        gprs->PingReplyTimeout = 60;
        gprs->PingNrOfRetries = 9;
        gprs->OperatorKind = 1;
        gprs->OperatorCountry = 2;
        gprs->OperatorIndex = 300;
        gprs->OperatorIdManual = 20416;
        const std::string xml = EntityXmlDocument::Write(source);
        // The record stands directly under CONFIGURATION, and its first child is APN because no
        // name is written.
        EXPECT_NE(xml.find("<CONFIGURATION><GPRS id=\"1\"><APN>"), std::string::npos) << "no list element";

        TVynDB copy;
        ASSERT_TRUE(EntityXmlDocument::Read(copy, xml, 4));
        TVynEntity* read = copy.FindEntity(VYN_CLASS_GPRS, 1);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(*read == *gprs);
        // Comparing the text as well as the fields proves that a second export is stable.
        EXPECT_EQ(EntityXmlDocument::Write(copy), xml);
    }
}
