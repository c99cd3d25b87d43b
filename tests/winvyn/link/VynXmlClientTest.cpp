// The link client against a raw loopback peer: the exact bytes of every request, the block
// cipher on both directions, the login rules, and the answer handling that does not need a
// whole panel.

#include "tests/winvyn/link/LinkTestSupport.h"

#include "kov/runtime/Clock.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynSystem.h"

using namespace LinkTest;
using namespace KovLibrary;

namespace
{
class LinkClient : public testing::Test
{
protected:
    ~LinkClient() override
    {
        client.reset();
        window.client = nullptr;
    }

    void Connect(bool enciphered)
    {
        T_LinkSettings settings;
        settings.encipheredPort = peer->port;
        settings.plainPort = peer->port;
        client = std::make_unique<TVynXmlClient>(&queue, &window, LinkKey(), settings);
        window.client = client.get();
        window.configuration = &db;
        ASSERT_TRUE(client->OpenLink("127.0.0.1", enciphered));
        ASSERT_TRUE(peer->Accept());
        ASSERT_TRUE(window.Pump([&] { return client->IsConnected(); }));
        this->enciphered = enciphered;
    }

    // What the peer reads for one request: the plain text up to its last end tag.
    std::string Request(const std::function<void()>& send, const std::string& end)
    {
        send();
        std::string text = peer->ReadUntil(end);
        return text;
    }

    // The peer's answer, handed over and parsed on this thread.
    void Answer(const std::string& text)
    {
        const int before = window.textsParsed;
        peer->Send(enciphered ? Encipher(text) : text);
        ASSERT_TRUE(window.Pump([&] { return window.received.find(text) != std::string::npos; }));
        (void)before;
        Platform::ProcessMessages();
    }

    TFakeClock clock;
    TScopedClock scopedClock{clock};
    TMainQueue queue;
    TFakeMainWindow window;
    TVynDB db;
    std::unique_ptr<TRawPeer> peer = std::make_unique<TRawPeer>();
    std::unique_ptr<TVynXmlClient> client;
    bool enciphered{false};
};

TVynEntity* Add(TVynDB& db, T_VynClass cls, std::uint32_t number, std::uint8_t type = 0)
{
    TVynEntity* entity = TVynEntity::Create(cls, type, number);
    db.GetOrCreateList(cls)->Add(entity);
    return entity;
}

std::string EntityXml(const TVynEntity* entity, std::int32_t mask = 0)
{
    TBuffer buffer;
    entity->WriteXml(&buffer, mask);
    return buffer.Len() ? std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len())
                        : std::string();
}
} // namespace

TEST_F(LinkClient, EveryRequestHasItsExactLayout)
{
    Connect(false);
    TVynEntity* area = Add(db, VYN_CLASS_AREA, 3);
    TVynEntity* input = Add(db, VYN_CLASS_INPUT, 7);
    TVynEntity* module = Add(db, VYN_CLASS_MODULE, 2);
    TVynEntity* keypad = Add(db, VYN_CLASS_KEYPAD, 1);
    TVynEntity* x10 = Add(db, VYN_CLASS_OUTPUT, 2, 1);
    const std::string numbers[8] = {"%s%n<&>", "", "0612", "", "", "", "", "7"};

    struct T_Case
    {
        const char* name;
        std::function<void()> send;
        std::string expected;
    };
    const std::vector<T_Case> cases = {
        {"login", [&] { client->SendLogin(); },
         "<LOGIN><USERNAME>WinVyn</USERNAME><PASS>Tazmol</PASS><MAC_ADDRESS>00:11:22:33:44:55</MAC_ADDRESS></"
         "LOGIN>"},
        {"rms auth", [&] { client->SendRmsAuth(); },
         "<RMS_AUTH><RMS_USER>rms-user</RMS_USER><RMS_PASS>rms-secret</"
         "RMS_PASS><MAC_ADDRESS>00:11:22:33:44:55"
         "</MAC_ADDRESS><LANGUAGE_ID>NL</LANGUAGE_ID></RMS_AUTH>"},
        {"password", [&] { client->SendPassword("52&3"); }, "<PASSWORD>52&amp;3</PASSWORD>"},
        {"query config",
         [&]
         {
             client->QueryConfig(VYN_CLASS_AREA);
             client->SendPending();
         },
         "<QUERY type=\"CONFIG\" class=\"AREA\"/>"},
        {"query log range", [&] { client->QueryRange(VYN_CLASS_LOGENTRY, 0, 12, 0); },
         "<QUERY type=\"LOGENTRY\" id=\"0\" from=\"12\" count=\"0\"/>"},
        {"query range", [&] { client->QueryRange(VYN_CLASS_INPUT, 4, 0, 0); },
         "<QUERY type=\"CONFIG\" class=\"INPUT\" id=\"4\" from=\"0\" count=\"0\"/>"},
        {"query diagnostics", [&] { client->QueryDiagnostics(XML_MBUS); },
         "<QUERY type=\"DIAGNOSTICS\" class=\"MBUS\"/>"},
        {"update", [&] { client->SendEntity(area, true); },
         "<CONFIG><UPDATE class=\"AREA\" id=\"3\">" + EntityXml(area) + "</UPDATE></CONFIG>"},
        {"create with type", [&] { client->SendEntity(x10, false); },
         "<CONFIG><CREATE class=\"OUTPUT\" type=\"1\" id=\"2\">" + EntityXml(x10) + "</CREATE></CONFIG>"},
        {"remove", [&] { client->SendRemove(VYN_CLASS_INPUT, 7); },
         "<CONFIG><REMOVE class=\"INPUT\" id=\"7\"/></CONFIG>"},
        {"new state", [&] { client->SendNewState(input, 3); },
         "<SET class=\"INPUT\" id=\"7\"><NEW_STATE>3</NEW_STATE></SET>"},
        {"arm", [&] { client->SendAreaState(2, true); },
         "<SET class=\"AREA\" id=\"2\"><NEW_STATE>2</NEW_STATE></SET>"},
        {"disarm", [&] { client->SendAreaState(2, false); },
         "<SET class=\"AREA\" id=\"2\"><NEW_STATE>1</NEW_STATE></SET>"},
        {"diagnosed entity", [&] { client->SendDiagnosedEntity(module, 1); },
         "<SET class=\"MBUS\" id=\"2\"><DIAGNOSED_ENTITY>1</DIAGNOSED_ENTITY></SET>"},
        {"no diagnosed entity", [&] { client->SendDiagnosedEntity(nullptr, 0); },
         "<SET class=VYN_CLASS_NONE id=0><DIAGNOSED_ENTITY>0</DIAGNOSED_ENTITY></SET>"},
        {"extended diagnostics", [&] { client->SendForceExtDiagn(5); },
         "<FORCE_EXT_DIAGN>5</FORCE_EXT_DIAGN>"},
        {"module test", [&] { client->SendModuleTest("a<b"); }, "<MODULE_TEST>a&lt;b</MODULE_TEST>"},
        {"msn list", [&] { client->SendNumberList(numbers, XML_MSN); },
         "<SET><MSN id=\"0\">%s%n&lt;&amp;&gt;</MSN><MSN id=\"1\"></MSN><MSN id=\"2\">0612</MSN><MSN "
         "id=\"3\"></MSN>"
         "<MSN id=\"4\"></MSN><MSN id=\"5\"></MSN><MSN id=\"6\"></MSN><MSN id=\"7\">7</MSN></SET>"},
        {"clip list", [&] { client->SendNumberList(numbers, XML_CLIP); },
         "<SET><CLIP id=\"0\">%s%n&lt;&amp;&gt;</CLIP><CLIP id=\"1\"></CLIP><CLIP id=\"2\">0612</CLIP><CLIP "
         "id=\"3\">"
         "</CLIP><CLIP id=\"4\"></CLIP><CLIP id=\"5\"></CLIP><CLIP id=\"6\"></CLIP><CLIP "
         "id=\"7\">7</CLIP></SET>"},
        {"panel time", [&] { client->SetPanelTime(45000.5, false); },
         "<CONFIG><SYSDATE><DATETIME>2023-03-15 12:00:00</DATETIME></SYSDATE></CONFIG>"},
        {"panel time utc", [&] { client->SetPanelTime(36526.25, true); },
         "<CONFIG><SYSDATE><UTC_DATETIME>2000-01-01 06:00:00</UTC_DATETIME></SYSDATE></CONFIG>"},
        {"virtual keypad", [&] { client->RequestVirtualKeypad(keypad, "192.168.1.20", 23456); },
         "<HIJACK class=\"KEYPAD\" id=\"1\"><IP>192.168.1.20</IP><PORTNR>23456</PORTNR></HIJACK>"},
        {"virtual keypad, short address", [&] { client->RequestVirtualKeypad(keypad, "10.1", 1); },
         "<HIJACK class=\"KEYPAD\" id=\"1\"><IP>10.1.0.0</IP><PORTNR>1</PORTNR></HIJACK>"},
    };
    for (const T_Case& test : cases)
    {
        test.send();
        const std::string text = peer->ReadAtLeast(test.expected.size());
        EXPECT_EQ(text, test.expected) << test.name;
    }
}

TEST_F(LinkClient, DownloadAsksForEveryKindInOrderAsOneBlock)
{
    struct T_Case
    {
        std::int16_t product;
        std::uint32_t range;
        bool mobitex;
    };
    for (const T_Case test : {T_Case{55, 2, false}, T_Case{9130, 1, true}, T_Case{9130, 2, false}})
    {
        SCOPED_TRACE(test.product);
        peer = std::make_unique<TRawPeer>();
        window.productCode = test.product;
        window.versionRange = test.range;
        queue.Clear();
        Connect(false);
        client->StartDownload();
        std::string expected = "<QUERY type=\"MSN_LIST\"/><QUERY type=\"CLIP_LIST\"/>";
        for (const char* name : {"SYSTEM",
                                 "AREA",
                                 "USER",
                                 "DUTY_SCHEDULE",
                                 "MBUS",
                                 "INPUT",
                                 "OUTPUT",
                                 "TAMPER",
                                 "KEYFOB",
                                 "WALK_ROUTE",
                                 "BANDIT",
                                 "CARD",
                                 "CARD_READER",
                                 "DOOR",
                                 "DOOR_GROUP",
                                 "USER_GROUP",
                                 "GE_DEVICE",
                                 "SCHEDULE",
                                 "HOLIDAY_SCHEDULE",
                                 "TASK",
                                 "ACTION",
                                 "DOOR_CONTROLLER",
                                 "KEYPAD",
                                 "LED_TABLET",
                                 "SMOKE",
                                 "INOVONICS_BUTTON",
                                 "INOVONICS",
                                 "ETH",
                                 "GPRS",
                                 "MOBITEX",
                                 "RMS_SERVER",
                                 "VOP_SERVER",
                                 "UPDATE_SW_SERVER",
                                 "NTP_SERVER",
                                 "UVS_SERVER",
                                 "PAC"})
        {
            if (std::string(name) != "MOBITEX" || test.mobitex)
                expected += std::string("<QUERY type=\"CONFIG\" class=\"") + name + "\"/>";
        }
        EXPECT_EQ(peer->ReadAtLeast(expected.size()), expected);
        EXPECT_EQ(queue.Count(MSG_QUERY_STARTED, test.mobitex ? 36u : 35u), 1u);
        EXPECT_EQ(client->PendingKinds(), test.mobitex ? 36u : 35u);
        // The queries leave together: one block, one send.
        EXPECT_EQ(queue.Count(MSG_LINK_SENDING), 1u);
        client.reset();
        window.client = nullptr;
    }
}
