/*
 * Exercises the window message queue from both ends. What other threads post or send waits in the
 * queue of the thread that created the window and reaches WndProc when that thread calls
 * ProcessMessages. TRecorder notes what arrives; TGuiThread runs such an owner's loop, while other
 * tests create the window on their own thread and drain it by hand. Covered are the order of
 * arrival, sends that are answered, time out or lose their window, when the release and drop
 * callbacks run, and the wakes that tell a sleeping owner of new messages.
 */
#include "platform/win/WindowMessages.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace Platform;
using namespace std::chrono_literals;

namespace
{
// Keeps each message's wParam, which the tests use as a serial number. It must outlive its window,
// so tests declare it before the TGuiThread, whose destructor joins the thread first.
class TRecorder : public TWindowProc
{
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM) override
    {
        // Held through the delay too, so whoever gets the lock finds no message half handled.
        std::lock_guard guard(lock);
        seen.push_back(static_cast<int>(wParam));
        thread = std::this_thread::get_id();
        if (delay.count())
            std::this_thread::sleep_for(delay);
        // Differs from the message, so a result shows that the handler ran: message 7 answers 8.
        return message + 1;
    }
    std::mutex lock;
    std::vector<int> seen;
    std::thread::id thread;
    // Tests write it without the lock, so set it before the window's thread starts.
    std::chrono::milliseconds delay{0};
};

// A GUI thread that owns one window and drains its queue until told to stop.
class TGuiThread
{
public:
    explicit TGuiThread(TRecorder& recorder)
    {
        // The constructor stays until this is set, which keeps the local alive for the thread and
        // makes m_window visible to the creator.
        std::atomic<bool> ready{false};
        m_thread = std::thread(
            [&]
            {
                m_window = CreateWindowHandle(&recorder);
                ready = true;
                while (!m_stop)
                {
                    // Waits at most 5 ms at a time, since setting m_stop wakes nobody.
                    WaitMessage(5);
                    ProcessMessages();
                }
                // Handles what was posted before the stop; destroying the window first would drop
                // it.
                ProcessMessages();
                DestroyWindowHandle(m_window);
            });
        while (!ready)
            std::this_thread::yield();
    }
    ~TGuiThread()
    {
        m_stop = true;
        m_thread.join();
    }
    HWND Window() const { return m_window; }
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    std::atomic<bool> m_stop{false};
    HWND m_window{};
    std::thread m_thread;
};
} // namespace

TEST(WindowMessages, PostedMessagesArriveInOrderOnTheWindowsThread)
{
    TRecorder recorder;
    TGuiThread gui(recorder);
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(PostMessage(gui.Window(), WM_USER, i, 0));
    std::uintptr_t result = 0;
    // Queued behind the 500 posts, so its return means they have all been handled, and its own
    // wParam of 500 makes the 501st entry.
    ASSERT_EQ(SendMessageTimeout(gui.Window(), WM_USER, 500, 0, SMTO_BLOCK, 3000, &result), 1);
    EXPECT_EQ(result, WM_USER + 1);
    std::lock_guard guard(recorder.lock);
    ASSERT_EQ(recorder.seen.size(), 501u);
    for (int i = 0; i <= 500; ++i)
        EXPECT_EQ(recorder.seen[i], i);
    EXPECT_EQ(recorder.thread, gui.Id());
}

TEST(WindowMessages, SendOnTheOwnThreadCallsDirectly)
{
    TRecorder recorder;
    HWND window = CreateWindowHandle(&recorder);
    std::uintptr_t result = 0;
    bool released = false;
    // With a timeout of 0 and nobody draining the queue, only a direct call can give 1. The
    // release runs before the send returns.
    EXPECT_EQ(SendMessageTimeoutThen(window, 7, 3, 0, SMTO_BLOCK, 0, &result, [&] { released = true; }), 1);
    EXPECT_EQ(result, 8u);
    EXPECT_TRUE(released);
    EXPECT_EQ(recorder.seen, std::vector<int>{3});
    DestroyWindowHandle(window);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessage(window, 7, 0, 0));
}

TEST(WindowMessages, TimedOutSendIsHandledOnceAndReleasedAfterwards)
{
    TRecorder recorder;
    recorder.delay = 60ms;
    TGuiThread gui(recorder);
    std::atomic<int> releases{0};
    std::atomic<bool> releasedBeforeHandled{false};
    auto release = [&]
    {
        std::lock_guard guard(recorder.lock); // the handler has returned when we get it
        if (recorder.seen.empty())
            releasedBeforeHandled = true;
        ++releases;
    };
    std::uintptr_t result = 0;
    // Handling takes 60 ms and the sender gives up after 10, so it returns 0 while the message is
    // still being handled or waiting.
    EXPECT_EQ(SendMessageTimeoutThen(gui.Window(), WM_USER, 1, 0, SMTO_BLOCK, 10, &result, release), 0);
    EXPECT_EQ(releases, 0); // still in the window's hands
    for (int i = 0; i < 200 && releases == 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(releasedBeforeHandled);
    std::lock_guard guard(recorder.lock);
    EXPECT_EQ(recorder.seen, std::vector<int>{1});
}

TEST(WindowMessages, NoTimeoutWhileTheWindowThreadAnswers)
{
    TRecorder recorder;
    recorder.delay = 40ms;
    TGuiThread gui(recorder);
    // Handling takes 40 ms against a timeout of 5, yet the flag keeps the sender waiting as long
    // as the window's thread is not hung.
    std::uintptr_t result = 0;
    EXPECT_EQ(
        SendMessageTimeout(gui.Window(), WM_USER, 1, 0, SMTO_BLOCK | SMTO_NOTIMEOUTIFNOTHUNG, 5, &result), 1);
}

TEST(WindowMessages, SendToAWindowThatGoesAwayCompletesWithZero)
{
    TRecorder recorder;
    HWND window{};
    std::atomic<bool> created{false}, destroy{false};
    std::thread owner(
        [&]
        {
            window = CreateWindowHandle(&recorder);
            created = true;
            while (!destroy)
                std::this_thread::sleep_for(1ms);
            DestroyWindowHandle(window); // never drained its queue
        });
    while (!created)
        std::this_thread::yield();
    std::atomic<bool> released{false};
    std::thread sender(
        [&]
        {
            EXPECT_EQ(
                SendMessageTimeoutThen(window, 1, 0, 0, SMTO_BLOCK, 5000, nullptr, [&] { released = true; }),
                0);
        });
    // Gives the send time to be queued, so that destroying the window is what ends it, long before
    // its 5000 ms.
    std::this_thread::sleep_for(20ms);
    destroy = true;
    owner.join();
    sender.join();
    EXPECT_TRUE(released);
    EXPECT_TRUE(recorder.seen.empty());
}

TEST(WindowMessages, DescriptorSignalsQueuedMessages)
{
    TRecorder recorder;
    HWND window = CreateWindowHandle(&recorder);
    const int fd = MessageQueueDescriptor();
    ASSERT_GE(fd, 0);
    std::uint64_t value = 0;
    // Has to fail rather than block, so the descriptor must be a non-blocking one.
    EXPECT_LT(read(fd, &value, sizeof value), 0); // nothing queued
    // Joined at once, so the message is queued before the waits of 0 look for it.
    std::thread([&] { PostMessage(window, 1, 42, 0); }).join();
    EXPECT_TRUE(WaitMessage(0));
    EXPECT_EQ(ProcessMessages(), 1);
    EXPECT_EQ(recorder.seen, std::vector<int>{42});
    // Draining the queue also took back the wake.
    EXPECT_FALSE(WaitMessage(0));
    DestroyWindowHandle(window);
}

// Many threads posting while the owner sleeps until woken: by the descriptor, as the event
// loop does, or in WaitMessage. A lost wake leaves the owner waiting with messages queued and
// fails the test; a wake left standing over an empty queue would spin the event loop.
class WindowMessagesStress : public ::testing::TestWithParam<bool>
{
};

TEST_P(WindowMessagesStress, EveryPostArrivesInEachSendersOrder)
{
    const bool byDescriptor = GetParam();
    constexpr int senders = 8;
    constexpr int perSender = 4000;
    constexpr int lostWakeMs = 20000;
    TRecorder recorder;
    HWND window = CreateWindowHandle(&recorder);
    const int fd = MessageQueueDescriptor();

    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
        threads.emplace_back(
            [&, s]
            {
                // All senders hold here until the last has started, so that their posts really
                // compete.
                ++started;
                while (started < senders)
                    std::this_thread::yield();
                for (int i = 0; i < perSender; ++i)
                {
                    // The sender sits above bit 20 and its serial below: post 5 of sender 3 is 3 *
                    // 1048576 + 5 = 3145733. Serials up to 3999 fit easily.
                    ASSERT_TRUE(PostMessage(window, WM_USER, (s << 20) | i, 0));
                    if (i % 64 == 0)
                        std::this_thread::yield(); // let the owner empty the queue now and then
                }
            });

    int received = 0;
    while (received < senders * perSender)
    {
        if (byDescriptor)
        {
            pollfd wake{fd, POLLIN, 0};
            ASSERT_EQ(poll(&wake, 1, lostWakeMs), 1) << "no wake with " << received << " received";
        }
        else
            ASSERT_TRUE(WaitMessage(lostWakeMs)) << "no wake with " << received << " received";
        // One wake may stand for many messages, so the loop counts messages handled, not wakes.
        received += ProcessMessages();
    }
    for (auto& thread : threads)
        thread.join();
    // The last message may have been taken before its sender finished signalling; with the senders
    // joined, this drain clears such a late wake.
    ProcessMessages();
    pollfd idle{fd, POLLIN, 0};
    EXPECT_EQ(poll(&idle, 1, 0), 0) << "a wake stands over an empty queue";

    std::vector<int> next(senders, 0);
    // Read without the lock: the senders have ended and the handler runs on this thread.
    for (int value : recorder.seen)
    {
        const int s = value >> 20;
        ASSERT_EQ(value & 0xFFFFF, next[s]) << "sender " << s;
        ++next[s];
    }
    EXPECT_EQ(next, std::vector<int>(senders, perSender));
    DestroyWindowHandle(window);
}

INSTANTIATE_TEST_SUITE_P(Wake, WindowMessagesStress, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ByDescriptor" : "ByWaitMessage"; });

TEST(WindowMessages, RegisteredMessagesAreSharedByName)
{
    const UINT a = RegisterWindowMessage("WinVyn, Kovmark");
    // Registered messages start at 0xC000, clear of the numbers counted from WM_USER.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage("WinVyn, Kovmark"), a);
    EXPECT_NE(RegisterWindowMessage("other"), a);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

// What a post carries is freed exactly once whichever way it ends: handled (the handler owns
// it), posted to a dead handle, or left queued when its window goes.
TEST(WindowMessages, AnOwnedPostThatIsNeverHandledIsDroppedOnce)
{
    TRecorder recorder;
    int dropped = 0;
    HWND window = CreateWindowHandle(&recorder);
    // Unlike the release of a send, this callback runs only when the message is not handled.
    ASSERT_TRUE(PostMessageThen(window, WM_USER, 1, 0, [&] { ++dropped; }));
    ProcessMessages();
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(recorder.seen, std::vector<int>{1});

    ASSERT_TRUE(PostMessageThen(window, WM_USER, 2, 0, [&] { ++dropped; }));
    ASSERT_TRUE(PostMessageThen(window, WM_USER, 3, 0, [&] { ++dropped; }));
    // Messages 2 and 3 are still queued, so destroying the window drops both before it returns.
    DestroyWindowHandle(window);
    EXPECT_EQ(dropped, 2);
    // A refused post has already run the callback, so the caller must not free what it carried a
    // second time.
    EXPECT_FALSE(PostMessageThen(window, WM_USER, 4, 0, [&] { ++dropped; }));
    EXPECT_EQ(dropped, 3);
    ProcessMessages();
    EXPECT_EQ(dropped, 3);
    EXPECT_EQ(recorder.seen, std::vector<int>{1});
}
