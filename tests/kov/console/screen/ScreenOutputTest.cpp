/*
 * Renders a TDisplay through a TScreenOutput and checks the pixels, the cell arithmetic and the
 * messages about scroll-back lines. Text goes into the display as escape sequences, the output
 * paints it into its own window or into the owner's, and the tests grab that window as an image
 * and count colours cell by cell. The output passes its size in cells to the attached display, so
 * the tests size it before they feed text. Where a display could be gone before its output, or the
 * test simply ends, it is detached with SetDisplay(nullptr).
 */
#include "tests/support/QtTestSupport.h"

#include "kov/console/screen/ScreenOutput.h"
#include "platform/forms/Window.h"
#include "platform/win/MessageBox.h"

#include <QImage>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace KovLibrary;
using namespace Platform;

namespace
{
// The length travels as an unsigned short, so one call can carry at most 65535 bytes.
void Feed(TDisplay& display, const std::string& bytes)
{
    display.FormattedTextOut(reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<unsigned short>(bytes.size()));
}

QColor Colour(TColor colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// The pixels of one character cell of 8 by 13 (column and row from 1).
std::vector<QColor> Cell(const QImage& image, int column, int row)
{
    // Column 2 of row 1 covers x 8 to 15 and y 0 to 12. The 104 pixels are stored line by line, so
    // front() is the top left corner of the cell.
    std::vector<QColor> pixels;
    for (int y = (row - 1) * 13; y < row * 13; ++y)
        for (int x = (column - 1) * 8; x < column * 8; ++x)
            pixels.push_back(image.pixelColor(x, y));
    return pixels;
}

// The pixels of the first columns of a row.
std::vector<QColor> Cells(const QImage& image, int columns, int row)
{
    // The pixels come cell after cell, not scan line after scan line; that is enough for counting
    // colours.
    std::vector<QColor> pixels;
    for (int column = 1; column <= columns; ++column)
    {
        const auto cell = Cell(image, column, row);
        pixels.insert(pixels.end(), cell.begin(), cell.end());
    }
    return pixels;
}

// Counts the pixels whose red, green and blue each lie within the tolerance. Smoothed glyph edges
// blend text and background, so text is looked for with a wide tolerance, while 0 asks for the
// exact colour of an untouched background.
int CountNear(const std::vector<QColor>& pixels, const QColor& colour, int tolerance = 40)
{
    int n = 0;
    for (const QColor& p : pixels)
        n += std::abs(p.red() - colour.red()) <= tolerance &&
             std::abs(p.green() - colour.green()) <= tolerance &&
             std::abs(p.blue() - colour.blue()) <= tolerance;
    return n;
}

// Sizes the own window so that its client area is 700 by 400 pixels and tells the output.
void SizeOwnWindow(TScreenOutput& screen)
{
    Forms::TWindow* window = screen.OwnWindow().Window();
    // The scroll bars take their space from the window, so their size hints are added to reach the
    // wanted client area.
    window->resize(700 + window->ScrollBar(SB_VERT)->sizeHint().width(),
                   400 + window->ScrollBar(SB_HORZ)->sizeHint().height());
    ASSERT_EQ(window->ClientRect().size(), QSize(700, 400));
    // Height comes first, then width.
    screen.Resize(400, 700);
}

// A window of the owner's: counts the line-count messages and paints the output.
class TOwnerWindow : public Forms::TWindow
{
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == TScreenOutput::lineCountMessage)
        {
            std::lock_guard guard(lock);
            counts.emplace_back(wParam, lParam);
            return 0;
        }
        // Until a test sets screen, painting is left to the base class.
        if (message == WM_PAINT && screen)
        {
            screen->Show(position);
            return 0;
        }
        return TWindow::WndProc(message, wParam, lParam);
    }
    std::size_t Messages()
    {
        std::lock_guard guard(lock);
        return counts.size();
    }

    // Held by WndProc and Messages() while they use counts.
    std::mutex lock;
    std::vector<std::pair<WPARAM, LPARAM>> counts;
    TScreenOutput* screen{nullptr};
    // Passed to Show on each paint: 0 shows the current screen, -1 begins in the scroll-back.
    long position{0};
};
} // namespace

TEST(ScreenOutput, SevenHundredByFourHundredGivesEightySixByTwentyNine)
{
    TScreenOutput screen;
    EXPECT_EQ(screen.DrawParameters().charWidth, 8u);
    EXPECT_EQ(screen.DrawParameters().lineHeight, 13u);
    // 700 / 8 is 87 and 400 / 13 is 30; one less each way gives 86 by 29.
    screen.Resize(400, 700);
    EXPECT_EQ(screen.Width(), 86u);
    EXPECT_EQ(screen.Height(), 29u);

    TDisplay display;
    // Attaching hands over the size already worked out; no further Resize is needed.
    screen.SetDisplay(&display);
    EXPECT_EQ(display.Width(), 86u);
    EXPECT_EQ(display.Height(), 29u);

    // Another font: the cell is the extent of "O", one cell less than fits each way.
    screen.SetFont(Forms::TFont(QFont(QStringLiteral("monospace")), QSize(10, 20)));
    // 69 columns by 19 rows, passed to the attached display as soon as the font changes.
    EXPECT_EQ(display.Width(), 700u / 10 - 1);
    EXPECT_EQ(display.Height(), 400u / 20 - 1);
    screen.Resize(5, 5);
    EXPECT_EQ(display.Width(), 1u) << "never less than one cell";
    EXPECT_EQ(display.Height(), 1u);
    // The display was declared after the output and is destroyed first, so the output must let go
    // of it here.
    screen.SetDisplay(nullptr);
}

TEST(ScreenOutput, PositionOfAPixel)
{
    TScreenOutput screen;
    screen.Resize(400, 700);
    struct
    {
        // Pixel 7 still belongs to column 1 and pixel 8 starts column 2. The last cell is reached
        // at 687 / 8 + 1 = 86 and 376 / 13 + 1 = 29. For x = 699 the same sum gives 88, past the
        // edge, so it is held at 86.
        int x, y, column, row;
    } cases[] = {{5, 5, 1, 1},       {8, 13, 2, 2},      {7, 12, 1, 1},
                 {687, 376, 86, 29}, {699, 399, 86, 29}, {5000, 5000, 86, 29}};
    for (const auto& c : cases)
    {
        const POINT cell = screen.GetPosition(c.x, c.y);
        EXPECT_EQ(cell.x, c.column) << c.x << "," << c.y;
        EXPECT_EQ(cell.y, c.row) << c.x << "," << c.y;
    }
}

TEST(ScreenOutput, RendersTextCellsAndColours)
{
    TDisplay display;
    TScreenOutput screen;
    // Sized before any text is fed, so the display already has its 86 columns when the long line
    // is broken.
    SizeOwnWindow(screen);
    screen.SetDisplay(&display);
    Feed(display, "\x1b[31mRed\x1b[0m on white, then plain text\n");
    Feed(display, "\x1b[1;32;44mBright green on blue\x1b[0m\n");
    Feed(display, "\x1b[7mReverse video\x1b[0m and \x1b[35mmagenta\x1b[0m, \x1b[36mcyan\x1b[0m, "
                  "\x1b[1;33myellow\x1b[0m\n");
    Feed(display, std::string(100, '#') + "\n");
    for (int colour = 0; colour < 8; ++colour)
        display.TextOutA("\x1b[%dm colour %d \x1b[1m bright \x1b[0m", 40 + colour, colour);

    // grab() paints the widget into a pixmap, so the window need not be visible.
    const QImage image = screen.OwnWindow().Window()->grab().toImage();
    ASSERT_GE(image.width(), 700);
    ASSERT_GE(image.height(), 400);
    ASSERT_TRUE(image.save(QStringLiteral(KOV_TEST_BINARY_DIR "/screen-output.png")));

    const QColor white(Qt::white);
    // "R" in red on white.
    auto cell = Cell(image, 1, 1);
    // Of the 104 pixels more than 40 must be pure white, the rest being strokes and their blended
    // edges.
    EXPECT_GT(CountNear(cell, white, 0), 40);
    EXPECT_GT(CountNear(cell, Colour(displayPalette[1])), 5);
    // "B" in bright green on blue.
    cell = Cell(image, 1, 2);
    // The corner pixel lies outside the letter and shows the plain background. Entry 10 is green,
    // 2, plus 8 for bright.
    EXPECT_EQ(cell.front(), Colour(displayPalette[4]));
    EXPECT_GT(CountNear(cell, Colour(displayPalette[10])), 5);
    EXPECT_EQ(CountNear(cell, white, 0), 0);
    // "R" in white on black.
    cell = Cell(image, 1, 3);
    EXPECT_EQ(cell.front(), QColor(Qt::black));
    EXPECT_GT(CountNear(cell, white, 30), 5);
    // A line of 100 holds 85 on an 86-column display; the 86th column stays empty.
    EXPECT_GT(CountNear(Cell(image, 85, 4), QColor(Qt::black), 80), 5);
    EXPECT_EQ(CountNear(Cell(image, 86, 4), white, 0), 8 * 13);
    // Row 5 starts with the field for colour 0: " colour 0 " fills columns 1 to 10 and " bright "
    // follows from 11, so column 15 is its "g", on a black background.
    EXPECT_GT(CountNear(Cell(image, 15, 5), QColor(Qt::black), 80), 5);
    // Past the text: only the white background.
    EXPECT_EQ(CountNear(Cell(image, 60, 1), white, 0), 8 * 13);
    EXPECT_EQ(CountNear(Cell(image, 1, 29), white, 0), 8 * 13);
    screen.SetDisplay(nullptr);
}

TEST(ScreenOutput, BlackWindowAndCursor)
{
    TDisplay display;
    TScreenOutput screen;
    SizeOwnWindow(screen);
    screen.SetDisplay(&display);
    display.SetBlackWindow(true);
    Feed(display, "ab");
    QImage image = screen.OwnWindow().Window()->grab().toImage();
    // No text was written to this cell, so all of it must be background.
    EXPECT_EQ(CountNear(Cell(image, 10, 10), QColor(Qt::black), 0), 8 * 13);
    EXPECT_EQ(Cell(image, 1, 1).front(), QColor(Qt::black));
    EXPECT_GT(CountNear(Cell(image, 1, 1), Colour(displayPalette[7])), 5) << "light grey text";

    display.SetBlackWindow(false);
    display.ShowCursor(true);
    image = screen.OwnWindow().Window()->grab().toImage();
    // After "ab" the cursor is in column 3: a line at x = 2 * 8 + 1 down the first row.
    for (int y = 1; y < 12; ++y)
        EXPECT_EQ(image.pixelColor(17, y), QColor(Qt::black)) << y;
    // x = 20 is still in the cursor's cell, which spans 16 to 23: the cursor is a thin line, not a
    // block.
    EXPECT_EQ(image.pixelColor(20, 6), QColor(Qt::white));
    screen.SetDisplay(nullptr);
}

TEST(ScreenOutput, ScrollBackViewAndLineCountMessages)
{
    TDisplay display;
    TOwnerWindow owner;
    TScreenOutput screen(&owner);
    owner.screen = &screen;
    EXPECT_EQ(screen.GetWindow(), &owner);
    owner.resize(700, 400);
    // The owner's window is not the output's own, so the output has to be told the size
    // separately.
    screen.Resize(400, 700);
    screen.SetDisplay(&display);

    {
        // The thread reads the count under the scroll-back's lock: it sees all lines or none.
        TLockGuard whole(display.ScrollBack());
        Feed(display, "\x1b[31mfirst line, red\x1b[0m\n");
        for (int i = 2; i <= 35; ++i)
            display.TextOutA("line %d%s", i, i < 35 ? "\n" : "");
        // 35 lines on a screen of 29 rows leave 6 in the scroll-back.
        ASSERT_EQ(display.ScrollBack().Count(), 6u);
    }

    // The thread notices the change within its 20 ms pass and reports the count once.
    ASSERT_TRUE(RunEventsUntil([&] { return owner.Messages() >= 1; }));
    EXPECT_EQ(owner.counts[0].first, 6u);
    EXPECT_EQ(owner.counts[0].second, reinterpret_cast<LPARAM>(&screen));
    screen.Update();
    // The condition never holds, so events run for the whole time limit and a second report would
    // have time to arrive.
    RunEventsUntil([] { return false; }, 100);
    EXPECT_EQ(owner.Messages(), 1u) << "an unchanged count is not reported again";

    QImage image = owner.grab().toImage();
    EXPECT_EQ(CountNear(Cells(image, 5, 1), Colour(displayPalette[1]), 40), 0)
        << "the screen starts at line 7";

    owner.position = -1;
    image = owner.grab().toImage();
    EXPECT_GT(CountNear(Cells(image, 5, 1), Colour(displayPalette[1]), 40), 10)
        << "scroll-back from its first line";
    image.save(QStringLiteral(KOV_TEST_BINARY_DIR "/screen-output-scrolled.png"));

    // Showing the scroll-back records its line as the count, so the next change reports again.
    screen.Update();
    ASSERT_TRUE(RunEventsUntil([&] { return owner.Messages() == 2; }));
    EXPECT_EQ(owner.counts[1].first, 6u);

    // The newline on a full screen pushes its top line into the scroll-back: 6 becomes 7.
    Feed(display, "\nmore");
    ASSERT_TRUE(RunEventsUntil([&] { return owner.Messages() == 3; }));
    EXPECT_EQ(owner.counts[2].first, 7u);
    screen.SetDisplay(nullptr);
}

TEST(ScreenOutput, ShowOutsideAPaintAsksForOne)
{
    TDisplay display;
    TScreenOutput screen;
    SizeOwnWindow(screen);
    screen.SetDisplay(&display);
    Feed(display, "\x1b[34mback\x1b[0m\n");
    for (int i = 0; i < 40; ++i)
        display.TextOutA("\nline %d", i);
    ASSERT_GT(display.ScrollBack().Count(), 0u);
    // Outside a paint nothing can be drawn yet; the position is kept and used by the paint that
    // grab() sets off.
    screen.Show(-1);
    const QImage image = screen.OwnWindow().Window()->grab().toImage();
    EXPECT_GT(CountNear(Cells(image, 4, 1), Colour(displayPalette[4]), 40), 10);
    screen.SetDisplay(nullptr);
}

TEST(ScreenOutput, DetachesTheDisplayWhenDestroyed)
{
    // Outlives the output on purpose. There is no SetDisplay(nullptr) here, so the output's
    // destructor has to do the detaching.
    TDisplay display;
    {
        TScreenOutput screen;
        screen.SetDisplay(&display);
    }
    // Writing after the window is gone must not reach its event.
    Feed(display, "still fine\n");
    EXPECT_STREQ(display.Line(1), "still fine");
}

TEST(ScreenOutput, OwnWindowAsksBeforeItCloses)
{
    // The answer can be changed between two closes, so one service plays both the cancelled and
    // the confirmed case. It is declared before the output and so stays registered until the
    // window is gone.
    struct TCancel : TMessageBoxService
    {
        TCancel() { SetMessageBoxService(this); }
        ~TCancel() override { SetMessageBoxService(nullptr); }
        int Show(HWND, const char*, const char* caption, UINT) override
        {
            ++asked;
            EXPECT_STREQ(caption, "Exit Confirmation");
            return answer;
        }
        int asked{0};
        int answer{IDCANCEL};
    } boxes;
    TScreenOutput screen;
    Forms::TWindow* window = screen.OwnWindow().Window();
    EXPECT_FALSE(window->isVisible()) << "hidden until its owner shows it";
    EXPECT_EQ(window->objectName(), QStringLiteral("screen"));
    window->show();
    window->close();
    EXPECT_EQ(boxes.asked, 1);
    EXPECT_TRUE(window->isVisible());
    boxes.answer = IDOK;
    window->close();
    EXPECT_FALSE(window->isVisible());
}
