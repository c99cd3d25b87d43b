/*
 * Keeps console lines in a doubly linked list and moves a cursor line through it. Text goes to the
 * cursor line; NewLine steps to the neighbour in the growing direction or links a fresh line
 * there, and MoveLines hands blocks to another buffer without copying them. The add-on-top flag
 * decides which end grows and which holds the oldest lines, dropped at the maximum. LinkAfter,
 * Unlink, DeleteOne and CursorLine take no lock themselves and rely on their caller's.
 */
#include "kov/console/ScreenBuffer.h"

#include <algorithm>

namespace KovLibrary
{

TScreenBuffer::TScreenBuffer() : TBaseClass(className), TMutex(true) {}

TScreenBuffer::~TScreenBuffer()
{
    delete m_first;
}

void TScreenBuffer::LinkAfter(TLine* line, TLine* anchor)
{
    line->m_prev = anchor;
    // The follower is read before any neighbour changes, since relinking the anchor or the head
    // first would lose it.
    line->m_next = anchor ? anchor->m_next : m_first;
    if (line->m_next)
        line->m_next->m_prev = line;
    else
        m_last = line;
    if (anchor)
        anchor->m_next = line;
    else
        m_first = line;
    ++m_count;
}

void TScreenBuffer::Unlink(TLine* line)
{
    if (line->m_prev)
        line->m_prev->m_next = line->m_next;
    else
        m_first = line->m_next;
    if (line->m_next)
        line->m_next->m_prev = line->m_prev;
    else
        m_last = line->m_prev;
    // Must precede the delete in DeleteOne: a line still tied to its followers would take them
    // along, as deleting the head does in Clear.
    line->m_next = line->m_prev = nullptr;
    --m_count;
}

void TScreenBuffer::DeleteOne(TLine* line)
{
    // Chosen while the links are intact, as Unlink clears them; deleting the sole line leaves the
    // cursor null.
    if (line == m_current)
        m_current = line->m_next ? line->m_next : line->m_prev;
    Unlink(line);
    delete line;
}

TLine* TScreenBuffer::CursorLine()
{
    if (!m_current)
        m_current = m_first;
    if (!m_current)
        NewLine();
    return m_current;
}

void TScreenBuffer::NewLine()
{
    TLockGuard guard(*this);
    // Makes room for one more: with a maximum of 3 and 3 lines, one goes. A maximum of 0 empties
    // the buffer, yet the line made below is kept.
    while (m_count > 0 && m_count >= m_maxLines)
        DeleteOne(m_addOnTop ? m_last : m_first);
    if (!m_current)
        m_current = m_first;
    if (!m_current)
    {
        m_current = NewLineObject();
        LinkAfter(m_current, nullptr);
        return;
    }
    TLine* neighbour = m_addOnTop ? m_current->m_prev : m_current->m_next;
    if (neighbour)
    {
        m_current = neighbour;
        m_current->MoveTo(0, m_textColor, m_backgroundColor);
        return;
    }
    TLine* line = NewLineObject();
    // No neighbour exists here, so in add-on-top mode the anchor is null and the line becomes the
    // head; otherwise the cursor line is the tail and the line follows it.
    LinkAfter(line, m_addOnTop ? m_current->m_prev : m_current);
    m_current = line;
}

void TScreenBuffer::AddLine(const char* text)
{
    TLockGuard guard(*this);
    NewLine();
    if (text)
        m_current->PutString(text);
}

TLine* TScreenBuffer::LineAt(unsigned n)
{
    TLockGuard guard(*this);
    TLine* line = m_first;
    for (unsigned i = 1; line && i < n; ++i)
        line = line->m_next;
    return line;
}

void TScreenBuffer::DeleteLine(unsigned n)
{
    TLockGuard guard(*this);
    if (TLine* line = LineAt(n))
        DeleteOne(line);
}

void TScreenBuffer::InsertLine(unsigned n, const char* text)
{
    TLockGuard guard(*this);
    TLine* at = LineAt(n);
    if (!at)
        return;
    TLine* line = NewLineObject();
    if (text)
        line->PutString(text);
    LinkAfter(line, at->m_prev);
    m_current = line;
}

void TScreenBuffer::SetLineText(unsigned n, const char* text)
{
    TLockGuard guard(*this);
    if (TLine* line = LineAt(n))
    {
        line->Clear();
        line->PutString(text);
    }
}

const char* TScreenBuffer::Line(unsigned n)
{
    TLockGuard guard(*this);
    TLine* line = LineAt(n);
    if (!line)
        return nullptr;
    m_lineText = line->Text(false);
    return m_lineText.c_str();
}

void TScreenBuffer::PutChar(char c)
{
    TLockGuard guard(*this);
    CursorLine()->PutChar(c);
}

std::size_t TScreenBuffer::PutText(const char* text, std::size_t length, unsigned width)
{
    TLockGuard guard(*this);
    TLine* line = CursorLine();
    std::size_t taken = 0;
    while (taken < length)
    {
        line->PutChar(text[taken++]);
        // Checked after the write, so at least one character is taken even when the cursor is
        // already at the width. With width 80 and Column() at 76, three ordinary characters bring
        // it to 79 and end the loop.
        if (line->Column() + 1 >= width)
            break;
    }
    return taken;
}

void TScreenBuffer::Backspace()
{
    TLockGuard guard(*this);
    // Column() counts from 0 and DeleteAt from 1, so the same number names the cell before the
    // cursor: at Column() 5 the fifth cell goes.
    if (m_current)
        m_current->DeleteAt(m_current->Column());
}

void TScreenBuffer::SetTextColor(TColor colour)
{
    TLockGuard guard(*this);
    CursorLine()->SetTextColor(colour);
    m_textColor = colour;
}

void TScreenBuffer::SetBackgroundColor(TColor colour)
{
    TLockGuard guard(*this);
    CursorLine()->SetBackgroundColor(colour);
    m_backgroundColor = colour;
}

Platform::POINT TScreenBuffer::Cursor()
{
    TLockGuard guard(*this);
    Platform::POINT cursor{1, 1};
    if (!m_current)
        return cursor;
    cursor.x = std::int32_t(m_current->Column() + 1);
    for (TLine* line = m_current->m_prev; line; line = line->m_prev)
        ++cursor.y;
    return cursor;
}

unsigned TScreenBuffer::CursorColumn()
{
    TLockGuard guard(*this);
    return m_current ? m_current->Column() + 1 : 1;
}

void TScreenBuffer::ClearLine(unsigned n)
{
    TLockGuard guard(*this);
    if (TLine* line = LineAt(n))
        line->Clear();
}

void TScreenBuffer::ClearToEnd(unsigned n)
{
    TLockGuard guard(*this);
    if (TLine* line = LineAt(n))
        line->ClearToEnd();
}

void TScreenBuffer::DeleteChar(unsigned line, unsigned column)
{
    TLockGuard guard(*this);
    if (TLine* target = LineAt(line))
        target->DeleteAt(column);
}

void TScreenBuffer::GotoXY(unsigned row, unsigned column)
{
    TLockGuard guard(*this);
    if (row == 0)
        return;
    if (m_count < row)
    {
        m_current = m_last;
        while (m_count < row)
        {
            // A full buffer stops growing; the row is then out of reach.
            const auto before = m_count;
            NewLine();
            if (m_count == before)
                break;
        }
    }
    // When lines are added below, 3 lines, a maximum of 4 and row 6 take the count to 4, where it
    // stays; the cursor is left on the newest line and the column is ignored.
    TLine* line = m_count >= row ? LineAt(row) : nullptr;
    if (!line)
        return;
    m_current = line;
    line->MoveTo(column > 0 ? column - 1 : 0, m_textColor, m_backgroundColor);
}

void TScreenBuffer::MoveLines(unsigned from, unsigned to, TScreenBuffer& target)
{
    TLockGuard guard(*this);
    from = std::max(from, 1u);
    TLine* first = LineAt(from);
    if (!first || to < from)
        return;
    to = std::min<unsigned>(to, m_count);
    TLine* last = LineAt(to);
    TLockGuard targetGuard(target);

    bool cursorInBlock = false;
    unsigned moved = 0;
    for (TLine* line = first;; line = line->m_next)
    {
        // The cursor must not follow its line into the target, so this is noted for moving it to a
        // remaining neighbour once the block is out.
        cursorInBlock = cursorInBlock || line == m_current;
        ++moved;
        if (line == last)
            break;
    }
    TLine* before = first->m_prev;
    TLine* after = last->m_next;
    if (before)
        before->m_next = after;
    else
        m_first = after;
    if (after)
        after->m_prev = before;
    else
        m_last = before;
    m_count = std::uint16_t(m_count - moved);
    if (cursorInBlock)
        m_current = after ? after : before;
    first->m_prev = nullptr;
    last->m_next = nullptr;

    // Room first: the 16-bit count could not pass a maximum of 65,535 lines and the
    // oldest would then never go.
    while (target.m_count > 0 && target.m_count + moved > target.m_maxLines)
        target.DeleteOne(target.m_addOnTop ? target.m_last : target.m_first);
    // Picked after the trimming, which may have deleted the target's cursor line. Null puts the
    // block at the head, its lines still in their order.
    TLine* anchor = target.m_addOnTop ? nullptr : (target.m_current ? target.m_current : target.m_last);
    first->m_prev = anchor;
    last->m_next = anchor ? anchor->m_next : target.m_first;
    if (last->m_next)
        last->m_next->m_prev = last;
    else
        target.m_last = last;
    if (anchor)
        anchor->m_next = first;
    else
        target.m_first = first;
    // Leaves the cursor at the block's end, so that the next block moved here follows this one.
    if (!target.m_addOnTop)
        target.m_current = last;
    target.m_count = std::uint16_t(target.m_count + moved);
    // Acts when the block alone exceeds the maximum: with 100 allowed and 120 moved, the target
    // was emptied above and 20 lines of the block go now.
    while (target.m_count > target.m_maxLines)
        target.DeleteOne(target.m_addOnTop ? target.m_last : target.m_first);
}

void TScreenBuffer::Clear()
{
    TLockGuard guard(*this);
    delete m_first;
    m_first = m_current = m_last = nullptr;
    m_count = 0;
}

void TScreenBuffer::SetMaxLines(std::uint16_t lines)
{
    TLockGuard guard(*this);
    // Lines beyond a lowered maximum stay until NewLine runs or a block is moved in.
    m_maxLines = lines;
}

void TScreenBuffer::SetAddOnTop(bool addOnTop)
{
    TLockGuard guard(*this);
    m_addOnTop = addOnTop;
}

void TScreenBuffer::Draw(Platform::HDC dc, T_DrawParameters& parameters, unsigned first)
{
    TLockGuard guard(*this);
    // linesDrawn and y carry on from the values passed in: if 10 of 25 rows are already drawn, at
    // most 15 follow here.
    for (TLine* line = LineAt(first); line && parameters.linesDrawn < parameters.rows; line = line->m_next)
    {
        line->Draw(dc, parameters);
        parameters.y += parameters.lineHeight;
        ++parameters.linesDrawn;
    }
}

std::size_t TScreenBuffer::TextSize(bool timeStamps)
{
    TLockGuard guard(*this);
    const std::size_t stamp = timeStamps ? lineTimeStampLength : 0;
    std::size_t size = 0;
    // Must match what CopyText appends: lines of 5 and 0 characters give 7 + 2 = 9 bytes without
    // stamps. The size holds for a later copy only while the buffer stays locked or unchanged.
    for (TLine* line = m_first; line; line = line->m_next)
        size += line->Length() + 2 + stamp;
    return size;
}

void TScreenBuffer::CopyText(std::string& out, bool timeStamps)
{
    TLockGuard guard(*this);
    for (TLine* line = m_first; line; line = line->m_next)
    {
        out += line->Text(timeStamps);
        out += "\r\n";
    }
}

void TScreenBuffer::RichText(std::string& out, bool timeStamps)
{
    TLockGuard guard(*this);
    for (TLine* line = m_first; line; line = line->m_next)
        out += line->RichText(timeStamps);
}

} // namespace KovLibrary
