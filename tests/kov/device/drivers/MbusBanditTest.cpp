/*
 * Drives the fog generator's driver with hand-made frames and checks its commands, state, reports
 * and events. The first byte of a frame gives its kind: 1 brings the version with a fail word and
 * a status, 6 the fail word and status alone, 10 adds diagnostics, and 11 is a list of event
 * codes. Arming moves the state to BANDIT_ARMING and a status with bit 0 set completes it; only
 * then does a start send fog. Timer handlers are either called directly or reached by moving the
 * tick clock, in which case the test has to wait for another thread.
 */
#include "kov/device/drivers/MbusBandit.h"

#include "DriverFixture.h"

using namespace KovLibrary;

namespace
{
constexpr std::uint32_t fog = 0x00000101;

class FogGeneratorTest : public DriverTest
{
protected:
    // Connected, past its first status (the initial state), with both tamper objects.
    TMbusBandit* Generator(std::uint16_t fails = 0, std::uint8_t status = 0)
    {
        auto* bandit = Connect<TMbusBandit>(fog);
        // Bytes 2 and 3 are the version, 0x0102, followed by the fail word with its high byte
        // first and then the status.
        Deliver(bandit, Block({1, 0, 1, 2, fails >> 8, fails & 0xFF, status}));
        // Sent hands over the frames and forgets them, so calling it here leaves the log empty for
        // the test's own expectations.
        bus.Sent(fog);
        return bandit;
    }
    // Armed and confirmed (state 2).
    TMbusBandit* Armed(std::uint16_t fails = 0)
    {
        TMbusBandit* bandit = Generator(fails);
        bandit->Arm(true);
        // Bit 0 of the status confirms the arming; the fail word is repeated so that a test mode
        // given by the caller stays in force.
        Deliver(bandit, Block({6, fails >> 8, fails & 0xFF, 0x01}));
        bus.Sent(fog);
        return bandit;
    }
};
} // namespace

TEST(FogGenerator, HeaterConversionAndSetPointsFollowTheTables)
{
    struct T_Case
    {
        std::uint16_t raw;
        int scale;
    };
    // 1912 is the last raw value with a result; from 1913 on the conversion gives -1. The set
    // points checked below lie inside the table: 1557 for 2 seconds converts to 317 and 1702 for
    // 18 seconds to 350.
    for (const T_Case& c : {T_Case{0, 0}, T_Case{100, 18}, T_Case{268, 50}, T_Case{1557, 317},
                            T_Case{1702, 350}, T_Case{1912, 399}, T_Case{1913, -1}, T_Case{65535, -1}})
        EXPECT_EQ(TMbusBandit::HeaterConversion(c.raw), c.scale) << c.raw;
    EXPECT_EQ(TMbusBandit::CalculateHeaterSetPoint(7), 1570);
    EXPECT_EQ(TMbusBandit::CalculateHeaterSetPoint(10), 1606);
    EXPECT_EQ(TMbusBandit::CalculateHeaterSetPoint(18), 1702);
    EXPECT_EQ(TMbusBandit::CalculateHeaterSetPoint(2), 1557);
}

TEST_F(FogGeneratorTest, EmissionTimesOutOfRangeBecomeTwoSeconds)
{
    TMbusBandit* bandit = Generator();
    EXPECT_EQ(bandit->FogEmissionTime(), 18);
    EXPECT_EQ(bandit->HeaterSetPoint(), 1702);
    for (std::uint8_t wrong : {1, 19})
    {
        // A valid time is set first, so that the 2 must come from the refused value and not from
        // the round before. 1 and 19 lie just outside the range of 2 to 18.
        bandit->SetFogEmissionTime(10);
        bandit->SetFogEmissionTime(wrong);
        EXPECT_EQ(bandit->FogEmissionTime(), 2) << int(wrong);
        EXPECT_EQ(bandit->HeaterSetPoint(), 1557) << int(wrong);
    }
    bandit->SetFogEmissionTime(7);
    EXPECT_EQ(bandit->HeaterSetPoint(), 1570);
    EXPECT_TRUE(bus.Sent(fog).empty()) << "nothing is sent";
}

TEST_F(FogGeneratorTest, FirstStatusReportsTheInitialStateOfTheFailBits)
{
    auto* bandit = Connect<TMbusBandit>(fog);
    EXPECT_EQ(bus.Sent(fog), (std::vector<std::string>{Block({2, 0x06, 0xA6}), Block({7, 9})}))
        << "programmed on connection";
    Deliver(bandit, Block({1, 0, 1, 2, 0x00, 0x04, 0x00}));
    // Codes and report ids do not run in step: code 13 gives 1213, but 24 gives 1222 and 31 gives
    // 1227. Codes 22 and 29 concern the tamper contacts and give 411 with the contact's index, 1
    // and 0, as the parameter.
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> initial = {
        {1203, 0}, {1201, 0}, {1213, 0}, {1212, 0}, {1222, 0}, {411, 1},  {1210, 0},
        {411, 0},  {1224, 0}, {1227, 0}, {1208, 0}, {1221, 0}, {1229, 0}, {1205, 0}};
    EXPECT_EQ(Posted(), initial) << "codes 3, 1, 13, 12, 24, 22, 10, 29, 26, 31, 8, 21, 33, then 5";
    // Index 5 is the {411, 1} entry: its sender is the contact's object.
    EXPECT_EQ(Own()[5].sender, &tampers[1]);
    EXPECT_EQ(bandit->VersionNr(), 0x0102);
    EXPECT_EQ(bus.Sent(fog).size(), 2u) << "programmed again on TYPE_RESPONSE";
    EXPECT_EQ(events.Count(1613), 1u);
    EXPECT_EQ(events.Count(EV_BANDIT_TEST_MODE_OFF), 2u);

    Deliver(bandit, Block({6, 0x00, 0x04, 0x00}));
    EXPECT_EQ(Posted().size(), initial.size()) << "only the first status";
    Deliver(bandit, Block({11, 37, 41, 0xFF}));
    EXPECT_EQ(Posted().back(), std::make_pair(std::uint16_t(440), 0u)) << "a restart; codes past 40 nothing";
    EXPECT_EQ(Posted().size(), initial.size() + 1);
    // The restart makes the next status count as a first one, so the 14 initial reports come
    // again: 14 + 1 + 14 = 29.
    Deliver(bandit, Block({6, 0x00, 0x04, 0x00}));
    EXPECT_EQ(Posted().size(), 2 * initial.size() + 1) << "after a restart the initial state again";
}

TEST_F(FogGeneratorTest, ArmingFollowsTheDeviceAndTheStatusCheckRepeatsIt)
{
    TMbusBandit* bandit = Generator();
    bandit->Arm(true);
    EXPECT_EQ(bus.Sent(fog), std::vector<std::string>{Block({7, 0, 10})});
    EXPECT_EQ(bandit->State(), BANDIT_ARMING);
    Deliver(bandit, Block({6, 0, 0, 0x00}));
    EXPECT_EQ(bandit->State(), BANDIT_ARMING);
    // The handler is called directly, so the outcome does not depend on the clock. It compares the
    // wanted state with the last one reported and repeats the command while they differ.
    TMbusBandit::StatusCheckTimerExpired(bandit->StatusCheckTimer());
    EXPECT_EQ(bus.Sent(fog), std::vector<std::string>{Block({7, 0, 10})}) << "not armed yet: again";
    Deliver(bandit, Block({6, 0, 0, 0x01}));
    EXPECT_EQ(bandit->State(), BANDIT_ARMED);
    TMbusBandit::StatusCheckTimerExpired(bandit->StatusCheckTimer());
    EXPECT_TRUE(bus.Sent(fog).empty());

    bandit->Arm(false);
    EXPECT_EQ(bus.Sent(fog), std::vector<std::string>{Block({7, 1})});
    // No status has come since the disarm, so the last one known still says armed and the command
    // is repeated.
    TMbusBandit::StatusCheckTimerExpired(bandit->StatusCheckTimer());
    EXPECT_EQ(bus.Sent(fog), std::vector<std::string>{Block({7, 1})}) << "still armed: disarm again";
    EXPECT_TRUE(bandit->StatusCheckTimer()->Running());

    // Bit 0x2000 of the fail word means test mode, in which arming goes out with command byte 10
    // in place of 0.
    Deliver(bandit, Block({6, 0x20, 0, 0x01}));
    bandit->Arm(true);
    EXPECT_EQ(bus.Sent(fog), std::vector<std::string>{Block({7, 10, 10})}) << "in test mode";
    bus.Get(fog)->SetConnected(false);
    bandit->Arm(false);
    EXPECT_EQ(bandit->State(), BANDIT_DISARMED) << "the state changes while nothing goes out";
}

TEST_F(FogGeneratorTest, FogStartIsResentThreeTimesOnTheClockThenTimesOut)
{
    TMbusBandit* bandit = Armed();
    bandit->SetFogEmissionTime(12);
    bandit->Activate();
    EXPECT_EQ(bus.Sent(fog), std::vector<std::string>{Block({7, 2, 12})});
    EXPECT_EQ(events.Count(EV_BANDIT_FOG_STARTED), 1u);
    for (std::uint32_t retry = 1; retry <= 3; ++retry)
    {
        // Three ticks are one period of the activation check.
        AdvanceTicks(*bandit->Timers(), 3);
        ASSERT_TRUE(WaitUntil([&] { return bandit->ActivationRetries() == retry; })) << retry;
        // The retry count can change before the frame is queued, so the test waits for both before
        // it takes the frame.
        ASSERT_TRUE(WaitUntil([&] { return bus.Get(fog)->Pending()->Count() != 0; }));
        // The check is started again after the resend: ticks moved before it would be lost.
        ASSERT_TRUE(WaitUntil([&] { return bandit->ActivateCheckTimer()->Running(); })) << retry;
        EXPECT_EQ(bus.Sent(fog), std::vector<std::string>{Block({7, 2, 12})}) << retry;
    }
    // The fourth expiry, after 12 ticks in all, finds the three retries used up: it reports the
    // time-out and sends nothing.
    AdvanceTicks(*bandit->Timers(), 3);
    ASSERT_TRUE(WaitUntil([&] { return PostedCount(MSG_BANDIT_ACTIVATION_TIMEOUT) == 1; }));
    EXPECT_FALSE(bandit->ActivateCheckTimer()->Running());
    AdvanceTicks(*bandit->Timers(), 6);
    EXPECT_TRUE(bus.Sent(fog).empty()) << "the retries have stopped";
    EXPECT_EQ(PostedCount(MSG_BANDIT_ACTIVATION_TIMEOUT), 1u);

    // A new start sets the retry count back to zero; event code 15 then confirms it, stops the
    // check and is posted as 1215.
    bandit->Activate();
    EXPECT_EQ(bandit->ActivationRetries(), 0u);
    Deliver(bandit, Block({11, 15}));
    EXPECT_FALSE(bandit->ActivateCheckTimer()->Running()) << "the device confirmed the start";
    EXPECT_EQ(PostedCount(1215), 1u);
}

TEST_F(FogGeneratorTest, FogStartInTestModeIsNotChecked)
{
    TMbusBandit* bandit = Armed(0x2000);
    bandit->Activate();
    // In test mode the start has command byte 11 in place of 2; 18 is the default emission time,
    // as none was set.
    EXPECT_EQ(bus.Sent(fog), std::vector<std::string>{Block({7, 11, 18})});
    EXPECT_EQ(events.Count(EV_BANDIT_FOG_STARTED_IN_TEST), 1u);
    EXPECT_FALSE(bandit->ActivateCheckTimer()->Running());
    bandit->Arm(false);
    // Takes the disarm command out of the log, so that an empty log afterwards speaks only for the
    // start.
    bus.Sent(fog);
    bandit->Activate();
    EXPECT_TRUE(bus.Sent(fog).empty()) << "fog only while armed";
}

TEST_F(FogGeneratorTest, EveryFifthDiagnosticsChecksTheSettingsReadBack)
{
    TMbusBandit* bandit = Generator();
    // Set point 1600 read back, fails 0x0001 (bit 0), status with bit 1 and the fan at 50 %.
    std::string diag = Block({10, 0x00, 0x01, 0x22});
    diag += std::string(23, '\0');
    diag[4] = 0x01; // word 0: 0x0100 = 256
    diag[5] = 0x00;
    diag[24] = 0x06; // word 10: 0x0640 = 1600
    diag[25] = 0x40;
    diag[26] = 0x05; // heater state
    // Four frames only advance the count; the fifth compares the set point read back, 1600, with
    // the wanted 1702 and programs the device again.
    for (int k = 0; k < 4; ++k)
        Deliver(bandit, diag);
    EXPECT_TRUE(bus.Sent(fog).empty());
    Deliver(bandit, diag);
    EXPECT_EQ(bus.Sent(fog), (std::vector<std::string>{Block({2, 0x06, 0xA6}), Block({7, 9})}));
    const auto record = bandit->DiagnosticsRecord();
    EXPECT_EQ(record[0], 0xFF);
    EXPECT_EQ(record[1], 0xFE) << "the fail word inverted";
    // Only bit 1 is flipped here, 0x22 to 0x20, whereas the fail word is inverted as a whole.
    EXPECT_EQ(record[2], 0x20) << "bit 1 of the status inverted";
    // Integer arithmetic: 62464 / 100 is cut to 624.
    EXPECT_EQ(bandit->GetHy3Temp(), 256u * 244u / 100u);
    EXPECT_EQ(bandit->GetDiagnVal(10), 1600);
    EXPECT_EQ(bandit->GetHeaterSetPoint(), 326);
    EXPECT_EQ(bandit->GetHeaterState(), 20u);
    EXPECT_EQ(bandit->GetFanSpeed(), 50u);

    diag[24] = 0x06;
    diag[25] = static_cast<char>(0xA6);
    // Five more frames complete another round, so the comparison does take place, with 0x06A6
    // equal to the wanted 1702.
    for (int k = 0; k < 5; ++k)
        Deliver(bandit, diag);
    EXPECT_TRUE(bus.Sent(fog).empty()) << "read back as set: nothing";
}

TEST_F(FogGeneratorTest, TamperContactsReportToTheirObjects)
{
    TMbusBandit* bandit = Generator();
    // The first status has already posted its initial reports, so the new ones are found relative
    // to this count.
    const std::size_t before = Posted().size();
    // Code 23 is contact 1 and code 28 contact 0; both give report 410, against 411 in the initial
    // state.
    Deliver(bandit, Block({11, 23, 28}));
    auto own = Own();
    ASSERT_EQ(own.size(), before + 2);
    EXPECT_EQ(own[before].id, 410);
    EXPECT_EQ(own[before].param, 1u);
    EXPECT_EQ(own[before].sender, &tampers[1]);
    EXPECT_EQ(own[before + 1].param, 0u);
    EXPECT_EQ(bandit->GetTamperState(1), 1);
    TBaseClass late("Late");
    bandit->AssignTamper(1, &late);
    EXPECT_EQ(Own().back().sender, &late) << "an assigned contact hears its state at once";
    EXPECT_EQ(Own().back().id, 410);
    EXPECT_FALSE(bandit->AssignTamper(2, &late));
    EXPECT_FALSE(bandit->AssignInput(0, &late));
    EXPECT_EQ(bandit->GetInputState(0), 255);
}

TEST_F(FogGeneratorTest, DiagnosticsListTheAssignedContacts)
{
    TMbusBandit* bandit = Generator();
    Deliver(bandit, Block({11, 28}));
    TBuffer out(128);
    bandit->Diagnostics(&out);
    // Tamper ids in the text start at 1, so code 28, which set contact 0, shows up as id 1 with
    // state 1.
    EXPECT_EQ(Drain(out),
              "<DEVICE id=\"257\"><VERSION>01.02</VERSION><STATE>1</STATE><TAMPER id=\"1\"><STATE>1</STATE>"
              "</TAMPER><TAMPER id=\"2\"><STATE>0</STATE></TAMPER></DEVICE>");
}

TEST_F(FogGeneratorTest, OwnerTimersAndReportsWorkOnItAtOnce)
{
    TMbusBandit* bandit = Armed();
    // Atomic, as this thread sets it while the timer thread reads it.
    std::atomic<bool> stop{false};
    std::thread timers(
        [&]
        {
            while (!stop)
            {
                TMbusBandit::StatusCheckTimerExpired(bandit->StatusCheckTimer());
                TMbusBandit::ActivateCheckTimerExpired(bandit->ActivateCheckTimer());
            }
        });
    std::thread owner(
        [&]
        {
            for (int i = 0; i < 500; ++i)
            {
                // i % 20 runs from 0 to 19, so the refused times 0, 1 and 19 are part of the load.
                bandit->SetFogEmissionTime(static_cast<std::uint8_t>(i % 20));
                bandit->Arm(i % 3 != 0);
                bandit->Activate();
                bandit->SetInTest(i % 7 == 0);
            }
        });
    for (int i = 0; i < 500; ++i)
    {
        // A full 27-byte diagnostics frame: the low fail byte wraps after 255 and the armed bit
        // changes with each round.
        const unsigned char status[] = {10,
                                        0,
                                        static_cast<unsigned char>(i),
                                        static_cast<unsigned char>(i & 1),
                                        1,
                                        2,
                                        3,
                                        4,
                                        5,
                                        6,
                                        7,
                                        8,
                                        9,
                                        10,
                                        11,
                                        12,
                                        13,
                                        14,
                                        15,
                                        16,
                                        17,
                                        18,
                                        19,
                                        20,
                                        21,
                                        22,
                                        23};
        bandit->HandleData(status, sizeof status);
        const unsigned char event[] = {11, 37, 15, 23, 22};
        bandit->HandleData(event, sizeof event);
    }
    // The owner is joined before the flag is set, so the timer handlers keep running until its
    // last call has returned.
    owner.join();
    stop = true;
    timers.join();
    reports.Queue()->FlushMessages(nullptr);
    // The final state depends on how the threads interleaved; the limit on retries has to hold in
    // any case.
    EXPECT_LE(bandit->ActivationRetries(), TMbusBandit::maxActivationRetries);
}
