/*
 * Checks the Ethernet settings record: which elements a mask writes, how each field is read back,
 * what counts for equality, and whether a whole configuration survives export and import. Single
 * records come from Make and stand outside a database, while the reading and round-trip tests use
 * entities held by one. The open location matters to the output, since DHCP is written true only
 * under model set A, so tests set the location before they export. The record itself keeps its
 * setting whatever the location is.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/kinds/VynEth.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Output of an untouched record for mask 0. DHCP is the one part that depends on the open
// location, so it is the one parameter.
std::string NewEthXml(bool dhcp)
{
    return std::string(
               "<IP>0.0.0.0</IP><SUBNET>0.0.0.0</SUBNET><DEFAULT_GATEWAY>0.0.0.0</DEFAULT_GATEWAY><DHCP>") +
           (dhcp ? "true" : "false") +
           "</DHCP><ETH1_DHCP_POOL_START>0.0.0.0</ETH1_DHCP_POOL_START>"
           "<ETH1_DHCP_POOL_END>0.0.0.0</ETH1_DHCP_POOL_END><USE_802_1X>false</USE_802_1X><CFG_802_1></"
           "CFG_802_1>";
}

// Gives null for an entity of another kind, which the first test uses to check what Create
// returned.
TVynEth* AsEth(TVynEntity* entity)
{
    return dynamic_cast<TVynEth*>(entity);
}

// The entity belongs to the caller and is in no database, so each test can change it freely.
std::unique_ptr<TVynEntity> Make(std::uint32_t number = 1)
{
    return std::unique_ptr<TVynEntity>(TVynEntity::Create(VYN_CLASS_ETH, 0, number));
}

class Eth : public testing::Test
{
protected:
    // Product code 0 closes the location by clearing the shell's pointer. Otherwise the shell
    // points at the fixture's own location, so a later change of product code is seen at once.
    void OpenLocation(std::int16_t productCode)
    {
        location.productCode = productCode;
        shell.location = productCode ? &location : nullptr;
    }

    TFakeShell shell;
    TFakeLocation location;
    TVynDB db;
};
} // namespace

TEST_F(Eth, DhcpIsWrittenTrueForModelSetAOnly)
{
    auto eth = Make();
    ASSERT_NE(AsEth(eth.get()), nullptr);
    // The field is 1 in a new record, yet without a location, and under the other model, false is
    // written.
    EXPECT_EQ(EntityXml(eth.get(), 0), NewEthXml(false)) << "no location";
    OpenLocation(otherModel);
    EXPECT_EQ(EntityXml(eth.get(), 0), NewEthXml(false));
    OpenLocation(modelSetA);
    EXPECT_EQ(EntityXml(eth.get(), 0), NewEthXml(true));
    EXPECT_EQ(AsEth(eth.get())->Dhcp, 1) << "the model keeps the setting";
    // Under model set A the field itself decides, so clearing it gives false there too.
    AsEth(eth.get())->Dhcp = 0;
    EXPECT_EQ(EntityXml(eth.get(), 0x8), "<DHCP>false</DHCP>");
}

TEST_F(Eth, TheMaskSelectsItsElements)
{
    auto eth = Make();
    auto* record = AsEth(eth.get());
    record->Subnet[0] = 255;
    record->Use8021x = 1;
    // The line breaks must come out as character references; an XML parser turns raw ones in
    // attribute values into spaces, and the test pins the escaped form for element text as well.
    record->Cfg8021 = "network={\n key_mgmt=IEEE8021X\n}";
    struct T_Case
    {
        std::int32_t mask;
        std::string xml;
    };
    // Combined bits give their elements in the fixed element order. No location is open, so DHCP
    // reads false although the field is 1. Bit 0x100 selects nothing, and the sign bit in INT_MIN
    // | 0x4 adds nothing to what 0x4 selects.
    const T_Case cases[] = {
        {0x2, "<SUBNET>255.0.0.0</SUBNET>"},
        {0x1 | 0x10, "<IP>0.0.0.0</IP><ETH1_DHCP_POOL_START>0.0.0.0</ETH1_DHCP_POOL_START>"},
        {0x8 | 0x20, "<DHCP>false</DHCP><ETH1_DHCP_POOL_END>0.0.0.0</ETH1_DHCP_POOL_END>"},
        {0x40 | 0x80,
         "<USE_802_1X>true</USE_802_1X><CFG_802_1>network={&#xA; key_mgmt=IEEE8021X&#xA;}</CFG_802_1>"},
        {0x100, ""},
        {INT_MIN | 0x4, "<DEFAULT_GATEWAY>0.0.0.0</DEFAULT_GATEWAY>"},
    };
    for (const T_Case& c : cases)
        EXPECT_EQ(EntityXml(eth.get(), c.mask), c.xml) << c.mask;
    EXPECT_EQ(EntityReport(eth.get(), 0), "[Ethernet 0001] - Ethernet 1");
}

TEST_F(Eth, ReadingSetsEveryField)
{
    AddEntity(db, VYN_CLASS_ETH, 2);
    // NAME is given but ignored: the entity keeps "Ethernet 2", in line with the export, which
    // writes no name.
    const std::string children =
        "<NAME>WAN</NAME><IP>192.168.10.20</IP><SUBNET>255.255.255.0</SUBNET>"
        "<DEFAULT_GATEWAY>192.168.10.1</DEFAULT_GATEWAY><DHCP>false</DHCP>"
        "<ETH1_DHCP_POOL_START>10.0.0.100</ETH1_DHCP_POOL_START><ETH1_DHCP_POOL_END>10.0.0.200</"
        "ETH1_DHCP_POOL_END>"
        "<CFG_802_1>identity=&quot;vyn&quot;</CFG_802_1><USE_802_1X>true</USE_802_1X>";
    ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument(nullptr, "ETH", 2, children)));
    TVynEth* eth = AsEth(db.FindEntity(VYN_CLASS_ETH, 2));
    EXPECT_STREQ(eth->Name(), "Ethernet 2");
    EXPECT_EQ(std::vector<int>(eth->Ip, eth->Ip + 4), (std::vector<int>{192, 168, 10, 20}));
    EXPECT_EQ(std::vector<int>(eth->Subnet, eth->Subnet + 4), (std::vector<int>{255, 255, 255, 0}));
    EXPECT_EQ(std::vector<int>(eth->DefaultGateway, eth->DefaultGateway + 4),
              (std::vector<int>{192, 168, 10, 1}));
    EXPECT_EQ(eth->Dhcp, 0);
    EXPECT_EQ(eth->Eth1DhcpPoolStart[3], 100);
    EXPECT_EQ(eth->Eth1DhcpPoolEnd[3], 200);
    EXPECT_EQ(eth->Cfg8021, "identity=\"vyn\"");
    EXPECT_EQ(eth->Use8021x, 1);

    // After the first read Dhcp is 0 and Use8021x is 1, so both expected values are real changes:
    // "tr" already counts as true, and "no" as false. The short address and the empty
    // configuration must leave the earlier values standing.
    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument(nullptr, "ETH", 2,
                           "<IP>1.2.3</IP><CFG_802_1/><DHCP>tr</DHCP><USE_802_1X>no</USE_802_1X>")));
    EXPECT_EQ(eth->Ip[0], 192) << "an address that does not parse leaves the field";
    EXPECT_EQ(eth->Cfg8021, "identity=\"vyn\"") << "an empty configuration leaves the text";
    EXPECT_EQ(eth->Dhcp, 1);
    EXPECT_EQ(eth->Use8021x, 0);
}

TEST_F(Eth, EqualityAndAssignmentCoverEveryField)
{
    // Each change has to move a field away from its default, or the records would stay equal. That
    // is why Dhcp is set to 0 while the other flag is set to 1.
    ExpectEveryChangeCompared<TVynEthData>(VYN_CLASS_ETH,
                                           {
                                               [](TVynEthData& e) { e.SetName("Anders"); },
                                               [](TVynEthData& e) { e.Ip[0] = 1; },
                                               [](TVynEthData& e) { e.Subnet[1] = 1; },
                                               [](TVynEthData& e) { e.DefaultGateway[2] = 1; },
                                               [](TVynEthData& e) { e.Eth1DhcpPoolStart[3] = 1; },
                                               [](TVynEthData& e) { e.Eth1DhcpPoolEnd[0] = 1; },
                                               [](TVynEthData& e) { e.Dhcp = 0; },
                                               [](TVynEthData& e) { e.Use8021x = 1; },
                                               [](TVynEthData& e) { e.Cfg8021 = "eap=PEAP"; },
                                           });
    auto eth = Make();
    std::unique_ptr<TVynEntity> gprs(TVynEntity::Create(VYN_CLASS_GPRS, 0, 1));
    // A record of another kind is refused by both calls, even with the same number.
    EXPECT_FALSE(eth->IsEqual(gprs.get()));
    EXPECT_FALSE(eth->Assign(gprs.get()));
}

TEST_F(Eth, AConfigurationRoundTripsForEachGeneration)
{
    for (const T_Generation& generation : generations)
    {
        SCOPED_TRACE(GenerationName(generation));
        OpenGeneration(shell, location, generation);
        const std::int16_t model = generation.model;
        TVynDB source;
        // The two records are made to differ: 1 has 802.1X on with a configuration text, 2 has it
        // off with an empty text, and under model set A only 2 has DHCP on.
        for (std::uint32_t n : {1, 2})
        {
            TVynEth* eth = AsEth(AddEntity(source, VYN_CLASS_ETH, n));
            eth->Ip[0] = 10;
            eth->Ip[3] = static_cast<std::uint8_t>(n);
            eth->Subnet[0] = 255;
            eth->DefaultGateway[3] = 254;
            eth->Eth1DhcpPoolStart[3] = 10;
            eth->Eth1DhcpPoolEnd[3] = 20;
            // The older panels get DHCP written false, so only a fixed address travels.
            eth->Dhcp = model == modelSetA && n == 2 ? 1 : 0;
            eth->Use8021x = static_cast<std::uint8_t>(n == 1);
            // Quotes, angle brackets and line breaks make the text depend on escaping in both
            // directions.
            eth->Cfg8021 = n == 1 ? "network={\n  password=\"<geheim>\"\n}" : "";
        }
        const std::string xml = EntityXmlDocument::Write(source);
        // ETH sits directly under CONFIGURATION with no list element between, and the address ends
        // in the record's number.
        EXPECT_NE(xml.find("<CONFIGURATION><ETH id=\"1\"><IP>10.0.0.1</IP>"), std::string::npos) << xml;

        TVynDB copy;
        ASSERT_TRUE(EntityXmlDocument::Read(copy, xml, 6));
        for (std::uint32_t n : {1, 2})
        {
            TVynEntity* read = copy.FindEntity(VYN_CLASS_ETH, n);
            ASSERT_NE(read, nullptr);
            EXPECT_TRUE(*read == *source.FindEntity(VYN_CLASS_ETH, n)) << n;
        }
        // Writing the copy again also catches differences in order or formatting that field
        // equality would not show.
        EXPECT_EQ(EntityXmlDocument::Write(copy), xml);
    }
}
