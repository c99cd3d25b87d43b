/*
 * Runs the input, output and six-in, four-out module drivers on a simulated bus and checks the
 * bytes they send and the messages they post. Connect() puts a driver on the bus and Deliver()
 * hands it a payload. bus.Sent() returns what went out and empties its record, while Posted() and
 * Own() keep growing, so tests compare with an earlier count. The first payload byte is its kind:
 * here 2 and 13 program a module and 3 confirms that, 7 commands an output and 8 confirms it, 6 is
 * a status and 11 a list of event codes.
 */
#include "kov/device/bus/BusRegistration.h"
#include "kov/device/drivers/MbusInput6Output4.h"
#include "kov/device/drivers/MbusInputModule.h"
#include "kov/device/drivers/MbusKeypad.h"
#include "kov/device/drivers/MbusOutputModule.h"
#include "kov/device/drivers/MbusSingleDoorCtrl.h"

#include "DriverFixture.h"

using namespace KovLibrary;

// The serial decides the form of the PROGRAM. 0x010006BE gets kind 13, with an index byte and a
// mode byte per input; 0x010006BD, one less, gets kind 2 with both packed into one byte, so 0x34
// is input 3 in mode 4. A mode such as 17 would not fit into those four bits.
TEST_F(DriverTest, InputModuleProgramsExtendedFromItsSerialOnAndShortBelowIt)
{
    TMbusInputModule* newer = Connect<TMbusInputModule>(0x010006BE);
    TMbusInputModule* older = Connect<TMbusInputModule>(0x010006BD);
    newer->SetInputMode(3, IM_5K6_DEOL_2K2_ANTIMASK);
    EXPECT_EQ(bus.Sent(0x010006BE), std::vector<std::string>{Block({13, 0, 4, 1, 4, 2, 4,    3, 4,    4, 4,
                                                                    5,  4, 6, 4, 7, 4, 0x00, 0, 0x10, 0})})
        << "one PROGRAM_EXT on connection; the new mode waits for its confirmation";
    Deliver(newer, Block({3}));
    EXPECT_EQ(bus.Sent(0x010006BE), std::vector<std::string>{Block({13, 0, 4, 1, 4, 2, 4,    3, 17,   4, 4,
                                                                    5,  4, 6, 4, 7, 4, 0x00, 0, 0x10, 0})});
    EXPECT_EQ(bus.Sent(0x010006BD), std::vector<std::string>{Block({2, 0x04, 0x14, 0x24, 0x34, 0x44, 0x54,
                                                                    0x64, 0x74, 0x00, 0, 0x10, 0})});
    (void)older;
}

// One PROGRAM is in flight at a time. Changes made meanwhile are gathered into a single further
// one, which follows the confirmation. Connecting leaves such a second PROGRAM pending too, so it
// takes two confirmations to bring the driver to rest.
TEST_F(DriverTest, InputModuleSecondModeBeforeTheConfirmationIsSentOnceAfterIt)
{
    TMbusInputModule* module = Connect<TMbusInputModule>(0x01000010);
    bus.Sent(0x01000010);
    Deliver(module, Block({3}));
    EXPECT_EQ(bus.Sent(0x01000010).size(), 1u) << "the pending reprogram of the connection";
    Deliver(module, Block({3}));
    ASSERT_TRUE(bus.Sent(0x01000010).empty());
    module->SetInputMode(0, IM_NORMALLY_OPEN);
    module->SetInputMode(1, IM_NORMALLY_OPEN);
    EXPECT_EQ(bus.Sent(0x01000010).size(), 1u);
    Deliver(module, Block({3}));
    const auto again = bus.Sent(0x01000010);
    ASSERT_EQ(again.size(), 1u);
    // 0x01 and 0x11 are inputs 0 and 1, both in mode 1, so the change that had to wait is
    // included.
    EXPECT_EQ(again[0].substr(0, 3), Block({2, 0x01, 0x11}));
    Deliver(module, Block({3}));
    EXPECT_TRUE(bus.Sent(0x01000010).empty()) << "two PROGRAMs in all";
}

// Codes count through six states per input: 0x2F is 47 = 7 * 6 + 5, so input 7 in state 5 and
// message 401 + 5 = 406. Messages 407 and 408 have codes of their own further up; 0x49 is 408 for
// input 7, and 0x4A, one past it, posts nothing.
TEST_F(DriverTest, InputModuleEventCodesDecodeToInputAndState)
{
    TMbusInputModule* module = Connect<TMbusInputModule>(0x01000020);
    struct T_Case
    {
        int code;
        std::uint16_t message;
        std::uint32_t input;
    };
    for (const T_Case& c : {T_Case{0x00, 401, 0}, T_Case{0x2F, 406, 7}, T_Case{0x3A, 407, 0},
                            T_Case{0x49, 408, 7}, T_Case{0x4A, 0, 0}, T_Case{0x34, 0, 0}})
    {
        const std::size_t before = Posted().size();
        Deliver(module, Block({11, c.code}));
        const auto posted = Posted();
        if (c.message == 0)
        {
            EXPECT_EQ(posted.size(), before) << "code " << c.code << " is ignored";
            continue;
        }
        ASSERT_EQ(posted.size(), before + 1) << "code " << c.code;
        EXPECT_EQ(posted.back(), std::make_pair(c.message, c.input)) << "code " << c.code;
        // Indexed by message - 401. The numbers are no plain offset from 550: 404 maps to 554 and
        // 405 to 553, and the last two jump to 562 and 564.
        static constexpr std::int16_t events[] = {550, 551, 552, 554, 553, 555, 562, 564};
        EXPECT_EQ(TMbusModule::InputEvent(static_cast<std::uint8_t>(c.message - 401)),
                  events[c.message - 401]);
    }
    Deliver(module, Block({11, '3', '3'}));
    EXPECT_EQ(PostedCount(410), 2u) << "every tamper code is reported";
}

// Two inputs share a status byte, the lower one in the low four bits: 0x10 is input 0 in state 0
// (401) and input 1 in state 1 (402). The last byte is the tamper contact, reported after the
// inputs.
TEST_F(DriverTest, InputModuleStatusReportsChangesOnly)
{
    TMbusInputModule* module = Connect<TMbusInputModule>(0x01000030);
    Deliver(module, Block({6, 0x10, 0x11, 0x11, 0x11, 0x01}));
    auto posted = Posted();
    ASSERT_EQ(posted.size(), 9u) << "all eight inputs (unknown before) and the tamper contact";
    EXPECT_EQ(posted[0], std::make_pair(std::uint16_t(401), 0u));
    EXPECT_EQ(posted[1], std::make_pair(std::uint16_t(402), 1u));
    EXPECT_EQ(posted[8], std::make_pair(std::uint16_t(410), 0u));
    Deliver(module, Block({6, 0x10, 0x11, 0x11, 0x11, 0x01}));
    EXPECT_EQ(Posted().size(), 9u) << "the same states again post nothing";
    EXPECT_EQ(module->GetInputState(0), 0);
    EXPECT_EQ(module->GetTamperState(0), 1);
    Deliver(module, Block({6, 0x10}));
    EXPECT_EQ(Posted().size(), 9u) << "a short STATUS is refused";
}

// 0x12 is output 1 in mode 2, followed by the value 9; the fourth argument is not sent. Index 2 is
// refused without sending, and the command stays outstanding until kind 8 arrives.
TEST_F(DriverTest, InputModuleOutputCommandCarriesTheModePassedIn)
{
    TMbusInputModule* module = Connect<TMbusInputModule>(0x01000040);
    bus.Sent(0x01000040);
    EXPECT_TRUE(module->SetOutput(1, 2, 9, 0));
    EXPECT_EQ(bus.Sent(0x01000040), std::vector<std::string>{Block({7, 0x12, 9})});
    EXPECT_TRUE(module->CommandOutstanding());
    EXPECT_FALSE(module->SetOutput(2, 1, 0, 0));
    EXPECT_TRUE(bus.Sent(0x01000040).empty());
    Deliver(module, Block({8}));
    EXPECT_FALSE(module->CommandOutstanding());
}

TEST_F(DriverTest, SixFourModuleEventsStatusAndOutputs)
{
    TMbusInput6Output4* module = Connect<TMbusInput6Output4>(0x0A000001);
    EXPECT_TRUE(bus.Sent(0x0A000001).empty()) << "never programmed";
    EXPECT_TRUE(module->SetInputMode(2, IM_5K6_DEOL_2K2_ANTIMASK));
    EXPECT_TRUE(bus.Sent(0x0A000001).empty());
    // 0x23 is 35 = 5 * 6 + 5, input 5 in state 5, and 0x45 is 408 for input 5, the highest on this
    // module. 0x24 and 0x46 lie one past those codes and post nothing, but the codes behind them
    // are still read.
    Deliver(module, Block({11, 0x23, 0x24, 0x45, 0x46, '8'}));
    auto posted = Posted();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0], std::make_pair(std::uint16_t(406), 5u));
    EXPECT_EQ(posted[1], std::make_pair(std::uint16_t(408), 5u));
    EXPECT_EQ(posted[2], std::make_pair(std::uint16_t(440), 0u));
    EXPECT_EQ(reports.Reports().back().sender, module) << "the module itself reports a restart";

    EXPECT_TRUE(module->SetOutput(3, 4, 20, 0));
    EXPECT_EQ(bus.Sent(0x0A000001), std::vector<std::string>{Block({7, 0x34, 0x14})});
    EXPECT_EQ(module->OutputMode(3), 4);
    EXPECT_EQ(module->OutputValue(3), 20);
    EXPECT_FALSE(module->SetOutput(4, 1, 0, 0));

    // The tamper byte reads the other way round from the input module, where 0x01 posts 410.
    Deliver(module, Block({6, 0x11, 0x11, 0x11, 0x00}));
    EXPECT_EQ(PostedCount(410), 1u) << "a zero tamper byte is open on this module";
    Deliver(module, Block({6, 0x11, 0x11, 0x11, 0x01}));
    EXPECT_EQ(PostedCount(411), 1u);
}

TEST_F(DriverTest, OutputModuleCommandsAndTamperEvents)
{
    TMbusOutputModule* relay = Connect<TMbusOutputModule>(0x09000001);
    TMbusOutputModule* output = Connect<TMbusOutputModule>(0x02000001);
    EXPECT_EQ(bus.Sent(0x02000001).at(0).size(), 17u) << "PROGRAM with eight outputs";
    bus.Sent(0x09000001);
    // On the relay module index 1 is sent as 2 (0x21) and index 0 as 0, and OutputMode() is asked
    // by the sent number. The other type sends the index unchanged: output 7 in mode 3 is 0x73,
    // and 50 is 0x32.
    EXPECT_TRUE(relay->SetOutput(1, 1, 0, 0));
    EXPECT_EQ(bus.Sent(0x09000001), std::vector<std::string>{Block({7, 0x21, 0x00})});
    EXPECT_EQ(relay->OutputMode(2), 1);
    EXPECT_FALSE(relay->SetOutput(4, 1, 0, 0));
    EXPECT_TRUE(relay->SetOutput(0, 1, 0, 0));
    EXPECT_EQ(bus.Sent(0x09000001), std::vector<std::string>{Block({7, 0x01, 0x00})});
    EXPECT_TRUE(output->SetOutput(7, 3, 50, 0));
    EXPECT_EQ(bus.Sent(0x02000001), std::vector<std::string>{Block({7, 0x73, 0x32})});
    Deliver(output, Block({11, 2, 2, 9}));
    EXPECT_EQ(PostedCount(410), 2u);
    EXPECT_EQ(output->GetTamperState(0), 1);
}

// Ready() is false while the PROGRAM of the connection is unconfirmed. Losing the connection has
// to end that wait, or the next connection would hold its PROGRAM back for a confirmation that
// belongs to the old one.
TEST_F(DriverTest, DisconnectionResetsTheHandshakeSoTheNextConnectionProgramsAfresh)
{
    TMbusOutputModule* output = Connect<TMbusOutputModule>(0x02000002);
    EXPECT_FALSE(output->Ready());
    bus.Get(0x02000002)->SetConnected(false);
    EXPECT_TRUE(output->Ready());
    EXPECT_FALSE(output->Reprogram());
    EXPECT_FALSE(output->SetOutput(0, 1, 0, 0)) << "nothing goes out while disconnected";
    bus.Sent(0x02000002);
    bus.Answer(0x02000002);
    EXPECT_EQ(bus.Sent(0x02000002).size(), 1u);
}

TEST_F(DriverTest, ConcurrentOwnerAndReportThreadsKeepTheDriverConsistent)
{
    TMbusInputModule* module = Connect<TMbusInputModule>(0x01000050);
    std::thread owner(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
                module->SetInputMode(static_cast<unsigned char>(i % 8), static_cast<T_InputMode>(i % 4));
        });
    for (int i = 0; i < 2000; ++i)
    {
        const unsigned char payload[] = {3};
        module->HandleData(payload, 1);
        const unsigned char status[] = {6, static_cast<unsigned char>(i), 0, 0, 0, 0};
        module->HandleData(status, 6);
    }
    // The join comes before the closing confirmations, since a late SetInputMode() could start
    // another PROGRAM. Two are enough: the first may release one pending PROGRAM, and the second
    // confirms it.
    owner.join();
    Deliver(module, Block({3}));
    Deliver(module, Block({3}));
    EXPECT_TRUE(module->Ready());
}

// The owner hands each payload to its driver from the report queue's handler: what a driver
// reports of a payload comes before what it reports of the next one.
TEST_F(DriverTest, ReportsOfEventsKeepTheOrderOfThePayloads)
{
    Connect<TMbusKeypad>(0x03000042);
    Connect<TMbusSingleDoorCtrl>(0x0C000001);
    struct T_Case
    {
        std::uint32_t serial;
        std::string first;
        std::string second;
        std::vector<std::uint16_t> reported;
    } cases[] = {
        // Overflow and power low, then power restored.
        {0x03000042,
         Block({11, 6, 1}),
         Block({11, 2}),
         {MSG_MODULE_OVERFLOW, MSG_POWER_LOW, MSG_POWER_LOW_RESTORE}},
        // Restart and overflow, then restart.
        {0x0C000001,
         Block({11, 0x38, 0x39}),
         Block({11, 0x38}),
         {MSG_MODULE_RESTART, MSG_MODULE_OVERFLOW, MSG_MODULE_RESTART}},
    };
    for (const T_Case& c : cases)
    {
        const std::size_t before = Own().size();
        {
            // Both payloads wait in the queue before the first is handed over.
            TLockGuard run(reports.Queue()->RunLock());
            bus.Deliver(c.serial, c.first);
            bus.Deliver(c.serial, c.second);
            // Handles both payloads with the run lock still held, so the second is already waiting
            // while the driver reports on the first.
            reports.Queue()->FlushMessages(nullptr);
        }
        std::vector<std::uint16_t> reported;
        const auto own = Own();
        for (std::size_t k = before; k < own.size(); ++k)
            reported.push_back(own[k].id);
        EXPECT_EQ(reported, c.reported) << std::hex << c.serial;
    }
}
