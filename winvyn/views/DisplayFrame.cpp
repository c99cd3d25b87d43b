/*
 * Joins a text display, which holds the lines, to a screen output, which draws them, and steers
 * both from scroll bars, wheel and window messages. The display exists from construction, the
 * output from the first resize, so drawing code must check for the output. A line count message
 * widens the vertical range and moves it to the end; a paint then picks the live view or a place
 * in the scroll-back from the bar's position.
 */
#include "winvyn/views/DisplayFrame.h"

#include "kov/console/screen/ScreenOutput.h"
#include "platform/forms/Font.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

using namespace KovLibrary;

namespace
{
// The longest scroll-back a display can hold (its line numbers are 16-bit).
constexpr std::uint16_t scrollBackLines = 65535;
} // namespace

TDisplayFrame::TDisplayFrame(QWidget* parent)
    : Forms::TWindow(parent), m_display(std::make_unique<TDisplay>())
{
    setObjectName("DisplayFrame");
    resize(745, 428);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    m_display->SetBackgroundColor(Platform::RGB(255, 255, 255));
    m_display->SetTextColor(Platform::RGB(0, 0, 0));
    m_display->TranslateCR(true);
    m_display->SetBufferSize(scrollBackLines);
    ShowScrollBars(true, true);
    QScrollBar* horizontal = ScrollBarLeftRight();
    horizontal->setObjectName("ScrollBarLeftRight");
    horizontal->setRange(0, 100);
    horizontal->setPageStep(0);
    QScrollBar* vertical = ScrollBarUpDown();
    vertical->setObjectName("ScrollBarUpDown");
    // Empty until WMLineCount raises the maximum; until then the value equals the maximum and
    // WMPaint shows the live view.
    vertical->setRange(0, 0);
    vertical->setPageStep(0);
    connect(horizontal, &QScrollBar::valueChanged, this, &TDisplayFrame::ScrollBarLeftRightChange);
    connect(vertical, &QScrollBar::valueChanged, this, &TDisplayFrame::ScrollBarUpDownChange);
}

TDisplayFrame::~TDisplayFrame()
{
    // The screen output draws the display: it goes first.
    m_screenOutput.reset();
    m_display.reset();
}

QScrollBar* TDisplayFrame::ScrollBarUpDown() const
{
    return ScrollBar(Platform::SB_VERT);
}

QScrollBar* TDisplayFrame::ScrollBarLeftRight() const
{
    return ScrollBar(Platform::SB_HORZ);
}

Platform::LRESULT TDisplayFrame::WndProc(Platform::UINT message, Platform::WPARAM wParam,
                                         Platform::LPARAM lParam)
{
    if (message == Platform::WM_PAINT)
    {
        WMPaint();
        return 0;
    }
    if (message == lineCountMessage)
    {
        WMLineCount(wParam);
        return 0;
    }
    return Forms::TWindow::WndProc(message, wParam, lParam);
}

void TDisplayFrame::resizeEvent(QResizeEvent* event)
{
    Forms::TWindow::resizeEvent(event);
    FrameResize();
}

void TDisplayFrame::FrameResize()
{
    // Made once, at the first resize; later calls only change its size.
    if (!m_screenOutput)
    {
        m_screenOutput = std::make_unique<TScreenOutput>(this);
        m_screenOutput->SetDisplay(m_display.get());
        QFont font(QStringLiteral("Lucida Console"));
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        font.setPointSize(8);
        m_screenOutput->SetFont(Forms::TFont(font));
    }
    // The room of the scroll bars is taken off first. The floor of 0 matters because the sizes go
    // on as 16-bit unsigned: -5 would turn into 65531.
    const int height = std::max(0, this->height() - ScrollBarLeftRight()->sizeHint().height());
    const int width = std::max(0, this->width() - ScrollBarUpDown()->sizeHint().width());
    m_screenOutput->Resize(std::uint16_t(height), std::uint16_t(width));
}

void TDisplayFrame::ScrollBarLeftRightChange()
{
    m_display->SetScrollPos(std::uint16_t(ScrollBarLeftRight()->value()));
    Invalidate(false);
}

void TDisplayFrame::ShowFromScrollBack()
{
    if (m_screenOutput)
        m_screenOutput->Show(-(long(ScrollBarUpDown()->value()) + 1));
}

void TDisplayFrame::ScrollBarUpDownChange()
{
    ShowFromScrollBack();
}

void TDisplayFrame::FrameMouseWheelDown()
{
    // setValue stays within the range and signals only a real change, so the call after it is what
    // shows the view when the bar is already at its end.
    ScrollBarUpDown()->setValue(ScrollBarUpDown()->value() + 1);
    ShowFromScrollBack();
}

void TDisplayFrame::FrameMouseWheelUp()
{
    ScrollBarUpDown()->setValue(ScrollBarUpDown()->value() - 1);
    ShowFromScrollBack();
}

void TDisplayFrame::wheelEvent(QWheelEvent* event)
{
    // One line per event whatever the size of the turn; a purely sideways turn moves nothing.
    if (event->angleDelta().y() < 0)
        FrameMouseWheelDown();
    else if (event->angleDelta().y() > 0)
        FrameMouseWheelUp();
    event->accept();
}

void TDisplayFrame::WMPaint()
{
    if (!m_screenOutput)
        return;
    const QScrollBar* vertical = ScrollBarUpDown();
    // At the end of the range the live view is asked for with 1; elsewhere the same negative place
    // as in ShowFromScrollBack, so a repaint keeps the reader's position.
    m_screenOutput->Show(vertical->value() == vertical->maximum() ? 1 : -(long(vertical->value()) + 1));
}

void TDisplayFrame::WMLineCount(Platform::WPARAM count)
{
    QScrollBar* vertical = ScrollBarUpDown();
    // The maximum goes first, since setValue would otherwise be cut to the old one: going from 100
    // to 120 lines, the value could not pass 100.
    vertical->setMaximum(int(count));
    // The view follows the newest lines.
    if (vertical->value() != vertical->maximum())
        vertical->setValue(vertical->maximum());
}

void TDisplayFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (!hasFocus())
        setFocus();
    const QPoint at = event->position().toPoint();
    m_press = at;
    // The edges are judged once, at the press, and hold for the whole drag. With edge 3 and a
    // height of 428, y up to 3 is the top and y from 425 the bottom.
    m_onTop = at.y() <= edge;
    m_onBottom = at.y() >= height() - edge;
    m_onLeft = at.x() <= edge;
    m_onRight = at.x() >= width() - edge;
}

void TDisplayFrame::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (at.y() <= edge)
        setCursor(at.x() <= edge ? Qt::SizeFDiagCursor : Qt::SizeVerCursor);
    else
        setCursor(at.x() <= edge ? Qt::SizeHorCursor : Qt::ArrowCursor);
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // The geometry is in the parent's coordinates, the pointer in the frame's own. Adding the two
    // puts the left or top edge under the pointer while the opposite edge stays: x = -10 makes the
    // frame 10 wider.
    QRect area = geometry();
    if (m_onLeft)
        area.setLeft(area.left() + at.x());
    if (m_onTop)
        area.setTop(area.top() + at.y());
    // Moving needs Ctrl and a press away from all four edges. The offset from the press point
    // keeps the grabbed spot under the pointer.
    if (!m_onLeft && !m_onTop && !m_onRight && !m_onBottom && (event->modifiers() & Qt::ControlModifier))
        area.translate(at.x() - m_press.x(), at.y() - m_press.y());
    if (area != geometry())
        setGeometry(area);
}

void TDisplayFrame::mouseReleaseEvent(QMouseEvent*)
{
    setCursor(Qt::ArrowCursor);
}
