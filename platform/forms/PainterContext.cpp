/*
 * Carries out device-context calls with a QPainter. The base context keeps the colours, font, clip
 * and pen position, and draws only while its painter is active. The printer context owns its
 * painter and attaches it in StartDoc and detaches it in EndDoc, so pages are drawn between those
 * two calls, with a StartPage for each page.
 */
#include "platform/forms/PainterContext.h"

#include "platform/forms/Text.h"

#include <QPrinter>

namespace Forms
{
namespace
{
QColor ToColor(Platform::COLORREF colour)
{
    return QColor(Platform::GetRValue(colour), Platform::GetGValue(colour), Platform::GetBValue(colour));
}

// Sized in points and without a fixed cell, so the text scales with the printer's resolution and
// advances by the font's own metrics.
TFont PrinterFont()
{
    QFont font(QStringLiteral("monospace"), 10);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return TFont(font);
}
} // namespace

TPainterContext::TPainterContext(QPainter* painter, const QRect& clip, TFont font)
    : m_painter(painter), m_clip(clip), m_font(std::move(font))
{
}

TPainterContext::TPainterContext(TFont font) : m_font(std::move(font)) {}

void TPainterContext::Attach(QPainter* painter, const QRect& clip)
{
    m_painter = painter;
    m_clip = clip;
}

Platform::COLORREF TPainterContext::SetTextColor(Platform::COLORREF colour)
{
    // The former colour is returned, so a caller can put it back after drawing.
    return std::exchange(m_textColor, colour);
}

Platform::COLORREF TPainterContext::SetBkColor(Platform::COLORREF colour)
{
    return std::exchange(m_backgroundColor, colour);
}

bool TPainterContext::TextOut(int x, int y, const char* text, int length)
{
    if (!m_painter || !m_painter->isActive() || !text || length <= 0)
        return false;
    QPaintDevice* device = m_painter->device();
    const QString string = FromBytes(text, length);
    const QSize extent = m_font.TextExtent(string, device);
    // The background covers the whole text extent and must come first, or it would hide the
    // characters. The point given is the top left corner, hence the ascent added for the base
    // line.
    m_painter->fillRect(QRect(QPoint(x, y), extent), ToColor(m_backgroundColor));
    m_painter->setFont(m_font.Font());
    m_painter->setPen(ToColor(m_textColor));
    const int baseline = y + m_font.Ascent(device);
    if (!m_font.HasFixedCell())
    {
        m_painter->drawText(QPoint(x, baseline), string);
        return true;
    }
    // Each character centred in its own cell, so the columns stay on the grid.
    const int cell = extent.width() / length;
    const QFontMetricsF metrics(m_font.Font(), device);
    for (int i = 0; i < length; ++i)
    {
        const QString character(string[i]);
        // With x at 10, cells of 8 and an advance of 7, character 3 starts at 10 + 24 + 0.5 =
        // 34.5.
        const qreal left = x + i * cell + (cell - metrics.horizontalAdvance(character)) / 2;
        m_painter->drawText(QPointF(left, baseline), character);
    }
    return true;
}

Platform::SIZE TPainterContext::GetTextExtentPoint(const char* text, int length)
{
    // Without an active painter the text is measured for the screen, so a printer context gives
    // other extents before StartDoc than after it.
    const QSize extent = m_font.TextExtent(
        FromBytes(text, length), m_painter && m_painter->isActive() ? m_painter->device() : nullptr);
    return {extent.width(), extent.height()};
}

Platform::RECT TPainterContext::GetClipBox()
{
    // A RECT's right and bottom lie just outside the area, while QRect::right() is the last pixel
    // inside: a clip 100 wide from 0 gives 100, not 99.
    return {m_clip.left(), m_clip.top(), m_clip.left() + m_clip.width(), m_clip.top() + m_clip.height()};
}

void TPainterContext::FillRect(const Platform::RECT& rect, int stockBrush)
{
    if (!m_painter || !m_painter->isActive())
        return;
    // Every brush other than black fills with white.
    const QColor colour = stockBrush == Platform::BLACK_BRUSH ? Qt::black : Qt::white;
    m_painter->fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), colour);
}

void TPainterContext::MoveTo(int x, int y)
{
    m_penPosition = QPoint(x, y);
}

void TPainterContext::LineTo(int x, int y)
{
    if (m_painter && m_painter->isActive())
    {
        m_painter->setPen(QPen(Qt::black, 1));
        m_painter->drawLine(m_penPosition, QPoint(x, y));
    }
    // The pen moves even when nothing is drawn, so the next line starts from the right point.
    m_penPosition = QPoint(x, y);
}

TPrinterContext::TPrinterContext(std::unique_ptr<QPrinter> printer)
    : TPainterContext(PrinterFont()), m_printer(std::move(printer))
{
}

TPrinterContext::~TPrinterContext()
{
    // Finishes a document the caller left open while the printer still exists.
    if (m_open)
        EndDoc();
}

std::unique_ptr<TPrinterContext> TPrinterContext::ForPdf(const QString& fileName)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(fileName);
    printer->setColorMode(QPrinter::Color);
    return std::make_unique<TPrinterContext>(std::move(printer));
}

int TPrinterContext::StartDoc(const char* name)
{
    if (m_open || !m_printer)
        return 0;
    m_printer->setDocName(FromBytes(name));
    // On failure the context stays closed and detached, and StartDoc can be tried again.
    if (!m_painter.begin(m_printer.get()))
        return 0;
    Attach(&m_painter, QRect(0, 0, m_printer->width(), m_printer->height()));
    m_open = true;
    // Reset here and not in EndDoc, so the page count can still be read after the document ends.
    m_pages = 0;
    return 1;
}

int TPrinterContext::EndDoc()
{
    if (!m_open)
        return 0;
    m_painter.end();
    Attach(nullptr, QRect());
    m_open = false;
    return 1;
}

int TPrinterContext::StartPage()
{
    if (!m_open)
        return 0;
    // The painter's start is the first page; each further page is asked for.
    if (m_pages > 0 && !m_printer->newPage())
        return 0;
    return ++m_pages;
}

int TPrinterContext::EndPage()
{
    return m_open ? 1 : 0;
}

} // namespace Forms
