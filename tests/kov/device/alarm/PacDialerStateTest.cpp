#include "kov/device/alarm/PacManager.h"

#include "kov/runtime/Clock.h"
#include "kov/runtime/MessageIds.h"
#include "kov/runtime/Timer.h"

#include "AlarmTestSupport.h"
#include "tests/kov/net/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

using namespace KovLibrary;

namespace
{
const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
constexpr int patience = 10000;

T_PacCfg Path()
{
    T_PacCfg cfg;
    cfg.ip[0] = 127;
    cfg.ip[3] = 1;
    cfg.account = 0x1234;
    cfg.active = {0, 10};
    cfg.standby = {0, 60};
    cfg.accountCodeSize = 4;
    cfg.connectionType = CONNECTION_AL2;
    cfg.lineStatusFormat = 1;
    return cfg;
}

// An observer that handles each notification as it is sent, on the dialer's thread in the
// middle of the dialer's event, and notes the state the dialer shows at that moment.
class TStateWitness final : public TObserver
{
public:
    struct T_Seen
    {
        std::uint16_t id;
        std::uint32_t param;
        T_PacState state;
    };

    TStateWitness() : TBaseClass("TStateWitness") {}

    using TObserver::PostMessageA;
    std::uint32_t PostMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData*,
                               TBaseClass* sender) override
    {
        auto* dialer = dynamic_cast<TPacDialer*>(sender);
        if (!dialer)
            return 0;
        const T_PacState state = dialer->State();
        std::lock_guard guard(m_lock);
        m_seen.push_back({id, param, state});
        m_changed.notify_all();
        return static_cast<std::uint32_t>(m_seen.size());
    }
    std::uint32_t DeleteMessages(const TBaseClass*) override { return 0; }
    std::uint32_t FlushMessages(const TBaseClass*) override { return 0; }

    // The first notification with that id and param; false when none came.
    bool Await(std::uint16_t id, std::uint32_t param, T_Seen& seen)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(patience),
                                  [&]
                                  {
                                      for (const T_Seen& s : m_seen)
                                          if (s.id == id && s.param == param)
                                          {
                                              seen = s;
                                              return true;
                                          }
                                      return false;
                                  });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<T_Seen> m_seen;
};

// A manager with one dialer, watched by a witness, on record files of its own: an alarm still
// pending from an earlier manager would go first.
struct TWatchedPath
{
    explicit TWatchedPath(TMessageQueue* application)
        : manager(application, folder.FlashFiles(), 10), dialer(manager.AddDialer(1, mac, &cfg))
    {
        if (dialer)
            dialer->Attach(&witness);
    }

    // First, so that it outlives the dialer.
    TStateWitness witness;
    TAlarmFolder folder;
    const T_PacCfg cfg = Path();
    TPacManager manager;
    TPacDialer* dialer;
};

// A dialer without the alarm key: every step of its state machine runs, nothing leaves the
// process. The test plays its account, posting what the account would, and the clock stands
// still so that no timer runs out by itself.
class PacDialerStateTest : public ::testing::Test
{
protected:
    PacDialerStateTest() { InstallTestKey(false); }
    ~PacDialerStateTest() override { InstallTestKey(); }

    static void Post(TPacDialer* dialer, std::uint16_t id, TBaseClass* sender = nullptr)
    {
        dialer->Queue()->PostMessageA(id, 0, static_cast<const T_MessageData*>(nullptr),
                                      sender ? sender : dialer->Account());
    }

    TFakeClock clock{T_TimeValue{1700000000, 0}, 1000};
    TScopedClock installed{clock};
    TRecorder application{"application"};
};
} // namespace

// A watcher on another thread follows the dialer through a poll: waiting for the answer,
// the answer counted in the poll statistics, then idle.
TEST_F(PacDialerStateTest, AWatcherOnAnotherThreadFollowsThePollsStates)
{
    const T_PacCfg cfg = Path();
    TPacDialer dialer(1, mac, &cfg);
    EXPECT_EQ(dialer.State(), PAC_IDLE);
    dialer.Reset();
    ASSERT_TRUE(WaitUntil([&] { return dialer.State() == PAC_WAIT_POLL_ACK; }, patience));
    Post(&dialer, MSG_ALARM_POLL_ACK);
    ASSERT_TRUE(WaitUntil([&] { return dialer.PollDelayCount() == 1; }, patience));
    EXPECT_EQ(dialer.PollDelayMinimum(), dialer.PollDelayMaximum());
    ASSERT_TRUE(WaitUntil([&] { return dialer.State() == PAC_IDLE; }, patience));
}

// Whatever a dialer sends, it waits for the answer before the message leaves: at the moment
// it reports the message sent it already shows the waiting state, so an answer that comes at
// once finds the dialer waiting for it.
TEST_F(PacDialerStateTest, EachMessageIsReportedSentWhileTheDialerWaitsForItsAnswer)
{
    struct T_Case
    {
        const char* what;
        std::function<void(TPacManager&, TPacDialer*)> start;
        std::uint16_t sent;
        std::uint32_t param;
        T_PacState waiting;
    };
    const T_Case cases[] = {
        {"poll", [](TPacManager&, TPacDialer* d) { d->Reset(); }, MSG_PAC_POLL_SENT, 1, PAC_WAIT_POLL_ACK},
        {"prepoll", [](TPacManager&, TPacDialer* d) { d->Connect(nullptr); }, MSG_PAC_POLL_SENT, 0,
         PAC_WAIT_PREPOLL_ACK},
        {"alarm",
         [](TPacManager& manager, TPacDialer* d)
         { ASSERT_EQ(manager.QueueAlarm(d, "S000[#1234|NBA01]", 0x1234, true, nullptr), 1); },
         MSG_PAC_ALARM_SENT, 1, PAC_WAIT_ALARM_ACK},
        {"line trouble", [](TPacManager&, TPacDialer* d) { d->SendLineTrouble(2); }, MSG_PAC_LINE_STATUS_SENT,
         1, PAC_WAIT_LINE_ACK},
        {"poll after the pong of a reconnection",
         [](TPacManager&, TPacDialer* d)
         {
             // The session lost: back-off, the ping when it is over, the pong.
             Post(d, MSG_ALARM_DISCONNECTED);
             ASSERT_TRUE(WaitUntil([&] { return d->State() == PAC_SLOWDOWN; }, patience));
             d->Timer("slowdown timer")->Expire();
             Post(d, MSG_ALARM_PONG);
         },
         MSG_PAC_POLL_SENT, 1, PAC_WAIT_RECONNECT_ACK},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TWatchedPath path(application.Queue());
        ASSERT_NE(path.dialer, nullptr);
        c.start(path.manager, path.dialer);
        TStateWitness::T_Seen seen{};
        ASSERT_TRUE(path.witness.Await(c.sent, c.param, seen));
        EXPECT_EQ(static_cast<int>(seen.state), static_cast<int>(c.waiting));
    }
}

// The manager checks an account code with each dialer while a dialer, under its own lock, has
// just asked the manager for its next alarm: the two locks are never taken in both orders, so
// neither can wait for the other.
TEST_F(PacDialerStateTest, AnAccountCheckAndADialerTakingItsAlarmNeverWaitForEachOther)
{
    TWatchedPath path(application.Queue());
    ASSERT_NE(path.dialer, nullptr);
    ASSERT_EQ(path.manager.QueueAlarm(path.dialer, "S000[#1234|NBA01]", 0x1234, true, nullptr), 1);
    TStateWitness::T_Seen seen{};
    ASSERT_TRUE(path.witness.Await(MSG_PAC_ALARM_SENT, 1, seen));
    EXPECT_TRUE(path.manager.ValidAccountCode("1234")) << "no account list known yet: every code passes";
}

namespace
{
// Notes each event a dialer raises and whether the dialer's lock was held by the thread that
// raised it: a status query asks each dialer under that lock, so an event raised under it
// could wait for the agent while the agent waits for the dialer.
class TEventLockWatch
{
public:
    struct T_Raised
    {
        KovLibrary::Event::T_EventNr number;
        bool underLock;
    };

    TEventLockWatch()
    {
        TEventClient::SetEventWatcher(
            [this](TEventClient* client, KovLibrary::Event::T_EventNr number, const T_SnmpValue*,
                   unsigned short)
            {
                auto* dialer = dynamic_cast<TPacDialer*>(client);
                if (!dialer)
                    return;
                // Asked from another thread: the raising thread could take its own lock again.
                // Another thread may hold it for a moment (a state query); the raising thread
                // would hold it throughout, as it waits for this answer.
                const bool free = std::async(std::launch::async,
                                             [dialer]
                                             {
                                                 const auto until = std::chrono::steady_clock::now() +
                                                                    std::chrono::milliseconds(patience);
                                                 do
                                                 {
                                                     std::unique_lock lock(dialer->Lock(), std::try_to_lock);
                                                     if (lock.owns_lock())
                                                         return true;
                                                     std::this_thread::yield();
                                                 } while (std::chrono::steady_clock::now() < until);
                                                 return false;
                                             })
                                      .get();
                std::lock_guard guard(m_lock);
                m_raised.push_back({number, !free});
                m_changed.notify_all();
            });
    }
    ~TEventLockWatch() { TEventClient::SetEventWatcher({}); }

    // Waits until each of the numbers has been raised; the events seen so far.
    std::vector<T_Raised> Await(const std::vector<KovLibrary::Event::T_EventNr>& numbers)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(patience),
                           [&]
                           {
                               for (auto number : numbers)
                                   if (std::none_of(m_raised.begin(), m_raised.end(),
                                                    [&](const T_Raised& r) { return r.number == number; }))
                                       return false;
                               return true;
                           });
        return m_raised;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<T_Raised> m_raised;
};
} // namespace

// Every event a dialer raises, it raises with its own lock let go.
TEST_F(PacDialerStateTest, ADialerRaisesNoEventUnderItsOwnLock)
{
    struct T_Case
    {
        const char* what;
        std::function<void(TPacManager&, TPacDialer*)> start;
        std::vector<KovLibrary::Event::T_EventNr> raised;
    };
    const T_Case cases[] = {
        {"failure set", [](TPacManager&, TPacDialer* d) { d->SetFtc(true); }, {65}},
        {"failure cleared", [](TPacManager&, TPacDialer* d) { d->SetFtc(false); }, {66}},
        {"poll delay asked",
         [](TPacManager&, TPacDialer* d)
         {
             TRmmCommand command(d, nullptr);
             command.SetIndex(RMM_GET_POLL_DELAY);
             EXPECT_TRUE(d->ExecuteCommand(&command));
         },
         {808}},
        {"alarm not acknowledged in time",
         [](TPacManager& manager, TPacDialer* d)
         {
             ASSERT_EQ(manager.QueueAlarm(d, "S000[#1234|NBA01]", 0x1234, true, nullptr), 1);
             ASSERT_TRUE(WaitUntil([&] { return d->State() == PAC_WAIT_ALARM_ACK; }, patience));
             d->Timer("Alarm ack timer")->Expire();
         },
         {802, 65}},
        {"test message acknowledged",
         [](TPacManager&, TPacDialer* d)
         {
             d->Test(nullptr);
             ASSERT_TRUE(WaitUntil([&] { return d->State() == PAC_WAIT_TEST_ACK; }, patience));
             d->Queue()->PostMessageA(MSG_ALARM_KISSOFF, d->CurrentAlarmRef(),
                                      static_cast<const T_MessageData*>(nullptr), d->Account());
         },
         {807, 66, 802}},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TAlarmFolder folder;
        T_PacCfg cfg = Path();
        // A path that ends its session after the last acknowledgement.
        cfg.connectionType = CONNECTION_AL1;
        TPacManager manager(application.Queue(), folder.FlashFiles(), 10);
        TPacDialer* dialer = manager.AddDialer(1, mac, &cfg);
        ASSERT_NE(dialer, nullptr);
        TEventLockWatch watch;
        c.start(manager, dialer);
        const auto raised = watch.Await(c.raised);
        for (auto number : c.raised)
            EXPECT_TRUE(std::any_of(raised.begin(), raised.end(),
                                    [&](const TEventLockWatch::T_Raised& r) { return r.number == number; }))
                << "event " << number << " not raised";
        for (const auto& r : raised)
            EXPECT_FALSE(r.underLock) << "event " << r.number << " raised under the dialer's lock";
    }
}

// The alarm's acknowledgement time runs out just as its kissoff comes: the expiry is already
// posted when the kissoff stops the timer. It is stale by the time it is handled, while the
// next alarm waits for its own acknowledgement: the healthy path gets no FTC and the next
// alarm is sent once.
TEST_F(PacDialerStateTest, AnAcknowledgementTimeOutPostedAsTheKissoffCameIsStale)
{
    TWatchedPath path(application.Queue());
    TPacDialer* dialer = path.dialer;
    ASSERT_NE(dialer, nullptr);
    ASSERT_EQ(path.manager.QueueAlarm(dialer, "S000[#1234|NBA01]", 0x1234, true, &application), 1);
    ASSERT_EQ(path.manager.QueueAlarm(dialer, "S000[#1234|NBA02]", 0x1234, true, &application), 2);
    TStateWitness::T_Seen seen{};
    ASSERT_TRUE(path.witness.Await(MSG_PAC_ALARM_SENT, 1, seen));
    Post(dialer, MSG_ALARM_DATA_ACK);
    ASSERT_TRUE(WaitUntil([&] { return dialer->Timer("Alarm ack timer")->Running(); }, patience));
    const auto kissoff = [&](std::uint32_t ref)
    {
        dialer->Queue()->PostMessageA(MSG_ALARM_KISSOFF, ref, static_cast<const T_MessageData*>(nullptr),
                                      dialer->Account());
    };
    {
        // The dialer handles the kissoff only once the time-out is on its way behind it.
        std::lock_guard hold(dialer->Lock());
        kissoff(1);
        dialer->Timer("Alarm ack timer")->Expire();
    }
    ASSERT_TRUE(path.witness.Await(MSG_PAC_ALARM_SENT, 2, seen));
    Post(dialer, MSG_ALARM_DATA_ACK);
    kissoff(2);
    const auto acked = [&](std::uint32_t ref)
    {
        for (const T_Event& e : application.Events())
            if (e.id == MSG_PAC_TEST_ACKED && e.param == ref)
                return true;
        return false;
    };
    ASSERT_TRUE(application.WaitFor([&] { return dialer->Ftc() || acked(2); }, patience));
    EXPECT_FALSE(dialer->Ftc());
    ASSERT_TRUE(PassedOn(path.manager, application));
    EXPECT_EQ(application.Count(MSG_PAC_ACK_TIMEOUT), 0u);
    EXPECT_EQ(application.Count(MSG_PAC_FTC_SET), 0u);
    std::size_t sent = 0;
    for (const T_Event& e : application.Events())
        sent += e.id == MSG_PAC_ALARM_SENT && e.param == 2;
    EXPECT_EQ(sent, 1u);
    EXPECT_TRUE(acked(1));
}
