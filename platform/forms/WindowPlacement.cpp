/*
 * Works out where a window comes up and which window a dialog belongs to. CentreOn uses the
 * owner's frame as the area and hands over to CentreOnScreen when there is no visible owner. Both
 * end in CentreIn, which settles the size before it computes and clamps the position.
 */
#include "platform/forms/WindowPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace Forms
{
namespace
{
const QScreen* ScreenOf(const QWidget* widget)
{
    const QScreen* screen = widget ? widget->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

void CentreIn(QWidget& window, const QRect& area, const QScreen* screen)
{
    // The size the window will show with, as showing it would give it.
    if (!window.testAttribute(Qt::WA_Resized))
    {
        window.adjustSize();
        // adjustSize marks the window as explicitly sized; clearing the mark lets Qt size it again
        // when it is shown.
        window.setAttribute(Qt::WA_Resized, false);
    }
    const QSize size = window.frameGeometry().size();
    QPoint topLeft(area.left() + (area.width() - size.width()) / 2,
                   area.top() + (area.height() - size.height()) / 2);
    if (screen)
    {
        const QRect free = screen->availableGeometry();
        // QRect's right edge is inclusive, hence the + 1: on 0 to 1919 a window 400 wide starts at
        // 1520 at most. The outer max wins for a window larger than the screen, so its top left
        // corner stays reachable.
        topLeft.setX(std::max(free.left(), std::min(topLeft.x(), free.right() + 1 - size.width())));
        topLeft.setY(std::max(free.top(), std::min(topLeft.y(), free.bottom() + 1 - size.height())));
    }
    window.move(topLeft);
}
} // namespace

QWidget* DialogOwner(QWidget* fallback)
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return fallback;
}

void KeepAboveOwner(QWidget& dialog)
{
    const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    if (owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
}

void CentreOn(QWidget& window, const QWidget* owner)
{
    // A hidden owner still chooses the screen.
    if (!owner || !owner->isVisible())
    {
        CentreOnScreen(window, owner);
        return;
    }
    CentreIn(window, owner->frameGeometry(), ScreenOf(owner));
}

void CentreOnScreen(QWidget& window, const QWidget* onScreenOf)
{
    const QScreen* screen = ScreenOf(onScreenOf);
    if (screen)
        CentreIn(window, screen->availableGeometry(), screen);
}

} // namespace Forms
