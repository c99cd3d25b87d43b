/*
 * Draws the small pictures of the keypad windows with QPainter, so they need no image files. The
 * circle widget keeps its two colours and repaints itself when the fill changes, while the two
 * free functions convert a colour value and build the buzzer symbol.
 */
#include "winvyn/views/KeypadShape.h"

#include <QPainter>
#include <QPixmap>

TKeypadShape::TKeypadShape(QWidget* parent, const char* name, QColor outline, QColor fill)
    : QWidget(parent), m_outline(outline), m_fill(fill)
{
    setObjectName(name);
}

void TKeypadShape::SetFill(QColor fill)
{
    // An unchanged colour causes no repaint, so callers may set the fill as often as they like.
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void TKeypadShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_outline, 2));
    painter.setBrush(m_fill);
    // The pen is 2 wide and reaches 1 pixel outside the ellipse: a 20 by 20 widget gets a circle
    // of 17 placed at 1.5, so its outline stays inside.
    const int side = std::min(width(), height()) - 3;
    painter.drawEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
}

QColor WindowsColour(std::uint32_t colour)
{
    // For example 0x0000C8FF gives red 255, green 200 and blue 0; the top byte is ignored.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

QPixmap BuzzerPicture(int side)
{
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a grid of 20 units, so a side of 40 doubles every coordinate and
    // the pen width.
    const double s = side / 20.0;
    painter.setPen(QPen(QColor(40, 40, 40), 1.2 * s));
    painter.setBrush(QColor(255, 200, 0));
    const QPointF speaker[] = {{2 * s, 7 * s},   {6 * s, 7 * s},  {11 * s, 3 * s},
                               {11 * s, 17 * s}, {6 * s, 13 * s}, {2 * s, 13 * s}};
    painter.drawPolygon(speaker, 6);
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so this runs from -60 to +60 degrees,
    // bulging to the right.
    painter.drawArc(QRectF(9 * s, 6 * s, 6 * s, 8 * s), -60 * 16, 120 * 16);
    painter.drawArc(QRectF(9 * s, 3 * s, 10 * s, 14 * s), -60 * 16, 120 * 16);
    return picture;
}
