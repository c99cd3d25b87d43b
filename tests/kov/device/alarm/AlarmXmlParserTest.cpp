/*
 * Checks how an account's parser wraps its messages in sealed envelopes and turns received ones
 * into events. Outgoing text runs from a Create call through Opened, which cuts the bytes and hash
 * out of the envelope and unseals them with a given cipher. Incoming text runs from Sealed through
 * Feed into the parser, and its events arrive at a recorder on the account's queue. The event
 * manager's settings supply the fixed key and are shared by the whole process, so they must be in
 * place before an account is made.
 */
#include "kov/device/alarm/AlarmXmlParser.h"
#include "kov/device/alarm/Account.h"

#include "kov/crypto/Sha256.h"
#include "kov/runtime/Convert.h"

#include "AlarmTestSupport.h"
#include "tests/kov/net/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace KovLibrary;

namespace
{
const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// Copies by length, so zero bytes inside the buffer survive the comparison.
std::string Text(TBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
}

std::string Sealed(const std::string& plain, std::uint16_t type, TEncryption* cipher)
{
    // Seal works in place: the buffer goes in as plain text and comes out as the envelope.
    TBuffer buffer;
    buffer.Append(plain.data(), static_cast<std::uint32_t>(plain.size()));
    EXPECT_TRUE(TAlarmXmlParser::Seal(&buffer, type, cipher, mac));
    return Text(buffer);
}

// The plain text inside an envelope the panel built, with the fixed key.
std::string Opened(const std::string& envelope, TEncryption* cipher)
{
    std::smatch m;
    // The hash is 32 bytes as 64 upper-case hex digits. EXPECT is used because gtest's ASSERT
    // macros can't leave a function that returns a value.
    EXPECT_TRUE(
        std::regex_search(envelope, m, std::regex("<BYTES>([^<]*)</BYTES><HASH>([0-9A-F]{64})</HASH>")));
    TBuffer plain;
    EXPECT_TRUE(TAlarmXmlParser::Unseal(m[1].str().c_str(), m[2].str().c_str(), cipher, &plain));
    return Text(plain);
}

class AlarmXmlParserTest : public ::testing::Test
{
protected:
    // Runs before the test body, so each account made there finds the key configured.
    void SetUp() override { InstallTestKey(); }
    void Feed(TAlarmXmlParser& parser, const std::string& text)
    {
        // Events travel through the recorder's queue, so they may be read only after the drain. A
        // failed ASSERT here leaves this helper, not the calling test.
        parser.AnalyseData(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        ASSERT_TRUE(recorder.Drain());
    }
    TRecorder recorder{"alarm-xml"};
    std::unique_ptr<TEncryption> fixed = TestCipher();
};
} // namespace

TEST_F(AlarmXmlParserTest, ThePollAndAlarmLeaveInAnEnvelopeWithTheMacAndTheHashOfThePlainText)
{
    TAccount account(recorder.Queue(), CONNECTION_AL1, mac);
    TBuffer buffer;
    // The arguments come back in the plain text: code size 6, timer 300, reference 42 and no
    // backup.
    ASSERT_TRUE(account.Parser()->CreatePollMessage(&buffer, 6, 300, 42, false));
    const std::string envelope = Text(buffer);
    EXPECT_TRUE(
        std::regex_match(envelope, std::regex("<DATA type=\"ALARM\" mac=\"00\\.1A\\.2B\\.3C\\.4D\\.5E\">"
                                              "<BYTES>[^<]+</BYTES><HASH>[0-9A-F]{64}</HASH></DATA>")))
        << envelope;
    EXPECT_EQ(Opened(envelope, fixed.get()),
              "<TestRequest><CONNECTION_TYPE>1</CONNECTION_TYPE><Ref>42</Ref><TestTimer>300</TestTimer>"
              "<BACKUP>false</BACKUP><ACCOUNT_CODE_SIZE>6</ACCOUNT_CODE_SIZE><ENCRYPTED_ACK_REQUEST/></"
              "TestRequest>");

    // The buffer still holds the poll's envelope. Opened takes the first envelope it finds, so the
    // check below also fails if the alarm were appended instead of replacing it.
    ASSERT_TRUE(account.Parser()->CreateAlarmMessage(&buffer, "S000[#1234|NBA01]<&>", 17));
    const std::string alarm = Opened(Text(buffer), fixed.get());
    EXPECT_TRUE(
        std::regex_match(alarm, std::regex("<AlarmRequest><CONNECTION_TYPE>1</CONNECTION_TYPE><Ref>17</Ref>"
                                           "[ \t\r\n]{10}<SIA_RADIONICS>S000\\[#1234\\|NBA01\\]&lt;&amp;&gt;"
                                           "</SIA_RADIONICS>[ \t\r\n]{10}<ENCRYPTED_ACK_REQUEST/>"
                                           "</AlarmRequest>")))
        << alarm;

    // A key request goes out as RAW under the fixed key. Its random part differs from run to run,
    // so only its form is checked.
    ASSERT_TRUE(account.Parser()->RequestSessionKey(&buffer));
    EXPECT_NE(Text(buffer).find("<DATA type=\"RAW\""), std::string::npos);
    EXPECT_TRUE(std::regex_match(
        Opened(Text(buffer), fixed.get()),
        std::regex("<DATA type=\"KEY_REQUEST\"><RND>[0-9A-F]{29,32}</RND><IP>0.0.0.0</IP></DATA>")));
}

TEST(AlarmAccount, TheAccountNumberIsTheCodeReadAsDecimalDigitsAndTheTypeChoosesPortAndTiming)
{
    // Each hex digit counts as one decimal digit: 0x99 gives 99, not 153.
    EXPECT_EQ(TAccount::AccountNumber(0), 0u);
    EXPECT_EQ(TAccount::AccountNumber(0x99), 99u);
    EXPECT_EQ(TAccount::AccountNumber(0x123456), 123456u);

    struct
    {
        E_ConnectionType type;
        std::uint16_t port, keepAlive, ack;
    } const rows[] = {
        {CONNECTION_AL0, 31001, 600, 30}, {CONNECTION_AL1, 31001, 600, 100},
        {CONNECTION_AL2, 31000, 600, 30}, {CONNECTION_DM1, 31000, 110, 30},
        {CONNECTION_DM2, 31001, 600, 30}, {CONNECTION_GPRS, 31001, 600, 100},
    };
    // Only DM1 has the short keep-alive of 110 ticks, and only AL1 and GPRS wait 100 ticks for an
    // acknowledgement. The values below the table's columns are the same for each type.
    for (const auto& row : rows)
    {
        EXPECT_EQ(TAccount::ReceiverPort(row.type), row.port) << int(row.type);
        const T_UdpPort settings = TAccount::SessionSettings(row.type, mac);
        EXPECT_EQ(settings.KeepAliveTicks, row.keepAlive) << int(row.type);
        EXPECT_EQ(settings.AckTicks, row.ack) << int(row.type);
        EXPECT_EQ(settings.Flags, 0xE0);
        EXPECT_EQ(settings.AckRetries, 3);
        EXPECT_EQ(settings.KeepAliveRetries, 3);
        EXPECT_EQ(settings.address.Port, 0);
    }
}

TEST_F(AlarmXmlParserTest, AnswersInAnEnvelopeBecomeEventsAndABadHashOrANestedEnvelopeIsDropped)
{
    TAccount account(recorder.Queue(), CONNECTION_AL1, mac);
    TAlarmXmlParser& parser = *account.Parser();

    // The account list arrives as event data with a closing zero byte; the next answer has no list
    // and so gives empty data.
    Feed(parser, Sealed("<TestResponse><Ref>7</Ref><ACCOUNT_STATUS>33</ACCOUNT_STATUS>"
                        "<ACCOUNT_LIST>1234,5678</ACCOUNT_LIST></TestResponse>",
                        ALARM_ALARM, fixed.get()));
    Feed(parser, Sealed("<TestResponse><Ref>8</Ref><ACCOUNT_STATUS>33</ACCOUNT_STATUS></TestResponse>",
                        ALARM_ALARM, fixed.get()));
    Feed(parser, Sealed("<AlarmResponse><Ref>9</Ref><QmxAckTime>x</QmxAckTime></AlarmResponse>", ALARM_ALARM,
                        fixed.get()));
    // The value is read as decimal, so 4660 becomes the event's parameter.
    Feed(parser, Sealed("<COMMAND><CMD_VALUE>4660</CMD_VALUE></COMMAND>", ALARM_RAW, fixed.get()));
    // A hash of other text, and an envelope hidden inside an envelope.
    std::string forged = Sealed("<AlarmResponse><Ref>10</Ref></AlarmResponse>", ALARM_ALARM, fixed.get());
    const std::size_t hashAt = forged.find("<HASH>") + 6;
    // Swaps one digit for another valid one, so the envelope keeps its form and only the hash
    // comparison can fail.
    forged[hashAt] = forged[hashAt] == 'A' ? 'B' : 'A';
    Feed(parser, forged);
    // Both layers are sealed correctly; the nesting alone is the reason to drop it.
    Feed(parser, Sealed(Sealed("<AlarmResponse><Ref>11</Ref></AlarmResponse>", ALARM_ALARM, fixed.get()),
                        ALARM_ALARM, fixed.get()));
    // This envelope has no hash at all.
    Feed(parser, "<DATA type=\"ALARM\"><BYTES>AAAA</BYTES></DATA>");

    const auto events = recorder.Events();
    // Seven texts were fed, and the last three must leave no event.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].id, MSG_ALARM_POLL_ACK);
    EXPECT_EQ(events[0].param, 7u);
    EXPECT_EQ(events[0].data, std::string("1234,5678") + '\0');
    EXPECT_EQ(events[1].id, MSG_ALARM_POLL_ACK);
    EXPECT_EQ(events[1].param, 8u);
    EXPECT_EQ(events[1].data, "");
    EXPECT_EQ(events[2].id, MSG_ALARM_KISSOFF);
    EXPECT_EQ(events[2].param, 9u);
    EXPECT_EQ(events[3].id, MSG_ALARM_COMMAND);
    EXPECT_EQ(events[3].param, 4660u);
    for (const auto& e : events)
        EXPECT_EQ(e.sender, &account);
}

TEST_F(AlarmXmlParserTest, AKeyInsideAFixedKeyEnvelopeSwitchesTheSessionCipherAndLeavesTheFixedOne)
{
    TAccount account(recorder.Queue(), CONNECTION_AL1, mac);
    TAlarmXmlParser& parser = *account.Parser();
    unsigned char keys[24];
    for (int i = 0; i < 24; ++i)
        keys[i] = static_cast<unsigned char>(0xA0 + i);
    char* radix = GetRadix64(keys, 24);
    // The new key travels in a RAW envelope, which is read with the fixed key.
    Feed(parser, Sealed(std::string("<DATA><KEY>") + radix + "</KEY></DATA>", ALARM_RAW, fixed.get()));
    delete[] radix;
    EXPECT_TRUE(parser.HasSessionKey());

    auto des = TripleDes(keys);
    // The old session cipher no longer reads; the new one does, and RAW keeps the fixed key.
    Feed(parser, Sealed("<AlarmResponse><Ref>1</Ref></AlarmResponse>", ALARM_ALARM, fixed.get()));
    Feed(parser, Sealed("<AlarmResponse><Ref>2</Ref></AlarmResponse>", ALARM_ALARM, des.get()));
    Feed(parser, Sealed("<AlarmResponse><Ref>3</Ref></AlarmResponse>", ALARM_RAW, fixed.get()));
    std::vector<std::uint32_t> refs;
    for (const auto& e : recorder.Events())
        refs.push_back(e.param);
    // Reference 1 is missing because its ALARM envelope was sealed with the fixed key after the
    // switch.
    EXPECT_EQ(refs, (std::vector<std::uint32_t>{2, 3}));

    TBuffer buffer;
    // Outgoing polls must change cipher too, so this one opens with the new keys.
    ASSERT_TRUE(parser.CreatePollMessage(&buffer, 4, 60, 1, true));
    EXPECT_NE(Opened(Text(buffer), des.get()).find("<BACKUP>true</BACKUP>"), std::string::npos);
}

TEST_F(AlarmXmlParserTest, PlainTextEndingInZeroBytesLosesThemBeforeTheHashIsChecked)
{
    TBuffer plain;
    const std::string text = std::string("<AlarmResponse><Ref>5</Ref></AlarmResponse>") + '\0' + '\0';
    const std::string envelope = Sealed(text, ALARM_ALARM, fixed.get());
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(envelope, m, std::regex("<BYTES>([^<]*)</BYTES><HASH>([0-9A-F]{64})</HASH>")));
    // The hash was taken over the text with its two zero bytes, while Unseal checks it without
    // them. The call fails, yet the shortened text is left in the output.
    EXPECT_FALSE(TAlarmXmlParser::Unseal(m[1].str().c_str(), m[2].str().c_str(), fixed.get(), &plain));
    EXPECT_EQ(Text(plain), text.substr(0, text.size() - 2));
}

TEST(AlarmAccountKey, WithoutTheFixedKeyNothingIsBuiltAndNoSessionOpens)
{
    // Not a fixture test, since the account must be made while the key counts as not configured.
    InstallTestKey(false);
    TRecorder recorder("no-key");
    TAccount account(recorder.Queue(), CONNECTION_AL1, mac);
    EXPECT_FALSE(account.Parser()->Ready());
    TBuffer buffer;
    EXPECT_FALSE(account.Parser()->CreatePollMessage(&buffer, 6, 300, 1, false));
    // The buffer has content and the account an address, so neither explains the refusal.
    buffer.Append("x", 1);
    const unsigned char ip[4] = {127, 0, 0, 1};
    account.SetIpAdress(ip);
    EXPECT_FALSE(account.TxMessage(0, &buffer));
    // Puts the shared settings back for later tests. The checks above are all EXPECT, so a failure
    // still reaches this line.
    InstallTestKey();
}
