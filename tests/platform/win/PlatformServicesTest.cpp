/*
 * Checks events, the values kept with a window handle, and the clipboard, printing and message box
 * calls with no desktop to serve them. The tests make their own event or window and share nothing.
 * The waits of 0 ask for the present state without blocking, so only the threaded step depends on
 * time.
 */
#include "platform/win/Clipboard.h"
#include "platform/win/Event.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Printing.h"
#include "platform/win/WindowMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Platform;
using namespace std::chrono_literals;

namespace
{
class TNullProc : public TWindowProc
{
public:
    LRESULT WndProc(UINT, WPARAM, LPARAM) override { return 0; }
};
} // namespace

TEST(Event, AutoResetHandsEachSetToOneWait)
{
    TEvent event;
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    // This wait uses up the Set, so the next one finds the event unset again.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));

    std::thread setter(
        [&]
        {
            std::this_thread::sleep_for(20ms);
            event.Set();
        });
    // True whether Set comes before or during the wait; the 5000 ms only bound a lost wake.
    EXPECT_TRUE(event.Wait(5000));
    setter.join();
}

TEST(Event, ManualResetStaysSetUntilReset)
{
    TEvent event(true, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(WindowValues, InstanceAndUserDataLiveWithTheHandle)
{
    TNullProc proc;
    HWND window = CreateWindowHandle(&proc);
    EXPECT_EQ(GetWindowLongPtr(window, GWLP_HINSTANCE), 0);
    EXPECT_EQ(SetWindowLongPtr(window, GWLP_HINSTANCE, 1234), 0);
    EXPECT_EQ(SetWindowLongPtr(window, GWLP_USERDATA, 99), 0);
    // Each set returns the value it replaces: 0 the first time, 1234 here.
    EXPECT_EQ(SetWindowLongPtr(window, GWLP_HINSTANCE, 42), 1234);
    EXPECT_EQ(GetWindowLongPtr(window, GWLP_HINSTANCE), 42);
    EXPECT_EQ(GetWindowLongPtr(window, GWLP_USERDATA), 99);
    EXPECT_EQ(SetWindowLongPtr(window, 7, 1), 0) << "unknown index";
    DestroyWindowHandle(window);
    EXPECT_EQ(GetWindowLongPtr(window, GWLP_HINSTANCE), 0);
    EXPECT_EQ(SetWindowLongPtr(window, GWLP_HINSTANCE, 5), 0);
}

TEST(HeadlessServices, FailSafely)
{
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_FALSE(SetClipboardData(CF_TEXT, "x", 2));
    EXPECT_FALSE(CloseClipboard());
    // Formats and messages draw their numbers from one table of names.
    EXPECT_EQ(RegisterClipboardFormat("Rich Text Format"), RegisterWindowMessage("Rich Text Format"));

    EXPECT_TRUE(EnumPrinters().empty());
    EXPECT_EQ(CreateDC("WINSPOOL", "any", nullptr), nullptr);
    EXPECT_EQ(PrintDlg(nullptr), nullptr);
    EXPECT_EQ(CommDlgExtendedError(), PDERR_NODEFAULTPRN);

    // With nobody to click, the box answers itself: OK where that is the only button, the
    // declining button where there is a choice.
    EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_OK | MB_ICONWARNING), IDOK);
    EXPECT_EQ(MessageBox(nullptr, "sure?", "caption", MB_OKCANCEL), IDCANCEL) << "a question changes nothing";
    EXPECT_EQ(MessageBox(nullptr, "sure?", "caption", MB_YESNO), IDNO);
}
