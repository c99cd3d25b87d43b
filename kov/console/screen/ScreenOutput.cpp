/*
 * Turns the state of a TDisplay into pixels and keeps them current. The worker thread polls the
 * repaint event in ExecuteThread and calls Update, which draws nothing itself but reports the line
 * count and invalidates the window; the paint that follows reaches Show, and Show has Paint do the
 * drawing. The object's own mutex covers painting and changes of window or display, while
 * m_stateLock covers the pointers Update reads. Where a method takes both, the object's mutex
 * comes first, and new code must keep that order.
 */
#include "kov/console/screen/ScreenOutput.h"

#include "platform/forms/Window.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace KovLibrary
{

// The order matters: SetFont measures against m_target, so the target is chosen first, and the
// thread starts last because Update uses the members set up here.
TScreenOutput::TScreenOutput(Forms::TWindow* window) : TBaseClass(className), TMutex(false)
{
    T_WindowClass screenClass;
    screenClass.procedure = &TScreenOutput::ScreenWindowProc;
    screenClass.instance = reinterpret_cast<std::intptr_t>(this);
    screenClass.className = "screen";
    m_ownWindow = std::make_unique<TKovWindow>(&screenClass);
    m_target = window ? window : m_ownWindow->Window();
    m_ownWindow->SetVScrollBar(nullptr);
    m_ownWindow->SetHScrollBar(nullptr);
    SetFont(Forms::TFont::AnsiFixedFont());
    Start();
}

TScreenOutput::~TScreenOutput()
{
    // The thread uses the event, the lock and the display, so it has to end before they go.
    // Detaching the display afterwards takes back its pointer to m_repaintEvent.
    Stop();
    SetDisplay(nullptr);
}

Platform::LRESULT TScreenOutput::ScreenWindowProc(Platform::HWND window, Platform::UINT message,
                                                  Platform::WPARAM wParam, Platform::LPARAM lParam)
{
    // The constructor stored the object's address as the window class's instance, which is how a
    // static procedure finds its object.
    auto* self =
        reinterpret_cast<TScreenOutput*>(Platform::GetWindowLongPtr(window, Platform::GWLP_HINSTANCE));
    if (!self)
        return Forms::TWindow::DefWindowProc(window, message, wParam, lParam);
    if (message == Platform::WM_PAINT)
    {
        // The own window shows what was asked for last.
        if (self->m_target == self->m_ownWindow->Window())
            self->Show(self->m_showPosition);
        return 0;
    }
    return self->m_ownWindow->HandleWindowMessage(message, wParam, lParam);
}

void TScreenOutput::ExecuteThread()
{
    // Wait(0) only looks and does not block, so one pass calls Update at most once, however often
    // the display changed during the sleep.
    if (m_repaintEvent.Wait(0))
        Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void TScreenOutput::Update()
{
    std::lock_guard guard(m_stateLock);
    if (!m_display)
        return;
    std::uint32_t count;
    {
        // Under the scroll-back's lock: never a count a scroll is still changing.
        TScreenBuffer& scrollBack = m_display->ScrollBack();
        TLockGuard lines(scrollBack);
        count = scrollBack.Count();
    }
    // The exchange stores the new count and compares the old one in one step, so an unchanged
    // count posts nothing. Posting does not wait for the GUI thread, which matters because
    // m_stateLock is held here and SetWindow and SetDisplay need it.
    if (m_lastCount.exchange(count) != count)
        Platform::PostMessage(m_target->Handle(), lineCountMessage, count,
                              reinterpret_cast<Platform::LPARAM>(this));
    m_target->Invalidate(false);
}

void TScreenOutput::Show(long position)
{
    std::unique_lock lock(static_cast<TMutex&>(*this), std::try_to_lock);
    if (!lock.owns_lock())
        return;
    Forms::TPainterContext* dc = m_target->BeginPaint();
    if (!dc)
    {
        // Without a paint context the position is only remembered; ScreenWindowProc hands it back
        // to Show at the own window's next WM_PAINT.
        m_showPosition = position;
        m_target->Invalidate(false);
    }
    else
    {
        dc->SelectFont(m_font);
        Paint(dc, position);
        m_target->EndPaint();
    }
}

void TScreenOutput::Paint(Platform::HDC dc, long position)
{
    TDisplay* display = m_display;
    if (!display)
        return;
    const bool black = display->BlackWindow();
    const int brush = black ? Platform::BLACK_BRUSH : Platform::WHITE_BRUSH;
    m_target->SetEraseColor(black ? Platform::RGB(0, 0, 0) : Platform::RGB(255, 255, 255));

    m_parameters.firstColumn = std::int16_t(display->ScrollPos());
    const bool addOnTop = display->AddOnTopMode();
    if (addOnTop)
    {
        if (position > 0)
            display->SetChanged(true);
    }
    else if (position < 0)
    {
        // The next change reports the count again, so the owner's scroll bar catches up.
        m_lastCount = std::uint32_t(-position);
        display->SetChanged(true);
    }
    // A scroll-back paint leaves the changed flag set, so the first paint back at the screen
    // clears the whole area instead of drawing over old scroll-back lines.
    if (display->Changed() || position < 0)
    {
        dc->FillRect(m_clientRect, brush);
        if (position >= 0)
            display->SetChanged(false);
    }
    const int lineHeight = m_parameters.lineHeight;
    const int charWidth = m_parameters.charWidth;
    // m_cursorX and m_cursorY still hold the last paint's values here; the end of this method
    // replaces them.
    if (display->CursorShown() && position >= 0)
        dc->FillRect({m_cursorX, m_cursorY - lineHeight, m_cursorX + charWidth, m_cursorY}, brush);

    // The parameters outlive a paint, so the running line count and y start again from the top
    // each time.
    m_parameters.linesDrawn = 0;
    m_parameters.y = 0;
    // Normal mode puts history above the screen: position -5 draws the scroll-back from 5, then
    // the screen from 1. Add-on-top mode puts it below: with a height of 25, position 10 draws the
    // screen from 10 and then the scroll-back from 1, while position 30 leaves the screen out and
    // starts the scroll-back at 5.
    if (!addOnTop)
    {
        if (position < 0)
            display->ScrollBack().Draw(dc, m_parameters, unsigned(-position));
        display->Screen().Draw(dc, m_parameters, 1);
    }
    else if (position < display->Height())
    {
        display->Screen().Draw(dc, m_parameters, unsigned(std::max(position, 0L)));
        display->ScrollBack().Draw(dc, m_parameters, 1);
    }
    else
        display->ScrollBack().Draw(dc, m_parameters, unsigned(position - display->Height()));

    if (position >= 0)
    {
        const Platform::POINT cursor = display->Screen().Cursor();
        // With cells of 8 by 16 pixels, a cursor at column 3, row 2 gives 17 and 32; unscrolled,
        // the bar runs at x 17 from y 31 up to 16.
        m_cursorX = (cursor.x - 1) * charWidth + 1;
        m_cursorY = cursor.y * lineHeight;
        if (display->CursorShown() && cursor.x > m_parameters.firstColumn && m_cursorY != 0)
        {
            const int x = m_cursorX - m_parameters.firstColumn * charWidth;
            dc->MoveTo(x, m_cursorY - 1);
            dc->LineTo(x, m_cursorY - lineHeight);
        }
    }
}

// Before the first Resize the pixel size is zero and rows and columns stay as they are. After
// that, 400 pixels at a line height of 16 give 25 - 1 = 24 rows.
void TScreenOutput::ApplySize()
{
    if (m_pixelHeight == 0 || m_pixelWidth == 0)
        return;
    // At least one cell each way, however small the area.
    m_parameters.rows = std::int16_t(std::max(1, m_pixelHeight / m_parameters.lineHeight - 1));
    m_parameters.columns = std::int16_t(std::max(1, m_pixelWidth / m_parameters.charWidth - 1));
    if (m_display)
        m_display->SetSize(std::uint16_t(m_parameters.columns), std::uint16_t(m_parameters.rows));
}

void TScreenOutput::Resize(std::uint16_t height, std::uint16_t width)
{
    const QRect client = m_target->ClientRect();
    // The pixel size is kept so that a later font change can work out rows and columns again.
    m_pixelHeight = height;
    m_pixelWidth = width;
    m_clientRect = {client.left(), client.top(), client.left() + width, client.top() + height};
    ApplySize();
}

// With cells 8 pixels wide, x = 17 gives 17 / 8 + 1 = 3. Pixels past the last full cell count as
// the last column or row.
Platform::POINT TScreenOutput::GetPosition(int x, int y) const
{
    return {std::min<int>(m_parameters.columns, x / m_parameters.charWidth + 1),
            std::min<int>(m_parameters.rows, y / m_parameters.lineHeight + 1)};
}

void TScreenOutput::SetFont(const Forms::TFont& font)
{
    m_font = font;
    const QSize cell = m_font.TextExtent(QStringLiteral("O"), m_target);
    // The minimum of 1 keeps the divisions in ApplySize and GetPosition from dividing by zero.
    m_parameters.lineHeight = std::uint16_t(std::max(1, cell.height()));
    m_parameters.charWidth = std::uint16_t(std::max(1, cell.width()));
    ApplySize();
}

void TScreenOutput::SetWindow(Forms::TWindow* window)
{
    TLockGuard lock(*this);
    {
        std::lock_guard guard(m_stateLock);
        m_target = window ? window : m_ownWindow->Window();
    }
    // The cell size is measured against the target window, so a new target needs the same font
    // measured again.
    SetFont(m_font);
}

// Holding both locks keeps a paint and the thread's Update away from the display while it is
// swapped. The old display loses the event before the new one gets it, so it can no longer wake
// this object.
void TScreenOutput::SetDisplay(TDisplay* display)
{
    TLockGuard lock(*this);
    std::lock_guard guard(m_stateLock);
    if (m_display)
        m_display->SetEventHandle(nullptr);
    m_display = display;
    if (m_display)
    {
        m_display->SetEventHandle(&m_repaintEvent);
        m_display->SetSize(std::uint16_t(m_parameters.columns), std::uint16_t(m_parameters.rows));
    }
}

void TScreenOutput::ShowTimeStamp(bool on)
{
    TLockGuard lock(*this);
    m_parameters.timeStamps = on;
    Resize(m_pixelHeight, m_pixelWidth);
}

} // namespace KovLibrary
