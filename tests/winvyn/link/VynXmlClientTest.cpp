// The link client against a raw loopback peer: the exact bytes of every request, the block
// cipher on both directions, the login rules, and the answer handling that does not need a
// whole panel.

#include "tests/winvyn/link/LinkClientFixture.h"

#include <gtest/gtest.h>

#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynSystem.h"

using namespace LinkTest;
using namespace KovLibrary;

namespace
{
// Makes an entity and puts it in the database's list of its class, making that list first if there
// is none. The tests go on using the returned pointer and never delete it. Mind the argument
// order: this takes the number before the type, while Create takes the type before the number.
TVynEntity* Add(TVynDB& db, T_VynClass cls, std::uint32_t number, std::uint8_t type = 0)
{
    TVynEntity* entity = TVynEntity::Create(cls, type, number);
    db.GetOrCreateList(cls)->Add(entity);
    return entity;
}

// The text an entity writes for itself, so an expected request can be put together around it.
// Expected and sent text come from the same WriteXml, so a request test checks the elements and
// attributes around the entity, not the entity's own fields. The mask picks a part of the entity;
// 0, the default, stands for the form an UPDATE carries. An empty buffer gives an empty string
// without its data being touched.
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
    // Connects without the cipher, so the peer reads plain text that can be compared as it stands.
    Connect(false);
    TVynEntity* area = Add(db, VYN_CLASS_AREA, 3);
    TVynEntity* input = Add(db, VYN_CLASS_INPUT, 7);
    TVynEntity* module = Add(db, VYN_CLASS_MODULE, 2);
    TVynEntity* keypad = Add(db, VYN_CLASS_KEYPAD, 1);
    // The 1 is the entity's type, which makes the CREATE carry a type attribute. An output of type
    // 0 is created without that attribute, as the triggered output's test further down shows.
    TVynEntity* x10 = Add(db, VYN_CLASS_OUTPUT, 2, 1);
    // The first entry would be mangled if a number were ever used as a format string, and its <, &
    // and > have to arrive escaped. The empty entries must still give an element each, so that ids
    // 0 to 7 are all sent.
    const std::string numbers[8] = {"%s%n<&>", "", "0612", "", "", "", "", "7"};

    struct T_Case
    {
        const char* name;
        std::function<void()> send;
        std::string expected;
    };
    // The cases share one link and run in this order. Dates count days from 1899-12-30 with the
    // time as the fraction: 45000.5 is 2023-03-15 at 12:00, and 36526.25 is 2000-01-01 at 06:00.
    // Arming sends state 2 and disarming state 1. The short address "10.1" is filled up with zeros
    // to 10.1.0.0. A range of the log is asked for by type alone, that of another class as CONFIG
    // with its class.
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
             // QueryConfig leaves its query in the send buffer, so that a download can gather many
             // of them; SendPending is what puts it on the line.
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
        // Bytes that one request sends too many are not lost: they turn up here, or at the head of
        // the text read for the next case.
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
    // Of these three pairings just product 9130 with version range 1 is asked for MOBITEX. Product
    // 55, and 9130 with range 2, get the same list without it.
    for (const T_Case test : {T_Case{55, 2, false}, T_Case{9130, 1, true}, T_Case{9130, 2, false}})
    {
        SCOPED_TRACE(test.product);
        // Each round has its own peer, link and cleared queue, because the message counts below
        // are compared with exactly one.
        peer = std::make_unique<TRawPeer>();
        window.productCode = test.product;
        window.versionRange = test.range;
        queue.Clear();
        Connect(false);
        client->StartDownload();
        // The two number lists are asked for ahead of the kinds and are not part of the count of
        // kinds checked below.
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
            // MOBITEX is left out in its place; the order of the others stays the same.
            if (std::string(name) != "MOBITEX" || test.mobitex)
                expected += std::string("<QUERY type=\"CONFIG\" class=\"") + name + "\"/>";
        }
        EXPECT_EQ(peer->ReadAtLeast(expected.size()), expected);
        // The message carries the number of kinds asked for, 36 with MOBITEX and 35 without.
        // PendingKinds starts from that same number and goes down as answers come in.
        EXPECT_EQ(queue.Count(MSG_QUERY_STARTED, test.mobitex ? 36u : 35u), 1u);
        EXPECT_EQ(client->PendingKinds(), test.mobitex ? 36u : 35u);
        // PAC is the last of the list, so it is the kind the window is left with once the whole
        // download has been asked for.
        EXPECT_EQ(window.lastQueriedKind, VYN_CLASS_PAC);
        // The queries leave together: one block, one send.
        EXPECT_EQ(queue.Count(MSG_LINK_SENDING), 1u);
        // The client goes before the next round replaces the peer it is connected to.
        DropClient();
    }
}

TEST_F(LinkClient, ReceivedCipherBlocksAreHandedOnWholeAndTheRestWaits)
{
    Connect(true);
    const std::string plain = "<RESULT><TEXT>abcdefghijk</TEXT></RESULT>";
    const std::string bytes = Encipher(plain);
    // The text has 41 characters, so 7 zero bytes fill it up to 48, six cipher blocks of 8.
    ASSERT_EQ(bytes.size(), 48u);
    // 20 bytes: 16 deciphered and handed on, 4 kept.
    peer->Send(bytes.substr(0, 20));
    ASSERT_TRUE(window.Pump([&] { return window.received.size() >= 16; }));
    EXPECT_EQ(window.received, plain.substr(0, 16));
    // 3 more make 7: still no whole block; they go with the rest.
    peer->Send(bytes.substr(20, 3));
    peer->Send(bytes.substr(23));
    ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_PANEL_MESSAGE) == 1; }));
    // The padding is handed on too: the window sees the 7 zero bytes behind the text, and the
    // parser has to take them without harm.
    EXPECT_EQ(window.received, plain + std::string(7, '\0'));
    // One text of 16 bytes and one of 32. The 3 bytes that completed no block gave no text of
    // their own.
    EXPECT_EQ(window.textsParsed, 2);
    // The first text ended at "<RESULT><TEXT>ab", so the element's text was put together from two
    // parses. The length of 12 is the 11 letters and the closing zero that the message carries
    // along.
    EXPECT_EQ(queue.Reports().back().data, std::string("abcdefghijk", 12));
}

TEST_F(LinkClient, EachSentBlockIsPaddedToWholeCipherBlocks)
{
    Connect(true);
    // Written straight into the send buffer to get a length that is no multiple of 8: 5 bytes,
    // filled up with 3 zeros.
    client->SendBuffer()->Append("<A/>x", 5);
    client->SendPending();
    const std::string bytes = peer->ReadAtLeast(8);
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(Decipher(bytes), std::string("<A/>x\0\0\0", 8));
    // The number texts start blocks of their own, each padded alone: the list's first entry
    // arrives as the element's start, padded, then the text in a block of its own.
    const std::string numbers[8] = {"0612", "", "", "", "", "", "", ""};
    client->SendNumberList(numbers, XML_MSN);
    // The element's start is 17 characters long, so 7 zeros bring it to 24. The zeros therefore
    // stand inside the message, between the element's start and its text, and not just at its end.
    const std::string first = Decipher(peer->ReadAtLeast(24));
    EXPECT_EQ(first, std::string("<SET><MSN id=\"0\">\0\0\0\0\0\0\0", 24));
    EXPECT_EQ(Decipher(peer->ReadAtLeast(8)).substr(0, 4), "0612");
}

TEST_F(LinkClient, RequestsWithoutALinkLeaveNothingBehind)
{
    // The client is made here and not by Connect, so that it never has a link.
    client = std::make_unique<TVynXmlClient>(&queue, &window, LinkKey());
    window.client = client.get();
    client->SendLogin();
    client->SendPassword("5203");
    client->QueryRange(VYN_CLASS_LOGENTRY, 0, 0, 0);
    client->StartUpload();
    // A request that stayed in the buffer would still be there when a link opens later, and this
    // buffer is what SendPending sends from.
    EXPECT_EQ(client->SendBuffer()->Count(), 0u);
    EXPECT_EQ(queue.Count(MSG_LINK_SENDING), 0u);
}

TEST_F(LinkClient, LoginGoesOutOncePerLinkWhicheverTriggerComesFirst)
{
    // The login has two triggers, the login timer and the panel's protocol version. The one that
    // comes second must find the login already sent, so both orders are tried.
    for (const bool timerFirst : {true, false})
    {
        SCOPED_TRACE(timerFirst);
        peer = std::make_unique<TRawPeer>();
        Connect(false);
        if (timerFirst)
        {
            // Runs the timer down until it stops, which sends the login; the protocol version that
            // follows then has to leave it at that.
            Ticks(0, [&] { return !client->LoginTimer()->Running(); });
            EXPECT_NE(peer->ReadUntil("</LOGIN>"), "");
            Answer("<RESULT><PROT_VERSION>2</PROT_VERSION></RESULT>");
        }
        else
        {
            Answer("<RESULT><PROT_VERSION>2</PROT_VERSION></RESULT>");
            EXPECT_NE(peer->ReadUntil("</LOGIN>"), "");
            // One tick more than the login time, so a timer that was still running after the early
            // login would surely have run out by now.
            Ticks(TVynXmlClient::loginTicks + 1);
        }
        // The password marks the end of what is checked. Everything sent since the first login is
        // read up to it, so a second login would stand in front of it.
        client->SendPassword("5203");
        const std::string rest = peer->ReadUntil("</PASSWORD>");
        EXPECT_EQ(rest.find("<LOGIN>"), std::string::npos) << rest;
        EXPECT_EQ(rest, "<PASSWORD>5203</PASSWORD>");
        DropClient();
    }
}

TEST_F(LinkClient, LoginAndPasswordResults)
{
    Connect(false);
    // A login result tells which panel is on the line. The number in the product's name becomes
    // the message's parameter, here 9130, and the version travels as its data.
    Answer("<RESULT type=\"LOGIN\" errorcode=\"0\"><PRODUCT>VYN9130</PRODUCT><VERSION>V "
           "2.4A</VERSION></RESULT>");
    ASSERT_EQ(queue.Count(MSG_LINK_IDENTIFIED, 9130), 1u);
    const std::string version = queue.Reports().back().data;
    // The data is the version record: the major number in byte 0, the minor in byte 1, and the
    // text from byte 2 on.
    ASSERT_EQ(version.size(), 33u);
    EXPECT_EQ(version[0], 2);
    // The minor part is read as hexadecimal digits, so "4A" becomes 0x4A.
    EXPECT_EQ(version[1], 0x4A);
    EXPECT_EQ(version.substr(2, 7), std::string("V 2.4A", 7));

    // Without children only the class is read: no session.
    Answer("<RESULT type=\"PASSWORD\" errorcode=\"0\"/><RESULT><TEXT>barrier</TEXT></RESULT>");
    // Gives a session message, had one been posted for the childless result, the chance to arrive
    // before it is checked that there was none.
    Platform::ProcessMessages();
    EXPECT_EQ(window.loggedIn, 0);
    Answer("<RESULT type=\"PASSWORD\" errorcode=\"0\"><ID>0</ID></RESULT>");
    // The same result with an ID child does start the session. The window learns of it through its
    // message queue, hence the pumping.
    ASSERT_TRUE(window.Pump([&] { return window.loggedIn == 1; }));

    // A refused password closes the link.
    Answer("<RESULT type=\"PASSWORD\" errorcode=\"-1\"><ID>0</ID></RESULT>");
    ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_LINK_CLOSED) >= 1; }));
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(peer->ReadAtLeast(1), "");
}

TEST_F(LinkClient, TestElementSetsTheSupervisionTimer)
{
    Connect(false);
    struct T_Case
    {
        std::string element;
        std::int64_t seconds;
    };
    // The link's traffic never starts a timer that the panel did not set.
    Answer("<RESULT><TEXT>first</TEXT></RESULT>");
    EXPECT_FALSE(client->TestTimer()->Running());
    // One unit is worth 6 seconds, so 5 gives 30. An empty element still starts the timer, at 6
    // seconds. The largest 32-bit number does not give six times itself but 429496729, which is
    // 4294967295 / 10 rounded down.
    for (const T_Case& test : {T_Case{"<TEST>5</TEST>", 30}, T_Case{"<TEST></TEST>", 6},
                               T_Case{"<TEST>4294967295</TEST>", 429496729}})
    {
        Answer(test.element);
        EXPECT_TRUE(client->TestTimer()->Running()) << test.element;
        EXPECT_EQ(client->TestTimer()->Value().tv_sec, test.seconds) << test.element;
        // A TEST element must not leave the client busy, as if it were still waiting for the rest
        // of an answer.
        EXPECT_FALSE(client->IsBusy());
    }
    // Expiry closes the link.
    Answer("<TEST>5</TEST>");
    // Reported by the expiry and again by the socket's closed event.
    Ticks(0, [&] { return queue.Count(MSG_LINK_CLOSED) >= 1; });
    EXPECT_FALSE(client->IsConnected());
    // The login timer ran out on the way; after the login the link is closed.
    EXPECT_NE(peer->ReadUntil("</LOGIN>"), "");
    EXPECT_EQ(peer->ReadAtLeast(1), "");
}

// The supervision time runs out just as the panel's traffic comes: its expiry is already posted
// when the traffic starts the timer again, and is stale by the time it is handled. The link
// stays; a time that runs out with no traffic behind it still closes it.
TEST_F(LinkClient, ASupervisionTimeOutPostedBehindThePanelsTrafficKeepsTheLink)
{
    Connect(false);
    // A time no pass of the shared timer list can run out.
    Answer("<TEST>4294967295</TEST>");
    ASSERT_TRUE(client->TestTimer()->Running());
    {
        // Whichever thread handles the link's events waits for the client's lock.
        TLockGuard held(*client);
        // The order is the point here: the expiry is posted first and the restart follows while
        // the lock is still held, so the handler meets an expiry that belongs to an earlier run of
        // the timer.
        client->TestTimer()->Expire();
        client->TestTimer()->Start(false);
    }
    // A whole answer goes through the client before the checks, which gives the stale expiry time
    // to be handled and to do its damage if it were taken as real.
    Answer("<RESULT><TEXT>after</TEXT></RESULT>");
    EXPECT_TRUE(client->IsConnected());
    EXPECT_EQ(queue.Count(MSG_LINK_CLOSED), 0u);

    // Now no restart follows, so this expiry is still current when it is handled and closes the
    // link.
    client->TestTimer()->Expire();
    ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_LINK_CLOSED) >= 1; }));
    EXPECT_FALSE(client->IsConnected());
}

TEST_F(LinkClient, NumberListsFillTheLocationsEntriesAndIgnoreIdsPastSeven)
{
    Connect(false);
    // An old number, to show that an empty element clears its entry and does not leave it as it
    // was.
    window.msn[3] = "old";
    // The element's own name picks the list, so a CLIP inside an MSN_LIST result lands in the clip
    // numbers. Id 9 is outside the eight entries and is dropped, and so is the MSN without an id.
    Answer("<RESULT type=\"MSN_LIST\"><MSN id=\"9\">999</MSN><MSN id=\"2\">06 12&amp;34</MSN><MSN id=\"3\"/>"
           "<MSN>5</MSN><CLIP id=\"7\">0201</CLIP></RESULT>");
    EXPECT_EQ(window.msn[2], "06 12&34");
    EXPECT_EQ(window.msn[3], "");
    EXPECT_EQ(window.clip[7], "0201");
    // Entry 0 is among these because a missing id must not be taken for id 0.
    for (unsigned i : {0u, 1u, 4u, 5u, 6u, 7u})
        EXPECT_EQ(window.msn[i], "") << i;
}

TEST_F(LinkClient, PanelMessagesReachTheMainQueueCappedToOneMessage)
{
    Connect(false);
    Answer("<RESULT><ERRORMSG>Fout &amp; zo</ERRORMSG></RESULT>");
    // The parameter tells the two kinds of text apart: 1 for an ERRORMSG, 0 for a TEXT.
    EXPECT_EQ(queue.Count(MSG_PANEL_MESSAGE, 1), 1u);
    // The entity is decoded before the text is passed on: 9 characters and the closing zero make
    // 10.
    EXPECT_EQ(queue.Reports().back().data, std::string("Fout & zo", 10));
    // The longest text an element keeps.
    const std::string big(65535, 'x');
    Answer("<RESULT><TEXT>" + big + "</TEXT></RESULT>");
    ASSERT_EQ(queue.Count(MSG_PANEL_MESSAGE, 0), 1u);
    const std::string data = queue.Reports().back().data;
    // The closing zero counts towards the limit of 65535 bytes. With a text of exactly that length
    // the last x gives way to it and 65534 are left.
    EXPECT_EQ(data.size(), 65535u);
    EXPECT_EQ(data.back(), '\0');
}

TEST_F(LinkClient, PanelQueryForAUserGetsTheBlankUser)
{
    Connect(false);
    // Number 0 and type 0 make the blank user. The answer is built from a fresh one, so it holds
    // nothing that the database knows.
    const std::unique_ptr<TVynEntity> blank(TVynEntity::Create(VYN_CLASS_USER, 0, 0));
    const std::string expected =
        "<RESULT type=\"ACCESS\" class=\"USER\">" + EntityXml(blank.get()) + "</RESULT>";
    // Whether the panel asks with a keypad and PIN or with a card number makes no difference to
    // the answer.
    for (const char* query :
         {"<QUERY type=\"ACCESS\" class=\"USER\"><KEYPAD>1</KEYPAD><PIN>1234</PIN></QUERY>",
          "<QUERY type=\"ACCESS\" class=\"USER\"><CARDNUMBER>77</CARDNUMBER></QUERY>"})
    {
        Answer(query);
        EXPECT_EQ(peer->ReadAtLeast(expected.size()), expected) << query;
    }
    // Other classes get no answer: the next request is the next thing the peer reads.
    Answer("<QUERY type=\"ACCESS\" class=\"AREA\"><KEYPAD>1</KEYPAD></QUERY>");
    client->SendForceExtDiagn(1);
    EXPECT_EQ(peer->ReadUntil("</FORCE_EXT_DIAGN>"), "<FORCE_EXT_DIAGN>1</FORCE_EXT_DIAGN>");
}

namespace
{
// Writes down the calls the client makes to a live view. Both methods add to the same list, so the
// test also sees in which order entities and values arrive.
class TRecordingDiagnostics : public TVynLinkDiagnostics
{
public:
    void DiagnosedEntity(std::uint8_t cls, std::uint8_t type, std::uint32_t id) override
    {
        lines.push_back("entity " + std::to_string(cls) + " " + std::to_string(type) + " " +
                        std::to_string(id));
    }
    void DiagnosticsValue(std::uint8_t cls, std::uint32_t id, std::uint16_t token, const char* text) override
    {
        // Turns the token back into its keyword to keep the expected lines readable. The lookup's
        // result is used unchecked, so the token has to be one of XmlKeywords.
        lines.push_back(std::to_string(cls) + " " + std::to_string(id) + " " +
                        GetKeyword(XmlKeywords, token)->keyword + "=" + text);
    }
    std::vector<std::string> lines;
};
} // namespace

TEST_F(LinkClient, DiagnosticsValuesGoToTheLiveViews)
{
    Connect(false);
    TRecordingDiagnostics diagnostics;
    client->SetDiagnostics(&diagnostics);
    Answer("<DIAGNOSTICS><MBUS type=\"4\" id=\"2\"><VOLTAGE>138</VOLTAGE><TEMPERATURE>21</TEMPERATURE></MBUS>"
           "<CARD_READER id=\"5\"><STATE>1</STATE></CARD_READER><AREA "
           "id=\"1\"><STATE>2</STATE></AREA></DIAGNOSTICS>"
           "<RESULT type=\"DIAGNOSTICS\" class=\"MBUS\" errorcode=\"0\"><ID>0</ID></RESULT>");
    // An element first announces its entity, then gives one line per value. MBUS is class 1 and
    // CARD_READER class 27; a missing type is reported as 0. The AREA in the same message gives no
    // line at all.
    EXPECT_EQ(diagnostics.lines,
              (std::vector<std::string>{"entity 1 4 2", "1 2 VOLTAGE=138", "1 2 TEMPERATURE=21",
                                        "entity 27 0 5", "27 5 STATE=1"}));
    ASSERT_FALSE(window.formPosts.empty());
    // The result behind the values is posted to the form as a message of its own, which marks the
    // end of the answer.
    EXPECT_EQ(window.formPosts.back().first, WM_DIAGNOSTICS_RESULT);
}

TEST_F(LinkClient, DiagnosticsResultSetsAnAreasStatusWithoutCommittingIt)
{
    Connect(false);
    // Add returns the base class, and the status belongs to TVynArea.
    auto* area = dynamic_cast<TVynArea*>(Add(db, VYN_CLASS_AREA, 1));
    Answer("<RESULT type=\"DIAGNOSTICS\" class=\"AREA\" errorcode=\"0\"><AREA id=\"1\"></AREA></RESULT>");
    // The error code decides, not the element's contents: the AREA elements are empty, and 0 makes
    // the status valid while the -2 below makes it invalid again.
    EXPECT_EQ(area->Status().StatusValid, 1);
    Answer("<RESULT type=\"DIAGNOSTICS\" class=\"AREA\" errorcode=\"-2\"><AREA id=\"1\"></AREA></RESULT>");
    EXPECT_EQ(area->Status().StatusValid, 0);
    // An area the configuration does not hold is not added by a diagnostics answer.
    Answer("<RESULT type=\"DIAGNOSTICS\" class=\"AREA\" errorcode=\"0\"><AREA id=\"9\"></AREA></RESULT>");
    EXPECT_EQ(db.FindEntity(VYN_CLASS_AREA, 9), nullptr);
    EXPECT_EQ(db.GetList(VYN_CLASS_AREA)->Size(), 1u);
    // Diagnostics are live values and no change to the configuration, so none of the three answers
    // commits anything.
    EXPECT_EQ(window.commits, 0);
    std::size_t results = 0;
    for (const auto& post : window.formPosts)
        results += post.first == WM_DIAGNOSTICS_RESULT;
    // The form hears of the refused answer and of the one for the unknown area as well, so a form
    // waiting for a result is not left hanging.
    EXPECT_EQ(results, 3u);
}

TEST(LinkTrace, SecretsAreMaskedAcrossPieces)
{
    struct T_Case
    {
        std::vector<std::string> pieces;
        std::string expected;
    };
    // A secret keeps its length, one star per character, also when it is cut in two: "Taz" and
    // "mol" become three stars each. The element's whole name has to match, so PINS is left
    // readable although it begins with PIN.
    const std::vector<T_Case> cases = {
        {{"<USER id=\"1\"><PIN>1234</PIN><NAME>Jan</NAME></USER>"},
         "<USER id=\"1\"><PIN>****</PIN><NAME>Jan</NAME></USER>"},
        {{"<LOGIN><PASS>Taz", "mol</PASS></LOGIN>"}, "<LOGIN><PASS>******</PASS></LOGIN>"},
        {{"<PASSWORD>5203</PASSWORD><PIN_CODE>0000</PIN_CODE>"},
         "<PASSWORD>****</PASSWORD><PIN_CODE>****</PIN_CODE>"},
        {{"<PINS>12</PINS>"}, "<PINS>12</PINS>"},
    };
    for (const T_Case& test : cases)
    {
        // Carries over from one piece to the next whether the text stands inside a secret. It is
        // set once per text; setting it anew for each piece would show "mol" in the second case.
        bool inSecret = false;
        std::string all;
        // Taken as a copy, since MaskSecrets changes the piece in place.
        for (std::string piece : test.pieces)
        {
            MaskSecrets(piece, inSecret);
            all += piece;
        }
        EXPECT_EQ(all, test.expected);
    }
}

TEST_F(LinkClient, AnswerEntitiesWithoutTheirModuleOrWithASecondSerialAreDropped)
{
    Connect(false);
    // Module 2 repeats the serial number of module 1 and is dropped; the first one stays. This
    // answer has to come before the inputs, because input 1 refers to module 3.
    Answer("<RESULT type=\"CONFIG\" class=\"MBUS\" errorcode=\"0\"><MBUS id=\"1\"><SN>5</SN></MBUS>"
           "<MBUS id=\"2\"><SN>5</SN></MBUS><MBUS id=\"3\"><SN>6</SN></MBUS></RESULT>");
    // Input 1 names its module and is kept. Input 2 has a terminal but no module to go with it, so
    // it is dropped.
    Answer("<RESULT type=\"CONFIG\" class=\"INPUT\" errorcode=\"0\"><INPUT "
           "id=\"1\"><DEVICE_ID>3</DEVICE_ID></INPUT>"
           "<INPUT id=\"2\"><TERMINAL_NR>4</TERMINAL_NR></INPUT></RESULT>");
    // Tasks are not taken from an answer, neither inside TASKS nor directly under the result;
    // further down it is checked that not even a list for them was made.
    Answer("<RESULT type=\"CONFIG\" class=\"TASK\" errorcode=\"0\"><TASKS><TASK id=\"1\"/></TASKS><TASK "
           "id=\"2\"/></RESULT>");
    const TVynList* modules = db.GetList(VYN_CLASS_MODULE);
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(modules->Size(), 2u);
    EXPECT_NE(modules->Get(1), nullptr);
    EXPECT_EQ(modules->Get(2), nullptr);
    EXPECT_NE(modules->Get(3), nullptr);
    const TVynList* inputs = db.GetList(VYN_CLASS_INPUT);
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(inputs->Size(), 1u);
    ASSERT_NE(inputs->Get(1), nullptr);
    EXPECT_EQ(inputs->Get(1)->ConnectedEntity(VYN_CLASS_MODULE, 0), modules->Get(3));
    EXPECT_TRUE(inputs->Get(1)->IsSynced());
    EXPECT_EQ(db.GetList(VYN_CLASS_TASK), nullptr);
    // Each of the three answers commits once, even the one with the tasks, which left nothing
    // behind.
    EXPECT_EQ(window.commits, 3);
}

// Elements an answer holds (unknown to the program) cost each later entity row nothing: the
// parser steps on a few elements per row, not on every held one again.
TEST_F(LinkClient, ElementsAnAnswerHoldsAreNotWalkedAgainForEachRow)
{
    Connect(false);
    constexpr int held = 30000;
    constexpr int rows = 1000;
    auto repeat = [](const std::string& text, int times)
    {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += text;
        return out;
    };
    auto rowsAfter = [](const std::string& before)
    {
        std::string out;
        // The ids run from 1 to 8 over and over, so the thousand rows keep writing the same eight
        // areas and the database stays small.
        for (int i = 0; i < rows; ++i)
            out += before + "<AREA id=\"" + std::to_string(1 + i % 8) + "\"><NAME>Gebied</NAME></AREA>";
        return out;
    };
    // Each case holds 30000 elements in another arrangement: all in front, as 10000 subtrees of
    // three elements, or 30 ahead of each row.
    struct
    {
        const char* name;
        std::string body;
        int elements; // held elements, each stepped on once
    } cases[] = {
        {"held before the rows", repeat("<NOTE/>", held) + rowsAfter(""), held},
        {"held subtrees before the rows", repeat("<NOTE><A/><B>x</B></NOTE>", held / 3) + rowsAfter(""),
         held},
        {"held between the rows", rowsAfter(repeat("<NOTE/>", held / rows)), held},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string answer =
            "<RESULT type=\"CONFIG\" class=\"AREA\" errorcode=\"0\">" + c.body + "</RESULT>";
        // Visited keeps counting for as long as the parser lives, so the steps of one answer are
        // the difference.
        const std::uint64_t before = client->Parser()->Visited();
        Answer(answer);
        const std::uint64_t visited = client->Parser()->Visited() - before;
        // 30000 held elements once and at most 8 steps per row allow 38000. Walking the held
        // elements again for each of the 1000 rows would come to some 30 million.
        EXPECT_LE(visited, std::uint64_t(c.elements) + 8 * rows);
        const TVynList* areas = db.GetList(VYN_CLASS_AREA);
        ASSERT_NE(areas, nullptr);
        // A low count proves nothing if the rows were skipped, so the last of the eight areas must
        // be there.
        EXPECT_NE(areas->Get(8), nullptr) << "the rows were read";
    }
}

TEST_F(LinkClient, QueriedKindsAreCountedOffOnceAndEveryEndIsReported)
{
    Connect(false);
    client->StartDownload();
    // PAC is the last query of the download. Reading up to it makes sure that the download has
    // gone out before its messages are cleared from the queue.
    peer->ReadUntil("class=\"PAC\"/>");
    queue.Clear();
    // An answer with entities counts the kind off; its end reports it done.
    Answer("<RESULT type=\"CONFIG\" class=\"AREA\" errorcode=\"0\"><AREA id=\"1\"></AREA></RESULT><RESULT "
           "class=\"AREA\"/>");
    // A kind never asked for is still reported done, without a step.
    Answer("<RESULT class=\"LOGENTRY\"/>");
    // The step and the first done belong to AREA: its entities count the kind off, and the
    // childless result that ends the answer reports it done without counting again. The last done
    // is for LOGENTRY, which gives no step.
    EXPECT_EQ(queue.Ids(), (std::vector<std::uint16_t>{MSG_QUERY_STEP, MSG_QUERY_DONE, MSG_QUERY_DONE}));
    EXPECT_EQ(queue.Count(MSG_QUERY_DONE, VYN_CLASS_AREA), 1u);
    EXPECT_EQ(queue.Count(MSG_QUERY_DONE, VYN_CLASS_LOGENTRY), 1u);
    // 35 kinds were asked for and AREA alone has been counted off.
    EXPECT_EQ(client->PendingKinds(), 34u);
}

TEST_F(LinkClient, ATriggeredOutputIsCreatedInTwoPartsThenUpdatedWhole)
{
    Connect(false);
    TVynEntity* output = Add(db, VYN_CLASS_OUTPUT, 4);
    TVynEntity* input = Add(db, VYN_CLASS_INPUT, 9);
    // The trigger connection is what changes the way the output is created; without it one CREATE
    // holding the whole entity would do, as in the layout test.
    output->Connections()->GetOrCreateList(VYN_ROLE_OUTPUT_TRIGGER)->Add(input);
    client->SendEntity(output, false);
    // The CREATE holds the part written with mask 4 and then the one with mask 1. The UPDATE that
    // follows brings the whole entity, written with mask 0.
    const std::string expected = "<CONFIG><CREATE class=\"OUTPUT\" id=\"4\">" + EntityXml(output, 4) +
                                 EntityXml(output, 1) +
                                 "</CREATE></CONFIG><CONFIG><UPDATE class=\"OUTPUT\" id=\"4\">" +
                                 EntityXml(output) + "</UPDATE></CONFIG>";
    EXPECT_EQ(peer->ReadAtLeast(expected.size()), expected);
}

TEST_F(LinkClient, UploadWithoutASystemStopsAfterTheRemoval)
{
    Connect(false);
    // The area alone is not enough for an upload: there is no SYSTEM entity in the database.
    Add(db, VYN_CLASS_AREA, 1);
    client->StartUpload();
    // The upload first has the panel remove its system, and goes on only when the result of that
    // comes in.
    EXPECT_EQ(peer->ReadUntil("</CONFIG>"), "<CONFIG><REMOVE class=\"SYSTEM\" id=\"1\"/></CONFIG>");
    Answer("<RESULT type=\"REMOVE\" class=\"SYSTEM\" errorcode=\"1\"><ID>1</ID></RESULT>");
    EXPECT_EQ(queue.Count(MSG_UPLOAD_STARTED), 0u);
    // Used as a marker: as it is the next thing the peer reads, nothing of an upload was sent
    // ahead of it.
    client->SendForceExtDiagn(2);
    EXPECT_EQ(peer->ReadUntil("</FORCE_EXT_DIAGN>"), "<FORCE_EXT_DIAGN>2</FORCE_EXT_DIAGN>");
}

TEST_F(LinkClient, ResultsOutsideAnUploadReadTheEntityAgainOrRemoveIt)
{
    Connect(false);
    Add(db, VYN_CLASS_AREA, 2);
    // The positive code is the entity's number. The panel may have stored something other than
    // what was sent, so the client asks for the entity again.
    Answer("<RESULT type=\"CREATE\" class=\"AREA\" errorcode=\"2\"><ID>2</ID></RESULT>");
    EXPECT_EQ(peer->ReadUntil("/>"), "<QUERY type=\"CONFIG\" class=\"AREA\" id=\"2\"/>");
    // The ID is 0 and the code 7, and the query below asks for 7: the number is taken from the
    // error code. After a SET it is the state that is read again, not the configuration.
    Answer("<RESULT type=\"SET\" class=\"INPUT\" errorcode=\"7\"><ID>0</ID></RESULT>");
    EXPECT_EQ(peer->ReadUntil("/>"), "<QUERY type=\"STATE\" class=\"INPUT\" id=\"7\"/>");
    // A removal that succeeded has nothing to read again; the entity goes out of the database as
    // well.
    Answer("<RESULT type=\"REMOVE\" class=\"AREA\" errorcode=\"2\"><ID>2</ID></RESULT>");
    EXPECT_EQ(db.FindEntity(VYN_CLASS_AREA, 2), nullptr);
}

TEST_F(LinkClient, ALocationDocumentIsReadThroughTheSameEntityRows)
{
    Connect(false);
    // Rows are found inside a group such as AREAS as well as directly under CONFIG, like the ETH.
    // Number lists and the product are read along the way, and tasks are passed over just as in an
    // answer.
    Answer("<LOCATION><KEY>geheim</KEY><CONFIG><PRODUCT>VYN9130</PRODUCT><AREAS><AREA "
           "id=\"1\"><NAME>Hal</NAME></AREA>"
           "</AREAS><ETH id=\"1\"/><MSN_LIST><MSN id=\"1\">0201</MSN></MSN_LIST><USERS><USER "
           "id=\"3\"></USER></USERS>"
           "<TASKS><TASK id=\"1\"/></TASKS></CONFIG></LOCATION>");
    ASSERT_NE(db.FindEntity(VYN_CLASS_AREA, 1), nullptr);
    EXPECT_STREQ(db.FindEntity(VYN_CLASS_AREA, 1)->Name(), "Hal");
    EXPECT_NE(db.FindEntity(VYN_CLASS_ETH, 1), nullptr);
    EXPECT_NE(db.FindEntity(VYN_CLASS_USER, 3), nullptr);
    EXPECT_EQ(db.GetList(VYN_CLASS_TASK), nullptr);
    EXPECT_EQ(window.msn[1], "0201");
    EXPECT_EQ(client->ProductCode(), 9130);
}

TEST_F(LinkClient, TextOfALinkThatWentDownIsNotReadIntoTheNext)
{
    Connect(false);
    // Sent by the peer directly and waited for without pumping the window: the text has to lie in
    // the queue, still unread, when the link goes down.
    peer->Send("<RESULT><TEXT>old</TEXT></RESULT>");
    // One deadline for both waits below, so a message that never comes ends the test instead of
    // hanging it.
    const auto end = std::chrono::steady_clock::now() + patience;
    while (queue.Count(MSG_SOCKET_DATA) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    client->PendingKinds(); // the data's handling holds the client's lock until it has posted
    client->CloseLink();
    while (queue.Count(MSG_LINK_CLOSED) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The waiting text is still taken off the queue and counted, but no panel message comes of it.
    ASSERT_TRUE(window.Pump([&] { return window.textsParsed == 1; }));
    EXPECT_EQ(queue.Count(MSG_PANEL_MESSAGE), 0u);
}

TEST_F(LinkClient, ARemoteManagedLocationAuthenticatesAsSoonAsTheLinkIsUp)
{
    // Set before connecting, because the authentication goes out as soon as the link is up,
    // without a login or a timer.
    window.rms = true;
    Connect(true);
    const std::string expected =
        "<RMS_AUTH><RMS_USER>rms-user</RMS_USER><RMS_PASS>rms-secret</RMS_PASS><MAC_ADDRESS>"
        "00:11:22:33:44:55</MAC_ADDRESS><LANGUAGE_ID>NL</LANGUAGE_ID></RMS_AUTH>";
    // Rounds up to whole cipher blocks of 8: a text of 41 bytes, for instance, gives (41 + 7) / 8
    // * 8 = 48. The padding is cut off again before comparing.
    const std::string bytes = peer->ReadAtLeast((expected.size() + 7) / 8 * 8);
    EXPECT_EQ(Decipher(bytes).substr(0, expected.size()), expected);
}

// The authentication at connect and the login at the login timer go out on the link's thread:
// they send the location's values as the link took them when it opened, on the window's thread.
TEST_F(LinkClient, TheLinkThreadSendsTheLocationsValuesTakenWhenTheLinkOpened)
{
    window.rms = true;
    Connect(false);
    EXPECT_EQ(peer->ReadUntil("</RMS_AUTH>"),
              "<RMS_AUTH><RMS_USER>rms-user</RMS_USER><RMS_PASS>rms-secret</RMS_PASS><MAC_ADDRESS>"
              "00:11:22:33:44:55</MAC_ADDRESS><LANGUAGE_ID>NL</LANGUAGE_ID></RMS_AUTH>");
    // The authentication does not take the place of the login: the timer still runs out and sends
    // it.
    Ticks(0, [&] { return !client->LoginTimer()->Running(); });
    EXPECT_NE(peer->ReadUntil("</LOGIN>").find("<MAC_ADDRESS>00:11:22:33:44:55</MAC_ADDRESS>"),
              std::string::npos);
    EXPECT_EQ(window.locationReadsElsewhere, 0);
}

TEST(LinkValues, ProductTypeAndVersionConvertBothWays)
{
    struct T_Case
    {
        const char* text;
        std::uint8_t major;
        std::uint8_t minor;
    };
    // Both parts are read as hexadecimal, so "45" gives 0x45, and a leading zero changes nothing.
    // Without the "V " in front both numbers are 0, though the text is kept. 1FF does not fit a
    // byte and comes out as 0xFF.
    for (const T_Case& test : {T_Case{"V 2.4A", 2, 0x4A}, T_Case{"V 02.45", 2, 0x45}, T_Case{"2.41", 0, 0},
                               T_Case{"V 1FF.3", 0xFF, 3}})
    {
        // The parser hands over an object that the caller has to delete, so it is cast to its real
        // type and given to a unique_ptr at once.
        const std::unique_ptr<T_VynProductVersion> version(static_cast<T_VynProductVersion*>(
            ParseProductVersion(test.text, static_cast<unsigned short>(std::strlen(test.text)))));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->major, test.major) << test.text;
        EXPECT_EQ(version->minor, test.minor) << test.text;
        EXPECT_STREQ(version->text, test.text);
    }
    const std::unique_ptr<std::int16_t> code(static_cast<std::int16_t*>(ParseProductType("VYN9130", 7)));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(*code, 9130);
    // The name has to match in upper and lower case as well, and an unknown one gives null. The
    // lower-case vyn1024 below is a name in its own right, for code 100.
    EXPECT_EQ(ParseProductType("vyn9130", 7), nullptr);
    // The second name of a code is read too.
    const std::unique_ptr<std::int16_t> second(static_cast<std::int16_t*>(ParseProductType("vyn1024", 7)));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second, 100);

    TBuffer buffer;
    // Puts a block in the buffer first, to show that the writers do not add to the last block but
    // begin their own. Blocks are padded one by one when sent with the cipher, so the division
    // matters on the line.
    buffer.Append("<VERSION>", 9);
    // The record's text is empty, so what is written comes from the two numbers: the major with
    // two digits, the minor as hexadecimal.
    WriteProductVersion(&buffer, T_VynProductVersion{2, 0x4A, {}});
    WriteProductType(&buffer, 9130);
    // A code without a name still writes a text, "invalid", so the element is not left empty.
    WriteProductType(&buffer, 1);
    EXPECT_EQ(buffer.Count(), 4u);
    std::vector<std::string> blocks;
    for (TBufferData* block = buffer.First(); block; block = block->Next())
        blocks.emplace_back(reinterpret_cast<const char*>(block->Data()), block->Length());
    EXPECT_EQ(blocks, (std::vector<std::string>{"<VERSION>", "V 02.4A", "VYN9130", "invalid"}));
}

TEST(LinkValues, DateTimeValuesSplitIntoTheirFields)
{
    struct T_Case
    {
        double value;
        T_DateTime expected;
    };
    // Day 0 is 1899-12-30, so 2.75 is 1900-01-01 at 18:00. The fraction .99999 of 86400 seconds is
    // 86399.136, which gives 23:59:59 and 136 milliseconds. One second past day 60000 has no exact
    // floating-point value, so cutting instead of rounding could turn it into 0 seconds and 999
    // milliseconds.
    for (const T_Case& test :
         {T_Case{0.0, {1899, 12, 30, 0, 0, 0, 0}}, T_Case{2.75, {1900, 1, 1, 18, 0, 0, 0}},
          T_Case{36526.5, {2000, 1, 1, 12, 0, 0, 0}}, T_Case{45351.99999, {2024, 2, 29, 23, 59, 59, 136}},
          T_Case{60000.0 + 1.0 / 86400.0, {2064, 4, 8, 0, 0, 1, 0}}})
        EXPECT_EQ(SplitDateTime(test.value), test.expected) << test.value;
}

TEST_F(LinkClient, TheActiveFormSeesEveryResultAndAnErrorClosesItsWait)
{
    Connect(false);
    TRecordingForm form;
    TRecordingForm popup;
    window.activeForm = form.handle;
    window.popup = popup.handle;
    Answer("<RESULT type=\"CREATE\" class=\"AREA\" errorcode=\"-2\"><ID>0</ID></RESULT>");
    Answer("<RESULT><ERRORMSG>Vol</ERRORMSG></RESULT>");
    Answer("<RESULT class=\"AREA\"/>");
    // The form gets two results and an Escape pressed and released; the popup gets one close. The
    // childless result that ends an answer adds nothing to either.
    ASSERT_TRUE(window.Pump([&] { return form.got.size() == 4 && popup.got.size() == 1; }));
    using T_Got = TRecordingForm::T_Got;
    // A result carries the error code in the first parameter, and the type and class in the upper
    // and lower 16 bits of the second. An ERRORMSG names neither, so it comes as -1 with 0.
    EXPECT_EQ(form.got, (std::vector<T_Got>{{WM_PANEL_RESULT, static_cast<Platform::WPARAM>(-2),
                                             Platform::LPARAM{XML_CREATE} << 16 | XML_AREA},
                                            {WM_PANEL_RESULT, static_cast<Platform::WPARAM>(-1), 0},
                                            {WM_KEYDOWN, VK_ESCAPE, 0},
                                            {WM_KEYUP, VK_ESCAPE, 0}}));
    EXPECT_EQ(popup.got, (std::vector<T_Got>{{Platform::WM_CLOSE, 0, 0}}));
    // Both forms are locals of this test, so the window must not keep their handles once they are
    // gone.
    window.activeForm = nullptr;
    window.popup = nullptr;
}

namespace
{
// An entity saved twice, the second time before the read-back of the first is answered.
class LinkReadBack : public LinkClient
{
protected:
    static std::string AreaAnswer(std::uint32_t id, const std::string& name)
    {
        return "<RESULT type=\"CONFIG\" class=\"AREA\" errorcode=\"0\"><AREA id=\"" + std::to_string(id) +
               "\"><NAME>" + name + "</NAME></AREA></RESULT>";
    }
    // Changes the name and sends the update, then reads the request to its end at the peer, so
    // that the next read begins with whatever the client sends after it.
    void Save(const char* name)
    {
        area->SetName(name);
        client->SendEntity(area, true);
        const std::string update = "<CONFIG><UPDATE class=\"AREA\" id=\"2\">";
        EXPECT_EQ(peer->ReadUntil("</CONFIG>").substr(0, update.size()), update);
    }
    void Applied(std::int32_t code = 2)
    {
        Answer("<RESULT type=\"UPDATE\" class=\"AREA\" errorcode=\"" + std::to_string(code) +
               "\"><ID>2</ID></RESULT>");
        // A code of 0 or more makes the client read the entity back, and that query is taken off
        // the line here. A negative code is a refusal, after which no query is expected.
        if (code >= 0)
        {
            EXPECT_EQ(peer->ReadUntil("/>"), readBack);
        }
    }
    // The panel answers the first read-back with what it held after the first save.
    void SaveTwiceAndAnswerTheFirstReadBackLate()
    {
        Connect(false);
        area = Add(db, VYN_CLASS_AREA, 2);
        // A second area, not saved, to tell whether waiting for one entity holds up the others.
        Add(db, VYN_CLASS_AREA, 3);
        Save("Een");
        // Leaves the first read-back asked for but unanswered, which is the state the second save
        // has to fall into.
        Applied();
        Save("Twee");
        // Noted just before the late answer, so that the tests can tell whether that answer was
        // committed.
        commits = window.commits;
        Answer(AreaAnswer(2, "Een"));
    }

    const std::string readBack = "<QUERY type=\"CONFIG\" class=\"AREA\" id=\"2\"/>";
    TVynEntity* area{nullptr};
    int commits{0};
};
} // namespace

TEST_F(LinkReadBack, AnAnswerOlderThanALaterChangeIsNotTakenAndTheLastOneIs)
{
    SaveTwiceAndAnswerTheFirstReadBackLate();
    EXPECT_STREQ(area->Name(), "Twee");
    EXPECT_EQ(window.commits, commits);
    // Only that entity waits: another one's answer is taken meanwhile.
    Answer(AreaAnswer(3, "Kantine"));
    EXPECT_STREQ(db.FindEntity(VYN_CLASS_AREA, 3)->Name(), "Kantine");

    // With the answer to the second update no change is open any more, so the read-back that
    // follows it is taken again, even with a name that was never sent.
    Applied();
    Answer(AreaAnswer(2, "Twee op het paneel"));
    EXPECT_STREQ(area->Name(), "Twee op het paneel");
    // One commit for area 3 and one for this answer; the late answer before them added none.
    EXPECT_EQ(window.commits, commits + 2);

    // A refused change is answered too: what the panel says next is taken.
    Save("Drie");
    // The refusal settles the change just as a success does. If it did not, area 2 would go on
    // waiting and turn down the panel's answers from then on.
    Applied(-3);
    Answer(AreaAnswer(2, "Twee"));
    EXPECT_STREQ(area->Name(), "Twee");
}

TEST_F(LinkReadBack, TheNewerEditOutlastsADropAfterTheOlderAnswer)
{
    SaveTwiceAndAnswerTheFirstReadBackLate();
    // The link drops while the second update is still unanswered, so no result for it will ever
    // come.
    peer->CloseLink();
    ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_LINK_CLOSED) > 0; }));
    EXPECT_STREQ(area->Name(), "Twee");
    EXPECT_EQ(window.commits, commits);

    // The unanswered change went with its link: the next link's answers are taken.
    ASSERT_TRUE(client->OpenLink("127.0.0.1", false));
    ASSERT_TRUE(peer->Accept());
    ASSERT_TRUE(window.Pump([&] { return client->IsConnected(); }));
    // This is the very answer that was turned down on the old link. Now it is taken, because on
    // this link no change to the area is open.
    Answer(AreaAnswer(2, "Een"));
    EXPECT_STREQ(area->Name(), "Een");
}
