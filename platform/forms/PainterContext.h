#pragma once

#include "platform/forms/Font.h"
#include "platform/win/DeviceContext.h"

#include <QPainter>
#include <QRect>

#include <memory>

class QPrinter;

namespace Forms
{

// A device context over a Qt painter: the library's text cells, fills and lines drawn
// into a widget during its paint event, into an image, or onto a printer's pages.
class TPainterContext : public Platform::TDeviceContext
{
public:
    // The painter is not owned and must be active while the context draws.
    TPainterContext(QPainter* painter, const QRect& clip, TFont font = TFont::AnsiFixedFont());

    void SelectFont(const TFont& font) { m_font = font; }
    const TFont& SelectedFont() const { return m_font; }

    Platform::COLORREF SetTextColor(Platform::COLORREF colour) override;
    Platform::COLORREF SetBkColor(Platform::COLORREF colour) override;
    bool TextOut(int x, int y, const char* text, int length) override;
    Platform::SIZE GetTextExtentPoint(const char* text, int length) override;
    Platform::RECT GetClipBox() override;
    void FillRect(const Platform::RECT& rect, int stockBrush) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;

protected:
    explicit TPainterContext(TFont font);
    void Attach(QPainter* painter, const QRect& clip);

private:
    QPainter* m_painter{nullptr};
    QRect m_clip;
    TFont m_font;
    Platform::COLORREF m_textColor{Platform::RGB(0, 0, 0)};
    Platform::COLORREF m_backgroundColor{Platform::RGB(255, 255, 255)};
    QPoint m_penPosition;
};

// A printer's device context: a document of pages on a Qt printer (a spooled printer or a
// PDF file). Its font is a monospaced face of 10 points.
class TPrinterContext : public TPainterContext
{
public:
    explicit TPrinterContext(std::unique_ptr<QPrinter> printer);
    ~TPrinterContext() override;

    // A printer writing a colour PDF file.
    static std::unique_ptr<TPrinterContext> ForPdf(const QString& fileName);

    int StartDoc(const char* name) override;
    int EndDoc() override;
    int StartPage() override;
    int EndPage() override;

    QPrinter& Printer() { return *m_printer; }
    int PagesStarted() const { return m_pages; }

private:
    std::unique_ptr<QPrinter> m_printer;
    QPainter m_painter;
    int m_pages{0};
    bool m_open{false};
};

} // namespace Forms
