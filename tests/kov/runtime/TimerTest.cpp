/*
 * Runs TTimerList and its timers on a fake clock: a test moves the clock by one resolution and
 * waits until the list has counted another pass, so a time-out of minutes takes little real time.
 * A timer that runs out either posts MSG_TIMER_EXPIRED with its index to a queue or calls a
 * function on another thread. Tests with a queue flush it themselves before they look at what its
 * owner recorded. The harder cases hold a queue lock to freeze an expiry half way, then stop,
 * restart, set or delete the timer and check what still arrives.
 */
#include "kov/runtime/Timer.h"

#include "kov/console/Monitor.h"
#include "tests/kov/console/ConsoleCapture.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace KovLibrary;
using namespace std::chrono_literals;

namespace
{
// Drives a timer list on a fake clock one pass at a time.
class TimerTest : public ::testing::Test
{
protected:
    // Declared before the object that installs it, so the clock is uninstalled before it is
    // destroyed.
    TFakeClock clock{T_TimeValue{1700000000, 0}, 1000};
    TScopedClock installed{clock};

    // Polls in real time, as the list runs on its own thread. A failed ASSERT leaves just this
    // helper, and the calling test goes on.
    static void WaitForPass(TTimerList& list, std::uint64_t pass)
    {
        for (int i = 0; i < 5000 && list.Passes() < pass; ++i)
            std::this_thread::sleep_for(100us);
        ASSERT_GE(list.Passes(), pass);
    }
    // Lets one more pass run: the list sleeps a full resolution after each pass.
    void Tick(TTimerList& list)
    {
        // Taken before the clock moves; read afterwards, it could include the very pass that is
        // being waited for.
        const std::uint64_t passes = list.Passes();
        clock.Advance(list.ResolutionMs());
        WaitForPass(list, passes + 1);
    }
};

struct TExpiries : TBaseClass
{
    TExpiries() : TBaseClass("TExpiries") {}
    // Fits only a queue whose owner is a TExpiries, since the cast result is used without a test.
    static void Handler(TMessage* message)
    {
        auto* self = dynamic_cast<TExpiries*>(message->Owner());
        EXPECT_EQ(message->id, MSG_TIMER_EXPIRED);
        self->params.push_back(message->param);
    }
    std::vector<std::uint32_t> params;
};

// A queue on a scheduler of its own whose owner records the expiries.
struct TExpiryQueue
{
    TExpiryQueue() { queue->SetOwner(&owner); }

    // The order counts: the queue comes from the scheduler, so the scheduler must be built first.
    TMessageScheduler scheduler{"timers"};
    TExpiries owner;
    TMessageQueue* queue{scheduler.AddMessageQueue(&TExpiries::Handler)};
};
} // namespace

TEST_F(TimerTest, SetComputesTheValueFromTheResolution)
{
    TTimerList list("res", 100);
    // The cast picks the overload of Add that takes a queue, as against the one that takes a
    // callback.
    TKovTimer* timer = list.Add("t", static_cast<TMessageQueue*>(nullptr));
    struct Case
    {
        std::uint32_t ticks;
        std::int64_t sec;
        std::int32_t usec;
    };
    // Ticks times the resolution of 100 ms: 25 ticks are 2500 ms, kept as 2 s and 500000 us.
    for (Case c : {Case{30, 3, 0}, Case{25, 2, 500000}, Case{0, 0, 0}, Case{900, 90, 0}})
    {
        timer->Set(c.ticks);
        EXPECT_EQ(timer->Value().tv_sec, c.sec) << c.ticks;
        EXPECT_EQ(timer->Value().tv_usec, c.usec) << c.ticks;
    }
    // The loop ended on 900, so this changes nothing and Set returns false.
    EXPECT_FALSE(timer->Set(900)); // unchanged value
}

TEST_F(TimerTest, OneShotExpiresAtTheNthPassByMessage)
{
    TExpiryQueue expiries;
    TMessageQueue* queue = expiries.queue;
    TExpiries& owner = expiries.owner;
    TTimerList list("list", 100);
    // The list makes a first pass before the clock moves. Waiting for it here keeps it from being
    // taken for the first tick of the timer.
    WaitForPass(list, 1);
    TKovTimer* timer = list.Add("login timer", queue);
    EXPECT_EQ(timer->Index(), 1u);
    ASSERT_TRUE(timer->Set(3000)); // a 300-second time-out, run on the fake clock
    timer->Start(false);
    // 3000 ticks less 2999 leave one: the timer must still run here and expire at the next pass,
    // neither earlier nor later.
    for (int i = 0; i < 2999; ++i)
        Tick(list);
    EXPECT_TRUE(timer->Running());
    EXPECT_EQ(timer->TicksLeft(), 1u);
    Tick(list);
    EXPECT_FALSE(timer->Running());
    EXPECT_TRUE(timer->Expired());
    queue->FlushMessages(nullptr);
    // A single entry, holding the timer's index 1, shows that the one-shot timer posted once.
    EXPECT_EQ(owner.params, std::vector<std::uint32_t>{1});
    timer->Stop();
    EXPECT_FALSE(timer->Expired());
}

TEST_F(TimerTest, PeriodicRestartsAndCallbackRunsOnItsOwnThread)
{
    // Static because the callback captures nothing. The count is set back below, as statics
    // outlive a repeated run of the test.
    static std::atomic<int> calls{0};
    static std::atomic<bool> otherThread{false};
    calls = 0;
    const auto testThread = std::this_thread::get_id();
    static std::thread::id mainThread;
    mainThread = testThread;
    TTimerList list("list", 100);
    TKovTimer* timer = list.Add("walk test",
                                [](TKovTimer* t)
                                {
                                    otherThread = std::this_thread::get_id() != mainThread;
                                    EXPECT_STREQ(t->InstanceName(), "walk test");
                                    ++calls;
                                });
    timer->Set(3);
    timer->Start(true);
    // Nine passes at three ticks a period make three expiries.
    for (int i = 0; i < 9; ++i)
        Tick(list);
    // The passes are done, but the callbacks run on a thread of their own and may lag behind, so
    // they get some real time.
    for (int i = 0; i < 1000 && calls < 3; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(otherThread);
    EXPECT_TRUE(timer->Running());
    EXPECT_FALSE(timer->Expired());
}

TEST_F(TimerTest, StartWithoutValueStaysStoppedAndTraces)
{
    TConsoleCapture capture;
    TTimerList list("list", 100);
    TKovTimer* timer = list.Add("idle", static_cast<TMessageQueue*>(nullptr));
    // Tracing is switched on for this console and back off at the end, so that other tests do not
    // print.
    TMonitor::CreateConsole("TKovTimer")->SetDebugLevel(2);
    timer->Start(false);
    EXPECT_FALSE(timer->Running());
    timer->Set(25);
    timer->Start(true);
    timer->Stop();
    const std::string text = capture.Text();
    // Start without a value leaves this message and no running timer. After Set(25) the trace
    // shows 25 x 100 ms as 00:00:02.500.
    EXPECT_NE(text.find("[1] idle: Timer not set!\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[1] idle: Timer set to 00:00:02.500\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[1] idle: Timer start, interval = TRUE\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[1] idle: Timer stop\n"), std::string::npos) << text;
    TMonitor::CreateConsole("TKovTimer")->SetDebugLevel(0);
}

TEST_F(TimerTest, SetToAnotherValueStopsARunningTimer)
{
    TTimerList list("list", 100);
    TKovTimer* timer = list.Add("t", static_cast<TMessageQueue*>(nullptr));
    timer->Set(10);
    timer->Start(false);
    // Setting the value it already has leaves the timer running and returns false; a different
    // value stops it and returns true.
    EXPECT_FALSE(timer->Set(10));
    EXPECT_TRUE(timer->Running());
    EXPECT_TRUE(timer->Set(11));
    EXPECT_FALSE(timer->Running());
}

TEST_F(TimerTest, ControlFromAnotherThreadWhileTicking)
{
    TTimerList list("list", 100);
    TKovTimer* timer = list.Add("t", static_cast<TMessageQueue*>(nullptr));
    timer->Set(2);
    std::atomic<bool> stop{false};
    // Starts and stops overlap the passes at random, so what happens to the timer meanwhile is not
    // checked, just its behaviour once this thread has been joined.
    std::thread other(
        [&]
        {
            while (!stop)
            {
                timer->Start(true);
                timer->Stop();
                timer->Start(false);
            }
        });
    for (int i = 0; i < 200; ++i)
        Tick(list);
    stop = true;
    other.join();
    // The timer is still whole after the crossfire: a fresh start expires on time.
    timer->Start(false);
    // With a value of 2 the first pass after the start leaves the timer running and the second one
    // expires it.
    Tick(list);
    EXPECT_TRUE(timer->Running());
    Tick(list);
    EXPECT_TRUE(timer->Expired());
}

TEST_F(TimerTest, AStopWhileAPeriodicExpiryIsOnItsWayIsNotUndone)
{
    TExpiryQueue expiries;
    TMessageQueue* queue = expiries.queue;
    TExpiries& owner = expiries.owner;
    TTimerList list("list", 100);
    WaitForPass(list, 1);
    TKovTimer* timer = list.Add("Poll timer", queue);
    timer->Set(1);
    timer->Start(true);
    const std::uint64_t passes = list.Passes();
    {
        // The expiry waits at the queue's door while the owner stops the timer.
        TLockGuard door(*queue);
        // Tick would not do here: it waits for a completed pass, and this pass cannot complete
        // while the test holds the queue's lock.
        clock.Advance(list.ResolutionMs());
        // Due now, until the pass has expired it and it no longer counts from its start.
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return timer->TimeLeft() == timer->Value(); }));
        // Stop must return although the pass is stuck in the middle of this timer's expiry.
        timer->Stop();
    }
    WaitForPass(list, passes + 1);
    // A periodic timer is started afresh when it expires; the pass that was held up must not do so
    // after the stop.
    EXPECT_FALSE(timer->Running());
    // At one tick a period, a timer that had come back to life would add an expiry at each of
    // these passes.
    Tick(list);
    Tick(list);
    queue->FlushMessages(nullptr);
    EXPECT_EQ(owner.params, std::vector<std::uint32_t>{timer->Index()}) << "the one expiry under way only";
}

TEST_F(TimerTest, DeletingATimerWithdrawsItsExpiryMessages)
{
    TExpiryQueue expiries;
    TMessageQueue* queue = expiries.queue;
    queue->RunLock().Lock(); // keep the expiry queued
    TTimerList list("list", 100);
    TKovTimer* timer = list.Add("t", queue);
    timer->Set(1);
    timer->Start(false);
    Tick(list);
    // The list's first pass was not waited for and may have satisfied the first Tick, so a second
    // one makes sure the timer has run out. Being one-shot, it still posts a single message.
    Tick(list);
    EXPECT_EQ(queue->Pending(), 1u);
    // Deleting the timer takes its queued message along, so no handler gets an expiry of a timer
    // that is gone. The run lock is held until after the check, so the message cannot have left by
    // being handled.
    list.Delete(timer);
    EXPECT_EQ(queue->Pending(), 0u);
    queue->RunLock().Unlock();
}

TEST_F(TimerTest, LatePassesShortenOrSkipThePause)
{
    TTimerList list("list", 100);
    WaitForPass(list, 1);
    EXPECT_EQ(list.LastPause(), 100u);
    // Half a resolution late.
    std::uint64_t passes = list.Passes();
    // Passes are due every 100 ms. This one comes at 150, the next is due at 200, so the pause
    // shrinks to 50.
    clock.Advance(150);
    WaitForPass(list, passes + 1);
    EXPECT_EQ(list.LastPause(), 50u);
    // Two resolutions late: no pause, so the next pass runs without the clock moving, on
    // time by a count restarted from now.
    passes = list.Passes();
    // The clock now reads 400 while the pass was due at 200. Two passes follow from this one move:
    // the late one without a pause, then one that counts from 400 and pauses the full 100.
    clock.Advance(50 + 200);
    WaitForPass(list, passes + 2);
    EXPECT_EQ(list.LastPause(), 100u);
    // Asleep on the clock: no pass more until it moves.
    for (int i = 0; i < 5000 && clock.Sleepers() == 0; ++i)
        std::this_thread::sleep_for(100us);
    // The one sleeper is the list's thread, which proves that it waits on the clock and is not
    // merely slow to count a pass.
    ASSERT_EQ(clock.Sleepers(), 1u);
    EXPECT_EQ(list.Passes(), passes + 2);
}

TEST_F(TimerTest, DiagnosticsLineOfAStoppedTimer)
{
    TTimerList list("page", 100);
    TKovTimer* timer = list.Add("walk", static_cast<TMessageQueue*>(nullptr));
    // 900 ticks of 100 ms are 90 s, shown as 00:01:30.000.
    timer->Set(900);
    TBuffer text(128);
    list.ShowDiagnostics(&text);
    const std::string page(reinterpret_cast<const char*>(text.Data()), text.Len());
    EXPECT_NE(page.find("Timerlist page, nr of timers = 1, resolution 0.100 sec\n"), std::string::npos)
        << page;
    EXPECT_NE(page.find("[01] walk                           stopped, value = 00:01:30.000\n"),
              std::string::npos)
        << page;
}

TEST_F(TimerTest, PageNumbersStayUniqueAfterAListIsDeleted)
{
    auto a = std::make_unique<TTimerList>("a", 100);
    auto b = std::make_unique<TTimerList>("b", 100);
    auto c = std::make_unique<TTimerList>("c", 100);
    a.reset();
    TTimerList d("d", 100);
    // Two lists are left when this one is made, so a number drawn from the count of lists could
    // collide with one still in use.
    EXPECT_NE(d.Index(), b->Index());
    EXPECT_NE(d.Index(), c->Index());
    TTimerDiagnostics* page = TTimerList::pDiagnostics;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Size(), 3u) << "every list has its page";
    // The page under the new number must refer to the new list and not to a leftover of the
    // deleted one.
    EXPECT_EQ(page->Get(d.Index())->Ref(), static_cast<TBaseClass*>(&d));
}

// An owner may stop or restart a timer while its expiry waits in the queue; only an expiry
// that nothing has overtaken is current.
TEST_F(TimerTest, AnExpiryIsCurrentUntilTheTimerIsSetStartedStoppedOrRunsOutAgain)
{
    struct TVerdicts : TBaseClass
    {
        TVerdicts() : TBaseClass("TVerdicts") {}
        static void Handler(TMessage* message)
        {
            auto* self = dynamic_cast<TVerdicts*>(message->Owner());
            // The verdict is taken while the message is handled, so it reflects what was done to
            // the timer since the message was posted. One entry per message, in order of arrival.
            self->current.push_back(self->timer->IsCurrent(*message));
        }
        TKovTimer* timer{nullptr};
        std::vector<bool> current;
    };
    struct T_Case
    {
        const char* what;
        std::function<void(TKovTimer*, TTimerList&, TMessageQueue*)> after;
        std::vector<bool> current;
    };
    const auto expire = [](TKovTimer* t, TTimerList&, TMessageQueue*) { t->Expire(); };
    // Each action runs after one expiry has been queued and before it is handled. Setting the
    // timer to its own value changes nothing, so the expiry stays current. Running out again
    // leaves two messages, of which the older has been overtaken: false, true. The message told by
    // hand has the right id and index and is still not current, while the real one before it is.
    const T_Case cases[] = {
        {"left alone", [](TKovTimer*, TTimerList&, TMessageQueue*) {}, {true}},
        {"stopped", [](TKovTimer* t, TTimerList&, TMessageQueue*) { t->Stop(); }, {false}},
        {"started again", [](TKovTimer* t, TTimerList&, TMessageQueue*) { t->Start(false); }, {false}},
        {"set to another value", [](TKovTimer* t, TTimerList&, TMessageQueue*) { t->Set(2); }, {false}},
        {"set to its own value", [](TKovTimer* t, TTimerList&, TMessageQueue*) { t->Set(1); }, {true}},
        {"run out again",
         [&](TKovTimer* t, TTimerList& l, TMessageQueue* q)
         {
             t->Start(false);
             expire(t, l, q);
         },
         {false, true}},
        {"run out again on its list",
         [&](TKovTimer* t, TTimerList& l, TMessageQueue*)
         {
             t->Start(false);
             Tick(l);
         },
         {false, true}},
        {"told by hand",
         [](TKovTimer* t, TTimerList&, TMessageQueue* q)
         { q->PostMessageA(MSG_TIMER_EXPIRED, t->Index(), static_cast<const T_MessageData*>(nullptr), t); },
         {true, false}},
    };
    for (const T_Case& c : cases)
    {
        // Everything is built anew for each case, so an expiry of one case cannot reach the next.
        TMessageScheduler scheduler("verdicts");
        TVerdicts owner;
        TMessageQueue* queue = scheduler.AddMessageQueue(&TVerdicts::Handler);
        queue->SetOwner(&owner);
        TTimerList list("list", 100);
        WaitForPass(list, 1);
        owner.timer = list.Add("t", queue);
        owner.timer->Set(1);
        {
            // Holding the run lock keeps the scheduler from delivering the expiry before the
            // action has been applied; the flush then delivers on this thread.
            TLockGuard held(queue->RunLock());
            owner.timer->Start(false);
            Tick(list);
            c.after(owner.timer, list, queue);
            queue->FlushMessages(nullptr);
        }
        EXPECT_EQ(owner.current, c.current) << c.what;
    }
}
