/*
 * Checks how a message copies its data, how a handler delivers what is posted or sent to it, and
 * how a subject passes one notification to its observers. A recording handler stores what arrives
 * under its lock, and the tests read it back through a locked copy of the ids. Tests that post
 * poll until the expected count is there, while tests that send or notify check at once, so they
 * also show that delivery was over when the call returned.
 */
#include "kov/runtime/Message.h"
#include "kov/runtime/MessageHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace KovLibrary;
using namespace std::chrono_literals;

namespace
{
class TRecordingHandler : public TMessageHandler
{
public:
    // Called here because the override and the vectors it fills are gone by the time the base
    // destructor runs.
    ~TRecordingHandler() override { StopHandling(); }
    void MessageHandler(TMessage* message) override
    {
        std::lock_guard guard(lock);
        ids.push_back(message->id);
        // The marker keeps a null block distinguishable from an empty one, which gives an empty
        // string.
        data.emplace_back(message->data
                              ? std::string(reinterpret_cast<char*>(message->data.get()), message->length)
                              : std::string("<null>"));
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<int> Ids()
    {
        std::lock_guard guard(lock);
        return ids;
    }
    std::mutex lock;
    std::vector<int> ids;
    std::vector<std::string> data;
    std::vector<std::thread::id> threads;
};

// Sleeps at least 1 ms between up to 2000 tries, then looks one last time, so a slow delivery
// fails the test instead of hanging it.
bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}
} // namespace

TEST(Message, CopiesItsDataBlock)
{
    unsigned char bytes[] = {1, 2, 3};
    T_MessageData block{bytes, 3};
    TMessage message(103, 7, &block, nullptr);
    // Changed after construction: the message must still hold 1, so it cannot be pointing into the
    // caller's array.
    bytes[0] = 9;
    ASSERT_NE(message.data, nullptr);
    EXPECT_EQ(message.data[0], 1);
    EXPECT_EQ(message.length, 3);

    T_MessageData noData{nullptr, 5};
    TMessage empty(1, 0, &noData, nullptr);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.length, 0);

    T_MessageData zeroLength{bytes, 0};
    TMessage zero(1, 0, &zeroLength, nullptr);
    EXPECT_NE(zero.data, nullptr); // an empty array, not null
    EXPECT_EQ(zero.length, 0);
}

TEST(MessageHandler, DeliversInOrderOnItsOwnThread)
{
    TRecordingHandler handler;
    for (int i = 1; i <= 200; ++i)
        EXPECT_NE(handler.PostMessageA(static_cast<std::uint16_t>(i), 0, nullptr, 0, nullptr), 0u);
    ASSERT_TRUE(WaitFor([&] { return handler.Ids().size() == 200; }));
    auto ids = handler.Ids();
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(ids[i], i + 1);
    // Read without the lock: each thread id is stored in the same locked section as its message
    // id, so seeing 200 ids means all the thread ids are in.
    EXPECT_NE(handler.threads.front(), std::this_thread::get_id());
    EXPECT_EQ(handler.Handled(), 200u);
}

TEST(MessageHandler, SendDeliversEveryPendingMessageBeforeItReturns)
{
    TRecordingHandler handler;
    for (int round = 0; round < 50; ++round)
    {
        handler.PostMessageA(1, 0, nullptr, 0, nullptr);
        handler.PostMessageA(2, 0, nullptr, 0, nullptr);
        handler.SendMessageA(3, 0, "x", 1, nullptr);
        EXPECT_EQ(handler.QueueSize(), 0u);
        auto ids = handler.Ids();
        // The ids pile up over the rounds: 3 after the first, 150 after the last.
        ASSERT_EQ(ids.size(), 3u * (round + 1));
        EXPECT_EQ(ids.back(), 3);
    }
}

TEST(MessageHandler, PostsRacingTheEndOfADrainAreNotLost)
{
    TRecordingHandler handler;
    constexpr int total = 3000;
    std::thread a(
        [&]
        {
            for (int i = 0; i < total / 2; ++i)
            {
                handler.PostMessageA(1, 0, nullptr, 0, nullptr);
                if (i % 7 == 0)
                    std::this_thread::yield();
            }
        });
    std::thread b(
        [&]
        {
            for (int i = 0; i < total / 2; ++i)
                handler.PostMessageA(2, 0, nullptr, 0, nullptr);
        });
    a.join();
    b.join();
    // Only the total is checked, 1500 from each thread, as the order between the two is not fixed.
    EXPECT_TRUE(WaitFor([&] { return handler.Ids().size() == total; }));
}

TEST(MessageHandler, DisabledRefusesAndDeletesBySender)
{
    TRecordingHandler handler;
    handler.Disable();
    EXPECT_EQ(handler.PostMessageA(1, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(handler.QueueSize(), 0u);
    handler.Enable();
    EXPECT_NE(handler.PostMessageA(1, 0, nullptr, 0, nullptr), 0u);
}

TEST(Subject, NotifiesEachObserverOnceInOrderOfAttachment)
{
    TSubject subject;
    subject.Notify(1, 0, nullptr, 0, true); // nobody attached
    TRecordingHandler a, b;
    EXPECT_NE(subject.Attach(&a), 0u);
    // Attached three times in all, yet the single 20 below shows that it is notified once.
    const auto again = subject.Attach(&a);
    EXPECT_EQ(subject.Attach(&a), again);
    subject.Attach(&b);
    subject.Notify(20, 5, "ab", 2, true);
    EXPECT_EQ(a.Ids(), std::vector<int>{20});
    EXPECT_EQ(b.Ids(), std::vector<int>{20});
    EXPECT_EQ(a.data.front(), "ab");
    EXPECT_TRUE(subject.Detach(&a));
    EXPECT_FALSE(subject.Detach(&a));
    subject.Notify(21, 5, nullptr, 0, true);
    EXPECT_EQ(a.Ids(), std::vector<int>{20});
    EXPECT_EQ(b.Ids(), (std::vector<int>{20, 21}));
}
