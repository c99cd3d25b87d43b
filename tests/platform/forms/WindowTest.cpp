/*
 * Checks how a Qt window turns its events into window messages and back: closing, resizing,
 * scrolling and painting. The test window records what reaches its procedure and passes on most of
 * it to the base class. Sizes and repaints arrive through the event loop, so those tests run it
 * until the message has been seen, while closing, scroll actions and grabbing work at once.
 */
#include "tests/support/QtTestSupport.h"

#include "platform/forms/Window.h"

#include <QImage>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Platform;

namespace
{
// Notes each message before acting on it, so the list also holds those it answers itself. Painting
// is handled here completely; a close is swallowed while keepOpen is set, which leaves the window
// visible because the base class never sees it.
class TTestWindow : public Forms::TWindow
{
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back(message);
        if (message == WM_SIZE)
            lastSize = lParam;
        if (message == WM_VSCROLL)
            lastScroll = wParam;
        if (message == WM_PAINT)
        {
            ++paints;
            // The context is null outside a paint event, hence the test before drawing.
            if (Forms::TPainterContext* dc = BeginPaint())
            {
                dc->SetTextColor(RGB(255, 0, 0));
                dc->SetBkColor(RGB(0, 0, 255));
                dc->TextOut(0, 0, "Hi", 2);
            }
            EndPaint();
            return 0;
        }
        if (message == WM_CLOSE && keepOpen)
            return 0;
        return TWindow::WndProc(message, wParam, lParam);
    }

    std::vector<UINT> messages;
    LPARAM lastSize{0};
    WPARAM lastScroll{0};
    int paints{0};
    bool keepOpen{false};
};

int Count(const std::vector<UINT>& messages, UINT message)
{
    return int(std::count(messages.begin(), messages.end(), message));
}
} // namespace

TEST(Window, CloseGoesThroughTheWindowProcedure)
{
    TTestWindow window;
    window.show();
    window.keepOpen = true;
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Count(window.messages, WM_CLOSE), 1);
    window.keepOpen = false;
    window.close();
    EXPECT_FALSE(window.isVisible()) << "the default hides the window";
}

TEST(Window, SizeMessageCarriesTheClientArea)
{
    TTestWindow window;
    window.ShowScrollBars(true, true);
    window.resize(300, 200);
    QCoreApplication::sendPostedEvents();
    window.show();
    ASSERT_TRUE(RunEventsUntil([&] { return Count(window.messages, WM_SIZE) > 0; }));
    const QRect client = window.ClientRect();
    EXPECT_LT(client.width(), 300);
    EXPECT_LT(client.height(), 200);
    // The low 16 bits carry the width and the bits above them the height, both without the scroll
    // bars.
    EXPECT_EQ(window.lastSize & 0xFFFF, client.width());
    EXPECT_EQ(window.lastSize >> 16, client.height());
}

TEST(Window, ScrollInfoFollowsTheSystemRules)
{
    TTestWindow window;
    window.ShowScrollBars(true, false);
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    info.nMin = 0;
    info.nMax = 99;
    info.nPage = 10;
    info.nPos = 50;
    window.SetScrollInfo(SB_VERT, info);
    const SCROLLINFO back = window.GetScrollInfo(SB_VERT);
    EXPECT_EQ(back.nMin, 0);
    EXPECT_EQ(back.nMax, 99);
    EXPECT_EQ(back.nPage, 10u);
    EXPECT_EQ(back.nPos, 50);
    // With 0 to 99 and a page of 10, the last page starts at 99 - 10 + 1 = 90.
    EXPECT_EQ(window.ScrollBar(SB_VERT)->maximum(), 90) << "the last page starts at nMax - nPage + 1";
    EXPECT_TRUE(window.ScrollBar(SB_VERT)->isEnabled());
    EXPECT_TRUE(window.messages.empty()) << "setting the bar sends nothing";

    window.ScrollBar(SB_VERT)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(window.lastScroll & 0xFFFF, SB_PAGEDOWN);
    // The high half carries the new position: 50 plus a page of 10 is 60.
    EXPECT_EQ(window.lastScroll >> 16, 60u);

    info.nMax = 0;
    // The mask limits the call to the range. From 0 to 0 there is nothing to scroll, so the bar is
    // switched off.
    info.fMask = SIF_RANGE;
    window.SetScrollInfo(SB_VERT, info);
    EXPECT_FALSE(window.ScrollBar(SB_VERT)->isEnabled());
}

TEST(Window, PaintsThroughTheContextOnlyDuringPaint)
{
    TTestWindow window;
    window.resize(100, 50);
    EXPECT_EQ(window.BeginPaint(), nullptr);
    // Grabbing paints at once, without the window being shown or events being run.
    const QImage image = window.grab().toImage();
    EXPECT_GE(window.paints, 1);
    // Row 12 is the last of the 13 rows of the first cell.
    EXPECT_EQ(image.pixelColor(2, 12), QColor(0, 0, 255)) << "text background in the first cell's corner";
    EXPECT_EQ(image.pixelColor(60, 30), QColor(255, 255, 255)) << "the client area is erased white";
    bool red = false;
    // Two characters of 8 by 13 pixels; one clearly red pixel among them is enough.
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 16; ++x)
            red = red || image.pixelColor(x, y).red() > 200;
    EXPECT_TRUE(red) << "the letters in their colour";
}

TEST(Window, InvalidateFromAnotherThreadRepaints)
{
    TTestWindow window;
    window.resize(50, 50);
    window.show();
    // The first paint must be over before the count is taken, or it could pass for the repaint
    // asked for below.
    ASSERT_TRUE(RunEventsUntil([&] { return window.paints > 0; }));
    const int before = window.paints;
    // The thread is joined before events run again, so Invalidate must return without waiting for
    // the repaint.
    std::thread([&] { window.Invalidate(false); }).join();
    EXPECT_TRUE(RunEventsUntil([&] { return window.paints > before; }));
}
