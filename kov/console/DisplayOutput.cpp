// The display's output services: hex view, log files, clipboard, printing and selection.

#include "kov/console/Display.h"
#include "kov/console/DisplayPrintJob.h"
#include "kov/runtime/DateTime.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Printing.h"

#include <cstring>

namespace KovLibrary
{
namespace
{

// Opens the document's group and the colour table's group. The lone semicolon is the table's entry
// 0, the automatic colour. Copy adds the colours and closes both groups.
constexpr const char* richTextPrologue[] = {
    "{",
    "\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033",
    "{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}",
    "\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20\\par",
    "{",
    "\\colortbl ;",
};
} // namespace

void TDisplay::HexView(bool on)
{
    TScopedLock lock(*this, true);
    // The offset restarts at 000000 and the next byte starts a fresh row, even if the last row was
    // incomplete.
    m_hexCount = 0;
    SetFlag(hexViewFlag, on);
    AddLine(nullptr);
}

// Fills the row held in m_hexRow, which lives on between calls, so the next call continues a
// partial row. Byte 18 has k = 2: its digits go to columns 15 and 16, its character to column 61.
void TDisplay::HexOutput(const unsigned char* data, unsigned short length)
{
    if (m_frozen || !data)
        return;
    TScopedLock lock(*this, true);
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned short i = 0; i < length; ++i)
    {
        const unsigned k = m_hexCount % 16;
        if (k == 0)
        {
            std::memset(m_hexRow, ' ', hexRowSize - 1);
            m_hexRow[hexRowSize - 1] = 0;
            m_hexRow[0] = m_hexRow[7] = m_hexRow[57] = m_hexRow[76] = '|';
            // Six digits: past 16 MB the offset wraps rather than pushing the bar aside.
            for (int digit = 0; digit < 6; ++digit)
                m_hexRow[1 + digit] = hex[(m_hexCount >> (4 * (5 - digit))) & 15];
            AddLine(m_hexRow);
        }
        const unsigned char byte = data[i];
        m_hexRow[59 + k] = byte >= 0x20 && byte <= 0x7E ? char(byte) : '.';
        m_hexRow[9 + 3 * k] = hex[byte >> 4];
        m_hexRow[10 + 3 * k] = hex[byte & 15];
        ++m_hexCount;
        // The whole row is written again after each byte, so a partial row is visible at once. The
        // log gets a row only when its 16 bytes are complete.
        m_screen.SetLineText(m_screen.Count(), m_hexRow);
        if (m_hexCount % 16 == 0 && Logging() && Flag(textLogFlag))
        {
            // The row goes to the file with its terminating zero byte.
            LogBytes("\n", 1);
            LogBytes(m_hexRow, hexRowSize);
        }
    }
}

// The raw log is written even while the display is frozen; only the hex view stops then, by
// HexOutput's own test.
void TDisplay::RawDataOut(const unsigned char* data, unsigned short length)
{
    if (!data)
        return;
    if (Logging() && !Flag(textLogFlag))
        LogBytes(data, length);
    if (HexViewOn())
        HexOutput(data, length);
}

void TDisplay::LogToFile(char c)
{
    if (!Logging() || !Flag(textLogFlag))
        return;
    LogBytes(&c, 1);
    // Written after the line break, so the stamp stands at the start of the next line.
    if (c == '\n' && Flag(logTimeStampsFlag))
        LogTimeStamp();
}

void TDisplay::LogTimeStamp()
{
    T_TimeValue now;
    gettimeofday(&now, nullptr);
    const std::string stamp = LineTimeStamp(now);
    LogBytes(stamp.data(), stamp.size());
}

void TDisplay::LogBytes(const void* data, std::size_t size)
{
    // The log has its own lock because StartLog and SetLogFile don't take the display's. The file
    // is tested under it, as it may have been closed since the caller looked at the logging flag.
    std::lock_guard guard(m_logLock);
    if (!m_logFile)
        return;
    // Write errors are ignored: the log must never stop the display.
    [[maybe_unused]] auto written = std::fwrite(data, 1, size, m_logFile);
    // Flushing each time keeps the output from being lost in the library's buffer if the program
    // ends abruptly.
    std::fflush(m_logFile);
}

void TDisplay::CloseLog()
{
    std::lock_guard guard(m_logLock);
    if (m_logFile)
        std::fclose(m_logFile);
    m_logFile = nullptr;
    SetFlag(loggingFlag, false);
}

bool TDisplay::SetLogFile(const char* name)
{
    CloseLog();
    if (!name)
    {
        m_logFileName.clear();
        return false;
    }
    m_logFileName.assign(name, strnlen(name, logNameSize - 1));
    // Opening for writing creates or empties the file. The name stays stored even when this fails,
    // and logging stays off until StartLog.
    std::FILE* file = std::fopen(m_logFileName.c_str(), "w");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

bool TDisplay::StartLog(bool on, bool text, bool timeStamps)
{
    // Must come before the guard below: CloseLog takes the same mutex, which isn't recursive.
    CloseLog();
    if (!on)
        return false;
    SetFlag(textLogFlag, text);
    SetFlag(logTimeStampsFlag, timeStamps);
    if (m_logFileName.empty())
        return false;
    std::lock_guard guard(m_logLock);
    // Append mode keeps what earlier logs wrote since the name was set.
    m_logFile = std::fopen(m_logFileName.c_str(), text ? "a+" : "a+b");
    SetFlag(loggingFlag, m_logFile != nullptr);
    return m_logFile != nullptr;
}

void TDisplay::Copy(bool timeStamps)
{
    TScopedLock lock(*this, false);
    const std::size_t size = m_scrollBack.TextSize(timeStamps) + m_screen.TextSize(timeStamps);
    // The clipboard is opened only when there is text, so this return never leaves it open.
    if (size == 0 || !Platform::OpenClipboard(nullptr))
        return;
    Platform::EmptyClipboard();
    // Oldest lines first in normal order; when new lines go on top the screen comes first, keeping
    // the order newest to oldest.
    TScreenBuffer* order[2] = {&m_scrollBack, &m_screen};
    if (AddOnTopMode())
        std::swap(order[0], order[1]);

    std::string plain;
    plain.reserve(size + 1);
    for (TScreenBuffer* buffer : order)
        buffer->CopyText(plain, timeStamps);
    // The clipboard's text format ends with a zero, which the size passed on must include.
    plain.push_back('\0');
    Platform::SetClipboardData(Platform::CF_TEXT, plain.data(), plain.size());

    std::string rich;
    for (const char* part : richTextPrologue)
        rich += part;
    char entry[48];
    // Starts at 1 because the prologue already holds entry 0, so palette index and table index
    // agree.
    for (std::size_t i = 1; i < displayPalette.size(); ++i)
    {
        const TColor colour = displayPalette[i];
        std::snprintf(entry, sizeof entry, "\\red%u\\green%u\\blue%u;", unsigned(Platform::GetRValue(colour)),
                      unsigned(Platform::GetGValue(colour)), unsigned(Platform::GetBValue(colour)));
        rich += entry;
    }
    // Closes the colour table; the brace after the text closes the document.
    rich += "}";
    for (TScreenBuffer* buffer : order)
        buffer->RichText(rich, timeStamps);
    rich += "}";
    rich.push_back('\0');
    Platform::SetClipboardData(Platform::RegisterClipboardFormat("Rich Text Format"), rich.data(),
                               rich.size());
    Platform::CloseClipboard();
}

void TDisplay::Print(Platform::HDC dc, bool timeStamps)
{
    TDisplayPrintJob job(dc, timeStamps);
    TScreenBuffer* order[2] = {&m_scrollBack, &m_screen};
    if (AddOnTopMode())
        std::swap(order[0], order[1]);
    for (TScreenBuffer* buffer : order)
        job.Add(*buffer);
}

void TDisplay::Print(const char* printer, bool timeStamps)
{
    if (!printer)
        return;
    Platform::DEVMODE mode;
    mode.dmColor = Platform::DMCOLOR_COLOR;
    // The context lives until the end of the statement, so it outlasts the print. If none can be
    // created, nothing is printed.
    if (auto dc = Platform::CreateDC("WINSPOOL", printer, &mode))
        Print(dc.get(), timeStamps);
}

void TDisplay::Print(int index, bool timeStamps)
{
    // The list is fetched anew for each call, so an index counts only for the printers present at
    // that moment.
    const auto printers = Platform::EnumPrinters();
    if (index < 0 || std::size_t(index) >= printers.size())
        return;
    Print(printers[std::size_t(index)].c_str(), timeStamps);
}

void TDisplay::Print(bool timeStamps)
{
    if (auto dc = TDisplayPrintJob::AskPrinter())
        Print(dc.get(), timeStamps);
}

void TDisplay::StartSelection(std::uint16_t column, std::uint8_t row)
{
    // Start and end begin at the same cell. Updates move only the end, which may therefore lie
    // before the start.
    m_selection.startColumn = m_selection.endColumn = column;
    m_selection.startRow = m_selection.endRow = row;
    m_selection.active = true;
}

void TDisplay::UpdateSelection(std::uint16_t column, std::uint8_t row)
{
    m_selection.endColumn = column;
    m_selection.endRow = row;
}

void TDisplay::StopSelection()
{
    // The coordinates stay as they were; only the active mark goes.
    m_selection.active = false;
}

} // namespace KovLibrary
