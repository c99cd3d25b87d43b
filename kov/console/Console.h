#pragma once

#include "kov/runtime/ElementList.h"
#include "kov/runtime/Mutex.h"
#include "kov/runtime/SecretMask.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace KovLibrary
{

class TDiagnostics;

// The foreground colours of an ANSI terminal, 30 to 37.
enum class T_Color : std::uint8_t
{
    Black = 0,
    Red,
    Green,
    Yellow,
    Blue,
    Magenta,
    Cyan,
    White
};

// A named trace console with three outputs: the monitor (debug level), a ring log file
// (log level) and syslog (syslog level). A message of level n reaches each output whose
// level is at least n and is not 255. Consoles live in the registry of TMonitor, which
// names them and gives them their number (the index).
class TConsole : public TListElement
{
public:
    static constexpr const char* className = "TConsole";
    static constexpr std::size_t printBufferSize = 512;
    static constexpr std::uint8_t off = 255;
    static constexpr const char* endMark = "-----END-----";

    // Levels 0, 255, 255; black, not bold, not reversed. The name is copied.
    explicit TConsole(const char* name);
    ~TConsole() override;
    TConsole(const TConsole&) = delete;
    TConsole& operator=(const TConsole&) = delete;

    const char* Name() const { return m_name.c_str(); }
    TConsole* Next() const { return static_cast<TConsole*>(TListElement::Next()); }
    TConsole* Prev() const { return static_cast<TConsole*>(TListElement::Prev()); }

    void SetDebugLevel(std::uint8_t level) { m_debugLevel = level; }
    void SetLogLevel(std::uint8_t level) { m_logLevel = level; }
    // Refused for the console "TSyslog": its own output must never go to syslog.
    void SetSyslogLevel(std::uint8_t level);
    std::uint8_t DebugLevel() const { return m_debugLevel; }
    std::uint8_t LogLevel() const { return m_logLevel; }
    std::uint8_t SyslogLevel() const { return m_syslogLevel; }
    // True when some output takes messages of this level.
    bool Admits(std::uint8_t level) const;

    // The prefix "\33[<bold>;<7|27>;3<colour>m" written before each monitor line.
    void SetColor(T_Color color, bool bold, bool reverse);
    const char* Color() const { return m_color; }

    // The page is not owned.
    void SetDiagnostics(TDiagnostics* page) { m_diagnostics = page; }
    TDiagnostics* Diagnostics() const { return m_diagnostics.load(); }

    // Creates the ring log file anew, of sizeKB (low 24 bits) kilobytes; false when it
    // cannot be created.
    bool OpenLogFile(const char* path, unsigned int sizeKB);
    void CloseLogFile();

    // Formats into the shared 512-byte buffer (longer text is cut) and writes it.
    // Never blocks: the message is dropped (0) when the print lock is busy, also when
    // this thread is already printing. Returns the length written.
    int Print(std::uint8_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int VPrint(std::uint8_t level, const char* format, va_list args);
    // A hex dump, 16 bytes a line; takes no print lock.
    void HexOut(std::uint8_t level, const unsigned char* data, std::uint16_t length);
    // Writes a finished text to every output that admits the level, the texts of secret XML
    // elements masked (TSecretMask); takes no print lock.
    void TextOutA(std::uint8_t level, const char* text);

    // Objects register with their class console; nothing is kept.
    void AddInstance(TBaseClass*) {}
    void DeleteInstance(TBaseClass*) {}

    static unsigned Instances() { return instances.load(); }
    // Stands in for a secret in trace text: it is never printed in the clear.
    static const char* Hidden(const char* secret) { return secret && *secret ? "********" : ""; }

private:
    static bool Passes(std::uint8_t outputLevel, std::uint8_t level)
    {
        return outputLevel != off && outputLevel >= level;
    }
    void RingWrite(const char* text);

    std::string m_name;
    // The console's output is one stream: a secret's tag and its text may come in two prints.
    std::mutex m_maskLock;
    TSecretMask m_mask;
    FILE* m_logFile{nullptr};
    std::mutex m_logLock;
    std::atomic<std::uint8_t> m_debugLevel{0};
    std::atomic<std::uint8_t> m_logLevel{off};
    std::atomic<std::uint8_t> m_syslogLevel{off};
    char m_color[17]{};
    std::atomic<TDiagnostics*> m_diagnostics{nullptr};
    std::uint32_t m_logSize{0};
    std::uint32_t m_logPosition{0};

    static std::atomic<unsigned> instances;
    // The print lock: a critical section, tried and never waited for.
    static std::atomic<TMutex*> pMutex;
    static char printBuffer[printBufferSize];
};

// The console registry: consoles in alphabetical order, numbered 1, 2, 3... Its lock is
// a system mutex (recursive). The operations are those of TMonitor.
class TConsoleList : public TElementList, public TMutex
{
public:
    static constexpr const char* className = "TConsoleList";

    TConsoleList() : TBaseClass(className), TElementList(false), TMutex(true) {}

    TConsole* GetFirst() const { return static_cast<TConsole*>(TElementList::GetFirst()); }
};

} // namespace KovLibrary
