#pragma once

// A font as the library's drawing code selects it: a Qt font, and optionally a fixed
// character cell that every character is drawn in.

#include <QFont>
#include <QSize>
#include <QString>

class QPaintDevice;

namespace Forms
{

class TFont
{
public:
    // The cell follows the font's metrics on the device drawn on.
    explicit TFont(const QFont& font) : m_font(font) {}
    // Every character is drawn in a cell of this size.
    TFont(const QFont& font, QSize cell) : m_font(font), m_cell(cell) {}

    // The system's fixed-pitch font: cells of 8 by 13 pixels whatever fonts are installed.
    static TFont AnsiFixedFont();

    const QFont& Font() const { return m_font; }
    bool HasFixedCell() const { return m_cell.isValid(); }
    // Width and height of the text on the device (the screen when null).
    QSize TextExtent(const QString& text, QPaintDevice* device = nullptr) const;
    // Distance from a cell's top to the text's base line.
    int Ascent(QPaintDevice* device = nullptr) const;

private:
    QFont m_font;
    QSize m_cell;
};

} // namespace Forms
