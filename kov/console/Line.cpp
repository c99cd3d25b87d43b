/*
 * Keeps a line of console text as a chain of runs, each with one pair of colours, and edits,
 * exports and draws it. Writing goes through m_current at its m_position; a colour change or a
 * move picks or splits off another run, and text written past a run's end eats cells of the next
 * one, so later text keeps its columns. Text, RichText and Draw walk the chain from m_first. An
 * edit that deletes runs must leave m_current on a live one.
 */
#include "kov/console/Line.h"

#include "kov/console/Palette.h"
#include "kov/runtime/DateTime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace KovLibrary
{
namespace
{
// Cell text as rich text: the format's own characters and the bytes above 127 escaped,
// so a line holding a brace or a backslash does not break the document.
void AppendRichCells(std::string& out, const char* cells, unsigned length)
{
    static constexpr char hex[] = "0123456789abcdef";
    for (unsigned i = 0; i < length; ++i)
    {
        // Unsigned, so that a byte such as 0xe9 compares above 127 and gives the hex indexes 14
        // and 9, written as \'e9.
        const auto c = static_cast<unsigned char>(cells[i]);
        if (c == 0)
            out += ' ';
        else if (c == '\\' || c == '{' || c == '}')
        {
            out += '\\';
            out += char(c);
        }
        else if (c >= 0x80)
        {
            out += "\\'";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        else
            out += char(c);
    }
}
} // namespace

std::string LineTimeStamp(T_TimeValue time)
{
    const T_DateTime local = DateTime(time);
    char text[40];
    std::snprintf(text, sizeof text, "%02u-%02u %02u:%02u:%02u.%03u  ", unsigned(local.day),
                  unsigned(local.month), unsigned(local.hour), unsigned(local.minute), unsigned(local.second),
                  unsigned(local.milliseconds));
    return text;
}

TLinePart::TLinePart(TColor textColor, TColor backgroundColor)
    : TBaseClass(className), m_textColor(textColor), m_backgroundColor(backgroundColor)
{
}

// Deletes the following runs in a loop, unlinking each one first, so that a long chain does not
// nest one destructor call per run.
TLinePart::~TLinePart()
{
    TLinePart* rest = m_next;
    m_next = nullptr;
    while (rest)
    {
        TLinePart* after = rest->m_next;
        rest->m_next = nullptr;
        delete rest;
        rest = after;
    }
}

void TLinePart::InsertAfter(TLinePart* part)
{
    part->m_prev = this;
    part->m_next = m_next;
    if (m_next)
        m_next->m_prev = part;
    m_next = part;
}

void TLinePart::DeleteNext()
{
    TLinePart* next = m_next;
    if (!next)
        return;
    m_next = next->m_next;
    if (m_next)
        m_next->m_prev = this;
    // Cut loose first, or its destructor would take the rest of the chain along.
    next->m_next = nullptr;
    delete next;
}

// With 10 cells and the position at 4, this run keeps 4, a run of the old colours takes the other
// 6, and the new empty run goes in between. With the position at the end there is nothing to move
// and just the empty run is added.
TLinePart* TLinePart::Split(TColor textColor, TColor backgroundColor)
{
    if (m_length == 0)
    {
        m_textColor = textColor;
        m_backgroundColor = backgroundColor;
        return this;
    }
    if (m_position < m_length)
    {
        auto* rest = new TLinePart(m_textColor, m_backgroundColor);
        const unsigned moved = m_length - m_position;
        std::memcpy(rest->m_text, m_text + m_position, moved);
        std::memset(m_text + m_position, 0, moved);
        rest->m_position = rest->m_length = std::uint8_t(moved);
        m_length = m_position;
        InsertAfter(rest);
    }
    auto* fresh = new TLinePart(textColor, backgroundColor);
    InsertAfter(fresh);
    return fresh;
}

void TLinePart::DeleteAt(unsigned cell)
{
    if (cell >= m_length)
        return;
    std::memmove(m_text + cell, m_text + cell + 1, m_length - cell - 1);
    m_text[m_length - 1] = 0;
    --m_length;
    if (m_position > cell)
        --m_position;
}

// m_current is declared before m_first and so initialised first; swapping the two members would
// make m_first copy an unset pointer.
TLine::TLine(TColor textColor, TColor backgroundColor)
    : TBaseClass(className), m_current(new TLinePart(textColor, backgroundColor)), m_first(m_current)
{
}

TLine::~TLine()
{
    delete m_first;
    TLine* rest = m_next;
    m_next = nullptr;
    while (rest)
    {
        TLine* after = rest->m_next;
        rest->m_next = nullptr;
        delete rest;
        rest = after;
    }
}

void TLine::PutChar(char c)
{
    // A line without cells takes its time here, so after Clear the next character stamps it anew.
    if (Length() == 0)
        gettimeofday(&m_timeStamp, nullptr);
    TLinePart* run = m_current;
    if (run->m_position >= TLinePart::maxWritten)
        return;
    // Empty runs hold no cell to overwrite, so they are dropped until the next run is one with
    // text.
    while (run->m_next && run->m_next->m_length == 0)
        run->DeleteNext();
    run->m_text[run->m_position++] = c;
    if (run->m_position > run->m_length)
    {
        // Appending at the run's end overwrites the first cell of the text that follows.
        if (TLinePart* next = run->m_next)
        {
            next->DeleteAt(0);
            if (next->m_length == 0)
                run->DeleteNext();
        }
        run->m_length = run->m_position;
    }
}

void TLine::PutString(const char* text)
{
    if (!text)
        return;
    const std::size_t room =
        TLinePart::maxWritten - std::min<unsigned>(m_current->m_position, TLinePart::maxWritten);
    const std::size_t count = std::min(std::strlen(text), room);
    for (std::size_t i = 0; i < count; ++i)
        PutChar(text[i]);
}

void TLine::MoveTo(unsigned column, TColor textColor, TColor backgroundColor)
{
    column = std::min<unsigned>(column, TLinePart::maxWritten);
    unsigned before = 0;
    TLinePart* run = m_first;
    TLinePart* last = m_first;
    for (; run; run = run->m_next)
    {
        // With runs of 5 and 3 cells, column 5 stops at the end of the first run and column 6 at
        // position 1 of the second. Column 12 finds no run: before falls back from 8 to 5 and the
        // second run's position becomes 7, which fits its buffer since column is at most 250.
        if (before + run->m_length >= column)
            break;
        before += run->m_length;
        last = run;
    }
    if (!run)
    {
        // Past the text: write on at the end of the last run, leaving empty cells between.
        run = last;
        before -= last->m_length;
    }
    run->m_position = std::uint8_t(column - before);

    if (run->m_position > run->m_length)
    {
        std::memset(run->m_text + run->m_length, 0, run->m_position - run->m_length);
        run->m_length = run->m_position;
        run->m_textColor = textColor;
        run->m_backgroundColor = backgroundColor;
    }
    else if (run->m_textColor != textColor || run->m_backgroundColor != backgroundColor)
    {
        // An empty run already waiting at this point is reused and takes the colours below, so
        // repeated moves do not pile up empty runs.
        if (run->m_next && run->m_next->m_length == 0 && run->m_position == run->m_length)
            run = run->m_next;
        else
            run = run->Split(textColor, backgroundColor);
        run->m_textColor = textColor;
        run->m_backgroundColor = backgroundColor;
    }
    m_current = run;
}

void TLine::Recolour(bool text, TColor colour)
{
    TLinePart* run = m_current;
    if ((text ? run->m_textColor : run->m_backgroundColor) == colour)
        return;
    if (run->m_length == 0)
    {
        (text ? run->m_textColor : run->m_backgroundColor) = colour;
        return;
    }
    // The colour that does not change is handed on from the current run. Setting text and
    // background one after the other therefore ends in a single new run, as the second call finds
    // it empty.
    m_current = text ? run->Split(colour, run->m_backgroundColor) : run->Split(run->m_textColor, colour);
}

void TLine::SetTextColor(TColor colour)
{
    Recolour(true, colour);
}

void TLine::SetBackgroundColor(TColor colour)
{
    Recolour(false, colour);
}

unsigned TLine::Length() const
{
    unsigned length = 0;
    for (const TLinePart* run = m_first; run; run = run->m_next)
        length += run->m_length;
    return length;
}

unsigned TLine::Column() const
{
    unsigned column = 0;
    for (const TLinePart* run = m_first; run && run != m_current; run = run->m_next)
        column += run->m_length;
    return column + m_current->m_position;
}

void TLine::DeleteAt(unsigned column)
{
    if (column == 0)
        return;
    unsigned before = 0;
    for (TLinePart* run = m_first; run; run = run->m_next)
    {
        if (before + run->m_length >= column)
        {
            // Column 6 over runs of 5 and 3 cells becomes cell 0 of the second. A run emptied here
            // stays linked, so m_current cannot be left pointing at a deleted run.
            run->DeleteAt(column - before - 1);
            return;
        }
        before += run->m_length;
    }
}

void TLine::Clear()
{
    delete m_first->m_next;
    m_first->m_next = nullptr;
    std::memset(m_first->m_text, 0, sizeof m_first->m_text);
    m_first->m_length = 0;
    m_first->m_position = 0;
    // The write position may have been in a run just deleted. The first run keeps its colours.
    m_current = m_first;
}

void TLine::ClearToEnd()
{
    TLinePart* run = m_current;
    std::memset(run->m_text + run->m_position, 0, run->m_length - std::min(run->m_position, run->m_length));
    run->m_length = std::min(run->m_position, run->m_length);
    delete run->m_next;
    run->m_next = nullptr;
}

std::string TLine::Text(bool timeStamp) const
{
    std::string text = timeStamp ? LineTimeStamp(m_timeStamp) : std::string();
    for (const TLinePart* run = m_first; run; run = run->m_next)
        for (unsigned i = 0; i < run->m_length; ++i)
            text += run->m_text[i] ? run->m_text[i] : ' ';
    return text;
}

std::string TLine::RichText(bool timeStamp) const
{
    std::string text = timeStamp ? LineTimeStamp(m_timeStamp) : std::string();
    char code[16];
    for (const TLinePart* run = m_first; run; run = run->m_next)
    {
        if (const int index = PaletteIndex(run->m_textColor); index >= 0)
        {
            // The blank ends the control word and does not show as text. The longest code, three
            // characters, ten digits, the blank and the terminator, takes 15 of the 16 bytes.
            std::snprintf(code, sizeof code, "\\cf%u ", unsigned(index));
            text += code;
        }
        if (const int index = PaletteIndex(run->m_backgroundColor); index >= 0)
        {
            std::snprintf(code, sizeof code, "\\cb%u ", unsigned(index));
            text += code;
        }
        AppendRichCells(text, run->m_text, run->m_length);
    }
    text += "\\par\r\n";
    return text;
}

// y and linesDrawn are left as they are, so moving to the next line is up to the caller; x returns
// the end of what was drawn.
void TLine::Draw(Platform::HDC dc, T_DrawParameters& parameters) const
{
    int x = 0;
    if (parameters.timeStamps && m_first->m_length > 0)
    {
        const std::string stamp = LineTimeStamp(m_timeStamp);
        dc->SetTextColor(m_first->m_textColor);
        dc->SetBkColor(m_first->m_backgroundColor);
        dc->TextOut(x, parameters.y, stamp.data(), int(stamp.size()));
        x += int(stamp.size()) * parameters.charWidth;
    }
    int skip = std::max<int>(parameters.firstColumn, 0);
    for (const TLinePart* run = m_first; run; run = run->m_next)
    {
        dc->SetTextColor(run->m_textColor);
        dc->SetBkColor(run->m_backgroundColor);
        unsigned i = 0;
        // skip carries over from run to run: with firstColumn 3 and runs of 2 and 5 cells, the
        // first is passed over and the second starts at its cell 1. The time stamp above does not
        // scroll.
        for (; skip > 0 && i < run->m_length; ++i)
            --skip;
        while (i < run->m_length)
        {
            if (run->m_text[i] == 0)
            {
                x += parameters.charWidth;
                ++i;
                continue;
            }
            unsigned end = i;
            while (end < run->m_length && run->m_text[end])
                ++end;
            dc->TextOut(x, parameters.y, run->m_text + i, int(end - i));
            x += int(end - i) * parameters.charWidth;
            i = end;
        }
    }
    parameters.x = x;
}

} // namespace KovLibrary
