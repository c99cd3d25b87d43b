/*
 * Checks the five server kinds (RMS, VoP, software update, NTP and UVS) through the same steps:
 * default XML and report, selection by mask, parsing, comparison and assignment, and a full round
 * trip. Small helpers hide what differs between the kinds, such as the element name and the field
 * that holds the port, so tables of cases can drive shared loops. Loose entities from Make serve
 * the writing and comparing tests, while the parsing tests need entities in a configuration, where
 * the reader finds them by class and number.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/kinds/VynNtpServer.h"
#include "winvyn/model/kinds/VynRmsServer.h"
#include "winvyn/model/kinds/VynUpdateSwServer.h"
#include "winvyn/model/kinds/VynUvsServer.h"
#include "winvyn/model/kinds/VynVopServer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The entity belongs to no configuration, so the returned pointer owns it and deletes it at the
// end of the scope.
std::unique_ptr<TVynEntity> Make(T_VynClass cls, std::uint32_t number = 1)
{
    return std::unique_ptr<TVynEntity>(TVynEntity::Create(cls, 0, number));
}

// Null when the entity is of another kind, which Port uses to find out what it was given.
template <typename T> T* As(TVynEntity* entity)
{
    return dynamic_cast<T*>(entity);
}

// Any class outside the four listed cases yields the UVS name, so pass nothing but the five server
// classes.
const char* ElementName(T_VynClass cls)
{
    switch (cls)
    {
    case VYN_CLASS_RMS_SERVER:
        return "RMS_SERVER";
    case VYN_CLASS_VOP_SERVER:
        return "VOP_SERVER";
    case VYN_CLASS_UPDATE_SW_SERVER:
        return "UPDATE_SW_SERVER";
    case VYN_CLASS_NTP_SERVER:
        return "NTP_SERVER";
    default:
        return "UVS_SERVER";
    }
}

// The server's port, whichever field holds it.
std::uint16_t Port(TVynEntity* server)
{
    // Tries the kinds in turn. The last cast is used without a check, so the entity must be one of
    // the five servers.
    if (auto* rms = As<TVynRmsServer>(server))
        return rms->PortNr;
    if (auto* vop = As<TVynVopServer>(server))
        return vop->VopPortNr;
    if (auto* update = As<TVynUpdateSwServer>(server))
        return update->PortNr;
    if (auto* ntp = As<TVynNtpServer>(server))
        return ntp->PortNr;
    return As<TVynUvsServer>(server)->PortNr;
}

class Servers : public testing::Test
{
protected:
    TFakeShell shell;
    TFakeLocation location;
    TVynDB db;
};
} // namespace

// Each kind is created fresh and compared with its literal XML, which pins the default ports as
// well as the order of the elements.
TEST_F(Servers, NewServersWriteTheirDefaultsAndNoName)
{
    struct T_Case
    {
        T_VynClass cls;
        const char* className;
        std::string name;
        std::string xml;
    };
    const T_Case cases[] = {
        {VYN_CLASS_RMS_SERVER, "TVynRmsServer", "RMS server",
         "<IP>0.0.0.0</IP><PORTNR>4433</PORTNR><RMS_ID></RMS_ID><HOSTNAME></HOSTNAME>"},
        {VYN_CLASS_VOP_SERVER, "TVynVopServer", "VoP server",
         "<IP>0.0.0.0</IP><VOP_VSN></VOP_VSN><VOP_PORT_NR>32000</VOP_PORT_NR>"},
        {VYN_CLASS_UPDATE_SW_SERVER, "TVynUpdateSwServer", "Update server",
         "<IP>0.0.0.0</IP><PORTNR>69</PORTNR>"},
        {VYN_CLASS_NTP_SERVER, "TVynNtpServer", "NTP server",
         "<IP>0.0.0.0</IP><DOMAIN_NAME></DOMAIN_NAME><PORTNR>123</PORTNR>"},
        {VYN_CLASS_UVS_SERVER, "TVynUvsServer", "UVS server", "<IP>0.0.0.0</IP><PORTNR>5566</PORTNR>"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(ElementName(c.cls));
        auto server = Make(c.cls);
        ASSERT_NE(server, nullptr);
        EXPECT_STREQ(server->ClassName(), c.className);
        EXPECT_EQ(EntityXml(server.get(), 0), c.xml);
        // With mask 0 and with all bits set the result is the same full text, so 0 works as no
        // selection.
        EXPECT_EQ(EntityXml(server.get(), -1), c.xml);
        // INT_MIN has just the top bit set, which selects none of the elements. That bit does not
        // suppress them either, since -1 contains it and still writes everything.
        EXPECT_EQ(EntityXml(server.get(), INT_MIN), "");
        // The number is padded to four digits in the brackets but not in the name. Mask 0 adds the
        // name after the heading, while mask 3 gives the heading and a line break.
        EXPECT_EQ(EntityReport(server.get(), 0), "[" + c.name + " 0001] - " + c.name + " 1");
        EXPECT_EQ(EntityReport(server.get(), 3), "[" + c.name + " 0001]\n");
    }
}

// In the RMS and UVS servers the port has a mask bit of its own. In the VoP and NTP servers it
// accompanies either neighbour, so bit 0x1 or 0x2 alone already writes it.
TEST_F(Servers, TheMaskSelectsTheirElementsAndThePortGoesWithItsNeighbours)
{
    auto rms = Make(VYN_CLASS_RMS_SERVER);
    // The hostname and the domain name get a value so that a selected element is told apart from
    // an empty default.
    As<TVynRmsServer>(rms.get())->SetHostname("rms.example.nl");
    auto vop = Make(VYN_CLASS_VOP_SERVER);
    auto ntp = Make(VYN_CLASS_NTP_SERVER);
    As<TVynNtpServer>(ntp.get())->DomainName = "pool.ntp.org";
    auto uvs = Make(VYN_CLASS_UVS_SERVER);
    struct T_Case
    {
        TVynEntity* server;
        std::int32_t mask;
        std::string xml;
    };
    // Bits combine: 0x2 | 0x4 on the RMS server writes the port and the id, and leaves out the
    // address and the hostname. Bit 0x4 matches nothing in the VoP and NTP servers, hence the
    // empty texts.
    const T_Case cases[] = {
        {rms.get(), 0x8, "<HOSTNAME>rms.example.nl</HOSTNAME>"},
        {rms.get(), 0x2 | 0x4, "<PORTNR>4433</PORTNR><RMS_ID></RMS_ID>"},
        {vop.get(), 0x1, "<IP>0.0.0.0</IP><VOP_PORT_NR>32000</VOP_PORT_NR>"},
        {vop.get(), 0x2, "<VOP_VSN></VOP_VSN><VOP_PORT_NR>32000</VOP_PORT_NR>"},
        {vop.get(), 0x4, ""},
        {ntp.get(), 0x2, "<DOMAIN_NAME>pool.ntp.org</DOMAIN_NAME><PORTNR>123</PORTNR>"},
        {ntp.get(), 0x1, "<IP>0.0.0.0</IP><PORTNR>123</PORTNR>"},
        {ntp.get(), 0x4, ""},
        {uvs.get(), 0x2, "<PORTNR>5566</PORTNR>"},
    };
    for (const T_Case& c : cases)
        EXPECT_EQ(EntityXml(c.server, c.mask), c.xml) << c.server->ClassName() << " " << c.mask;
}

TEST_F(Servers, APortWithoutANumberFollowsEachKindsRule)
{
    struct T_Case
    {
        T_VynClass cls;
        const char* element;
        std::uint16_t port; // after an empty element, the port having been 1000
    };
    // Three rules are covered: RMS and UVS fall to 0, VoP goes back to its default 32000, and the
    // update and NTP servers keep the 1000 they had.
    const T_Case cases[] = {
        {VYN_CLASS_RMS_SERVER, "PORTNR", 0},          {VYN_CLASS_UVS_SERVER, "PORTNR", 0},
        {VYN_CLASS_VOP_SERVER, "VOP_PORT_NR", 32000}, {VYN_CLASS_UPDATE_SW_SERVER, "PORTNR", 1000},
        {VYN_CLASS_NTP_SERVER, "PORTNR", 1000},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(ElementName(c.cls));
        // The reader updates this entity in place, so the pointer stays usable through all the
        // reads below.
        TVynEntity* server = AddEntity(db, c.cls, 1);
        const std::string element = c.element;
        // The three forms are a self-closed element, an open and close pair with no text, and a
        // text without digits. Each kind must treat them alike.
        for (const std::string& empty : {"<" + element + "/>", "<" + element + "></" + element + ">",
                                         "<" + element + ">poort</" + element + ">"})
        {
            SCOPED_TRACE(empty);
            // Puts the port back to 1000 before each form, because the previous one may have
            // changed it; an RMS port would otherwise still be 0 and prove nothing.
            ASSERT_TRUE(
                EntityXmlDocument::Read(db, EntityDocument(nullptr, ElementName(c.cls), 1,
                                                           "<" + element + ">1000</" + element + ">")));
            ASSERT_EQ(Port(server), 1000);
            ASSERT_TRUE(EntityXmlDocument::Read(db, EntityDocument(nullptr, ElementName(c.cls), 1, empty)));
            EXPECT_EQ(Port(server), c.port);
        }
        ASSERT_TRUE(EntityXmlDocument::Read(
            db, EntityDocument(nullptr, ElementName(c.cls), 1, "<" + element + ">70000</" + element + ">")));
        // 70000 needs 17 bits, so 4464 remains.
        EXPECT_EQ(Port(server), 70000 - 65536) << "cut to 16 bits";
    }
}

TEST_F(Servers, ReadingCutsTextsToTheirFields)
{
    auto* rms = As<TVynRmsServer>(AddEntity(db, VYN_CLASS_RMS_SERVER, 1));
    auto* vop = As<TVynVopServer>(AddEntity(db, VYN_CLASS_VOP_SERVER, 1));
    auto* ntp = As<TVynNtpServer>(AddEntity(db, VYN_CLASS_NTP_SERVER, 1));
    // The texts are made longer than the fixed fields: 200 characters for a hostname of 128, 40
    // for an id of 32 and 300 for a version of 10. The VoP address has three parts instead of
    // four.
    const std::string document =
        "<CONFIGURATION><RMS_SERVER id=\"1\"><NAME>Anders</NAME><IP>81.2.3.4</IP><HOSTNAME>" +
        std::string(200, 'h') + "</HOSTNAME><RMS_ID>" + std::string(40, 'r') +
        "</RMS_ID></RMS_SERVER><VOP_SERVER id=\"1\"><IP>1.2.3</IP><VOP_VSN>" + std::string(300, 'v') +
        "</VOP_VSN></VOP_SERVER><NTP_SERVER id=\"1\"><DOMAIN_NAME>" + std::string(300, 'n') +
        "</DOMAIN_NAME></NTP_SERVER></CONFIGURATION>";
    ASSERT_TRUE(EntityXmlDocument::Read(db, document));
    EXPECT_STREQ(rms->Name(), "RMS server 1") << "the name is not read";
    EXPECT_EQ(std::vector<int>(rms->Ip, rms->Ip + 4), (std::vector<int>{81, 2, 3, 4}));
    EXPECT_EQ(std::string(rms->Hostname), std::string(128, 'h'));
    EXPECT_EQ(std::string(rms->RmsId), std::string(32, 'r'));
    EXPECT_EQ(std::string(vop->VopVsn), std::string(10, 'v'));
    EXPECT_EQ(std::vector<int>(vop->Ip, vop->Ip + 4), (std::vector<int>{0, 0, 0, 0}))
        << "an address that does not parse leaves the field";
    // The domain name has no such limit at this length and arrives whole.
    EXPECT_EQ(ntp->DomainName, std::string(300, 'n'));

    // The second read puts a short id over the 32 characters of the first, and gives the hostname
    // an empty element.
    ASSERT_TRUE(EntityXmlDocument::Read(db,
                                        "<CONFIGURATION><RMS_SERVER id=\"1\"><RMS_ID>x</RMS_ID><HOSTNAME/>"
                                        "</RMS_SERVER></CONFIGURATION>"));
    // One x followed by zeros up to the end of the array. A string comparison would stop at the
    // first zero and miss old characters behind it, so the whole buffer is compared with memcmp.
    char expected[TVynRmsServerData::rmsIdLength + 1]{'x'};
    EXPECT_EQ(std::memcmp(rms->RmsId, expected, sizeof expected), 0) << "the rest of the buffer is cleared";
    EXPECT_EQ(std::string(rms->Hostname), std::string(128, 'h')) << "an empty text leaves the field";
}

// Each lambda changes one field, so a field left out of the comparison or the assignment shows up
// as its own failure. A new field in a server's data needs a lambda here.
TEST_F(Servers, EqualityAndAssignmentCoverEveryField)
{
    ExpectEveryChangeCompared<TVynRmsServerData>(
        VYN_CLASS_RMS_SERVER,
        {
            [](TVynRmsServerData& s) { s.Ip[0] = 1; },
            [](TVynRmsServerData& s) { s.SetHostname("h"); },
            [](TVynRmsServerData& s) { s.Hostname[100] = 'x'; }, // past the text: whole buffers compare
            [](TVynRmsServerData& s) { s.PortNr = 1; },
            [](TVynRmsServerData& s) { s.SetRmsId("id"); },
            [](TVynRmsServerData& s) { s.SetName("Anders"); },
        });
    ExpectEveryChangeCompared<TVynVopServerData>(VYN_CLASS_VOP_SERVER,
                                                 {
                                                     [](TVynVopServerData& s) { s.Ip[3] = 1; },
                                                     [](TVynVopServerData& s) { s.VopPortNr = 1; },
                                                     [](TVynVopServerData& s) { s.SetVopVsn("vsn"); },
                                                 });
    ExpectEveryChangeCompared<TVynUpdateSwServerData>(VYN_CLASS_UPDATE_SW_SERVER,
                                                      {
                                                          [](TVynUpdateSwServerData& s) { s.Ip[1] = 1; },
                                                          [](TVynUpdateSwServerData& s) { s.PortNr = 1; },
                                                      });
    ExpectEveryChangeCompared<TVynNtpServerData>(VYN_CLASS_NTP_SERVER,
                                                 {
                                                     [](TVynNtpServerData& s) { s.Ip[2] = 1; },
                                                     [](TVynNtpServerData& s) { s.DomainName = "ntp"; },
                                                     [](TVynNtpServerData& s) { s.PortNr = 1; },
                                                 });
    ExpectEveryChangeCompared<TVynUvsServerData>(VYN_CLASS_UVS_SERVER,
                                                 {
                                                     [](TVynUvsServerData& s) { s.Ip[0] = 1; },
                                                     [](TVynUvsServerData& s) { s.PortNr = 1; },
                                                     [](TVynUvsServerData& s) { s.SetName("Anders"); },
                                                 });
    const T_VynClass classes[] = {VYN_CLASS_RMS_SERVER, VYN_CLASS_VOP_SERVER, VYN_CLASS_UPDATE_SW_SERVER,
                                  VYN_CLASS_NTP_SERVER, VYN_CLASS_UVS_SERVER};
    // Goes through the ordered pairs of different kinds, 20 in total, so each pair is tried from
    // both sides.
    for (T_VynClass cls : classes)
    {
        for (T_VynClass other : classes)
        {
            if (cls == other)
                continue;
            auto a = Make(cls);
            auto b = Make(other);
            // Sharing fields is not enough: the update and UVS servers both carry an address and a
            // port, yet must neither compare equal nor accept each other's values.
            EXPECT_FALSE(a->IsEqual(b.get())) << ElementName(cls) << " " << ElementName(other);
            EXPECT_FALSE(a->Assign(b.get())) << ElementName(cls) << " " << ElementName(other);
        }
    }
}

TEST_F(Servers, AConfigurationOfServersRoundTripsForEachGeneration)
{
    // Source and copy are created inside the loop, so nothing from one generation reaches the
    // next.
    for (const T_Generation& generation : generations)
    {
        SCOPED_TRACE(GenerationName(generation));
        OpenGeneration(shell, location, generation);
        TVynDB source;
        auto* rms = As<TVynRmsServer>(AddEntity(source, VYN_CLASS_RMS_SERVER, 1));
        // One byte of each address is set, at a different position for four of the servers, so
        // swapped bytes would be noticed.
        rms->Ip[0] = 81;
        rms->SetHostname("rms.vyn.example");
        rms->PortNr = 8443;
        // The ampersand here and the brackets in the VoP version must be escaped on writing and
        // restored on reading. Both texts fit their fields, so no cutting disturbs the comparison.
        rms->SetRmsId("VYN-0042 & co");
        auto* vop = As<TVynVopServer>(AddEntity(source, VYN_CLASS_VOP_SERVER, 1));
        vop->Ip[1] = 9;
        vop->VopPortNr = 32100;
        vop->SetVopVsn("<vsn>");
        auto* update = As<TVynUpdateSwServer>(AddEntity(source, VYN_CLASS_UPDATE_SW_SERVER, 1));
        update->Ip[2] = 7;
        update->PortNr = 6969;
        auto* ntp = As<TVynNtpServer>(AddEntity(source, VYN_CLASS_NTP_SERVER, 1));
        ntp->DomainName = "0.nl.pool.ntp.org";
        ntp->PortNr = 1123;
        auto* uvs = As<TVynUvsServer>(AddEntity(source, VYN_CLASS_UVS_SERVER, 1));
        uvs->Ip[3] = 5;
        uvs->PortNr = 5567;
        const std::string xml = EntityXmlDocument::Write(source);
        EXPECT_NE(xml.find("</RMS_SERVER><VOP_SERVER id=\"1\">"), std::string::npos)
            << "no list elements: " << xml;
        // Also pins that the UVS server comes last and is written without a name element.
        EXPECT_NE(
            xml.find(
                "<UVS_SERVER id=\"1\"><IP>0.0.0.5</IP><PORTNR>5567</PORTNR></UVS_SERVER></CONFIGURATION>"),
            std::string::npos)
            << xml;

        TVynDB copy;
        // Pieces of 9 bytes are shorter than most of the tags, so the parser has to carry its
        // state from one piece to the next.
        ASSERT_TRUE(EntityXmlDocument::Read(copy, xml, 9));
        for (T_VynClass cls : {VYN_CLASS_RMS_SERVER, VYN_CLASS_VOP_SERVER, VYN_CLASS_UPDATE_SW_SERVER,
                               VYN_CLASS_NTP_SERVER, VYN_CLASS_UVS_SERVER})
        {
            TVynEntity* read = copy.FindEntity(cls, 1);
            ASSERT_NE(read, nullptr) << ElementName(cls);
            EXPECT_TRUE(*read == *source.FindEntity(cls, 1)) << ElementName(cls);
        }
        EXPECT_EQ(EntityXmlDocument::Write(copy), xml);
    }
}
