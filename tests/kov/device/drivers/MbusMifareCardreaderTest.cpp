/*
 * Checks the Mifare reader and the key module on the simulated bus of DriverTest, along with the
 * translation of key codes. Payloads go in through Deliver(); the results are read as bytes sent,
 * as messages posted to the owner and as events raised. The last two records accumulate from the
 * connection on, so tests index past what was there before. Both drivers carry their colour in the
 * PROGRAM, but the reader sends it twice in one message and the key module once.
 */
#include "kov/device/drivers/MbusMifareCardreader.h"
#include "kov/device/drivers/MbusMegaKeypadKey.h"

#include "DriverFixture.h"

using namespace KovLibrary;

namespace
{
// The top byte is the module type. A type answer has to name the same one, 11 for the reader and
// 0xFE for the key module, or the driver ignores it.
constexpr std::uint32_t mifare = 0x0B000001;
constexpr std::uint32_t keys = 0xFE000001;

class CardReaderTest : public DriverTest
{
protected:
    // Drains the PROGRAM of the connection but leaves it unconfirmed. LED and buzzer commands go
    // out regardless.
    TMbusMifareCardreader* Reader()
    {
        auto* reader = Connect<TMbusMifareCardreader>(mifare);
        reader->AssignCardReader(0, &cardReader);
        bus.Sent(mifare);
        return reader;
    }
    TBaseClass cardReader{"CardReader"};
};
} // namespace

TEST_F(CardReaderTest, ReaderProgramsItsColourTwiceAndOnlyForItsOwnType)
{
    TMbusMifareCardreader* reader = Connect<TMbusMifareCardreader>(mifare);
    EXPECT_EQ(bus.Sent(mifare), std::vector<std::string>{Block({2, 0, 0, 0, 0, 0, 254, 0, 0, 254})});
    EXPECT_FALSE(reader->Ready());
    Deliver(reader, Block({3}));
    EXPECT_TRUE(reader->Ready());
    EXPECT_TRUE(bus.Sent(mifare).empty()) << "no second PROGRAM after the confirmation";

    // Equal to the colour already programmed, so setting it sends nothing, and neither does a null
    // colour.
    const T_KeypadLedColor same{0, 0, 254};
    reader->SetColor(&same);
    reader->SetColor(nullptr);
    EXPECT_TRUE(bus.Sent(mifare).empty());
    const T_KeypadLedColor green{0, 200, 0};
    reader->SetColor(&green);
    EXPECT_EQ(bus.Sent(mifare), std::vector<std::string>{Block({2, 0, 0, 0, 0, 200, 0, 0, 200, 0})});

    Deliver(reader, Block({1, 3, 1, 2, 0}));
    EXPECT_EQ(reader->VersionNr(), 0);
    EXPECT_TRUE(bus.Sent(mifare).empty()) << "a TYPE_RESPONSE of a keypad is not this reader's";
    Deliver(reader, Block({1, 11, 1, 4, 0}));
    EXPECT_EQ(reader->VersionNr(), 0x0104);
    EXPECT_EQ(bus.Sent(mifare).size(), 1u);
}

TEST_F(CardReaderTest, ReaderStatusReportsTamperThenPowerLowAndTheirRestore)
{
    TMbusMifareCardreader* reader = Reader();
    const std::size_t raisedBefore = events.Raised(reader).size();
    Deliver(reader, Block({6, 0x06}));
    // Both bits of 0x06 are new: the tamper goes out first, in the name of the contact's object,
    // then 443 in the name of the reader. Power low posts messages without raising an event, which
    // is why just two events are added by the end.
    EXPECT_EQ(Posted(), (std::vector<std::pair<std::uint16_t, std::uint32_t>>{{410, 0}, {443, 0}}));
    EXPECT_EQ(Own()[0].sender, &tampers[0]);
    EXPECT_EQ(Own()[1].sender, reader);
    Deliver(reader, Block({6, 0x06}));
    EXPECT_EQ(Posted().size(), 2u) << "STATUS reports changes";
    Deliver(reader, Block({6, 0x00}));
    EXPECT_EQ(Posted(),
              (std::vector<std::pair<std::uint16_t, std::uint32_t>>{{410, 0}, {443, 0}, {411, 0}, {444, 0}}));
    const auto raised = events.Raised(reader);
    ASSERT_EQ(raised.size(), raisedBefore + 2);
    EXPECT_EQ(raised[raisedBefore].number, EV_TAMPER);
    EXPECT_TRUE(raised[raisedBefore].values.empty());
    EXPECT_EQ(raised[raisedBefore + 1].number, EV_TAMPER_RESTORE);
}

TEST_F(CardReaderTest, ReaderEventsCarryCardsAndErrorsToTheReaderObject)
{
    TMbusMifareCardreader* reader = Reader();
    Deliver(reader, Block({11, 8, 0x05, 2, 0xAA, 0xBB, 0}));
    auto own = Own();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].id, MSG_READER_CARD_ERROR);
    EXPECT_EQ(own[0].param, 1u);
    EXPECT_EQ(own[0].sender, &cardReader);
    EXPECT_EQ(own[0].data, Block({0x05, 2, 0xAA, 0xBB}));
    EXPECT_EQ(own[1].id, 440);

    // Code 5 is skipped as a single byte and decoding goes on at the 7. The third number byte,
    // 0x77, does not enter the result.
    Deliver(reader, Block({11, 5, 7, 3, 0x39, 0x30, 0x77, 9, 2, 0x12, 0x34}));
    own = Own();
    ASSERT_EQ(own.size(), 4u) << "code 5 is not known to the reader";
    EXPECT_EQ(own[2].id, MSG_READER_CARD);
    EXPECT_EQ(own[2].data, Block({0x01, 0x23, 0x45})) << "0x3039 = 12345, least significant byte first";
    EXPECT_EQ(own[3].data, Block({0x12, 0x34}));

    // The 20 bytes have to be skipped by their length, or each 0x11 would be read as a code. Then
    // 6 posts 441, and the card announced with five bytes has just one, which ends the report
    // before that 1 is taken for a code.
    std::string tooLong = Block({11, 7, 20});
    tooLong += std::string(20, '\x11');
    tooLong += Block({6, 7, 5, 1});
    Deliver(reader, tooLong);
    own = Own();
    ASSERT_EQ(own.size(), 5u) << "a number past 18 bytes is dropped, the codes after it decoded";
    EXPECT_EQ(own[4].id, 441);
    EXPECT_EQ(reader->GetTamperState(0), 0);
    Deliver(reader, Block({11, 3, 7, 4, 1, 2}));
    EXPECT_EQ(Own().size(), 6u) << "the tamper, then a card cut off ends the report";
    EXPECT_EQ(reader->GetTamperState(0), 1);
}

TEST_F(CardReaderTest, ReaderLedAndBuzzerCommands)
{
    TMbusMifareCardreader* reader = Reader();
    // Commands do not wait for each other: all three are sent before one is confirmed. The unknown
    // pattern 9 goes as 0, with its other values unchanged.
    EXPECT_TRUE(reader->UpdateBuzzer(2, 10, 3));
    EXPECT_TRUE(reader->UpdateBuzzer(9, 10, 3));
    EXPECT_TRUE(reader->UpdateLedsColor(1, 2, 3, 4, 5));
    EXPECT_EQ(bus.Sent(mifare), (std::vector<std::string>{Block({7, 4, 2, 10, 3}), Block({7, 4, 0, 10, 3}),
                                                          Block({7, 4, 0x81, 1, 2, 3, 4, 5})}));
    EXPECT_TRUE(reader->CommandOutstanding());
    // Kind 12 does two things: it confirms the command, and the bytes behind it are decoded as
    // event codes, here 0 for 440.
    Deliver(reader, Block({12, 0}));
    EXPECT_FALSE(reader->CommandOutstanding());
    EXPECT_EQ(Posted().back().first, 440) << "the event after the confirmation";
    bus.Get(mifare)->SetConnected(false);
    EXPECT_FALSE(reader->UpdateBuzzer(1, 1, 1));
    EXPECT_EQ(events.Numbers(reader).back(), EV_DEVICE_DISCONNECTED);
}

TEST(KeypadKeys, TranslationFollowsTheMajorVersion)
{
    struct T_Case
    {
        std::uint8_t code;
        std::uint8_t major;
        std::uint8_t key;
    };
    for (const T_Case& c : {T_Case{0x29, 4, 1}, T_Case{0x21, 3, 16}, T_Case{0x06, 3, 26}, T_Case{0x07, 3, 27},
                            T_Case{0x17, 4, 27}, T_Case{0x04, 2, 26}, T_Case{0x19, 3, 0}, T_Case{0x29, 5, 0},
                            T_Case{0x38, 0, 2}})
        EXPECT_EQ(TranslateKeypadKey(c.code, c.major), c.key) << int(c.code) << " on major " << int(c.major);
    // The table key still tells ESCAPE apart, whereas TranslateKeypadKey() turns the same code
    // into 26.
    EXPECT_STREQ(KeypadKeyName(KeypadTableKey(0x06, 3)), "ESCAPE");
    EXPECT_STREQ(KeypadKeyName(29), "->");
}

TEST_F(CardReaderTest, KeyModuleProgramsItsColourAndReportsKeys)
{
    auto* module = Connect<TMbusMegaKeypadKey>(keys);
    EXPECT_EQ(bus.Sent(keys), std::vector<std::string>{Block({2, 0, 0, 254})});
    Deliver(module, Block({3}));
    EXPECT_EQ(bus.Sent(keys).size(), 1u) << "once more after the confirmation";
    Deliver(module, Block({3}));
    EXPECT_TRUE(bus.Sent(keys).empty());

    // The last byte is the status. Bit 0 set means the module has kept its programming; with 0x00
    // below, the driver has to send the PROGRAM again. The major version 4 learned here also
    // decides how the key codes further down translate.
    Deliver(module, Block({1, 0xFE, 4, 1, 0x01}));
    EXPECT_EQ(module->VersionNr(), 0x0401);
    EXPECT_TRUE(bus.Sent(keys).empty()) << "ready and programmed (status bit 0): nothing";
    Deliver(module, Block({1, 0xFE, 4, 1, 0x00}));
    EXPECT_EQ(bus.Sent(keys).size(), 1u);
    Deliver(module, Block({1, 0x0B, 4, 1, 0x00}));
    EXPECT_EQ(module->StatusByte(), 0) << "another type's answer is ignored";

    // One message per code, in order: 0x29 is key 1 and 3 is key 13 on major 4; 0, 1, 2 and 6 are
    // device reports; 0x39 is posted as key 0.
    Deliver(module, Block({11, 0x29, 3, 0, 1, 2, 6, 0x39}));
    const auto own = Own();
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> expected = {
        {447, 1}, {447, 13}, {440, 0}, {443, 0}, {444, 0}, {441, 0}, {447, 0}};
    EXPECT_EQ(Posted(), expected) << "code 3 is a key, not a tamper report";
    EXPECT_EQ(own[0].sender, module);

    const T_KeypadLedColor red{254, 0, 0};
    // Brings the handshake to rest after the PROGRAM caused by the status 0x00, so that the new
    // colour goes out at once instead of waiting.
    Deliver(module, Block({3}));
    Deliver(module, Block({3}));
    bus.Sent(keys);
    module->SetColor(&red);
    EXPECT_EQ(bus.Sent(keys), std::vector<std::string>{Block({2, 254, 0, 0})});
    bus.Get(keys)->SetConnected(false);
    EXPECT_TRUE(module->Ready());
    EXPECT_FALSE(module->Reprogram());
}
