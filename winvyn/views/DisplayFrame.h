#pragma once

#include "kov/console/Display.h"
#include "platform/forms/Window.h"

#include <memory>

class QScrollBar;

namespace KovLibrary
{
class TScreenOutput;
}

// A frame that shows a library text display through a screen output, with scroll bars,
// wheel scrolling and dragging by its edges; while text arrives the view follows the newest
// lines. Its owner writes to Display(). GUI thread only, but for the display's writers.
class TDisplayFrame final : public Forms::TWindow
{
    Q_OBJECT
public:
    static constexpr Platform::UINT lineCountMessage = 32968;
    static constexpr int edge = 3;

    explicit TDisplayFrame(QWidget* parent = nullptr);
    ~TDisplayFrame() override;

    KovLibrary::TDisplay& Display() { return *m_display; }
    // Null before the first resize.
    KovLibrary::TScreenOutput* ScreenOutput() const { return m_screenOutput.get(); }

    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM wParam,
                              Platform::LPARAM lParam) override;
    void FrameResize();
    void ScrollBarLeftRightChange();
    void ScrollBarUpDownChange();
    void FrameMouseWheelDown();
    void FrameMouseWheelUp();
    void WMPaint();
    void WMLineCount(Platform::WPARAM count);

    QScrollBar* ScrollBarUpDown() const;
    QScrollBar* ScrollBarLeftRight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowFromScrollBack();

    std::unique_ptr<KovLibrary::TDisplay> m_display;
    std::unique_ptr<KovLibrary::TScreenOutput> m_screenOutput;
    QPoint m_press;
    bool m_onTop{false};
    bool m_onBottom{false};
    bool m_onLeft{false};
    bool m_onRight{false};
};
