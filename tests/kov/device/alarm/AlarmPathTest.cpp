#include "kov/device/alarm/PacManager.h"

#include "kov/net/UdpConnection.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/RandomSource.h"
#include "kov/runtime/Timer.h"
#include "tools/arcsim/ArcSim.h"

#include "AlarmTestSupport.h"
#include "tests/kov/net/UdpTestSupport.h"

#include <gtest/gtest.h>

using namespace KovLibrary;

namespace
{
const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// Every draw the same: the back-off is 173 ticks.
class TFixedRandom final : public TRandomSource
{
public:
    void Randomize(std::uint32_t) override {}
    std::uint32_t GenRand() override { return 123; }
};

T_ArcSimSettings Centre(std::vector<std::string>* log, std::mutex* lock)
{
    T_ArcSimSettings settings;
    settings.port = 0;
    settings.port2 = 0;
    settings.key = TestKey();
    settings.log = [log, lock](const std::string& line)
    {
        std::lock_guard guard(*lock);
        log->push_back(line);
    };
    return settings;
}

std::vector<std::uint16_t> HistoryRefs(unsigned path)
{
    if (TPacAlarmDB* buffer = TPacManager::AlarmBuffer())
        buffer->FlushHistory();
    std::vector<T_AlarmEntry> records;
    TPacAlarmDB::ReadRecords(TPacAlarmDB::HistoryFile(path), records);
    std::vector<std::uint16_t> refs;
    for (const auto& r : records)
        refs.push_back(r.ref);
    return refs;
}

class AlarmPathTest : public ::testing::Test
{
protected:
    AlarmPathTest()
    {
        InstallTestKey();
        TAlarmXmlParser::SetRandomSource(&random);
        TAccount::SetReceiverPorts(primaryCentre.Port(), backupCentre.Port2());
    }
    ~AlarmPathTest() override
    {
        TAccount::SetReceiverPorts(TAccount::defaultPort, TAccount::defaultPort2);
        TAlarmXmlParser::SetRandomSource(nullptr);
    }

    // One tick of 100 ms for the dialers' and the sessions' timer lists.
    void Tick()
    {
        TTimerList* lists[] = {TPacDialer::TimerList(), TUdpConnection::TimerList()};
        std::uint64_t passes[2] = {lists[0]->Passes(), lists[1]->Passes()};
        clock.Advance(100);
        for (int i = 0; i < 2; ++i)
            WaitUntil([&] { return lists[i]->Passes() > passes[i]; });
    }
    // Ticks until the condition holds; the ticks it took, or -1.
    int TickUntil(const std::function<bool()>& condition, int most)
    {
        if (WaitUntil(condition, 500))
            return 0;
        for (int ticks = 1; ticks <= most; ++ticks)
        {
            Tick();
            // What the tick set going (expiries, loopback exchanges) runs without the clock.
            for (int i = 0; i < 2; ++i)
            {
                if (condition())
                    return ticks;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        return WaitUntil(condition, 500) ? most : -1;
    }
    std::size_t Count(std::vector<std::string>& log, std::mutex& lock, const std::string& prefix)
    {
        std::lock_guard guard(lock);
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    TFakeClock clock{T_TimeValue{1700000000, 0}, 1000};
    TScopedClock installed{clock};
    TFixedRandom random;
    TAlarmFolder folder;
    std::mutex logLock;
    std::vector<std::string> primaryLog, backupLog;
    TArcSim primaryCentre{Centre(&primaryLog, &logLock)};
    TArcSim backupCentre{Centre(&backupLog, &logLock)};
    TRecorder application{"application"};
};
} // namespace

TEST_F(AlarmPathTest, APollCycleAndAnAlarmAcknowledgedWithItsReferenceGoingToTheHistory)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    const T_PacCfg cfg = AlarmPath(0x1234, CONNECTION_AL1, true);
    TPacDialer* dialer = manager.AddDialer(1, mac, &cfg);
    ASSERT_NE(dialer, nullptr);

    dialer->Reset();
    ASSERT_TRUE(WaitUntil([&] { return primaryCentre.Polls() == 1 && dialer->State() == PAC_IDLE; }));
    EXPECT_FALSE(dialer->Ftc());
    EXPECT_EQ(dialer->PollDelayCount(), 1);
    // The next poll comes after the active interval, 10 s.
    TKovTimer* pollTimer = dialer->Timer("Poll timer");
    EXPECT_TRUE(pollTimer->Running());
    EXPECT_EQ(pollTimer->Value().tv_sec, 10);
    for (int i = 0; i < 99; ++i)
        Tick();
    EXPECT_FALSE(pollTimer->Expired());
    Tick();
    ASSERT_TRUE(WaitUntil([&] { return primaryCentre.Polls() == 2; }));

    ASSERT_TRUE(WaitUntil([&] { return dialer->State() == PAC_IDLE; }));
    ASSERT_TRUE(manager.SendAlarm("S000[#1234|NBA01]", 0x1234, &application));
    // The sender hears of its kissoff with the reference once every record file is written.
    ASSERT_TRUE(application.WaitFor([&] { return application.Count(MSG_PAC_TEST_ACKED) == 1; }));
    const auto alarms = primaryCentre.Alarms();
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].ref, 1u);
    EXPECT_EQ(alarms[0].account, 1234u);
    EXPECT_EQ(alarms[0].text, "S000[#1234|NBA01]");
    EXPECT_EQ(alarms[0].mac, "00.1A.2B.3C.4D.5E");
    EXPECT_EQ(HistoryRefs(1), (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::PendingFile(1)), "");
    EXPECT_EQ(TAlarmFolder::Contents(TPacAlarmDB::TransmittingFile(1)), "");
}

TEST_F(AlarmPathTest, ASilentCentreGivesFtcTheBackoffAndTheBackupTakesTheAlarmOverUntilTheCentreIsBack)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    const T_PacCfg primaryCfg = AlarmPath(0x1234, CONNECTION_AL1, true);
    T_PacCfg backupCfg = AlarmPath(0x5678, CONNECTION_AL2, false);
    backupCfg.active = {0, 20};
    TPacDialer* primary = manager.AddDialer(1, mac, &primaryCfg);
    TPacDialer* backup = manager.AddDialer(2, mac, &backupCfg);
    primary->Reset();
    ASSERT_TRUE(WaitUntil([&] { return primaryCentre.Polls() == 1 && primary->State() == PAC_IDLE; }));
    // The primary's first poll answer reports its line restored, which the backup passes on.
    ASSERT_TRUE(WaitUntil([&] { return backupCentre.Alarms().size() == 1 && backup->State() == PAC_IDLE; }));
    EXPECT_EQ(backupCentre.Alarms()[0].text, "S000[#5678|NLR0081]\x14");
    EXPECT_FALSE(backup->Active());

    primaryCentre.Command("silent");
    const unsigned short ref = manager.QueueAlarm(primary, "S000[#1234|NBA02]", 0x1234, true, nullptr);
    ASSERT_NE(ref, 0);
    // The session's init goes unanswered: it is sent again at the end of each acknowledgement
    // period (10 s), and at the end of the fourth the session gives up, which is FTC. A period
    // restarts only once its expiry is handled, which a loaded machine may do some ticks late,
    // never early: what is waited for is the session's end for want of an acknowledgement.
    const int toFtc = TickUntil([&] { return primary->Ftc(); }, 1000);
    ASSERT_GE(toFtc, 0);
    EXPECT_GE(toFtc, 400);
    // The dialer tells of the session's end once it has set FTC.
    const auto ends = [&]
    {
        std::vector<std::uint32_t> found;
        for (const T_Event& e : application.Events())
            if (e.id == MSG_PAC_SESSION_ENDED && e.sender == primary)
                found.push_back(e.param);
        return found;
    };
    ASSERT_TRUE(application.WaitFor([&] { return !ends().empty(); }));
    EXPECT_EQ(ends(), (std::vector<std::uint32_t>{UDP_END_ACK}));

    // The backup sends the alarm, then the line trouble of path 1, and becomes active.
    ASSERT_TRUE(WaitUntil([&] { return backupCentre.Alarms().size() >= 3; }));
    const auto taken = backupCentre.Alarms();
    EXPECT_EQ(taken[1].text, "S000[#1234|NBA02]");
    EXPECT_EQ(taken[1].ref, ref);
    EXPECT_EQ(taken[2].text, "S000[#5678|NLT0081]\x14");
    EXPECT_TRUE(backup->Active());
    ASSERT_TRUE(WaitUntil([&] { return HistoryRefs(2).size() == 3; }));

    // Back-off: the random wait (173 ticks), five of 60 s, then 300 s.
    std::vector<std::uint32_t> waits;
    TKovTimer* slowdown = primary->Timer("slowdown timer");
    while (true)
    {
        ASSERT_GE(TickUntil([&] { return primary->State() == PAC_SLOWDOWN; }, 4000), 0) << waits.size();
        waits.push_back(
            static_cast<std::uint32_t>(slowdown->Value().tv_sec * 10 + slowdown->Value().tv_usec / 100000));
        if (waits.size() == 7)
            break;
        ASSERT_GE(TickUntil([&] { return primary->State() == PAC_WAIT_PONG; }, 4000), 0) << waits.size();
    }
    EXPECT_EQ(waits, (std::vector<std::uint32_t>{173, 600, 600, 600, 600, 600, 3000}));

    // The centre back: the next try restores the path, the backup reports it and stands by.
    // The centre back and a reset (as a test request does): the retry runs at once.
    primaryCentre.Command("back");
    primary->Reset();
    ASSERT_GE(TickUntil([&] { return !primary->Ftc(); }, 600), 0);
    ASSERT_TRUE(WaitUntil([&] { return !backup->Active(); }));
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const auto all = backupCentre.Alarms();
            return std::any_of(all.begin(), all.end(),
                               [](const T_ArcAlarm& a) { return a.text == "S000[#5678|NLR0081]\x14"; });
        }));
    ASSERT_TRUE(PassedOn(manager, application));
    EXPECT_EQ(application.Count(MSG_PAC_FTC_SET, primary), 1u);
}

TEST_F(AlarmPathTest, AStaleAcknowledgementDoesNotDeliverTheNextAlarm)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    const T_PacCfg cfg = AlarmPath(0x1234, CONNECTION_AL2, true);
    TPacDialer* dialer = manager.AddDialer(1, mac, &cfg);
    ASSERT_NE(manager.QueueAlarm(dialer, "first", 0x1234, true, nullptr), 0);
    ASSERT_TRUE(WaitUntil([&] { return HistoryRefs(1).size() == 1 && dialer->State() == PAC_IDLE; }));

    backupCentre.Command("stale");
    ASSERT_EQ(manager.QueueAlarm(dialer, "second", 0x1234, true, nullptr), 2);
    ASSERT_TRUE(WaitUntil([&] { return dialer->IgnoredAcks() == 1; }));
    EXPECT_EQ(dialer->State(), PAC_WAIT_ALARM_ACK);
    EXPECT_EQ(HistoryRefs(1), (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(manager.AlarmBuffer()->GetPendingAlarm(1)->entry.ref, 2);

    // The alarm acknowledgement time runs out: FTC, and the alarm is sent again later.
    ASSERT_GE(TickUntil([&] { return dialer->Ftc(); }, 600), 0);
    ASSERT_GE(TickUntil([&] { return HistoryRefs(1).size() == 2; }, 1000), 0);
    EXPECT_EQ(HistoryRefs(1), (std::vector<std::uint16_t>{2, 1}));
}

TEST_F(AlarmPathTest, AKeyChangeSwitchesTheSessionCipher)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    const T_PacCfg cfg = AlarmPath(0x1234, CONNECTION_AL1, true);
    TPacDialer* dialer = manager.AddDialer(1, mac, &cfg);
    primaryCentre.Command("key");
    dialer->Reset();
    ASSERT_TRUE(WaitUntil([&] { return primaryCentre.Polls() == 1 && dialer->State() == PAC_IDLE; }));
    EXPECT_EQ(primaryCentre.KeysSent(), 1u);
    EXPECT_TRUE(dialer->Account()->Parser()->HasSessionKey());
    EXPECT_EQ(primaryCentre.OpenedWithSessionKey(), 0u);

    ASSERT_NE(manager.QueueAlarm(dialer, "after the key", 0x1234, true, nullptr), 0);
    ASSERT_TRUE(WaitUntil([&] { return HistoryRefs(1).size() == 1; }));
    EXPECT_EQ(primaryCentre.OpenedWithSessionKey(), 1u);
    EXPECT_EQ(Count(primaryLog, logLock, "REFUSED"), 0u);
}

TEST_F(AlarmPathTest, APrepollBringsTheAccountListAndCodesMatchWholeItems)
{
    primaryCentre.Command("list 1234,005678");
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    const T_PacCfg cfg = AlarmPath(0x1234, CONNECTION_AL1, true);
    TPacDialer* dialer = manager.AddDialer(1, mac, &cfg);
    EXPECT_TRUE(manager.ValidAccountCode("9999"));
    manager.Connect(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return primaryCentre.Prepolls() == 1 && dialer->State() == PAC_IDLE; }));
    EXPECT_STREQ(dialer->AccountList(), "1234,005678");
    EXPECT_TRUE(manager.ValidAccountCode("005678"));
    EXPECT_TRUE(manager.ValidAccountCode("1234"));
    EXPECT_FALSE(manager.ValidAccountCode("5678"));
    EXPECT_FALSE(manager.ValidAccountCode("123"));
}

// One datagram of an alarm's exchange lost on the way: the side that sent it sends it again
// after its acknowledgement time (3 s) and the alarms are acknowledged once each, without FTC.
// With two alarms back to back, a lost session acknowledgement is followed by newer datagrams
// from the same side before the copy comes, which is answered all the same.
TEST_F(AlarmPathTest, ADatagramOfAnAlarmsExchangeLostIsSentAgainWithoutFtc)
{
    struct T_Case
    {
        const char* command;
        int alarms;
        const char* lost;
    };
    const T_Case cases[] = {
        {"lose out 3 1", 1, "the centre's alarm acknowledgement"},
        {"lose in 3 1", 1, "the panel's alarm"},
        {"lose in 4 1", 1, "the panel's session acknowledgement of the alarm acknowledgement"},
        {"lose out 4 1", 1, "the centre's session acknowledgement of the alarm"},
        {"lose in 4 1", 2, "the panel's session acknowledgement, the next alarm right behind"},
        {"lose out 4 1", 2, "the centre's session acknowledgement, the next alarm right behind"},
    };
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    const T_PacCfg cfg = AlarmPath(0x1234, CONNECTION_AL2, true);
    TPacDialer* dialer = manager.AddDialer(1, mac, &cfg);
    // Everything of the exchanges so far has been acknowledged on both sides.
    const auto settled = [&](std::size_t delivered)
    {
        return HistoryRefs(1).size() == delivered && dialer->State() == PAC_IDLE &&
               backupCentre.Unacknowledged() == 0 && dialer->Account()->Unacknowledged() == 0;
    };
    // The session comes up with a first alarm, delivered whole.
    ASSERT_NE(manager.QueueAlarm(dialer, "first", 0x1234, true, nullptr), 0);
    ASSERT_TRUE(WaitUntil([&] { return settled(1); }));
    std::size_t delivered = 1;
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.lost);
        const unsigned lostBefore = backupCentre.Lost();
        ASSERT_TRUE(backupCentre.Command(c.command));
        std::vector<unsigned short> refs;
        for (int i = 0; i < c.alarms; ++i)
            refs.push_back(manager.QueueAlarm(dialer, c.lost, 0x1234, true, nullptr));
        delivered += refs.size();
        ASSERT_GE(TickUntil([&] { return settled(delivered); }, 100), 0);
        EXPECT_EQ(backupCentre.Lost(), lostBefore + 1);
        EXPECT_EQ(HistoryRefs(1).front(), refs.back());
        ASSERT_TRUE(PassedOn(manager, application));
        EXPECT_EQ(application.Count(MSG_PAC_FTC_SET, dialer), 0u);
        const auto alarms = backupCentre.Alarms();
        for (unsigned short ref : refs)
            EXPECT_EQ(std::count_if(alarms.begin(), alarms.end(),
                                    [&](const T_ArcAlarm& a) { return a.ref == ref; }),
                      1);
    }
    EXPECT_EQ(dialer->IgnoredAcks(), 0u);
}

// A session that ends while a poll waits for its answer takes the poll's acknowledgement timer
// with it: started when the poll went, it would otherwise run out 30 s later in the middle of
// the reconnection's poll (here sent again 3 s later, its first datagram lost) and count as a
// failure of that one.
TEST_F(AlarmPathTest, ASessionThatEndsTakesItsExchangesAcknowledgementTimerWithIt)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    const T_PacCfg cfg = AlarmPath(0x1234, CONNECTION_AL2, true);
    TPacDialer* dialer = manager.AddDialer(1, mac, &cfg);
    // The poll's answer and its three repeats are lost: the centre gives the session up.
    ASSERT_TRUE(backupCentre.Command("lose out 3 4"));
    dialer->Reset();
    ASSERT_TRUE(WaitUntil([&] { return backupCentre.Polls() == 1 && dialer->State() == PAC_WAIT_POLL_ACK; }));
    ASSERT_TRUE(backupCentre.Command("lose in 3 1"));
    ASSERT_GE(TickUntil([&] { return dialer->Ftc(); }, 200), 0);
    // The back-off of 17.3 s, ping and pong, the reconnection's poll lost once and sent again
    // 3 s later: FTC clears about 20 s on, past the 30 s of the first poll's timer.
    const int ticks = TickUntil([&] { return !dialer->Ftc() && dialer->State() == PAC_IDLE; }, 300);
    ASSERT_GE(ticks, 0);
    EXPECT_GE(ticks, 200);
    EXPECT_EQ(backupCentre.Polls(), 2u);
    EXPECT_EQ(backupCentre.Lost(), 5u);
    ASSERT_TRUE(PassedOn(manager, application));
    EXPECT_EQ(application.Count(MSG_PAC_FTC_SET, dialer), 1u);
}
