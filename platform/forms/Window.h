#pragma once

#include "platform/forms/PainterContext.h"
#include "platform/win/ScrollInfo.h"
#include "platform/win/WindowMessages.h"

#include <QWidget>

class QScrollBar;

namespace Forms
{

// A widget bound to a window handle. Window messages posted or sent to the handle, and the
// widget's own events as messages (WM_PAINT, WM_CLOSE, WM_SIZE, WM_HSCROLL, WM_VSCROLL),
// reach WndProc on the GUI thread in the order they arrive. Made and destroyed on the GUI
// thread; the thread's message pump is started with the first window.
class TWindow : public QWidget, public Platform::TWindowProc
{
    Q_OBJECT
public:
    explicit TWindow(QWidget* parent = nullptr);
    ~TWindow() override;

    Platform::HWND Handle() const { return m_handle; }
    // The live window of the handle, or null.
    static TWindow* FromHandle(Platform::HWND handle);

    // A window-class procedure that receives this window's messages instead of the default.
    void SetWindowProcedure(Platform::WNDPROC procedure) { m_procedure = procedure; }
    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM wParam,
                              Platform::LPARAM lParam) override;
    // What happens to a message nobody handles: a close hides the window, the rest is 0.
    Platform::LRESULT DefWindowProc(Platform::UINT message, Platform::WPARAM wParam, Platform::LPARAM lParam);
    static Platform::LRESULT DefWindowProc(Platform::HWND window, Platform::UINT message,
                                           Platform::WPARAM wParam, Platform::LPARAM lParam);

    void ShowScrollBars(bool vertical, bool horizontal);
    // Sets the fields the mask names; the bar is disabled while it cannot scroll.
    void SetScrollInfo(int bar, const Platform::SCROLLINFO& info);
    Platform::SCROLLINFO GetScrollInfo(int bar) const;
    QScrollBar* ScrollBar(int bar) const;

    // The area drawn into: the window less its scroll bars.
    QRect ClientRect() const;
    // While the window handles WM_PAINT, the context that draws into its client area;
    // null at any other time (paint requests then go through Invalidate).
    TPainterContext* BeginPaint() { return m_paintContext; }
    void EndPaint() {}
    // Asks for a repaint; safe on any thread. The client area is always erased first.
    void Invalidate(bool erase = true);
    // The colour the client area is erased with.
    void SetEraseColor(Platform::COLORREF colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutScrollBars();
    void ScrollBarAction(int bar, int action);

    Platform::HWND m_handle;
    Platform::WNDPROC m_procedure{nullptr};
    QScrollBar* m_vertical;
    QScrollBar* m_horizontal;
    TPainterContext* m_paintContext{nullptr};
};

} // namespace Forms
