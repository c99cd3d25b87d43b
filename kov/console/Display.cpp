/*
 * Turns text and terminal byte streams into the lines of a coloured screen and keeps what scrolls
 * off in a second buffer. FormattedTextOut hands printable runs straight to the screen and gives
 * other bytes to an escape state machine, whose completed sequences move the cursor, edit lines or
 * change colours. Parser state and attributes live in the object, so a sequence may be split over
 * several calls. Writers nest their calls under one recursive lock, and releasing it after a
 * change sets the repaint event if one is attached. Printable ASCII and line breaks also go to the
 * text log while it is on.
 */
#include "kov/console/Display.h"

#include <algorithm>
#include <cstdarg>

namespace KovLibrary
{
namespace
{
// Values a control sequence's parameter can reach; more digits change nothing.
constexpr std::int32_t maxParameter = 99999;

} // namespace

TDisplay::TDisplay() : TBaseClass(className), TMutex(true) {}

TDisplay::~TDisplay()
{
    CloseLog();
}

// Atomic bit operations let two threads change different flags at once without losing either
// change, so no lock is needed here.
void TDisplay::SetFlag(std::uint8_t flag, bool on)
{
    if (on)
        m_flags.fetch_or(flag);
    else
        m_flags.fetch_and(std::uint8_t(~flag));
}

void TDisplay::Unlock(bool signal)
{
    // The event is set while the lock is still held; a woken thread that wants the lock waits
    // until the release below. Nested operations each signal for themselves.
    if (signal)
        if (Platform::TEvent* event = m_event.load())
            event->Set();
    TMutex::Unlock();
}

void TDisplay::SetEventHandle(Platform::TEvent* event)
{
    m_event = event;
}

int TDisplay::TextOutA(const char* format, ...)
{
    if (m_frozen || !format)
        return 0;
    // m_format is shared by all callers, so the lock must cover both the formatting and the
    // output.
    TScopedLock lock(*this, true);
    va_list arguments;
    va_start(arguments, format);
    const int formatted = std::vsnprintf(m_format, sizeof m_format, format, arguments);
    va_end(arguments);
    if (formatted <= 0)
        return 0;
    // vsnprintf returns the length the full text would have had. For 3000 characters it returns
    // 3000 while the buffer holds 2048 and a zero, so the count is cut to 2048.
    const auto length =
        static_cast<unsigned short>(std::min<std::size_t>(std::size_t(formatted), formatBufferSize));
    FormattedTextOut(reinterpret_cast<const unsigned char*>(m_format), length);
    return length;
}

// Reports the full length even when frozen or given null, so a caller sees its data as consumed.
unsigned short TDisplay::FormattedTextOut(const unsigned char* data, unsigned short length)
{
    if (m_frozen || !data)
        return length;
    TScopedLock lock(*this, true);
    if (HexViewOn())
    {
        HexOutput(data, length);
        return length;
    }
    for (unsigned short i = 0; i < length;)
    {
        // Runs of plain characters go in one piece; the interpreter sees the rest.
        unsigned short end = i;
        // The state is tested first because printable bytes inside a sequence belong to it. In
        // "ab", ESC, "[1mcd" the run "ab" goes out whole, ESC and "[1m" pass through AnsiTextOut,
        // and "cd" is a run again.
        while (m_escapeState == 0 && end < length && data[end] >= 32)
            ++end;
        if (end > i)
        {
            PutText(reinterpret_cast<const char*>(data + i), std::size_t(end - i));
            i = end;
        }
        else
            AnsiTextOut(data[i++]);
    }
    return length;
}

void TDisplay::PutText(const char* text, std::size_t length)
{
    TScopedLock lock(*this, true);
    for (std::size_t done = 0; done < length;)
    {
        done += m_screen.PutText(text + done, length - done, m_width);
        if (WhereX() >= m_width)
            AddLine(nullptr);
    }
    // The log gets the run in one write and one flush. Automatic wraps above aren't logged, so a
    // long line stays whole in the file, and bytes from 128 up are left out as in PutChar.
    if (Logging() && Flag(textLogFlag))
    {
        std::string ascii;
        ascii.reserve(length);
        for (std::size_t i = 0; i < length; ++i)
            if (static_cast<unsigned char>(text[i]) < 128)
                ascii += text[i];
        if (!ascii.empty())
            LogBytes(ascii.data(), ascii.size());
    }
}

// States: 0 plain text, 1 after ESC, 2 after "[", 3 inside the parameters. ESC "[1;31m" stores 1,
// then 31 after the semicolon, and the "m" runs ExecuteAnsi with two parameters.
void TDisplay::AnsiTextOut(unsigned char c)
{
    TScopedLock lock(*this, true);
    switch (m_escapeState)
    {
    case 0:
        if (c == 27)
        {
            m_escapeState = 1;
            m_parameterCount = 0;
            std::fill(std::begin(m_parameters), std::end(m_parameters), 0);
            m_finalCharacter = 0;
        }
        else
            PutChar(char(c));
        break;
    case 1:
        if (c == '[')
        {
            // The first parameter counts even when it is absent; it then has the value 0 set at
            // ESC.
            m_parameterCount = 1;
            m_escapeState = 2;
        }
        else
        {
            // ESC before any other character is dropped and the character is treated as plain.
            PutChar(char(c));
            m_escapeState = 0;
        }
        break;
    case 2:
        // The question mark is only skipped, so private sequences run like the ordinary ones with
        // the same number.
        if (c == '?')
            m_escapeState = 3;
        else if (c >= '0' && c <= '9')
        {
            m_parameters[0] = c - '0';
            m_escapeState = 3;
        }
        else
        {
            m_finalCharacter = char(c);
            ExecuteAnsi();
            m_escapeState = 0;
        }
        break;
    default:
        if (c == ';')
        {
            ++m_parameterCount;
            // Parameters past the fourth are counted but not stored, which keeps the index inside
            // the array.
            if (m_parameterCount <= 4)
                m_parameters[m_parameterCount - 1] = 0;
        }
        else if (c >= '0' && c <= '9')
        {
            if (m_parameterCount <= 4)
            {
                std::int32_t& value = m_parameters[m_parameterCount - 1];
                // Capping at each digit keeps the product small: at most 99999 * 10 + 9 is formed
                // before the cut, so it can't overflow.
                value = std::min(value * 10 + (c - '0'), maxParameter);
            }
        }
        else
        {
            m_finalCharacter = char(c);
            ExecuteAnsi();
            m_escapeState = 0;
        }
        break;
    }
}

void TDisplay::ExecuteAnsi()
{
    TScopedLock lock(*this, true);
    const int p1 = m_parameters[0];
    const int p2 = m_parameters[1];
    // For the moves A to F a missing or zero count means one step.
    const int n = p1 < 1 ? 1 : p1;
    const int x = WhereX();
    const int y = WhereY();
    switch (m_finalCharacter)
    {
    case 'A':
        GotoXY(x, y - n);
        break;
    case 'B':
        GotoXY(x, y + n);
        break;
    case 'C':
        GotoXY(x + n, y);
        break;
    case 'D':
        GotoXY(x - n, y);
        break;
    case 'E':
        GotoXY(1, y + n);
        break;
    case 'F':
        GotoXY(1, y - n);
        break;
    case 'G':
    case '`':
        GotoXY(p1, y);
        break;
    case 'H':
    case 'f':
        // The row comes first in the sequence: "5;10H" goes to column 10, row 5. With no
        // parameters both are 0 and GotoXY clamps them to the top left corner.
        GotoXY(p2, p1);
        break;
    case 'J':
        if (p1 == 0)
        {
            ClrEol();
            // Deleting from the last line upwards leaves the numbers of the lines above, and of
            // the cursor's line, unchanged.
            while (m_screen.Count() > unsigned(y))
                m_screen.DeleteLine(m_screen.Count());
            m_changed = true;
        }
        else if (p1 == 1)
        {
            for (int i = 1; i < y; ++i)
                m_screen.DeleteLine(1);
            m_changed = true;
        }
        else if (p1 == 2)
            Clear();
        break;
    case 'K':
        if (p1 == 0)
            ClrEol();
        else if (p1 == 2)
        {
            m_screen.ClearLine(unsigned(y));
            m_changed = true;
        }
        break;
    case 'L':
        for (int i = 0; i < p1; ++i)
            m_screen.InsertLine(unsigned(y), nullptr);
        m_changed = true;
        break;
    case 'M':
        for (int i = 0; i < p1; ++i)
            m_screen.DeleteLine(unsigned(y));
        m_changed = true;
        break;
    case 'P':
        // Deletes characters at the cursor, the following text moving left.
        for (int i = 0; i < p1; ++i)
            m_screen.DeleteChar(unsigned(y), unsigned(x));
        m_changed = true;
        break;
    case 'a':
        GotoXY(x + p1, y);
        break;
    case 'd':
        GotoXY(x, p1);
        break;
    case 'e':
        GotoXY(x, y + p1);
        break;
    case 'h':
    case 'l':
    case '?':
        // Setting and resetting a mode have the same effect. Numbers above 3, such as the 25 of
        // "?25h", are ignored by TextMode.
        TextMode(static_cast<unsigned char>(p1));
        break;
    case 'm':
        // The count may exceed the four stored values, hence the limit. Each value is capped at
        // 255 before narrowing, as 256 would otherwise become 0 and reset the attributes.
        for (int i = 0; i < std::min(m_parameterCount, 4); ++i)
            SetAnsiScreenAttr(static_cast<unsigned char>(std::min(m_parameters[i], 255)));
        break;
    case 's':
        m_savedColumn = x;
        m_savedRow = y;
        break;
    case 'u':
        // With nothing saved yet the position is 0, 0, which GotoXY turns into 1, 1.
        GotoXY(m_savedColumn, m_savedRow);
        break;
    default:
        break;
    }
}

// Changes only the members; ApplyAttributes must follow before the screen uses the new colours.
void TDisplay::ResetAttributes()
{
    m_bold = false;
    m_reverse = false;
    if (BlackWindow())
    {
        m_foreground = 7;
        m_background = 0;
    }
    else
    {
        m_foreground = 0;
        m_background = 15;
    }
}

void TDisplay::ApplyAttributes()
{
    // Bright forms stop at the last palette entry (codes 38 and 39 select 8 and 9).
    const TColor text = m_bold ? displayPalette[std::min(8 + m_foreground, 15)]
                        : (m_foreground == 0 && m_background == 0) ? displayPalette[7]
                                                                   : displayPalette[m_foreground];
    SetTextColor(text);
    SetBackgroundColor(displayPalette[m_background]);
}

void TDisplay::SetAnsiScreenAttr(unsigned char attribute)
{
    TScopedLock lock(*this, true);
    // The last digit is the colour: 31 gives 1, 44 gives 4. While reversed, a colour goes into the
    // opposite member, so that the swap at 27 puts it right: 31 sets m_background to 1, and 27
    // then makes that the foreground.
    const std::uint8_t digit = attribute % 10;
    if (attribute == 0)
        ResetAttributes();
    else if (attribute == 1)
        m_bold = true;
    else if (attribute == 21)
        m_bold = false;
    else if (attribute == 22 || attribute == 27)
    {
        if (attribute == 22)
            m_bold = false;
        if (m_reverse)
            std::swap(m_foreground, m_background);
        m_reverse = false;
    }
    else if (attribute == 7)
    {
        // A repeated 7 must not swap again, or it would undo the reversal.
        if (!m_reverse)
        {
            std::swap(m_foreground, m_background);
            m_reverse = true;
        }
    }
    else if ((attribute >= 10 && attribute <= 19) || (attribute >= 30 && attribute <= 39))
        (m_reverse ? m_background : m_foreground) = digit;
    else if (attribute >= 40)
        (m_reverse ? m_foreground : m_background) = digit;
    ApplyAttributes();
}

void TDisplay::PutChar(char c)
{
    TScopedLock lock(*this, true);
    const auto byte = static_cast<unsigned char>(c);
    switch (byte)
    {
    case 8:
        m_screen.Backspace();
        m_changed = true;
        return;
    case 9:
    {
        // Moves to the next column divisible by 4: from column 1 three blanks lead to 4, and from
        // column 4 four blanks lead to 8. The log gets the tab itself instead of the blanks.
        const int blanks = 4 - WhereX() % 4;
        for (int i = 0; i < blanks; ++i)
            m_screen.PutChar(' ');
        if (WhereX() >= m_width)
            AddLine(nullptr);
        LogToFile('\t');
        return;
    }
    case 10:
        AddLine(nullptr);
        LogToFile('\n');
        return;
    case 13:
        if (Flag(translateCrFlag))
        {
            AddLine(nullptr);
            LogToFile('\n');
        }
        else if (m_screen.Count() > 0)
            m_screen.GotoXY(unsigned(WhereY()), 1);
        return;
    default:
        break;
    }
    if (byte < 32)
        return;
    m_screen.PutChar(c);
    if (WhereX() >= m_width)
        AddLine(nullptr);
    if (byte < 128)
        LogToFile(c);
}

void TDisplay::AddLine(const char* text)
{
    TScopedLock lock(*this, true);
    m_screen.AddLine(text);
    if (AddOnTopMode())
        m_changed = true;
    const unsigned count = m_screen.Count();
    if (count <= m_height)
        return;
    if (AddOnTopMode())
        m_screen.MoveLines(m_height + 1u, count, m_scrollBack);
    else if (WhereY() == 1)
        m_screen.DeleteLine(count);
    else
        m_screen.MoveLines(1, count - m_height, m_scrollBack);
    m_changed = true;
}

void TDisplay::Clear()
{
    TScopedLock lock(*this, true);
    // Taken before the move, which changes the count. Ten lines on a screen of 40 are followed by
    // 30 empty ones, so a cleared screen fills one full height of the scroll-back.
    const unsigned count = m_screen.Count();
    m_screen.MoveLines(1, count, m_scrollBack);
    for (unsigned i = count; i < m_height; ++i)
        m_scrollBack.AddLine(nullptr);
    ResetAttributes();
    ApplyAttributes();
    m_changed = true;
}

void TDisplay::ClearBuffer()
{
    TScopedLock lock(*this, true);
    m_scrollBack.Clear();
    m_changed = true;
}

void TDisplay::GotoXY(int column, int row)
{
    TScopedLock lock(*this, true);
    // std::clamp requires that the lower bound not exceed the upper one, so the upper is held at 1
    // or more.
    column = std::clamp(column, 1, std::max<int>(m_width, 1));
    row = std::clamp(row, 1, std::max<int>(m_height, 1));
    m_screen.GotoXY(unsigned(row), unsigned(column));
}

int TDisplay::WhereX()
{
    // Reading the position doesn't signal, as nothing needs repainting.
    TScopedLock lock(*this, false);
    return int(m_screen.CursorColumn());
}

int TDisplay::WhereY()
{
    TScopedLock lock(*this, false);
    return m_screen.Cursor().y;
}

void TDisplay::ClrEol()
{
    TScopedLock lock(*this, true);
    m_screen.ClearToEnd(unsigned(WhereY()));
    // Erased cells must be painted over, not just left undrawn.
    m_changed = true;
}

void TDisplay::TextMode(unsigned char mode)
{
    if (mode == 0 || mode == 1)
        SetSize(40, 25);
    else if (mode == 2 || mode == 3)
        SetSize(80, 25);
}

// Existing lines aren't touched; a surplus over a smaller height is dealt with by the next
// AddLine.
void TDisplay::SetSize(std::uint16_t width, std::uint16_t height)
{
    TScopedLock lock(*this, true);
    if (width)
        m_width = width;
    if (height)
        m_height = height;
    m_changed = true;
}

void TDisplay::SetTextColor(TColor colour)
{
    m_screen.SetTextColor(colour);
}

void TDisplay::SetBackgroundColor(TColor colour)
{
    m_screen.SetBackgroundColor(colour);
}

void TDisplay::SetBlackWindow(bool on)
{
    TScopedLock lock(*this, true);
    // The flag must change first, because ResetAttributes picks the default colours by it.
    SetFlag(blackWindowFlag, on);
    ResetAttributes();
    ApplyAttributes();
    m_changed = true;
}

void TDisplay::ShowCursor(bool on)
{
    TScopedLock lock(*this, true);
    SetFlag(showCursorFlag, on);
}

void TDisplay::TranslateCR(bool on)
{
    SetFlag(translateCrFlag, on);
}

void TDisplay::SetScrollPos(std::uint16_t position)
{
    TScopedLock lock(*this, true);
    m_scrollPosition = position;
    m_changed = true;
}

void TDisplay::SetBufferSize(std::uint16_t lines)
{
    m_scrollBack.SetMaxLines(lines);
}

std::uint16_t TDisplay::NrOfLines()
{
    return std::uint16_t(m_scrollBack.Count() + m_screen.Count());
}

const char* TDisplay::Line(std::uint16_t n)
{
    const unsigned back = m_scrollBack.Count();
    if (n <= back)
        return m_scrollBack.Line(n);
    return m_screen.Line(n - back);
}

void TDisplay::Freeze(bool on)
{
    // Waiting for the lock lets a write in progress finish before the display freezes.
    TScopedLock lock(*this, false);
    m_frozen = on;
}

void TDisplay::AddOnTop(bool on)
{
    TScopedLock lock(*this, true);
    if (on == AddOnTopMode())
        return;
    // Clear moves the screen into the scroll-back, which ClearBuffer then empties, so no line of
    // the old order remains. The flag and both buffers must then change together, since AddLine,
    // Copy and Print choose their order by the flag.
    Clear();
    ClearBuffer();
    SetFlag(addOnTopFlag, on);
    m_screen.SetAddOnTop(on);
    m_scrollBack.SetAddOnTop(on);
}

unsigned char TDisplay::GetNr(const unsigned char* data, unsigned short& position, unsigned short length)
{
    if (!data || position >= length)
        return 0;
    // The first character is taken as a digit without a test, so the caller must stand on one.
    // "25;" gives 25 and leaves the position on the semicolon.
    unsigned char number = static_cast<unsigned char>(data[position++] - '0');
    if (position < length && data[position] >= '0' && data[position] <= '9')
        number = static_cast<unsigned char>(number * 10 + (data[position++] - '0'));
    return number;
}

} // namespace KovLibrary
