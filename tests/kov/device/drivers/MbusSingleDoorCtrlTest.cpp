/*
 * Drives a single door controller over a test bus and checks both directions: settings that become
 * bytes on the bus, and received bytes that become posted messages, events and state. A test
 * connects a controller, feeds raw reports through Deliver or calls a setter, then compares the
 * results. The first byte of a message is its type, and type 3 confirms a PROGRAM and lets a
 * waiting one go out. bus.Sent hands over what was sent and empties it, while Posted and Own keep
 * growing, so later checks index past the earlier entries.
 */
#include "kov/device/drivers/MbusSingleDoorCtrl.h"

#include "DriverFixture.h"

using namespace KovLibrary;

namespace
{
constexpr std::uint32_t door = 0x0C000001;

class DoorControllerTest : public DriverTest
{
protected:
    // Gives a test a controller with both readers assigned and no PROGRAM outstanding. The two
    // confirmations and the final Sent clear the start-up traffic; otherwise it would show up in
    // the test's own comparison of sent bytes.
    TMbusSingleDoorCtrl* Controller()
    {
        TMbusSingleDoorCtrl* controller = Connect<TMbusSingleDoorCtrl>(door);
        controller->AssignCardReader(0, &readers[0]);
        controller->AssignCardReader(1, &readers[1]);
        Deliver(controller, Block({3}));
        Deliver(controller, Block({3}));
        bus.Sent(door);
        return controller;
    }
    // The controller is given the addresses of these elements and the card test compares a sender
    // with &readers[1], so the vector must not grow after Controller() has run.
    std::vector<TBaseClass> readers{2, TBaseClass("Reader")};
};
} // namespace

TEST_F(DoorControllerTest, ProgramCarriesInputsOutputsAndTheFixedReaderSettings)
{
    TMbusSingleDoorCtrl* controller = Connect<TMbusSingleDoorCtrl>(door);
    // Type 2, then one mode byte for each of the three inputs. Nine outputs follow with two bytes
    // each, the output number in the high nibble, then four reader bytes: 4 + 18 + 4 = 26.
    std::string expected = Block({2, 4, 4, 4});
    for (int i = 0; i < 9; ++i)
        expected += Block({i << 4, 0});
    expected += Block({0x4C, 0x4C, 0, 0});
    EXPECT_EQ(bus.Sent(door), std::vector<std::string>{expected});
    EXPECT_EQ(expected.size(), 26u);

    Deliver(controller, Block({1, 13, 1, 2, 0, 0}));
    EXPECT_TRUE(bus.Sent(door).empty()) << "a TYPE_RESPONSE of another device type is ignored";
    EXPECT_EQ(controller->VersionNr(), 0);
    // Confirm and drain first, so that the single message counted below can only be the reply to
    // the accepted TYPE_RESPONSE.
    Deliver(controller, Block({3}));
    Deliver(controller, Block({3}));
    bus.Sent(door);
    // The version is put together from two bytes, 1 as the high and 7 as the low one, giving
    // 0x0107; the last two bytes are the status bytes.
    Deliver(controller, Block({1, 12, 1, 7, 0x40, 0x41}));
    EXPECT_EQ(controller->VersionNr(), 0x0107);
    EXPECT_EQ(controller->StatusByte(1), 0x41);
    EXPECT_EQ(bus.Sent(door).size(), 1u);

    // Owner and bus programming at once: every PROGRAM goes out whole, one at a time.
    Deliver(controller, Block({3}));
    Deliver(controller, Block({3}));
    bus.Sent(door);
    std::thread other([&] { controller->SetInputMode(2, IM_NORMALLY_OPEN); });
    controller->SetInputMode(0, IM_NORMALLY_OPEN);
    other.join();
    const auto sent = bus.Sent(door);
    ASSERT_EQ(sent.size(), 1u) << "the second waits for the confirmation";
    Deliver(controller, Block({3}));
    const auto again = bus.Sent(door);
    ASSERT_EQ(again.size(), 1u);
    // Whichever thread came second, its PROGRAM holds both changes: inputs 0 and 2 have gone from
    // 4 to 1 and input 1 is still 4.
    EXPECT_EQ(again[0].substr(0, 4), Block({2, 1, 4, 1}));
}

TEST_F(DoorControllerTest, StatusReportsInputsTamperAndPowerLow)
{
    TMbusSingleDoorCtrl* controller = Controller();
    const std::size_t raisedBefore = events.Raised(controller).size();
    // Inputs are packed two to a byte, low nibble first: 0x10 is state 0 for input 0 and 1 for
    // input 1, and the low nibble of 0x02 is state 2 for input 2. The id is 401 plus the state,
    // the param the input. The high nibble of that second byte is the tamper contact.
    Deliver(controller, Block({6, 0x10, 0x02, 0x02, 0x33}));
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 5u);
    EXPECT_EQ(posted[0], std::make_pair(std::uint16_t(401), 0u));
    EXPECT_EQ(posted[1], std::make_pair(std::uint16_t(402), 1u));
    EXPECT_EQ(posted[2], std::make_pair(std::uint16_t(403), 2u));
    EXPECT_EQ(posted[3], std::make_pair(std::uint16_t(410), 0u)) << "a zero high nibble is open";
    EXPECT_EQ(posted[4], std::make_pair(std::uint16_t(443), 0u));
    EXPECT_EQ(Own()[4].sender, controller);
    EXPECT_TRUE(controller->PowerLow());
    EXPECT_EQ(controller->StatusByte(1), 0x33);
    // The first number dates from before the report and is compared with itself, so only the
    // tamper event is really checked here.
    EXPECT_EQ(events.Numbers(controller),
              (std::vector<std::int16_t>{events.Numbers(controller).front(), EV_TAMPER}))
        << "inputs raise no event";
    EXPECT_EQ(events.Raised(controller).size(), raisedBefore + 1);

    // STATUS posts changes only. The input nibbles are the same as before, the tamper nibble goes
    // from 0 to 1 and the last two bytes drop to zero, which adds two messages to the five.
    Deliver(controller, Block({6, 0x10, 0x12, 0x00, 0x00}));
    EXPECT_EQ(Posted().size(), 7u) << "tamper closed and power restored, inputs unchanged";
    EXPECT_EQ(Posted()[5].first, 411);
    EXPECT_EQ(Posted()[6].first, 444);
    // 0x11 would move input 0 from state 0 to 1, so reading this short report would show up as an
    // eighth message.
    Deliver(controller, Block({6, 0x11, 0x12, 0x00}));
    EXPECT_EQ(Posted().size(), 7u) << "a STATUS short of its 5 bytes is refused";
}

TEST_F(DoorControllerTest, EventsDecodeInputsWiegandBlocksAndDeviceCodes)
{
    TMbusSingleDoorCtrl* controller = Controller();
    // 0x3F means input 2 in state 7, hence 401 + 7 = 408. 0x32 opens a card block whose header
    // 0x9A has the top bit set for reader 1 and 0x1A = 26 bits below it, which take four bytes.
    // The 440 from 0x38 shows that decoding resumes right after the block.
    Deliver(controller, Block({11, 0x3F, 0x12, 0x32, 0x9A, 0xA1, 0xB2, 0xC3, 0xD4, 0x38, 0x40}));
    const auto own = Own();
    ASSERT_EQ(own.size(), 3u) << "0x12 and 0x40 are not known";
    EXPECT_EQ(own[0].id, 408);
    EXPECT_EQ(own[0].param, 2u);
    EXPECT_EQ(own[0].sender, &inputs[2]);
    EXPECT_EQ(own[1].id, MSG_READER_CARD);
    EXPECT_EQ(own[1].param, 1u);
    EXPECT_EQ(own[1].sender, &readers[1]) << "reader 1, 26 bits: the header and four bytes";
    EXPECT_EQ(own[1].data, Block({0x9A, 0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(own[2].id, 440);
    EXPECT_EQ(own[2].sender, controller);
    EXPECT_EQ(controller->GetInputState(2), 7);

    // The header 0x1A announces 26 bits for reader 0, but two bytes follow instead of four, so no
    // card is posted. The codes before it still count: four messages on top of the earlier three.
    Deliver(controller, Block({11, 0x06, 0x33, 0x33, 0x36, 0x32, 0x1A, 0x01, 0x02}));
    const auto more = Own();
    ASSERT_EQ(more.size(), 7u) << "a block cut short ends the report";
    EXPECT_EQ(more[3].id, 401 + 0);
    EXPECT_EQ(more[3].param, 1u);
    EXPECT_EQ(more[4].id, 410);
    EXPECT_EQ(more[5].id, 410) << "every tamper code of EVENT is reported";
    EXPECT_EQ(more[6].id, 443);
    EXPECT_EQ(events.Count(EV_TAMPER), 2u);
}

TEST_F(DoorControllerTest, OutputCommandAndTheRemoteCommandForExtendedDiagnostics)
{
    TMbusSingleDoorCtrl* controller = Controller();
    EXPECT_TRUE(controller->SetOutput(8, 6, 0x1F, 3));
    // 0x86 is output 8 in the high nibble and mode 6 in the low one. The fourth argument, 3,
    // reaches the upper bits of the last byte and turns 0x1F into 0x3F, yet OutputValue returns
    // the plain 0x1F.
    EXPECT_EQ(bus.Sent(door), std::vector<std::string>{Block({7, 1, 0x86, 0x3F})});
    EXPECT_EQ(controller->OutputMode(8), 6);
    EXPECT_EQ(controller->OutputValue(8), 0x1F);
    // Mode 7 is sent like the others but not stored: output 0 still reads back mode 0 and value 0.
    EXPECT_TRUE(controller->SetOutput(0, 7, 9, 0));
    EXPECT_EQ(bus.Sent(door), std::vector<std::string>{Block({7, 1, 0x07, 9})});
    EXPECT_EQ(controller->OutputMode(0), 0);
    EXPECT_EQ(controller->OutputValue(0), 0);
    // Outputs run from 0 to 8, so 9 is the first number refused.
    EXPECT_FALSE(controller->SetOutput(9, 1, 0, 0));

    TRmmCommand extended(controller, nullptr);
    extended.SetIndex(RMM_EXTENDED_DIAG);
    EXPECT_TRUE(controller->ExecuteCommand(&extended));
    EXPECT_EQ(bus.Sent(door), std::vector<std::string>{Block({14})});
    TRmmCommand other(controller, nullptr);
    other.SetIndex(RMM_RESET);
    EXPECT_FALSE(controller->ExecuteCommand(&other));

    bus.Get(door)->SetConnected(false);
    // Off the bus the two calls differ: the command still counts as handled, while SetOutput
    // returns false.
    EXPECT_TRUE(controller->ExecuteCommand(&extended)) << "answered, though nothing goes out";
    EXPECT_TRUE(bus.Sent(door).empty());
    EXPECT_FALSE(controller->SetOutput(1, 1, 0, 0));
}
