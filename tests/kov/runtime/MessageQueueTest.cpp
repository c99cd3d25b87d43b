#include "kov/runtime/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace KovLibrary;
using namespace std::chrono_literals;

namespace
{
// Collects what the queues' handler functions see, as a class that receives its events
// through a scheduler would: it finds itself as the message's owner.
class TInbox : public TBaseClass
{
public:
    TInbox() : TBaseClass("TInbox") {}
    static void Handler(TMessage* message)
    {
        auto* inbox = dynamic_cast<TInbox*>(message->Owner());
        ASSERT_NE(inbox, nullptr);
        std::lock_guard guard(inbox->lock);
        inbox->seen.emplace_back(message->id, message->param);
        if (inbox->delay.count())
            std::this_thread::sleep_for(inbox->delay);
    }
    std::vector<std::pair<int, std::uint32_t>> Seen()
    {
        std::lock_guard guard(lock);
        return seen;
    }
    std::mutex lock;
    std::vector<std::pair<int, std::uint32_t>> seen;
    std::chrono::milliseconds delay{0};
};

// Records the global order of deliveries across queues.
std::mutex orderLock;
std::vector<std::string> order;

void OrderHandler(TMessage* message)
{
    std::lock_guard guard(orderLock);
    order.push_back(message->InstanceName() + std::to_string(message->param));
}

bool WaitFor(const std::function<bool()>& condition, int ms = 3000)
{
    for (int i = 0; i < ms; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}
} // namespace

TEST(MessageQueue, PostGivesConsecutiveIdsAndTheOwnersName)
{
    TMessageScheduler scheduler("test");
    TInbox inbox;
    TMessageQueue* queue = scheduler.AddMessageQueue(&TInbox::Handler);
    queue->SetOwner(&inbox);
    EXPECT_STREQ(queue->InstanceName(), "TInbox");
    scheduler.Disable(queue); // keep them queued
    scheduler.Enable(queue);
    queue->TMutex::Lock(); // hold the list so the scheduler cannot take any yet
    EXPECT_EQ(queue->PostMessageA(1, 0, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(queue->PostMessageA(1, 0, nullptr, 0, nullptr), 2u);
    queue->TMutex::Unlock();
    EXPECT_TRUE(WaitFor([&] { return inbox.Seen().size() == 2; }));
    EXPECT_EQ(queue->LastMessage().id, 1);
    EXPECT_STREQ(queue->LastMessage().InstanceName(), "TInbox");
}

TEST(MessageScheduler, OneMessagePerQueuePerSweep)
{
    {
        std::lock_guard guard(orderLock);
        order.clear();
    }
    TMessageScheduler scheduler("fair");
    TBaseClass busyOwner("B"), quietOwner("Q");
    TMessageQueue* busy = scheduler.AddMessageQueue(&OrderHandler);
    TMessageQueue* quiet = scheduler.AddMessageQueue(&OrderHandler);
    busy->SetOwner(&busyOwner);
    quiet->SetOwner(&quietOwner);
    // Hold the scheduler so the sweep sees both queues filled.
    scheduler.TMutex::Lock();
    for (std::uint32_t i = 0; i < 100; ++i)
        busy->PostMessageA(1, i, nullptr, 0, nullptr);
    quiet->PostMessageA(1, 0, nullptr, 0, nullptr);
    scheduler.TMutex::Unlock();
    ASSERT_TRUE(WaitFor(
        []
        {
            std::lock_guard guard(orderLock);
            return order.size() == 101;
        }));
    std::lock_guard guard(orderLock);
    EXPECT_EQ(order[0], "B0");
    EXPECT_EQ(order[1], "Q0"); // in the first sweep, not after the hundred
    for (std::uint32_t i = 1; i < 100; ++i)
        EXPECT_EQ(order[i + 1], "B" + std::to_string(i));
}

TEST(MessageScheduler, DisableDropsAndRefusesUntilEnabled)
{
    TMessageScheduler scheduler("disable");
    TInbox inbox;
    TMessageQueue* queue = scheduler.AddMessageQueue(&TInbox::Handler);
    queue->SetOwner(&inbox);
    {
        // Held from the post to the drop: the scheduler cannot deliver it meanwhile.
        TLockGuard run(queue->RunLock());
        queue->PostMessageA(1, 1, nullptr, 0, nullptr);
        scheduler.Disable(queue);
        EXPECT_EQ(queue->PostMessageA(1, 2, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(queue->FlushMessages(nullptr), 0u);
    }
    scheduler.Enable(queue);
    EXPECT_NE(queue->PostMessageA(1, 3, nullptr, 0, nullptr), 0u);
    ASSERT_TRUE(WaitFor([&] { return !inbox.Seen().empty(); }));
    // Whatever was still queued is delivered here, before the check.
    queue->FlushMessages(nullptr);
    auto seen = inbox.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, 3u);
}

TEST(MessageScheduler, DeleteMessagesBySenderAndFlush)
{
    TMessageScheduler scheduler("flush");
    TInbox inbox;
    TBaseClass a("A"), b("B");
    TMessageQueue* queue = scheduler.AddMessageQueue(&TInbox::Handler);
    queue->SetOwner(&inbox);
    queue->RunLock().Lock(); // the scheduler passes the queue over while we hold it
    queue->PostMessageA(1, 1, nullptr, 0, &a);
    queue->PostMessageA(1, 2, nullptr, 0, &b);
    queue->PostMessageA(1, 3, nullptr, 0, &a);
    queue->PostMessageA(1, 4, nullptr, 0, nullptr);
    EXPECT_EQ(queue->DeleteMessages(&a), 2u);
    EXPECT_EQ(queue->DeleteMessages(nullptr), 1u);
    EXPECT_EQ(queue->FlushMessages(nullptr), 1u); // re-entrant run lock
    EXPECT_EQ(queue->FlushMessages(nullptr), 0u);
    queue->RunLock().Unlock();
    auto seen = inbox.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, 2u);
}

TEST(MessageScheduler, DeleteQueueOfAnotherSchedulerChangesNothing)
{
    TMessageScheduler one("one"), two("two");
    TMessageQueue* queue = one.AddMessageQueue(&TInbox::Handler);
    two.DeleteMessageQueue(queue);
    EXPECT_EQ(queue->Scheduler(), &one);
    one.DeleteMessageQueue(queue);
    EXPECT_EQ(one.Size(), 0u);
}

namespace
{
TMessageScheduler* selfDeletingScheduler = nullptr;
std::atomic<int> selfDeleted{0};
void DeleteOwnQueue(TMessage* message)
{
    selfDeletingScheduler->DeleteMessageQueue(dynamic_cast<TMessageQueue*>(message->sender));
    ++selfDeleted;
}
} // namespace

TEST(MessageScheduler, AHandlerMayDeleteItsOwnQueue)
{
    selfDeleted = 0;
    TMessageScheduler scheduler("self");
    selfDeletingScheduler = &scheduler;
    TMessageQueue* queue = scheduler.AddMessageQueue(&DeleteOwnQueue);
    TMessageQueue* other = scheduler.AddMessageQueue(&OrderHandler);
    {
        // Both are queued before the first is delivered: once it is, the queue is gone.
        TLockGuard run(queue->RunLock());
        queue->PostMessageA(1, 0, nullptr, 0, queue);
        queue->PostMessageA(1, 0, nullptr, 0, queue);
    }
    ASSERT_TRUE(WaitFor(
        [&]
        {
            TLockGuard lock(scheduler);
            return scheduler.Size() == 1;
        }));
    EXPECT_EQ(selfDeleted, 1);
    TLockGuard lock(scheduler);
    EXPECT_EQ(scheduler.GetFirst(), other);
}

TEST(MessageSchedulerDiagnostics, PageAndKeys)
{
    TMessageScheduler a("alpha"), b("beta"), c("gamma");
    TMessageSchedulerDiagnostics* page = TMessageScheduler::pDiagnostics;
    ASSERT_NE(page, nullptr);
    TInbox inbox;
    a.AddMessageQueue(&TInbox::Handler)->SetOwner(&inbox);
    TBuffer text(128);
    page->HandleKey('1');
    page->Show(&text);
    text.Collect();
    const std::string shown(reinterpret_cast<const char*>(text.Data()), text.Len());
    EXPECT_NE(shown.find("Number of message schedulers : "), std::string::npos);
    EXPECT_NE(shown.find("] Scheduler alpha\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Queue TInbox              :[0] No message\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::string(66, '-')), std::string::npos);

    const auto count = static_cast<int>(page->Size());
    page->HandleKey('1');
    for (int i = 0; i < count; ++i)
        page->HandleKey('n');
    EXPECT_EQ(page->Current(), 1);
    page->HandleKey('p');
    EXPECT_EQ(page->Current(), count);
    page->HandleKey('x');
    EXPECT_EQ(page->Current(), count);
}

TEST(MessageScheduler, SharedPageLivesFromTheFirstSchedulerToTheLast)
{
    ASSERT_EQ(TMessageScheduler::pDiagnostics, nullptr);
    {
        TMessageScheduler a("a");
        EXPECT_NE(TMessageScheduler::pDiagnostics, nullptr);
    }
    EXPECT_EQ(TMessageScheduler::pDiagnostics, nullptr);
    TMessageScheduler b("b");
    EXPECT_NE(TMessageScheduler::pDiagnostics, nullptr);
}

TEST(MessageSchedulerDiagnostics, PageNumbersStayUniqueAfterASchedulerIsDeleted)
{
    auto a = std::make_unique<TMessageScheduler>("a");
    auto b = std::make_unique<TMessageScheduler>("b");
    auto c = std::make_unique<TMessageScheduler>("c");
    TMessageSchedulerDiagnostics* page = TMessageScheduler::pDiagnostics;
    a.reset();
    TMessageScheduler d("d");
    std::set<std::uint32_t> ids;
    for (TElementRef* node = page->GetFirst(); node; node = node->Next())
        EXPECT_TRUE(ids.insert(node->Index()).second) << node->Index();
    EXPECT_EQ(page->Size(), 3u);
}

namespace
{
// Ends the process when a call does not return within the patience: a scheduler or thread
// that missed its wake-up waits without a bound, and the test would hang instead of failing.
void Within(const char* what, const std::function<void()>& call, std::chrono::seconds patience = 20s)
{
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread runner(
        [&]
        {
            call();
            std::lock_guard guard(lock);
            done = true;
            changed.notify_all();
        });
    std::unique_lock guard(lock);
    if (!changed.wait_for(guard, patience, [&] { return done; }))
    {
        std::fprintf(stderr, "%s did not return: a wake-up was lost\n", what);
        std::abort();
    }
    guard.unlock();
    runner.join();
}

// Counts deliveries per sender thread, each under its lock, for threads that wait for their own.
class TTally : public TBaseClass
{
public:
    explicit TTally(std::size_t senders) : TBaseClass("TTally"), m_delivered(senders, 0) {}
    static void Handler(TMessage* message)
    {
        auto* tally = static_cast<TTally*>(message->Owner());
        std::lock_guard guard(tally->m_lock);
        ++tally->m_delivered[message->param];
        tally->m_changed.notify_all();
    }
    // Waits until the sender's count reaches the value; false after the patience.
    bool WaitFor(std::uint32_t sender, std::uint32_t count)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, 20s, [&] { return m_delivered[sender] >= count; });
    }
    std::uint32_t Delivered(std::uint32_t sender)
    {
        std::lock_guard guard(m_lock);
        return m_delivered[sender];
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::uint32_t> m_delivered;
};

// A scheduler with one queue that tallies what its one sender posts.
struct TOneQueue
{
    explicit TOneQueue(const char* name) : scheduler(name), queue(scheduler.AddMessageQueue(&TTally::Handler))
    {
        queue->SetOwner(&tally);
    }

    TMessageScheduler scheduler;
    TTally tally{1};
    TMessageQueue* queue;
};
} // namespace

// Each sender waits for its message before it posts the next, so the scheduler falls idle
// again and again, its pause unbounded: a post that did not wake it would stall its sender
// (alone, or the last of many).
TEST(MessageScheduler, EveryPostFromManyThreadsEndsTheIdlePause)
{
    constexpr std::uint32_t rounds = 250;
    for (const std::uint32_t senders : {1u, 8u})
    {
        TMessageScheduler scheduler("wake");
        TTally tally(senders);
        // Two queues, so that a post finds the scheduler in the middle of a sweep as well.
        TMessageQueue* queues[2] = {scheduler.AddMessageQueue(&TTally::Handler),
                                    scheduler.AddMessageQueue(&TTally::Handler)};
        for (TMessageQueue* queue : queues)
            queue->SetOwner(&tally);
        std::atomic<int> stalled{0};
        std::vector<std::thread> threads;
        for (std::uint32_t sender = 0; sender < senders; ++sender)
            threads.emplace_back(
                [&, sender]
                {
                    for (std::uint32_t round = 1; round <= rounds; ++round)
                    {
                        queues[(sender + round) % 2]->PostMessageA(1, sender, nullptr, 0, nullptr);
                        if (!tally.WaitFor(sender, round))
                        {
                            ++stalled;
                            return;
                        }
                    }
                });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(stalled, 0) << senders << " senders";
        for (std::uint32_t sender = 0; sender < senders; ++sender)
            EXPECT_EQ(tally.Delivered(sender), rounds);
    }
}

// Stop has no post to wake the thread: the cancel itself must end the pause, idle or not.
TEST(MessageScheduler, StopEndsTheThreadWhileIdleAndWhilePostsArrive)
{
    for (int round = 0; round < 20; ++round)
    {
        TMessageScheduler scheduler("stop");
        TTally tally(1);
        TMessageQueue* queue = scheduler.AddMessageQueue(&TTally::Handler);
        queue->SetOwner(&tally);
        std::atomic<bool> posting{round % 2 == 1};
        std::vector<std::thread> posters;
        for (int i = 0; i < 3 && posting; ++i)
            posters.emplace_back(
                [&]
                {
                    while (posting)
                        queue->PostMessageA(1, 0, nullptr, 0, nullptr);
                });
        if (posting)
        {
            EXPECT_TRUE(tally.WaitFor(0, 1)); // the scheduler is serving them
        }
        Within("Stop", [&] { scheduler.Stop(); });
        EXPECT_FALSE(scheduler.Running());
        posting = false;
        for (std::thread& poster : posters)
            poster.join();
    }
}

TEST(MessageScheduler, CancelFromAnotherThreadEndsTheIdlePause)
{
    TOneQueue one("cancel");
    auto& [scheduler, tally, queue] = one;
    queue->PostMessageA(1, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(tally.WaitFor(0, 1));
    std::thread([&] { scheduler.Cancel(); }).join();
    // The thread ends by itself after the cancel: a join that returns shows it did.
    Within("the cancelled thread", [&] { scheduler.Stop(); });
}

TEST(MessageScheduler, ARestartedSchedulerServesItsQueues)
{
    TOneQueue one("restart");
    auto& [scheduler, tally, queue] = one;
    for (std::uint32_t round = 1; round <= 5; ++round)
    {
        // The old thread idles without a bound; the restart must end it first.
        Within("Start", [&] { scheduler.Start(); });
        queue->PostMessageA(1, 0, nullptr, 0, nullptr);
        ASSERT_TRUE(tally.WaitFor(0, round));
    }
}

// Posts made while every library thread is paused are delivered once they run again.
TEST(MessageScheduler, PostsWhileThreadsArePausedAreDeliveredWhenTheyResume)
{
    TOneQueue one("paused");
    auto& [scheduler, tally, queue] = one;
    std::uint32_t posted = 0;
    for (int round = 0; round < 20; ++round)
    {
        TThread::Enable(false);
        for (int i = 0; i <= round % 3; ++i, ++posted)
            queue->PostMessageA(1, 0, nullptr, 0, nullptr);
        TThread::Enable(true);
        ASSERT_TRUE(tally.WaitFor(0, posted));
    }
}

// A disabled queue refuses posts; once enabled, its next post wakes the idle scheduler.
TEST(MessageScheduler, AReEnabledQueueWakesTheScheduler)
{
    TOneQueue one("enable");
    auto& [scheduler, tally, queue] = one;
    for (std::uint32_t round = 1; round <= 20; ++round)
    {
        scheduler.Disable(queue);
        EXPECT_EQ(queue->PostMessageA(1, 0, nullptr, 0, nullptr), 0u);
        scheduler.Enable(queue);
        queue->PostMessageA(1, 0, nullptr, 0, nullptr);
        ASSERT_TRUE(tally.WaitFor(0, round));
    }
}

// Queues added and deleted while others are busy: every post to a live queue is delivered.
TEST(MessageScheduler, QueuesAddedAndDeletedWhilePostingLoseNoWake)
{
    TMessageScheduler scheduler("churn");
    TTally tally(2);
    TMessageQueue* steady = scheduler.AddMessageQueue(&TTally::Handler);
    steady->SetOwner(&tally);
    std::atomic<bool> churning{true};
    std::thread churn(
        [&]
        {
            while (churning)
            {
                TMessageQueue* queue = scheduler.AddMessageQueue(&TTally::Handler);
                queue->SetOwner(&tally);
                queue->PostMessageA(1, 1, nullptr, 0, nullptr);
                scheduler.DeleteMessageQueue(queue);
            }
        });
    for (std::uint32_t round = 1; round <= 500; ++round)
    {
        steady->PostMessageA(1, 0, nullptr, 0, nullptr);
        if (!tally.WaitFor(0, round))
        {
            ADD_FAILURE() << "round " << round << " was not delivered";
            break;
        }
    }
    churning = false;
    churn.join();
}
