#pragma once

#include "kov/runtime/BaseClass.h"
#include "kov/runtime/Clock.h"
#include "platform/win/DeviceContext.h"

#include <cstdint>
#include <string>

namespace KovLibrary
{

// A colour in the system's layout: red in the low byte, green, then blue.
using TColor = Platform::COLORREF;

// How lines are laid out when drawn, shared by the screen window and the printer. Drawing
// moves y and counts the lines drawn.
struct T_DrawParameters
{
    std::uint16_t linesDrawn{0};
    std::uint16_t lineHeight{13};
    std::uint16_t charWidth{8};
    std::int16_t rows{40};
    std::int16_t columns{80};
    // Cells of each line passed over before drawing starts (horizontal scrolling).
    std::int16_t firstColumn{0};
    std::int32_t x{0};
    std::int32_t y{0};
    bool timeStamps{false};
};

// "dd-mm hh:mm:ss.mmm" and two blanks, in local time.
std::string LineTimeStamp(T_TimeValue time);
constexpr std::size_t lineTimeStampLength = 20;

// A run of cells with one pair of colours. A zero byte is an empty cell: drawn as
// background, copied as a blank. A run owns the runs after it.
class TLinePart : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TLinePart";
    static constexpr std::size_t textSize = 255;
    // Cells a run takes by writing; further characters are dropped.
    static constexpr std::uint8_t maxWritten = 250;

    TLinePart(TColor textColor, TColor backgroundColor);
    ~TLinePart() override;
    TLinePart(const TLinePart&) = delete;
    TLinePart& operator=(const TLinePart&) = delete;

    // Starts writing in the new colours at the write position: an empty run takes them
    // itself; otherwise the text after the position moves to a run of the old colours and
    // a new empty run is placed between. Returns the run to write in.
    TLinePart* Split(TColor textColor, TColor backgroundColor);
    // Removes the cell; the cells after it move left.
    void DeleteAt(unsigned cell);

    const char* Text() const { return m_text; }
    std::uint8_t Position() const { return m_position; }
    std::uint8_t Length() const { return m_length; }
    TColor TextColor() const { return m_textColor; }
    TColor BackgroundColor() const { return m_backgroundColor; }
    TLinePart* Next() const { return m_next; }
    TLinePart* Prev() const { return m_prev; }

private:
    friend class TLine;
    // Links the run right after this one.
    void InsertAfter(TLinePart* part);
    // Unlinks the following run and deletes it alone.
    void DeleteNext();

    char m_text[textSize]{};
    std::uint8_t m_position{0};
    std::uint8_t m_length{0};
    TColor m_textColor;
    TColor m_backgroundColor;
    TLinePart* m_next{nullptr};
    TLinePart* m_prev{nullptr};
};

// One line of a screen or scroll-back: a chain of runs, the run being written, and the time
// its first character was written. A line owns its runs and the lines after it.
class TLine : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TLine";

    TLine(TColor textColor, TColor backgroundColor);
    ~TLine() override;
    TLine(const TLine&) = delete;
    TLine& operator=(const TLine&) = delete;

    // Overwrites the cell at the write position; the text after it keeps its place.
    void PutChar(char c);
    // Up to the run's room (250 cells less the write position).
    void PutString(const char* text);
    // Writing continues at the cell (from 0, at most 250) in the given colours; a column
    // past the text leaves empty cells between.
    void MoveTo(unsigned column, TColor textColor, TColor backgroundColor);
    void SetTextColor(TColor colour);
    void SetBackgroundColor(TColor colour);
    unsigned Length() const;
    // Cells before the write position.
    unsigned Column() const;
    // Removes the column-th cell (from 1); 0 or past the text removes nothing.
    void DeleteAt(unsigned column);
    // Back to one empty run, writing at cell 0.
    void Clear();
    // Erases from the write position to the end.
    void ClearToEnd();

    std::string Text(bool timeStamp) const;
    // The line in rich-text form, with colour indexes of the display's palette.
    std::string RichText(bool timeStamp) const;
    void Draw(Platform::HDC dc, T_DrawParameters& parameters) const;

    TLinePart* FirstPart() const { return m_first; }
    TLinePart* CurrentPart() const { return m_current; }
    T_TimeValue TimeStamp() const { return m_timeStamp; }
    TLine* Next() const { return m_next; }
    TLine* Prev() const { return m_prev; }

private:
    friend class TScreenBuffer;
    // Continues writing in a run split off for another colour.
    void Recolour(bool text, TColor colour);

    TLinePart* m_current;
    TLinePart* m_first;
    T_TimeValue m_timeStamp{};
    TLine* m_next{nullptr};
    TLine* m_prev{nullptr};
};

} // namespace KovLibrary
