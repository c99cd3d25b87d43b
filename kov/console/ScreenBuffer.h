#pragma once

#include "kov/console/Line.h"
#include "kov/runtime/Mutex.h"

#include <cstdint>
#include <string>

namespace KovLibrary
{

// The display's line store: an ordered list of lines with a cursor line, used for the
// screen and for the scroll-back. Lines count from 1; every operation takes the buffer's
// lock (recursive), which the display always takes after its own.
class TScreenBuffer : public TMutex
{
public:
    static constexpr const char* className = "TScreenBuffer";
    static constexpr std::uint16_t defaultMaxLines = 10000;

    TScreenBuffer();
    ~TScreenBuffer() override;

    // The cursor moves to column 1 of the next line, which is made when there is none;
    // the oldest line goes first when the buffer is full.
    void NewLine();
    void AddLine(const char* text);
    // Line 0 or 1 is the first line; null past the end. Valid while the buffer is locked.
    TLine* LineAt(unsigned n);
    void DeleteLine(unsigned n);
    // A new line with the text before line n becomes the cursor line; nothing without line n.
    void InsertLine(unsigned n, const char* text);
    void SetLineText(unsigned n, const char* text);
    // Empty cells as blanks; valid until the next call. Null when there is no such line.
    const char* Line(unsigned n);
    void PutChar(char c);
    // Writes characters as PutChar would, under one lock, until the cursor's column (from 1)
    // reaches width; the number of characters taken.
    std::size_t PutText(const char* text, std::size_t length, unsigned width);
    // Removes the cell before the cursor.
    void Backspace();
    void SetTextColor(TColor colour);
    void SetBackgroundColor(TColor colour);
    std::uint16_t Count() const { return m_count; }
    // x the column, y the row of the cursor, both from 1.
    Platform::POINT Cursor();
    // Cursor().x without counting the rows above.
    unsigned CursorColumn();
    void ClearLine(unsigned n);
    void ClearToEnd(unsigned n);
    void DeleteChar(unsigned line, unsigned column);
    // Lines missing below are made first; row 0 does nothing.
    void GotoXY(unsigned row, unsigned column);
    // Moves lines from..to to the end of the target (its top in add-on-top mode); the
    // target then drops its oldest lines beyond its maximum.
    void MoveLines(unsigned from, unsigned to, TScreenBuffer& target);
    // Deletes every line.
    void Clear();
    void SetMaxLines(std::uint16_t lines);
    std::uint16_t MaxLines() const { return m_maxLines; }
    void SetAddOnTop(bool addOnTop);
    bool AddOnTop() const { return m_addOnTop; }
    TColor TextColor() const { return m_textColor; }
    TColor BackgroundColor() const { return m_backgroundColor; }

    // Draws from line first while lines remain and fewer than the rows have been drawn.
    void Draw(Platform::HDC dc, T_DrawParameters& parameters, unsigned first);
    // Bytes of the plain copy: each line's text and CR LF.
    std::size_t TextSize(bool timeStamps);
    void CopyText(std::string& out, bool timeStamps);
    void RichText(std::string& out, bool timeStamps);

private:
    TLine* NewLineObject() { return new TLine(m_textColor, m_backgroundColor); }
    // Links the line after anchor (at the head for null).
    void LinkAfter(TLine* line, TLine* anchor);
    void Unlink(TLine* line);
    // Unlinks and deletes; the cursor moves to the line below, or above when none.
    void DeleteOne(TLine* line);
    TLine* CursorLine();

    TLine* m_first{nullptr};
    TLine* m_current{nullptr};
    TLine* m_last{nullptr};
    TColor m_textColor{Platform::RGB(0, 0, 0)};
    TColor m_backgroundColor{Platform::RGB(255, 255, 255)};
    std::uint16_t m_maxLines{defaultMaxLines};
    std::uint16_t m_count{0};
    std::string m_lineText;
    bool m_addOnTop{false};
};

} // namespace KovLibrary
