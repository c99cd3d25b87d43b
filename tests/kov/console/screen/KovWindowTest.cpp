/*
 * Checks how a TKovWindow and the platform window behind it work together: the default window
 * class, closing, posted messages and scroll bars. Messages that reach the platform window are
 * served by the object's virtual HandleWindowMessage, which a test class overrides to record them.
 * Closing raises a confirmation box, so the tests install a message box service that answers at
 * once instead of waiting for a user.
 */
#include "tests/support/QtTestSupport.h"

#include "kov/console/screen/KovWindow.h"
#include "platform/forms/Window.h"
#include "platform/win/MessageBox.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace KovLibrary;
using namespace Platform;

namespace
{
// Serves as the message box while it lives: the constructor registers it and the destructor sets
// the registration back to null. Two of them must therefore not overlap, or the end of the first
// would remove the second.
class TAnswer : public TMessageBoxService
{
public:
    explicit TAnswer(int answer) : m_answer(answer) { SetMessageBoxService(this); }
    ~TAnswer() override { SetMessageBoxService(nullptr); }
    int Show(HWND owner, const char* text, const char* caption, UINT type) override
    {
        asked.push_back(std::string(caption) + ": " + text);
        this->owner = owner;
        this->type = type;
        return m_answer;
    }
    std::vector<std::string> asked;
    HWND owner{nullptr};
    UINT type{0};

private:
    int m_answer;
};

// Notes the wParam of each WM_APP message and still hands every message to the base class, so the
// window otherwise behaves as usual.
class TCountingWindow : public TKovWindow
{
public:
    LRESULT HandleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP)
            received.push_back(int(wParam));
        return TKovWindow::HandleWindowMessage(message, wParam, lParam);
    }
    std::vector<int> received;
};
} // namespace

TEST(KovWindow, DefaultClassMakesAHiddenWindowServingTheObject)
{
    TKovWindow window;
    Forms::TWindow* widget = window.Window();
    EXPECT_FALSE(widget->isVisible());
    EXPECT_EQ(widget->windowTitle(), QStringLiteral("new window"));
    EXPECT_EQ(widget->size(), QSize(100, 100));
    EXPECT_EQ(widget->cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(widget->objectName(), QStringLiteral("TKovWindow"));
    // The instance slot of the window holds the address of the object, which leads from a bare
    // handle back to its TKovWindow.
    EXPECT_EQ(GetWindowLongPtr(window.Handle(), GWLP_HINSTANCE), reinterpret_cast<std::intptr_t>(&window));
    EXPECT_EQ(window.WindowClass().size, 48u);
}

TEST(KovWindow, CloseAsksAndCancelKeepsTheWindow)
{
    TKovWindow window;
    window.Window()->show();
    {
        // The enclosing block ends this service before the next one registers.
        TAnswer cancel(IDCANCEL);
        window.Window()->close();
        ASSERT_EQ(cancel.asked,
                  std::vector<std::string>{"Exit Confirmation: Are you sure you want to close this window?"});
        EXPECT_EQ(cancel.type, MB_OKCANCEL | MB_ICONWARNING);
        EXPECT_EQ(cancel.owner, window.Handle());
        EXPECT_TRUE(window.Window()->isVisible());
    }
    TAnswer ok(IDOK);
    window.Window()->close();
    EXPECT_FALSE(window.Window()->isVisible()) << "hidden, not destroyed";
    EXPECT_TRUE(IsWindow(window.Handle()));
}

TEST(KovWindow, PostedMessagesReachTheVirtualHandler)
{
    TCountingWindow window;
    // The thread is joined before events are run, so all five posts have been made by then and
    // must come out in posting order.
    std::thread(
        [&]
        {
            for (int i = 0; i < 5; ++i)
                PostMessage(window.Handle(), WM_APP, WPARAM(i), 0);
        })
        .join();
    ASSERT_TRUE(RunEventsUntil([&] { return window.received.size() == 5; }));
    EXPECT_EQ(window.received, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(KovWindow, WindowWithoutInstanceGetsTheDefaults)
{
    T_WindowClass record;
    record.className = "bare";
    TKovWindow window(&record);
    // Installed only to show that nobody asks it.
    TAnswer ok(IDOK);
    window.Window()->show();
    window.Window()->close();
    EXPECT_TRUE(ok.asked.empty()) << "no object: the default handling hides without asking";
    EXPECT_FALSE(window.Window()->isVisible());
    EXPECT_EQ(window.Window()->objectName(), QStringLiteral("bare"));
}

TEST(KovWindow, DefaultScrollBars)
{
    TKovWindow window;
    window.SetVScrollBar(nullptr);
    window.SetHScrollBar(nullptr);
    const SCROLLINFO vertical = window.Window()->GetScrollInfo(SB_VERT);
    EXPECT_EQ(vertical.nMax, 0);
    EXPECT_EQ(vertical.nPage, 5u);
    // A range that ends at 0 with a page of 5 leaves nothing to scroll, so the bar is disabled.
    EXPECT_FALSE(window.Window()->ScrollBar(SB_VERT)->isEnabled());
    const SCROLLINFO horizontal = window.Window()->GetScrollInfo(SB_HORZ);
    EXPECT_EQ(horizontal.nMax, 100);
    EXPECT_EQ(horizontal.nPos, 0);
    EXPECT_TRUE(window.Window()->ScrollBar(SB_HORZ)->isEnabled());

    SCROLLINFO info;
    // The range is raised together with the position, because 12 lies outside the default range
    // that ends at 0.
    info.fMask = SIF_RANGE | SIF_POS;
    info.nMax = 40;
    info.nPos = 12;
    window.SetVScrollBar(&info);
    EXPECT_EQ(window.Window()->GetScrollInfo(SB_VERT).nPos, 12);
}
