#include "kov/runtime/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace KovLibrary;
using namespace Platform;
using namespace std::chrono_literals;

namespace
{
constexpr UINT windowMessage = 33768;

// A window on the test's own thread that checks every message it is handed.
class TCheckingWindow : public TWindowProc
{
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        EXPECT_EQ(message, windowMessage);
        EXPECT_EQ(std::this_thread::get_id(), gui);
        // A slow window reads the message only after the sender has given up waiting.
        if (delay.count())
            std::this_thread::sleep_for(delay);
        auto* m = reinterpret_cast<TMessage*>(lParam);
        EXPECT_EQ(m->param, wParam);
        // The data block must still be there, even when the sender gave up waiting.
        EXPECT_EQ(m->length, 4);
        if (m->data && m->length == 4)
        {
            std::uint32_t copy;
            std::memcpy(&copy, m->data.get(), 4);
            EXPECT_EQ(copy, m->param);
        }
        params.push_back(m->param);
        return 0;
    }
    std::thread::id gui{std::this_thread::get_id()};
    std::vector<std::uint32_t> params;
    std::chrono::milliseconds delay{0};
};

void PostNumbered(TMessageQueue* queue, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        queue->PostMessageA(7, i, &i, 4, nullptr);
}

void PumpUntil(TCheckingWindow& window, std::size_t count)
{
    for (int i = 0; i < 5000 && window.params.size() < count; ++i)
    {
        WaitMessage(2);
        ProcessMessages();
    }
}

void ExpectInOrder(const std::vector<std::uint32_t>& params, std::uint32_t count)
{
    ASSERT_EQ(params.size(), count);
    for (std::uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(params[i], i);
}
} // namespace

TEST(WindowQueue, DeliversOnTheGuiThreadInOrder)
{
    TCheckingWindow window;
    HWND hwnd = CreateWindowHandle(&window);
    {
        TMessageScheduler scheduler("mainForm");
        TMessageQueue* queue = scheduler.AddMessageQueue(hwnd, windowMessage);
        PostNumbered(queue, 300);
        PumpUntil(window, 300);
        ExpectInOrder(window.params, 300);
    }
    DestroyWindowHandle(hwnd);
}

TEST(WindowQueue, SlowGuiThreadLosesNothingAndFreesEachMessageOnce)
{
    const std::uint32_t timeout = WinMsgTimeout();
    SetWinMsgTimeout(1);
    SetHungThreshold(1); // a busy window counts as hung at once, so sends time out
    TCheckingWindow window;
    window.delay = 15ms;
    HWND hwnd = CreateWindowHandle(&window);
    {
        TMessageScheduler scheduler("slow");
        TMessageQueue* queue = scheduler.AddMessageQueue(hwnd, windowMessage);
        PostNumbered(queue, 20);
        PumpUntil(window, 20);
        ExpectInOrder(window.params, 20);
    }
    // Sends still queued when the scheduler went are handled and freed by the window's thread.
    ProcessMessages();
    DestroyWindowHandle(hwnd);
    SetHungThreshold(5000);
    SetWinMsgTimeout(timeout);
}

TEST(WindowQueue, GuiThreadMayAddAndDeleteQueuesWhileTheSchedulerSends)
{
    TCheckingWindow window;
    HWND hwnd = CreateWindowHandle(&window);
    TMessageScheduler scheduler("busy");
    TMessageQueue* queue = scheduler.AddMessageQueue(hwnd, windowMessage);
    PostNumbered(queue, 50);
    // Once it has taken the first message the scheduler is on its way to this thread's window;
    // adding a queue must not wait for it.
    for (int i = 0; i < 3000 && queue->Pending() == 50; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_LT(queue->Pending(), 50u);
    TMessageQueue* extra = scheduler.AddMessageQueue(hwnd, windowMessage);
    scheduler.DeleteMessageQueue(extra);
    PumpUntil(window, 50);
    ExpectInOrder(window.params, 50);
    scheduler.DeleteMessageQueue(queue);
    ProcessMessages();
    DestroyWindowHandle(hwnd);
}
