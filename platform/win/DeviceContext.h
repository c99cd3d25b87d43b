#pragma once

// The drawing surface of the Windows graphics calls the library relies on: colours in the
// system's layout, rectangles, and a device context that draws text cells, fills and lines
// on a window or a printer page. The form library supplies the real contexts; tests may
// record the calls with one of their own.

#include <cstdint>

namespace Platform
{

// Red in the low byte, green in the next, blue in the third.
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return COLORREF(red) | COLORREF(green) << 8 | COLORREF(blue) << 16;
}
constexpr std::uint8_t GetRValue(COLORREF colour)
{
    return std::uint8_t(colour);
}
constexpr std::uint8_t GetGValue(COLORREF colour)
{
    return std::uint8_t(colour >> 8);
}
constexpr std::uint8_t GetBValue(COLORREF colour)
{
    return std::uint8_t(colour >> 16);
}

struct RECT
{
    std::int32_t left{0};
    std::int32_t top{0};
    std::int32_t right{0};
    std::int32_t bottom{0};
};

struct SIZE
{
    std::int32_t cx{0};
    std::int32_t cy{0};
};

struct POINT
{
    std::int32_t x{0};
    std::int32_t y{0};
};

// The stock brushes the library paints with.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;

// A device context: the selected font, text and background colour, and the current pen
// (black, one pixel). Text is drawn with its background filled (the system's opaque mode).
class TDeviceContext
{
public:
    virtual ~TDeviceContext() = default;

    // Both return the previous colour.
    virtual COLORREF SetTextColor(COLORREF colour) = 0;
    virtual COLORREF SetBkColor(COLORREF colour) = 0;
    // Draws length bytes of code-page-1252 text with its top-left corner at x, y.
    virtual bool TextOut(int x, int y, const char* text, int length) = 0;
    // The extent of the text in the selected font.
    virtual SIZE GetTextExtentPoint(const char* text, int length) = 0;
    // The area that can be drawn: a window's client area or a printer's page.
    virtual RECT GetClipBox() = 0;
    virtual void FillRect(const RECT& rect, int stockBrush) = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;

    // Documents and pages, for printer contexts: a result above 0 is success. A window's
    // context has no pages and refuses them.
    virtual int StartDoc(const char*) { return 0; }
    virtual int EndDoc() { return 0; }
    virtual int StartPage() { return 0; }
    virtual int EndPage() { return 0; }
};

using HDC = TDeviceContext*;

} // namespace Platform
