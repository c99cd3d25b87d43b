/*
 * Turns Qt's paint, close, resize and scroll bar events into window messages that go through
 * WndProc, to the installed procedure if there is one and else to the default handling. The
 * constructor enters the window in a mutex-guarded table from handle to window, and the destructor
 * removes it before the handle is destroyed. ClientRect, the widget less its scroll bars, is the
 * common measure for painting, bar layout and the size message.
 */
#include "platform/forms/Window.h"

#include "platform/forms/MessagePump.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <QPainter>
#include <QScrollBar>
#include <QThread>

#include <mutex>
#include <unordered_map>

namespace Forms
{
namespace
{
struct TWindowTable
{
    std::mutex lock;
    std::unordered_map<Platform::HWND, TWindow*> windows;
};

// Built on first use, so it exists for the first window whenever that is made.
TWindowTable& Windows()
{
    static TWindowTable table;
    return table;
}

// Both bars share these codes, so "line down" on the horizontal bar means one step right. Dragging
// the slider falls to the default.
Platform::WPARAM ScrollCode(int action)
{
    switch (action)
    {
    case QAbstractSlider::SliderSingleStepAdd:
        return Platform::SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub:
        return Platform::SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd:
        return Platform::SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub:
        return Platform::SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum:
        return Platform::SB_TOP;
    case QAbstractSlider::SliderToMaximum:
        return Platform::SB_BOTTOM;
    default:
        return Platform::SB_THUMBTRACK;
    }
}
} // namespace

TWindow::TWindow(QWidget* parent)
    : QWidget(parent), m_handle(Platform::CreateWindowHandle(this)),
      m_vertical(new QScrollBar(Qt::Vertical, this)), m_horizontal(new QScrollBar(Qt::Horizontal, this))
{
    TMessagePump::ForThisThread();
    {
        auto& table = Windows();
        std::lock_guard guard(table.lock);
        table.windows[m_handle] = this;
    }
    // Qt shows children together with their parent unless they were hidden explicitly, so the bars
    // stay away until ShowScrollBars asks for them.
    m_vertical->hide();
    m_horizontal->hide();
    connect(m_vertical, &QScrollBar::actionTriggered, this,
            [this](int action) { ScrollBarAction(Platform::SB_VERT, action); });
    connect(m_horizontal, &QScrollBar::actionTriggered, this,
            [this](int action) { ScrollBarAction(Platform::SB_HORZ, action); });
    setAutoFillBackground(true);
    SetEraseColor(Platform::RGB(255, 255, 255));
}

TWindow::~TWindow()
{
    {
        auto& table = Windows();
        std::lock_guard guard(table.lock);
        table.windows.erase(m_handle);
    }
    Platform::DestroyWindowHandle(m_handle);
}

TWindow* TWindow::FromHandle(Platform::HWND handle)
{
    auto& table = Windows();
    std::lock_guard guard(table.lock);
    auto it = table.windows.find(handle);
    return it == table.windows.end() ? nullptr : it->second;
}

// An installed procedure gets every message, WM_CLOSE included; to keep the default behaviour it
// has to pass the message on to DefWindowProc itself.
Platform::LRESULT TWindow::WndProc(Platform::UINT message, Platform::WPARAM wParam, Platform::LPARAM lParam)
{
    if (m_procedure)
        return m_procedure(m_handle, message, wParam, lParam);
    return DefWindowProc(message, wParam, lParam);
}

Platform::LRESULT TWindow::DefWindowProc(Platform::UINT message, Platform::WPARAM, Platform::LPARAM)
{
    if (message == Platform::WM_CLOSE)
        hide();
    return 0;
}

// Goes straight to the default handling and not through WndProc, so a window procedure can call it
// without being entered again. An unknown handle gives 0.
Platform::LRESULT TWindow::DefWindowProc(Platform::HWND window, Platform::UINT message,
                                         Platform::WPARAM wParam, Platform::LPARAM lParam)
{
    TWindow* target = FromHandle(window);
    return target ? target->DefWindowProc(message, wParam, lParam) : 0;
}

void TWindow::ShowScrollBars(bool vertical, bool horizontal)
{
    m_vertical->setVisible(vertical);
    m_horizontal->setVisible(horizontal);
    LayoutScrollBars();
}

QScrollBar* TWindow::ScrollBar(int bar) const
{
    return bar == Platform::SB_VERT ? m_vertical : m_horizontal;
}

// The order matters: the range is worked out from the page, and setValue clamps the position to
// the range. Blocked signals keep listeners on the bar from hearing changes made here.
void TWindow::SetScrollInfo(int bar, const Platform::SCROLLINFO& info)
{
    QScrollBar* scrollBar = ScrollBar(bar);
    const QSignalBlocker quiet(scrollBar);
    if (info.fMask & Platform::SIF_PAGE)
        scrollBar->setPageStep(int(info.nPage));
    if (info.fMask & Platform::SIF_RANGE)
    {
        const int page = std::max(scrollBar->pageStep(), 1);
        // nMax is the last unit of the content, while Qt's maximum is the last position of the
        // slider: 0 to 99 with a page of 10 gives 99 - 10 + 1 = 90. Content shorter than a page
        // gives nMin, which disables the bar below.
        scrollBar->setRange(info.nMin, std::max(info.nMin, info.nMax - page + 1));
        // The bar itself holds only the reduced maximum, so the caller's nMax is kept beside it
        // for GetScrollInfo to return.
        scrollBar->setProperty("kovMax", info.nMax);
    }
    if (info.fMask & Platform::SIF_POS)
        scrollBar->setValue(info.nPos);
    scrollBar->setEnabled(scrollBar->maximum() > scrollBar->minimum());
}

Platform::SCROLLINFO TWindow::GetScrollInfo(int bar) const
{
    const QScrollBar* scrollBar = ScrollBar(bar);
    Platform::SCROLLINFO info;
    info.fMask = Platform::SIF_ALL;
    info.nMin = scrollBar->minimum();
    const QVariant max = scrollBar->property("kovMax");
    info.nMax = max.isValid() ? max.toInt() : scrollBar->maximum();
    info.nPage = Platform::UINT(scrollBar->pageStep());
    info.nPos = scrollBar->value();
    // While a scroll action is being reported, the slider position is already the target and the
    // value is still the old one.
    info.nTrackPos = scrollBar->sliderPosition();
    return info;
}

QRect TWindow::ClientRect() const
{
    // isVisibleTo also holds while the window itself is hidden, so the area is right before the
    // first show. A window 200 wide with a bar 16 wide leaves 184.
    const int right = m_vertical->isVisibleTo(this) ? m_vertical->sizeHint().width() : 0;
    const int bottom = m_horizontal->isVisibleTo(this) ? m_horizontal->sizeHint().height() : 0;
    return QRect(0, 0, std::max(0, width() - right), std::max(0, height() - bottom));
}

void TWindow::LayoutScrollBars()
{
    const QRect client = ClientRect();
    if (m_vertical->isVisibleTo(this))
        m_vertical->setGeometry(client.width(), 0, width() - client.width(), client.height());
    if (m_horizontal->isVisibleTo(this))
        m_horizontal->setGeometry(0, client.height(), client.width(), height() - client.height());
}

void TWindow::Invalidate(bool)
{
    // Qt lets a widget be updated only on its own thread, so calls from others are queued to it.
    if (QThread::currentThread() == thread())
    {
        update();
        return;
    }
    // Queued with this window as context: dropped if the window is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

void TWindow::SetEraseColor(Platform::COLORREF colour)
{
    const QColor erase(Platform::GetRValue(colour), Platform::GetGValue(colour), Platform::GetBValue(colour));
    QPalette palette = this->palette();
    // Setting a palette sends a change event and repaints, so an unchanged colour stops here.
    if (palette.color(QPalette::Window) == erase)
        return;
    palette.setColor(QPalette::Window, erase);
    setPalette(palette);
}

void TWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect client = ClientRect();
    painter.setClipRect(client);
    TPainterContext context(&painter, client, TFont(font()));
    // The context lives on this stack frame, so BeginPaint may hand it out only during the
    // WM_PAINT call and the pointer must be cleared afterwards.
    m_paintContext = &context;
    WndProc(Platform::WM_PAINT, 0, 0);
    m_paintContext = nullptr;
}

void TWindow::closeEvent(QCloseEvent* event)
{
    // The window procedure decides; the default hides the window.
    event->ignore();
    WndProc(Platform::WM_CLOSE, 0, 0);
}

void TWindow::resizeEvent(QResizeEvent*)
{
    LayoutScrollBars();
    const QRect client = ClientRect();
    // Width goes in the low word and height in the high word: 640 by 480 is sent as 0x01E00280.
    WndProc(Platform::WM_SIZE, 0,
            Platform::LPARAM((client.height() & 0xFFFF) << 16 | (client.width() & 0xFFFF)));
}

void TWindow::ScrollBarAction(int bar, int action)
{
    const QScrollBar* scrollBar = ScrollBar(bar);
    const Platform::WPARAM code = ScrollCode(action);
    // Qt signals the action before the bar takes its new value, so the target has to be read from
    // the slider. The message has room for 16 bits of it: 70000 arrives as 4464, and the full
    // number is in GetScrollInfo's nTrackPos.
    const int position = scrollBar->sliderPosition();
    WndProc(bar == Platform::SB_VERT ? Platform::WM_VSCROLL : Platform::WM_HSCROLL,
            code | Platform::WPARAM(position & 0xFFFF) << 16, 0);
}

} // namespace Forms
