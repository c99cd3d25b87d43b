/*
 * Formats trace messages and passes each one to those of three outputs whose level admits it: the
 * monitor, syslog and a ring log file. VPrint formats into one static buffer under a static mutex
 * that exists as long as some console does, while HexOut builds its rows on the stack. Both end in
 * TextOutA, which masks the text once and gives the same result to the outputs. The ring file has
 * its own lock, and m_logPosition, the offset just past the end mark, carries the write place from
 * one message to the next.
 */
#include "kov/console/Console.h"

#include "kov/console/Monitor.h"
#include "kov/console/Syslog.h"
#include "kov/runtime/DateTime.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace KovLibrary
{

namespace
{
// Constant-initialised, so consoles constructed during the static initialisation of other source
// files can already lock it.
constinit std::mutex countLock;
constexpr long markLength = 13;
} // namespace

std::atomic<unsigned> TConsole::instances{0};
std::atomic<TMutex*> TConsole::pMutex{nullptr};
char TConsole::printBuffer[TConsole::printBufferSize];

TConsole::TConsole(const char* name) : TBaseClass(className), m_name(name ? name : "")
{
    SetInstanceName(m_name.c_str());
    SetColor(T_Color::Black, false, false);
    std::lock_guard guard(countLock);
    // Count and mutex change together under countLock, so the last console going away cannot
    // interleave with a first one arriving.
    if (instances++ == 0)
        pMutex.store(new TMutex(false));
}

TConsole::~TConsole()
{
    CloseLogFile();
    std::lock_guard guard(countLock);
    if (--instances == 0)
        delete pMutex.exchange(nullptr);
}

void TConsole::SetSyslogLevel(std::uint8_t level)
{
    if (m_name != "TSyslog")
        m_syslogLevel = level;
}

bool TConsole::Admits(std::uint8_t level) const
{
    // A message of level 0 passes every output that is not off; one of level 255 passes none.
    return Passes(m_debugLevel, level) || Passes(m_logLevel, level) || Passes(m_syslogLevel, level);
}

void TConsole::SetColor(T_Color color, bool bold, bool reverse)
{
    std::snprintf(m_color, sizeof m_color, "\33[%u;%u;3%um", bold ? 1u : 0u, reverse ? 7u : 27u,
                  static_cast<unsigned>(color) & 7u);
}

bool TConsole::OpenLogFile(const char* path, unsigned int sizeKB)
{
    std::lock_guard guard(m_logLock);
    if (m_logFile)
        std::fclose(m_logFile);
    // Opened for reading too, because RingWrite reads back the old line it cuts into.
    m_logFile = path ? std::fopen(path, "w+") : nullptr;
    m_logSize = (sizeKB & 0xFFFFFFu) * 1024u;
    m_logPosition = 0;
    return m_logFile != nullptr;
}

void TConsole::CloseLogFile()
{
    std::lock_guard guard(m_logLock);
    if (m_logFile)
        std::fclose(m_logFile);
    m_logFile = nullptr;
}

int TConsole::Print(std::uint8_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = VPrint(level, format, args);
    va_end(args);
    return length;
}

int TConsole::VPrint(std::uint8_t level, const char* format, va_list args)
{
    if (!Admits(level))
        return 0;
    TMutex* mutex = pMutex.load();
    if (!mutex)
        return 0;
    // Held until TextOutA returns, since the text still lies in the shared buffer there.
    std::unique_lock lock(*mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return 0;
    const int n = std::vsnprintf(printBuffer, printBufferSize, format, args);
    // vsnprintf returns the length the uncut text would have: 600 becomes 511 here, and an error
    // (negative) becomes 0.
    const int length = n <= 0 ? 0 : std::min<int>(n, printBufferSize - 1);
    if (length > 0)
        TextOutA(level, printBuffer);
    return length;
}

void TConsole::HexOut(std::uint8_t level, const unsigned char* data, std::uint16_t length)
{
    if (!Admits(level) || !data)
        return;
    char line[77];
    for (unsigned i = 0; i < length; ++i)
    {
        const unsigned k = i % 16;
        if (k == 0)
        {
            std::memset(line, ' ', 75);
            std::snprintf(line + 1, 5, "%04X", i & 0xFFFFu);
            // Must follow the snprintf, whose terminating null lands on column 5.
            line[0] = line[5] = line[55] = line[74] = '|';
            line[75] = '\n';
            line[76] = '\0';
        }
        static constexpr char hex[] = "0123456789ABCDEF";
        line[7 + 3 * k] = hex[data[i] >> 4];
        line[8 + 3 * k] = hex[data[i] & 15];
        line[57 + k] = data[i] >= 32 && data[i] <= 126 ? static_cast<char>(data[i]) : '.';
        // A short last row goes out too, its unused columns still blank: 20 bytes give rows of 16
        // and 4.
        if (k == 15 || i + 1 == length)
            TextOutA(level, line);
    }
}

void TConsole::TextOutA(std::uint8_t level, const char* text)
{
    if (!text || !Admits(level))
        return;
    // Every output gets the same text, secrets masked: the ring file and syslog keep it longer
    // and further away than the monitor.
    std::string shown;
    {
        std::lock_guard guard(m_maskLock);
        shown = m_mask.Mask(text);
    }
    if (Passes(m_debugLevel, level))
        TMonitor::TextOutA(m_color, shown.c_str());
    if (Passes(m_syslogLevel, level))
        TSyslog::Print(shown.c_str());
    if (Passes(m_logLevel, level))
        RingWrite(shown.c_str());
}

// The newest message stands just before the end mark; the oldest follow it. An older
// line that the new one cut into is blanked up to its line end.
void TConsole::RingWrite(const char* text)
{
    std::lock_guard guard(m_logLock);
    if (!m_logFile)
        return;
    FILE* file = m_logFile;
    long position = std::max<long>(0, static_cast<long>(m_logPosition) - markLength);
    std::fseek(file, position, SEEK_SET);
    // Wipes the previous end mark, which would otherwise stay behind when this message moves to
    // the start of the file.
    std::fwrite("             ", 1, markLength, file);
    std::fseek(file, position, SEEK_SET);

    const T_TimeValue now = TClock::Current().Now();
    const T_DateTime local = DateTime(now);
    char stamp[64];
    const int stampLength =
        std::snprintf(stamp, sizeof stamp, "%d.%d %d:%d:%d:%d.%d ", local.day, local.month, local.hour,
                      local.minute, local.second, now.tv_usec / 1000, now.tv_usec % 1000);
    const long textLength = static_cast<long>(std::strlen(text));
    // With 1024 bytes, a 40-byte record due at 1000 would end at 1040, so it goes to 0 instead.
    if (position + stampLength + textLength > static_cast<long>(m_logSize))
    {
        position = 0;
        std::fseek(file, 0, SEEK_SET);
    }
    std::fwrite(stamp, 1, stampLength, file);
    std::fwrite(text, 1, textLength, file);
    position += stampLength + textLength;
    // The mark must fit as well: after a record ending at 1015 of 1024 it goes to offset 0, and
    // the next message starts there.
    if (position + markLength > static_cast<long>(m_logSize))
        position = 0;

    std::fseek(file, position, SEEK_SET);
    char rest[256];
    if (std::fgets(rest, 255, file))
    {
        const std::size_t n = std::strlen(rest);
        // Blanks all but the last character read, normally the line feed, so the following old
        // line keeps its start.
        if (n > 1)
        {
            std::fseek(file, position, SEEK_SET);
            std::string blanks(n - 1, ' ');
            std::fwrite(blanks.data(), 1, blanks.size(), file);
        }
    }
    // Besides restoring the place, a seek is required between reading and writing on the same
    // stdio stream.
    std::fseek(file, position, SEEK_SET);
    std::fwrite(endMark, 1, markLength, file);
    std::fflush(file);
    m_logPosition = static_cast<std::uint32_t>(position + markLength);
}

} // namespace KovLibrary
