/*
 * Paints the window's small pictures in code, so no image files are loaded, and hands them out by
 * list and index. MakePictures fills the four lists and must run before Picture has anything to
 * give. The drawing code asks for pictures by number, so a picture's place in its list is part of
 * the contract and must not shift.
 */
#include "winvyn/views/DiagnForm.h"

#include <QPainter>
#include <QPainterPath>

// The window's pictures, drawn once: chain marks, the scale marker, status pictures and
// area padlocks.
namespace
{
QPixmap Blank(int width, int height)
{
    QPixmap pixmap(width, height);
    // A new QPixmap starts with undefined content, so it has to be cleared before anything is
    // painted on it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap Arrow(bool down)
{
    QPixmap pixmap = Blank(22, 22);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 160, 0));
    painter.setPen(QColor(0, 100, 0));
    QPolygon shape;
    // The up arrow is the down arrow mirrored, each y becoming 22 - y: the tip at 20 moves to 2,
    // and the shoulders stay at 11.
    if (down)
        shape << QPoint(7, 2) << QPoint(15, 2) << QPoint(15, 11) << QPoint(20, 11) << QPoint(11, 20)
              << QPoint(2, 11) << QPoint(7, 11);
    else
        shape << QPoint(7, 20) << QPoint(15, 20) << QPoint(15, 11) << QPoint(20, 11) << QPoint(11, 2)
              << QPoint(2, 11) << QPoint(7, 11);
    painter.drawPolygon(shape);
    return pixmap;
}

QPixmap NoEntry()
{
    QPixmap pixmap = Blank(22, 22);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(220, 0, 0));
    painter.setPen(QColor(140, 0, 0));
    painter.drawEllipse(1, 1, 20, 20);
    // The bar covers 5 to 17 across and 9 to 13 down, which centres it on 11, the middle of the
    // circle.
    painter.fillRect(5, 9, 12, 4, Qt::white);
    return pixmap;
}

QPixmap Marker()
{
    QPixmap pixmap = Blank(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(40, 40, 40));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(QPolygon({QPoint(2, 2), QPoint(14, 2), QPoint(8, 12)}));
    return pixmap;
}

QPixmap Status(const QColor& colour, const char* text, bool battery)
{
    QPixmap pixmap = Blank(80, 27);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(150));
    painter.setBrush(colour);
    if (battery)
    {
        painter.drawRoundedRect(2, 4, 70, 19, 3, 3);
        painter.drawRect(72, 9, 5, 9);
    }
    else
    {
        painter.drawRoundedRect(2, 2, 76, 23, 4, 4);
    }
    QFont font("Arial");
    font.setBold(true);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The text is centred on the 70-pixel battery body, leaving out the cap at its right; without
    // a battery it uses the full 76 pixels.
    painter.drawText(QRect(2, 2, battery ? 70 : 76, 23), Qt::AlignCenter, text);
    return pixmap;
}

QPixmap Padlock(const QColor& colour, bool open)
{
    QPixmap pixmap = Blank(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour.darker(130), 2));
    painter.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, so 180 * 16 gives the upper half of the ellipse.
    // The open shackle is moved right, off the middle of the body.
    if (open)
        painter.drawArc(QRect(6, 1, 7, 9), 0, 180 * 16);
    else
        painter.drawArc(QRect(4, 1, 8, 9), 0, 180 * 16);
    painter.setPen(colour.darker(150));
    painter.setBrush(colour);
    painter.drawRect(3, 7, 10, 8);
    return pixmap;
}

QPixmap Cross()
{
    QPixmap pixmap = Blank(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(220, 0, 0), 3));
    painter.drawLine(3, 3, 13, 13);
    painter.drawLine(13, 3, 3, 13);
    return pixmap;
}

QPixmap Question()
{
    QPixmap pixmap = Blank(16, 16);
    QPainter painter(&pixmap);
    QFont font("Arial");
    font.setBold(true);
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(QColor(220, 180, 0));
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, "?");
    return pixmap;
}
} // namespace

void TDiagnForm::MakePictures()
{
    m_pictures[IMG_22X22] = {Arrow(true), Arrow(false), NoEntry()};
    m_pictures[IMG_16X16] = {Marker()};
    const QColor green(0, 150, 0);
    const QColor red(210, 0, 0);
    // The module grid relies on this order: 0 and 1 for the accu row, 2 and 3 for wireless
    // batteries, 4 plus the state for the fuse rows.
    m_pictures[IMG_80X27] = {Status(green, "OK", true), Status(red, "!!!", true),  Status(green, "OK", false),
                             Status(red, "LOW", false), Status(red, "???", false), Status(green, "OK", false),
                             Status(red, "X !!", false)};
    m_pictures[IMG_AREA_STATES] = {Padlock(QColor(210, 0, 0), false), Padlock(QColor(0, 80, 220), false),
                                   Padlock(QColor(0, 160, 0), true), Cross(), Question()};
}

const QPixmap& TDiagnForm::Picture(T_ImageList list, int index) const
{
    // Lets a bad index still return a valid reference; its width is 0, so it adds nothing to a
    // measured cell.
    static const QPixmap none;
    const auto& pictures = m_pictures[list];
    return index >= 0 && index < int(pictures.size()) ? pictures[index] : none;
}
