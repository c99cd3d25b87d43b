/*
 * Runs real dialers against a simulated receiving centre on this machine and checks test reports,
 * poll delays and the console page. A request from the remote agent, the page or the test itself
 * makes a dialer send. The outcome is then read from three sides: the centre's alarms and log, the
 * events caught by the watcher, and the messages the application's recorder receives. The
 * fixture's lock guards the log and the caught events. Dialers work in the background, so the
 * tests wait for a condition before they look at its results.
 */
#include "kov/device/alarm/PacDialerDiagnostics.h"
#include "kov/device/alarm/PacManager.h"

#include "kov/runtime/Buffer.h"
#include "kov/runtime/Clock.h"
#include "tools/arcsim/ArcSim.h"

#include "AlarmTestSupport.h"
#include "tests/kov/net/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace KovLibrary;

namespace
{
const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
// Takes the place of AlarmPath's default format 1; the tests count the centre's alarms exactly.
constexpr std::uint8_t noLineStatus = 0;

// One event as the watcher saw it, with its texts copied so that they can be read after the
// callback has returned. A null text is kept as an empty one.
struct T_Raised
{
    TEventClient* client;
    std::int16_t number;
    std::vector<std::pair<std::uint32_t, std::string>> values;
};

// Events of the dialers, the test messages the centre logs and what the application hears.
class DialerReportsTest : public ::testing::Test
{
protected:
    DialerReportsTest()
    {
        InstallTestKey();
        // The centre is a member and already running here, so its real ports are known. They are
        // static settings of TAccount and must be set before a dialer sends.
        TAccount::SetReceiverPorts(centre.Port(), centre.Port2());
        TEventClient::SetEventWatcher(
            [this](TEventClient* client, std::int16_t number, const T_SnmpValue* values, unsigned short count)
            {
                T_Raised raised{client, number, {}};
                for (unsigned short k = 0; k < count; ++k)
                    raised.values.emplace_back(values[k].id, values[k].text ? values[k].text : "");
                std::lock_guard guard(lock);
                events.push_back(std::move(raised));
            });
    }
    ~DialerReportsTest() override
    {
        // The watcher captures this fixture, so it goes before the members it writes to are
        // destroyed. The default ports return for tests that follow.
        TEventClient::SetEventWatcher(nullptr);
        TAccount::SetReceiverPorts(TAccount::defaultPort, TAccount::defaultPort2);
    }
    // Called while the centre member is being initialised, so it may use only members declared
    // before that one.
    T_ArcSimSettings Centre()
    {
        T_ArcSimSettings settings;
        // Port 0 lets the system pick free ports, so the tests don't collide with a centre already
        // running.
        settings.port = settings.port2 = 0;
        settings.key = TestKey();
        settings.log = [this](const std::string& line)
        {
            std::lock_guard guard(lock);
            log.push_back(line);
        };
        return settings;
    }
    std::vector<T_Raised> Raised(std::int16_t number)
    {
        // Returns copies, so the caller can inspect them without holding the lock.
        std::lock_guard guard(lock);
        std::vector<T_Raised> found;
        for (const T_Raised& e : events)
            if (e.number == number)
                found.push_back(e);
        return found;
    }
    std::vector<std::string> Logged(const std::string& prefix)
    {
        std::lock_guard guard(lock);
        std::vector<std::string> found;
        for (const std::string& line : log)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }
    // The owner address the application's 330 carried, for each one received.
    std::vector<TBaseClass*> Kissoffs(const TPacDialer* dialer)
    {
        std::vector<TBaseClass*> owners;
        // The message data is the raw bytes of a pointer. Its size is checked before the copy, and
        // memcpy avoids any demand on the string's alignment.
        for (const T_Event& e : application.Events())
            if (e.id == MSG_PAC_TEST_ACKED && e.sender == dialer && e.data.size() == sizeof(TBaseClass*))
            {
                TBaseClass* owner;
                std::memcpy(&owner, e.data.data(), sizeof owner);
                owners.push_back(owner);
            }
        return owners;
    }

    // Poll delays are measured with this clock, so a test sets them exactly by advancing it.
    TFakeClock clock{T_TimeValue{1700000000, 0}, 1000};
    TScopedClock installed{clock};
    TAlarmFolder folder;
    // The lock and both lists stand before the centre: they exist when its log function is first
    // called and are destroyed after it.
    std::mutex lock;
    std::vector<std::string> log;
    std::vector<T_Raised> events;
    TArcSim centre{Centre()};
    TRecorder application{"application"};
};
} // namespace

TEST_F(DialerReportsTest, RemoteCommand4SendsATestMessageThatTheCentreAcknowledges)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    const T_PacCfg cfg = AlarmPath(0x1234, CONNECTION_AL2, true, noLineStatus);
    TPacDialer* dialer = manager.AddDialer(12, mac, &cfg);
    ASSERT_NE(dialer, nullptr);

    TRecorder agent{"agent"};
    TRmmCommand command(dialer, agent.Queue());
    ASSERT_EQ(command.Start(RMM_TEST_RCT, nullptr, 0), RMM_TEST_RCT);
    ASSERT_TRUE(agent.WaitFor([&] { return agent.Count(TRmmCommand::messageResult) == 1; }));
    // 1 means the dialer took the command; the LED command at the end gets 0.
    EXPECT_EQ(agent.Events()[0].param, 1u);

    ASSERT_TRUE(application.WaitFor([&] { return Kissoffs(dialer).size() == 1; }));
    // No one asked but the remote agent: the kissoff names no owner.
    EXPECT_EQ(Kissoffs(dialer)[0], nullptr);
    const auto alarms = centre.Alarms();
    ASSERT_EQ(alarms.size(), 1u);
    // The report carries the account's digits and the dialer's number in four places, and ends in
    // the byte 0x14. The centre's log line shows that byte as a dot.
    EXPECT_EQ(alarms[0].text, "S000[#1234|NTX0012]\x14");
    EXPECT_EQ(alarms[0].account, 1234u);
    const auto lines = Logged("ALARM ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("text=S000[#1234|NTX0012]."), std::string::npos) << lines[0];
    EXPECT_EQ(dialer->PendingTest(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return dialer->State() == PAC_IDLE; }));

    // Kept as an acknowledged alarm, with the reference the centre acknowledged.
    std::vector<T_AlarmEntry> history;
    // Read from the file without a flush, since a stored report is written to the history at once.
    TPacAlarmDB::ReadRecords(TPacAlarmDB::HistoryFile(12), history);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].ref, alarms[0].ref);
    EXPECT_STREQ(history[0].text, "S000[#1234|NTX0012]\x14");
    // Raised once the dialer has let go of its lock, which may be after it shows idle.
    ASSERT_TRUE(WaitUntil([&] { return !Raised(807).empty(); }));
    const auto kissoff = Raised(807);
    ASSERT_EQ(kissoff.size(), 1u);
    ASSERT_FALSE(kissoff[0].values.empty());
    // Each dialer has its own block of 4096 ids: for dialer 12 the first is 0x490000 + 0xC000 =
    // 0x49C000.
    EXPECT_EQ(kissoff[0].values[0], (std::pair<std::uint32_t, std::string>{0x490000u + 12 * 4096, "PAC12"}));

    // Another command of the agent's is not the dialer's.
    ASSERT_TRUE(WaitUntil([&] { return !command.Running(); }));
    ASSERT_EQ(command.Start(RMM_TEST_LEDS, nullptr, 0), RMM_TEST_LEDS);
    ASSERT_TRUE(agent.WaitFor([&] { return agent.Count(TRmmCommand::messageResult) == 2; }));
    EXPECT_EQ(agent.Events()[1].param, 0u);
}

// A test report whose reference cannot be reserved on the disk first (a folder where the
// counter's mark would go: no write reaches it) is not sent, and the store raises it; an alarm
// is sent all the same, its records holding its reference. Once the mark can be written the
// report goes with a reference of its own at the next send.
TEST_F(DialerReportsTest, ATestReportWaitsUntilItsReferenceIsReserved)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    const T_PacCfg cfg = AlarmPath(0x1234, CONNECTION_AL2, true, noLineStatus);
    TPacDialer* dialer = manager.AddDialer(12, mac, &cfg);
    ASSERT_NE(dialer, nullptr);
    ASSERT_TRUE(std::filesystem::create_directory(TPacAlarmDB::RefMarkFile(12)));
    // Counts only the store's events about a reference that could not be reserved, not its other
    // events.
    const auto refused = [&]
    {
        std::size_t count = 0;
        for (const T_Event& e : application.Events())
            count += e.id == MSG_PAC_STORE_EVENT &&
                     e.param == static_cast<std::uint32_t>(T_FlashAlarmEvent::ReferenceNotReserved);
        return count;
    };
    // The refusal must be seen and the dialer idle before the centre's empty list proves anything.
    dialer->Test(nullptr);
    ASSERT_TRUE(application.WaitFor([&] { return refused() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return dialer->State() == PAC_IDLE; }));
    EXPECT_TRUE(centre.Alarms().empty());

    // QueueAlarm returns the reference it gave. This is 1, so the refused report used none up.
    ASSERT_EQ(manager.QueueAlarm(dialer, "first", 0x1234, true, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return centre.Alarms().size() == 1 && dialer->State() == PAC_IDLE; }));
    EXPECT_EQ(centre.Alarms()[0].text, "first");
    // The alarm got through, but the report is still waiting.
    EXPECT_TRUE(Kissoffs(dialer).empty());

    // With the folder gone the mark can be written. Queueing the second alarm starts the send that
    // takes the waiting report along.
    std::filesystem::remove(TPacAlarmDB::RefMarkFile(12));
    ASSERT_EQ(manager.QueueAlarm(dialer, "second", 0x1234, true, nullptr), 2);
    ASSERT_TRUE(application.WaitFor([&] { return Kissoffs(dialer).size() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return centre.Alarms().size() == 3; }));
    std::vector<std::uint16_t> refs;
    // Expected order: the first alarm has 1, the second took 2 when it was queued, and the report
    // reserved 3 only when it was sent, ahead of the second.
    for (const T_ArcAlarm& alarm : centre.Alarms())
        refs.push_back(static_cast<std::uint16_t>(alarm.ref));
    // The report goes first, with the reference after the alarm's.
    EXPECT_EQ(refs, (std::vector<std::uint16_t>{1, 3, 2}));
}

TEST_F(DialerReportsTest, RemoteCommand9ReportsThePollDelaysAndClearsThem)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    const T_PacCfg cfg = AlarmPath(0x1234, CONNECTION_AL2, true, noLineStatus);
    TPacDialer* dialer = manager.AddDialer(3, mac, &cfg);
    // The answer leaves late enough for the fake clock to move 40 ms while the poll is out.
    centre.Command("late 1000");
    dialer->Reset();
    // The poll must have reached the centre before the clock moves; otherwise the 40 ms could pass
    // before it left and would not be measured.
    ASSERT_TRUE(WaitUntil([&] { return centre.Polls() == 1; }));
    clock.Advance(40);
    ASSERT_TRUE(WaitUntil([&] { return dialer->PollDelayCount() == 1 && dialer->State() == PAC_IDLE; }));
    // With a single sample, the current, average, minimum and maximum values are all the same.
    EXPECT_EQ(dialer->PollDelayCurrent(), 40);
    EXPECT_EQ(dialer->PollDelayAverage(), 40);
    EXPECT_EQ(dialer->PollDelayMinimum(), 40);
    EXPECT_EQ(dialer->PollDelayMaximum(), 40);

    // One block for each element, as the agent gathers them.
    TBuffer xml(128);
    dialer->Diagnostics(&xml);
    // Nine blocks: the opening PAC tag, state, FTC, the five delay elements and the closing tag.
    EXPECT_EQ(xml.Count(), 9u);
    // The text is spread over several blocks, so it is sized by the total and collected into one
    // string.
    std::string joined(xml.Total(), '\0');
    xml.Collect(reinterpret_cast<unsigned char*>(joined.data()));
    EXPECT_EQ(joined, "<PAC id=\"3\"><STATE>1</STATE><FTC>0</FTC><POLL_DELAY_CUR>40</POLL_DELAY_CUR>"
                      "<POLL_DELAY_AVG>40</POLL_DELAY_AVG><POLL_DELAY_MIN>40</POLL_DELAY_MIN>"
                      "<POLL_DELAY_MAX>40</POLL_DELAY_MAX><POLL_DELAY_COUNT>1</POLL_DELAY_COUNT></PAC>");

    TRecorder agent{"agent"};
    TRmmCommand command(dialer, agent.Queue());
    ASSERT_EQ(command.Start(RMM_GET_POLL_DELAY, nullptr, 0), RMM_GET_POLL_DELAY);
    ASSERT_TRUE(agent.WaitFor([&] { return agent.Count(TRmmCommand::messageResult) == 1; }));
    EXPECT_EQ(agent.Events()[0].param, 1u);
    // Read without waiting: the test relies on the event being raised before the agent gets its
    // result.
    const auto report = Raised(808);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].client, static_cast<TEventClient*>(dialer));
    // For dialer 3 the base is 0x3000, so the name has id 0x493000 and the current delay 0x493030.
    const std::uint32_t base = 3 * 4096;
    const std::vector<std::pair<std::uint32_t, std::string>> expected{{0x490000u + base, "PAC3"},
                                                                      {0x490030u + base, "CURRENT: 40 ms"},
                                                                      {0x490029u + base, "AVERAGE: 40 ms"},
                                                                      {0x490028u + base, "MIN: 40 ms"},
                                                                      {0x490027u + base, "MAX: 40 ms"}};
    EXPECT_EQ(report[0].values, expected);
    // Reporting starts the statistics afresh, so the count and all four delays return to 0.
    EXPECT_EQ(dialer->PollDelayCount(), 0);
    EXPECT_EQ(dialer->PollDelayCurrent(), 0);
    EXPECT_EQ(dialer->PollDelayAverage(), 0);
    EXPECT_EQ(dialer->PollDelayMinimum(), 0);
    EXPECT_EQ(dialer->PollDelayMaximum(), 0);
}

TEST_F(DialerReportsTest, TheConsolePageSelectsADialerByItsDigitAndResetsOrTestsIt)
{
    TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
    const T_PacCfg first = AlarmPath(0x1234, CONNECTION_AL2, true, noLineStatus),
                   second = AlarmPath(0x5678, CONNECTION_AL2, true, noLineStatus);
    TPacDialer* one = manager.AddDialer(1, mac, &first);
    TPacDialer* two = manager.AddDialer(2, mac, &second);
    // One page serves all dialers, so it is fetched from the class and not from either of them.
    TPacDialerDiagnostics* page = TPacDialer::Page();
    ASSERT_NE(page, nullptr);
    // Uses a new buffer each time, so every check sees one page only.
    const auto Show = [&]
    {
        TBuffer out(256);
        page->Show(&out);
        return std::string(reinterpret_cast<const char*>(out.Data()), out.Len());
    };

    // Nothing selected yet: the first dialer's page.
    std::string shown = Show();
    EXPECT_EQ(shown.rfind("\r\nNumber of PAC's : 2\n\nPac index         : 1\n", 0), 0u) << shown;
    // The last two times are AlarmPath's own: polling every 10 seconds when active and every 60 on
    // standby.
    for (const char* line :
         {"Connection type   : 2\n", "Current state     : 1\n", "Slowdown state    : 0\n",
          "RetransmitCounter : 0\n", "Poll delay (avg)  : 0 ms\n", "Alarm Ack         : 00:00:30\n",
          "Next poll         : 00:00:10\n", "Slowdown          : 00:01:00\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;

    page->HandleKey('2');
    EXPECT_EQ(page->Selected(), 2);
    EXPECT_NE(Show().find("Pac index         : 2\n"), std::string::npos);
    // There is no dialer 7, so the key leaves dialer 2 selected.
    page->HandleKey('7');
    EXPECT_EQ(page->Selected(), 2);
    EXPECT_NE(Show().find("Pac index         : 2\n"), std::string::npos);

    // "T" tests the selected dialer with the page as the sender; the centre acknowledges it.
    page->HandleKey('t');
    ASSERT_TRUE(application.WaitFor([&] { return Kissoffs(two).size() == 1; }));
    // The page is cast to the base class first, because the message carries a base class pointer.
    EXPECT_EQ(Kissoffs(two)[0], static_cast<TBaseClass*>(page));
    EXPECT_TRUE(Kissoffs(one).empty());
    ASSERT_EQ(centre.Alarms().size(), 1u);
    EXPECT_EQ(centre.Alarms()[0].text, "S000[#5678|NTX0002]\x14");

    // "R" resets it: with nothing to send, a reset polls at once.
    ASSERT_TRUE(WaitUntil([&] { return two->State() == PAC_IDLE; }));
    page->HandleKey('R');
    // Exactly one poll in all, so the test report caused none of its own.
    ASSERT_TRUE(WaitUntil([&] { return centre.Polls() == 1 && two->State() == PAC_IDLE; }));
    // The account in the log line shows that the poll came from the selected dialer; the other one
    // has measured no delay.
    EXPECT_EQ(Logged("POLL mac=00.1A.2B.3C.4D.5E account=5678").size(), 1u);
    EXPECT_EQ(one->PollDelayCount(), 0);
}
