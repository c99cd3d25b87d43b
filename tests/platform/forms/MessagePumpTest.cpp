/*
 * Checks that window messages from a worker thread reach the window procedure on the GUI thread,
 * in the order they were queued, and that a send brings back the answer. A recording window notes
 * the number carried in wParam and the thread it ran on. Posts wait for the event loop, so the
 * tests must run it, while a send from the GUI thread is answered at once.
 */
#include "tests/support/QtTestSupport.h"

#include "platform/forms/MessagePump.h"
#include "platform/forms/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Platform;

namespace
{
constexpr UINT testMessage = WM_APP + 1;

// Must be constructed on the GUI thread, since guiThread takes the id of the constructing thread.
// The lock covers the list, and onGuiThread stays false after a single call from elsewhere.
class TRecordingWindow : public Forms::TWindow
{
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != testMessage)
            return TWindow::WndProc(message, wParam, lParam);
        std::lock_guard guard(lock);
        order.push_back(int(wParam));
        onGuiThread = onGuiThread && std::this_thread::get_id() == guiThread;
        // Doubling makes the answer recognisable as this procedure's own: a send of 100 must bring
        // back 200.
        return LRESULT(wParam) * 2;
    }

    std::size_t Count()
    {
        std::lock_guard guard(lock);
        return order.size();
    }

    std::mutex lock;
    std::vector<int> order;
    std::thread::id guiThread{std::this_thread::get_id()};
    bool onGuiThread{true};
};
} // namespace

TEST(MessagePump, PostedAndSentMessagesArriveInOrderOnTheGuiThread)
{
    TRecordingWindow window;
    std::atomic<bool> sendAnswered{false};
    std::uintptr_t sendResult = 0;
    std::thread worker(
        [&]
        {
            for (int i = 0; i < 100; ++i)
                PostMessage(window.Handle(), testMessage, WPARAM(i), 0);
            // A send waits for the GUI thread, behind the posts queued before it.
            sendAnswered =
                SendMessageTimeout(window.Handle(), testMessage, 100, 0, SMTO_BLOCK, 5000, &sendResult) != 0;
            for (int i = 101; i < 150; ++i)
                PostMessage(window.Handle(), testMessage, WPARAM(i), 0);
        });
    // The events have to run before the join: the worker waits inside its send until this thread
    // answers, so joining first would stall both until the timeout of 5000 ms.
    ASSERT_TRUE(RunEventsUntil([&] { return window.Count() == 150; }));
    worker.join();

    std::vector<int> expected;
    for (int i = 0; i < 150; ++i)
        expected.push_back(i);
    EXPECT_EQ(window.order, expected);
    EXPECT_TRUE(window.onGuiThread);
    EXPECT_TRUE(sendAnswered);
    EXPECT_EQ(sendResult, 200u);
}

TEST(MessagePump, SendFromTheGuiThreadIsDirect)
{
    TRecordingWindow window;
    std::uintptr_t result = 0;
    // No event loop runs here, so a send that went through the queue could not be answered.
    EXPECT_NE(SendMessageTimeout(window.Handle(), testMessage, 7, 0, SMTO_BLOCK, 100, &result), 0);
    EXPECT_EQ(result, 14u);
    EXPECT_EQ(window.order, std::vector<int>{7});
}

TEST(MessagePump, OneForTheThreadAndDestroyedWindowsGetNothing)
{
    EXPECT_EQ(Forms::TMessagePump::ForThisThread(), Forms::TMessagePump::ForThisThread());
    HWND handle;
    {
        TRecordingWindow window;
        handle = window.Handle();
        EXPECT_EQ(Forms::TWindow::FromHandle(handle), &window);
        // This post is still waiting when the window goes out of scope; the Drain below finds
        // nothing left to deliver.
        PostMessage(handle, testMessage, 1, 0);
    }
    EXPECT_EQ(Forms::TWindow::FromHandle(handle), nullptr);
    EXPECT_FALSE(PostMessage(handle, testMessage, 2, 0));
    EXPECT_EQ(Forms::TMessagePump::ForThisThread()->Drain(), 0);
}
