#include "platform/forms/Font.h"

#include <QFontMetrics>
#include <QPaintDevice>

#include <algorithm>

namespace Forms
{

TFont TFont::AnsiFixedFont()
{
    // An 11-pixel monospaced face is 13 pixels high and fits the 8-pixel cell.
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(11);
    return TFont(font, QSize(8, 13));
}

QSize TFont::TextExtent(const QString& text, QPaintDevice* device) const
{
    if (HasFixedCell())
        return {m_cell.width() * int(text.size()), m_cell.height()};
    const QFontMetrics metrics = device ? QFontMetrics(m_font, device) : QFontMetrics(m_font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

int TFont::Ascent(QPaintDevice* device) const
{
    const QFontMetrics metrics = device ? QFontMetrics(m_font, device) : QFontMetrics(m_font);
    if (!HasFixedCell())
        return metrics.ascent();
    // Centre the face's height in the cell.
    return std::max(0, (m_cell.height() - metrics.height()) / 2) + metrics.ascent();
}

} // namespace Forms
