#include "kov/console/Monitor.h"
#include "kov/net/Socket.h"
#include "kov/runtime/Convert.h"
#include "kov/runtime/Timer.h"
#include <condition_variable>
#include <future>

#include "../../console/ConsoleCapture.h"
#include "../EventAgentSupport.h"
#include "../ThreadTestSupport.h"

using namespace KovLibrary;

namespace
{
const std::string ftcEvent =
    "<EVENT id=\"65\"><NAME>PAC_FTC_SET</NAME><SNMP id=\"4788224\"><TEXT>PAC1</TEXT></SNMP></EVENT>";

void RaiseFtc(TEventClient& dialer)
{
    const T_SnmpValue path{0x490000 + 1 * 4096, "PAC1"};
    dialer.Event(65, &path, 1);
}
} // namespace

TEST_F(EventAgentTest, TheServerGetsInfoOnConnectAndKeepAlivesAreAnswered)
{
    TRecordingClient dialer("TPacDialer", 1, false);
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));
    TEventManager* manager = TEventManager::Manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->Online());

    ASSERT_TRUE(server.Send("<KEEP_ALIVE><INTERVAL>60</INTERVAL></KEEP_ALIVE>"));
    ASSERT_TRUE(server.WaitForText(0, "<KEEP_ALIVE_ACK/>"));
    EXPECT_TRUE(manager->KeepAliveActive());
    // The timer starts once the acknowledgement has been written, a moment after the server
    // may read it.
    ASSERT_TRUE(WaitUntil([&] { return manager->KeepAliveTimer()->Running(); }));
    // 110 % of the server's 60 s: 660 ticks of 100 ms.
    EXPECT_EQ(manager->KeepAliveTimer()->Value(), (T_TimeValue{66, 0}));
    // A pass of the list that was already under way when the timer started may count it once.
    EXPECT_GE(manager->KeepAliveTimer()->TicksLeft(), 659u);
    EXPECT_LE(manager->KeepAliveTimer()->TicksLeft(), 660u);
    EXPECT_TRUE(manager->KeepAliveTimer()->Running());

    // Events go out at once while online, named by the first row of their number.
    RaiseFtc(dialer);
    dialer.Event(801, nullptr, 0);
    ASSERT_TRUE(server.WaitForText(0, "<EVENT id=\"801\"><NAME>PAC_CONNECT_IND</NAME></EVENT>"));
    EXPECT_NE(server.Received(0).find(ftcEvent), std::string::npos) << server.Received(0);
}

TEST_F(EventAgentTest, QueriesForStatusAndInfo)
{
    TRecordingClient panel("TVyn", 7, true);
    TRecordingClient dialer("TPacDialer", 2, false);
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));
    ASSERT_TRUE(server.Send("<QUERY class=\"global\" type=\"STATUS\"/>"));
    const std::string status = "<STATUS><DEVICE id=\"7\"><STATE>1</STATE></DEVICE>"
                               "<DEVICE id=\"2\"><STATE>1</STATE></DEVICE></STATUS>";
    ASSERT_TRUE(server.WaitForText(0, status)) << server.Received(0);

    // Ignored: no attributes; a class other than "global". The INFO after them is the barrier.
    ASSERT_TRUE(server.Send("<QUERY/>"));
    ASSERT_TRUE(server.Send("<QUERY class=\"class\" type=\"STATUS\"/>"));
    ASSERT_TRUE(server.Send("<QUERY type=\"INFO\"/>"));
    ASSERT_TRUE(server.WaitFor([&] { return server.Received(0).rfind("<INFO></INFO>") > 0; }));
    const std::string text = server.Received(0);
    EXPECT_EQ(text.substr(text.find(status) + status.size()), "<INFO></INFO>");
}

TEST_F(EventAgentTest, EventsKeptOfflineAreReplayedInOrderAfterTheServersFirstData)
{
    Configure(true, 2);
    TRecordingClient dialer("TPacDialer", 1, false);
    TRecordingClient panel("TVyn", 3, true);
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));
    TEventManager* manager = TEventManager::Manager();
    server.Hangup();
    ASSERT_TRUE(server.WaitFor([&] { return !manager->Online() && manager->ReconnectTimer()->Running(); }));

    TMonitor::CreateConsole("TEventManager")->SetDebugLevel(2);
    TConsoleCapture capture;
    panel.Event(1706, nullptr, 0); // the oldest: dropped when the third comes
    RaiseFtc(dialer);
    dialer.Event(550, nullptr, 0); // no row for this class: never stored
    panel.Event(1723, nullptr, 0);
    TMonitor::CreateConsole("TEventManager")->SetDebugLevel(0);
    EXPECT_EQ(manager->StoredEvents(), 2u);
    EXPECT_NE(capture.Text().find("Stored events full, oldest event dropped"), std::string::npos);

    // The reconnect timer runs out after 60 s; the new connection starts with INFO.
    AdvanceTicks(*manager->ReconnectTimer()->TimerList(), TEventManager::reconnectTicks);
    ASSERT_TRUE(server.WaitForText(1, "<INFO></INFO>"));
    EXPECT_EQ(manager->StoredEvents(), 2u);
    ASSERT_TRUE(server.Send("<KEEP_ALIVE/>"));
    ASSERT_TRUE(server.WaitForText(1, "DEVICE_CONNECTED"));
    EXPECT_EQ(server.Received(1),
              "<INFO></INFO>" + ftcEvent + "<EVENT id=\"1723\"><NAME>DEVICE_CONNECTED</NAME></EVENT>");
    EXPECT_EQ(manager->StoredEvents(), 0u);
}

TEST_F(EventAgentTest, WithoutAKeyTheAgentDoesNotConnectAndKeepsItsEvents)
{
    Configure(false);
    TRecordingClient dialer("TPacDialer", 1, false);
    TEventManager* manager = TEventManager::Manager();
    EXPECT_FALSE(manager->Online());
    EXPECT_EQ(manager->Socket()->Handle(), -1);
    RaiseFtc(dialer);
    EXPECT_EQ(manager->StoredEvents(), 1u);
    EXPECT_EQ(server.Connections(), 0u);
}

TEST_F(EventAgentTest, ATwentyByteChunkParsesSixteenAndKeepsFour)
{
    TRecordingClient panel("TVyn", 3, true);
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));
    TEventManager* manager = TEventManager::Manager();
    const std::string query = server.Encipher("<QUERY type=\"INFO\"/>");
    ASSERT_EQ(query.size(), 32u);
    {
        // As the agent's own thread would, with that thread kept out meanwhile.
        TLockGuard run(manager->Queue()->RunLock());
        manager->ReceiveData(reinterpret_cast<const unsigned char*>(query.data()), 20);
        EXPECT_EQ(manager->Pending(), 4u);
        manager->ReceiveData(reinterpret_cast<const unsigned char*>(query.data()) + 20, 12);
        EXPECT_EQ(manager->Pending(), 0u);
    }
    ASSERT_TRUE(server.WaitFor([&] { return server.Received(0) == "<INFO></INFO><INFO></INFO>"; }));
}

TEST_F(EventAgentTest, CommandsReachTheRightClients)
{
    TRecordingClient panel("TVyn", 1, true);
    TRecordingClient dialer3("TPacDialer", 3, false);
    TRecordingClient dialer5("TPacDialer", 5, false);
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));

    ASSERT_TRUE(server.Send("<EXECUTE command=\"set_boot_mode\" id=\"2\"/>"));
    ASSERT_TRUE(server.WaitFor([&] { return panel.Commands().size() == 1; }));
    EXPECT_EQ(panel.Commands()[0].number, RMM_SET_BOOT_MODE);
    EXPECT_EQ(panel.Commands()[0].input, std::string(1, '\x02'));

    // No dialer 9: nothing; dialer 5 alone gets its test.
    ASSERT_TRUE(server.Send("<EXECUTE command=\"test_rct\" id=\"9\"/>"));
    ASSERT_TRUE(server.Send("<EXECUTE command=\"test_rct\" id=\"5\"/>"));
    ASSERT_TRUE(server.WaitFor([&] { return dialer5.Commands().size() == 1; }));
    EXPECT_EQ(dialer5.Commands()[0].number, RMM_TEST_RCT);
    EXPECT_EQ(dialer3.Command()->Index(), 0u);

    ASSERT_TRUE(server.Send("<EXECUTE command=\"get_poll_delay\"/>"));
    ASSERT_TRUE(
        server.WaitFor([&] { return dialer3.Commands().size() == 1 && dialer5.Commands().size() == 2; }));
    EXPECT_EQ(dialer3.Commands()[0].number, RMM_GET_POLL_DELAY);
    EXPECT_TRUE(panel.Commands().size() == 1);

    // A program image is handed to the client as it came, nothing more.
    const std::string image = "\x7F"
                              "ELF image bytes";
    char* text = GetRadix64(reinterpret_cast<const unsigned char*>(image.data()),
                            static_cast<unsigned short>(image.size()));
    ASSERT_TRUE(server.Send(std::string("<PROGRAM>") + text + "</PROGRAM>"));
    delete[] text;
    ASSERT_TRUE(server.WaitFor([&] { return panel.Commands().size() == 2; }));
    EXPECT_EQ(panel.Commands()[1].number, RMM_PROGRAM);
    EXPECT_EQ(panel.Commands()[1].input, image);
}

TEST_F(EventAgentTest, AConfigurationQueryIsAnsweredWithTheClientsBytes)
{
    TRecordingClient dialer("TPacDialer", 2, false);
    TRecordingClient panel("TVyn", 1, true);
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));
    ASSERT_TRUE(server.Send("<QUERY type=\"CONFIG\"/>"));
    char* text = GetRadix64(reinterpret_cast<const unsigned char*>(panel.configuration.data()),
                            static_cast<unsigned short>(panel.configuration.size()));
    const std::string expected = std::string("<CONFIG>") + text + "</CONFIG>";
    delete[] text;
    ASSERT_TRUE(server.WaitForText(0, expected)) << server.Received(0);
    EXPECT_EQ(panel.Commands().size(), 1u);
    EXPECT_TRUE(dialer.Commands().empty());
}

TEST(EventTable, FirstRowsWinAndClassesSelect)
{
    EXPECT_STREQ(TEventManager::FindEventName(800), "PAC_CONNECT_REQ");
    EXPECT_STREQ(TEventManager::FindEventName(801), "PAC_CONNECT_IND");
    EXPECT_STREQ(TEventManager::FindEventName(41), "FLASH_UPDATE_FAILED");
    EXPECT_EQ(TEventManager::FindEventName(999), nullptr);
    EXPECT_TRUE(TEventManager::FindEvent(65, "TPacDialer"));
    EXPECT_FALSE(TEventManager::FindEvent(550, "TPacDialer"));
    EXPECT_TRUE(TEventManager::FindEvent(550, "TVyn"));
    EXPECT_FALSE(TEventManager::FindEvent(65, nullptr));
}

TEST(EventSettings, TheKeyAndServerComeFromTheConfigurationFile)
{
    const std::string path = ::testing::TempDir() + "rmsconfig.txt";
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        std::fputs("RMS_IP 10.1.2.3\nRMS_PORT 5555\nRMS_MAX_EVENTS 7\n"
                   "RMS_KEY 603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4\n",
                   file);
        std::fclose(file);
    }
    T_EventManagerSettings settings = TEventManager::LoadSettings(path.c_str());
    EXPECT_EQ(settings.serverAddress, (std::array<unsigned char, 4>{10, 1, 2, 3}));
    EXPECT_EQ(settings.serverPort, 5555);
    EXPECT_EQ(settings.maxStoredEvents, 7u);
    EXPECT_TRUE(settings.keyConfigured);
    EXPECT_EQ(settings.key, testKey);
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        std::fputs("RMS_KEY 603deb\n", file);
        std::fclose(file);
    }
    EXPECT_FALSE(TEventManager::LoadSettings(path.c_str()).keyConfigured);
    std::remove(path.c_str());
}

TEST_F(EventAgentTest, SilenceDropsACutMessageAndAMissedKeepAliveReconnects)
{
    TRecordingClient panel("TVyn", 3, true);
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));
    TEventManager* manager = TEventManager::Manager();
    TTimerList& timers = *manager->KeepAliveTimer()->TimerList();

    // Half a message, then 3 s of silence: the parser starts afresh for the next one.
    ASSERT_TRUE(server.Send("<QUERY type="));
    ASSERT_TRUE(server.WaitFor([&] { return manager->HuntTimer()->Running(); }));
    AdvanceTicks(timers, TEventManager::huntTicks);
    ASSERT_TRUE(server.Send("<QUERY type=\"INFO\"/>"));
    ASSERT_TRUE(server.WaitFor([&] { return server.Received(0) == "<INFO></INFO><INFO></INFO>"; }))
        << server.Received(0);

    // The server's interval announced, nothing more comes: 66 s on, the agent connects anew.
    ASSERT_TRUE(server.Send("<KEEP_ALIVE><INTERVAL>60</INTERVAL></KEEP_ALIVE>"));
    ASSERT_TRUE(server.WaitForText(0, "<KEEP_ALIVE_ACK/>"));
    // The acknowledgement leaves inside the delivery of the data, which starts the timer once
    // more at its end: ticks moved before that would be lost.
    {
        TLockGuard delivered(manager->Queue()->RunLock());
    }
    ASSERT_TRUE(manager->KeepAliveTimer()->Running());
    AdvanceTicks(timers, 660);
    ASSERT_TRUE(server.WaitForText(1, "<INFO></INFO>"));
}

namespace
{
// A client whose commands wait until the test lets them go.
class TSlowClient : public TRecordingClient
{
public:
    TSlowClient() : TBaseClass("TVyn"), TRecordingClient("TVyn", 1, true) {}
    ~TSlowClient() override
    {
        Release();
        StopCommand();
    }
    bool ExecuteCommand(TRmmCommand* command) override
    {
        TRecordingClient::ExecuteCommand(command);
        std::unique_lock lock(m_lock);
        m_released.wait(lock, [this] { return m_go; });
        return true;
    }
    void Release()
    {
        {
            std::lock_guard lock(m_lock);
            m_go = true;
        }
        m_released.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_go{false};
};
} // namespace

TEST_F(EventAgentTest, DeviceWideCommandsGoToTheFirstClientThatTakesThemAndWaitForItsLastOne)
{
    TRecordingClient dialer("TPacDialer", 1, false);
    TSlowClient panel;
    TRecordingClient keypad("TCypressKeypad", 4, false);
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));

    ASSERT_TRUE(server.Send("<EXECUTE command=\"reset\"/>"));
    ASSERT_TRUE(server.WaitFor([&] { return panel.Commands().size() == 1; }));
    // The reset still runs: the update is refused. The keypad's test, handled after it, is the barrier.
    ASSERT_TRUE(server.Send("<EXECUTE command=\"update_kernel\" id=\"3\"/>"));
    ASSERT_TRUE(server.Send("<EXECUTE command=\"test_leds\"/>"));
    ASSERT_TRUE(server.WaitFor([&] { return keypad.Commands().size() == 1; }));
    EXPECT_EQ(keypad.Commands()[0].number, RMM_TEST_LEDS);
    EXPECT_EQ(panel.Command()->Index(), RMM_RESET);
    panel.Release();
    panel.Command()->Stop();

    ASSERT_TRUE(server.Send("<EXECUTE command=\"update_application\" id=\"4\"/>"));
    ASSERT_TRUE(server.WaitFor([&] { return panel.Commands().size() == 2; }));
    EXPECT_EQ(panel.Commands()[0].number, RMM_RESET);
    EXPECT_EQ(panel.Commands()[1].number, RMM_UPDATE_APPLICATION);
    EXPECT_EQ(panel.Commands()[1].input, std::string(1, '\x04'));
    EXPECT_TRUE(dialer.Commands().empty());
}

namespace
{
// Opened once by the test; waits are bounded by the patience.
class TGate
{
public:
    void Open()
    {
        {
            std::lock_guard lock(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    bool Pass()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, TestSupport::patience, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open{false};
};

// A client whose status answer waits at a gate of the test, after passing one of its own.
class TSlowStatusClient : public TRecordingClient
{
public:
    TSlowStatusClient(TGate& asked, TGate& answer)
        : TBaseClass("TVyn"), TRecordingClient("TVyn", 5, true), m_asked(asked), m_answer(answer)
    {
    }
    ~TSlowStatusClient() override { StopCommand(); }
    void Diagnostics(TBuffer* out) override
    {
        m_asked.Open();
        m_answer.Pass();
        TRecordingClient::Diagnostics(out);
    }

private:
    TGate& m_asked;
    TGate& m_answer;
};
} // namespace

// A client that is slow to give its status holds up no other client's event: the agent asks
// its clients without holding its own lock.
TEST_F(EventAgentTest, AnEventGoesOutWhileAClientIsStillAnsweringAStatusQuery)
{
    TGate asked, answer;
    TSlowStatusClient panel(asked, answer);
    TRecordingClient dialer("TPacDialer", 1, false);
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));
    ASSERT_TRUE(server.Send("<QUERY class=\"global\" type=\"STATUS\"/>"));
    ASSERT_TRUE(asked.Pass());

    auto raised = std::async(std::launch::async, [&] { RaiseFtc(dialer); });
    EXPECT_TRUE(server.WaitForText(0, ftcEvent)) << "the event waited for the status query";
    answer.Open();
    raised.get();
    EXPECT_TRUE(server.WaitForText(0, "<STATUS><DEVICE id=\"5\"><STATE>1</STATE></DEVICE>"
                                      "<DEVICE id=\"1\"><STATE>1</STATE></DEVICE></STATUS>"))
        << server.Received(0);
}

// Clients leaving while a status query is under way: the one being asked stays whole until
// it has answered, one not yet asked is left out.
TEST_F(EventAgentTest, AClientLeavingDuringAStatusQueryIsKeptOnlyWhileItAnswers)
{
    TGate asked, answer;
    // Keeps the agent after the other two have gone.
    TRecordingClient keypad("TCypressKeypad", 9, false);
    auto panel = std::make_unique<TSlowStatusClient>(asked, answer);
    auto dialer = std::make_unique<TRecordingClient>("TPacDialer", 1, false);
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));
    ASSERT_TRUE(server.Send("<QUERY class=\"global\" type=\"STATUS\"/>"));
    ASSERT_TRUE(asked.Pass());

    auto leave = [](auto& client)
    {
        return [&client]
        {
            client.reset();
            return true;
        };
    };
    TestSupport::TBlockingCall<bool> dialerLeaving(leave(dialer));
    ASSERT_TRUE(dialerLeaving.Settled());
    TestSupport::TBlockingCall<bool> panelLeaving(leave(panel));
    ASSERT_TRUE(TestSupport::WaitUntil([] { return TEventManager::Manager()->AnswerWaiters() == 1; }));
    EXPECT_FALSE(panelLeaving.Done()) << "the client went while it was answering";

    answer.Open();
    EXPECT_TRUE(panelLeaving.Get());
    EXPECT_TRUE(dialerLeaving.Get());
    EXPECT_TRUE(server.WaitForText(0, "<STATUS><DEVICE id=\"9\"><STATE>1</STATE></DEVICE>"
                                      "<DEVICE id=\"5\"><STATE>1</STATE></DEVICE></STATUS>"))
        << server.Received(0);
}

// The agent may be handling its socket's close, which starts and stops its timers, while its
// last client lets it go: the timers stay until that delivery is over.
TEST_F(EventAgentTest, ASocketCloseHandledDuringTeardownStillFindsTheTimers)
{
    Configure(false);
    TEventManager* manager = TEventManager::Acquire();
    EXPECT_TRUE(TestSupport::DeliverDuringTeardown(
        manager->Queue(), manager,
        std::make_unique<TMessage>(MSG_SOCKET_CLOSED, 0, nullptr, manager->Socket()),
        [] { TEventManager::Release(); }));
    EXPECT_EQ(TEventManager::Manager(), nullptr);
}

namespace
{
// Holds the agent's queue while the server's data comes, so that the expiry of the timer the
// data stops or restarts is posted behind it: a time-out running out just as the data came.
void ExpireBehindData(TEventManager* manager, TKovTimer* timer, const std::function<bool()>& send)
{
    TMessageQueue* queue = manager->Queue();
    TLockGuard held(queue->RunLock());
    const std::uint32_t before = queue->Pending();
    ASSERT_TRUE(send());
    ASSERT_TRUE(WaitUntil([&] { return queue->Pending() > before; }));
    timer->Expire();
}

// Everything posted to the agent so far has been handled.
void Drained(TEventManager* manager)
{
    TMessageQueue* queue = manager->Queue();
    ASSERT_TRUE(WaitUntil([&] { return queue->Pending() == 0; }));
    TLockGuard delivered(queue->RunLock());
}
} // namespace

// A keep-alive time-out that the server's keep-alive overtook is stale: the healthy link stays.
TEST_F(EventAgentTest, AKeepAliveTimeOutPostedBehindTheServersKeepAliveKeepsTheLink)
{
    TRecordingClient panel("TVyn", 3, true);
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));
    TEventManager* manager = TEventManager::Manager();
    ASSERT_TRUE(server.Send("<KEEP_ALIVE><INTERVAL>60</INTERVAL></KEEP_ALIVE>"));
    ASSERT_TRUE(server.WaitForText(0, "<KEEP_ALIVE_ACK/>"));
    Drained(manager);
    ExpireBehindData(manager, manager->KeepAliveTimer(),
                     [&] { return server.Send("<KEEP_ALIVE><INTERVAL>60</INTERVAL></KEEP_ALIVE>"); });
    ASSERT_TRUE(server.WaitFor(
        [&] { return server.Received(0).find("<KEEP_ALIVE_ACK/><KEEP_ALIVE_ACK/>") != std::string::npos; }));
    Drained(manager);
    EXPECT_TRUE(manager->Online());
    EXPECT_TRUE(manager->KeepAliveTimer()->Running());
    ASSERT_TRUE(server.Send("<QUERY type=\"INFO\"/>"));
    ASSERT_TRUE(server.WaitForText(0, "<KEEP_ALIVE_ACK/><INFO></INFO>")) << server.Received(0);
    EXPECT_EQ(server.Connections(), 1u);
}

// A hunt time-out that the next part of a message overtook is stale: the part already taken
// is kept, and the message is answered once its rest comes.
TEST_F(EventAgentTest, AHuntTimeOutPostedBehindThePartOfAMessageKeepsIt)
{
    TRecordingClient panel("TVyn", 3, true);
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));
    TEventManager* manager = TEventManager::Manager();
    ExpireBehindData(manager, manager->HuntTimer(), [&] { return server.Send("<QUERY type="); });
    Drained(manager);
    ASSERT_TRUE(server.Send("\"INFO\"/>"));
    EXPECT_TRUE(server.WaitForText(0, "<INFO></INFO><INFO></INFO>")) << server.Received(0);
}
