#pragma once

#include "kov/console/Palette.h"
#include "kov/console/ScreenBuffer.h"
#include "kov/runtime/Mutex.h"
#include "platform/win/DeviceContext.h"
#include "platform/win/Event.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace KovLibrary
{

// A terminal model: a screen of 80 columns by 40 lines with colours, fed with text or raw
// bytes through an ANSI escape interpreter, and a scroll-back of up to 10,000 lines that
// receives what scrolls off the top. It draws nothing itself: a window or a printer draws
// its lines, and the display sets the repaint event after every change.
//
// Writers may be on any thread: the display's lock (recursive) serialises them, and each
// buffer has its own lock, taken after the display's. Columns and rows count from 1.
class TDisplay : public TMutex
{
public:
    static constexpr const char* className = "TDisplay";
    static constexpr std::size_t formatBufferSize = 2048;
    static constexpr std::size_t hexRowSize = 78;
    static constexpr std::size_t logNameSize = 255;

    TDisplay();
    ~TDisplay() override;
    TDisplay(const TDisplay&) = delete;
    TDisplay& operator=(const TDisplay&) = delete;

    // Formats (at most 2,048 characters, the rest is cut) and writes; the number of
    // characters written, 0 while frozen.
    int TextOutA(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Through the interpreter, or as hex rows in hex view; nothing while frozen. Returns length.
    unsigned short FormattedTextOut(const unsigned char* data, unsigned short length);
    void AnsiTextOut(unsigned char c);
    void ExecuteAnsi();
    void SetAnsiScreenAttr(unsigned char attribute);
    void PutChar(char c);
    // A new line (with the text when not null); the screen scrolls into the scroll-back.
    void AddLine(const char* text);
    // Moves the screen into the scroll-back, padded to the height with empty lines.
    void Clear();
    void ClearBuffer();
    // Clamped to 1 .. width and 1 .. height; missing rows are made empty.
    void GotoXY(int column, int row);
    int WhereX();
    int WhereY();
    void ClrEol();
    // 0 and 1: 40 by 25; 2 and 3: 80 by 25; others nothing.
    void TextMode(unsigned char mode);
    // 0 leaves that dimension.
    void SetSize(std::uint16_t width, std::uint16_t height);
    std::uint16_t Width() const { return m_width; }
    std::uint16_t Height() const { return m_height; }
    void SetTextColor(TColor colour);
    void SetBackgroundColor(TColor colour);
    void SetBlackWindow(bool on);
    void ShowCursor(bool on);
    void TranslateCR(bool on);
    // The first column drawn.
    void SetScrollPos(std::uint16_t position);
    void SetBufferSize(std::uint16_t lines);
    // Scroll-back lines and screen lines.
    std::uint16_t NrOfLines();
    // Line n over the scroll-back and then the screen (from 1), empty cells as blanks; valid
    // until the next Line call on the same buffer; null when there is no such line.
    const char* Line(std::uint16_t n);
    // While frozen, TextOutA, FormattedTextOut and HexOutput discard their input.
    void Freeze(bool on);
    // New lines above the old ones; switching clears the screen and the scroll-back.
    void AddOnTop(bool on);
    // The event set on every change; not owned, null detaches.
    void SetEventHandle(Platform::TEvent* event);
    // Releases the lock; with signal, sets the repaint event first.
    void Unlock(bool signal);
    // One or two decimal digits at the position, which advances; 0 at the end of the data.
    static unsigned char GetNr(const unsigned char* data, unsigned short& position, unsigned short length);

    // Output services.
    void HexView(bool on);
    void HexOutput(const unsigned char* data, unsigned short length);
    // To a raw log file, then to the hex view when it is on.
    void RawDataOut(const unsigned char* data, unsigned short length);
    void LogToFile(char c);
    // Stores the name (at most 254 characters) and proves the file can be written (it is
    // emptied); null forgets the name and gives false.
    bool SetLogFile(const char* name);
    // Opens the stored file for appending as a text log (with or without time stamps) or a
    // raw log; whether logging is now on.
    bool StartLog(bool on, bool text, bool timeStamps);
    // Puts the whole content on the clipboard as plain text and as "Rich Text Format".
    void Copy(bool timeStamps);
    // Asks for a printer with the print dialog; a failing dialog shows a warning.
    void Print(bool timeStamps);
    // The local printer at that index of the system's list; nothing past the end.
    void Print(int index, bool timeStamps);
    void Print(const char* printer, bool timeStamps);
    // Prints into a printer context as the document "Monitor output".
    void Print(Platform::HDC dc, bool timeStamps);
    void StartSelection(std::uint16_t column, std::uint8_t row);
    void UpdateSelection(std::uint16_t column, std::uint8_t row);
    void StopSelection();
    // The selection is recorded, never drawn or copied: always null.
    const char* GetSelection() { return nullptr; }

    // What a window reads while drawing.
    TScreenBuffer& Screen() { return m_screen; }
    TScreenBuffer& ScrollBack() { return m_scrollBack; }
    bool Frozen() const { return m_frozen; }
    // Lines changed other than by appending characters: the window repaints everything.
    bool Changed() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }
    bool HexViewOn() const { return Flag(hexViewFlag); }
    bool Logging() const { return Flag(loggingFlag); }
    bool BlackWindow() const { return Flag(blackWindowFlag); }
    bool CursorShown() const { return Flag(showCursorFlag); }
    bool AddOnTopMode() const { return Flag(addOnTopFlag); }
    std::uint16_t ScrollPos() const { return m_scrollPosition; }
    bool SelectionActive() const { return m_selection.active; }

private:
    static constexpr std::uint8_t hexViewFlag = 0x01;
    static constexpr std::uint8_t textLogFlag = 0x02;
    static constexpr std::uint8_t logTimeStampsFlag = 0x04;
    static constexpr std::uint8_t loggingFlag = 0x08;
    static constexpr std::uint8_t blackWindowFlag = 0x10;
    static constexpr std::uint8_t showCursorFlag = 0x20;
    static constexpr std::uint8_t translateCrFlag = 0x40;
    static constexpr std::uint8_t addOnTopFlag = 0x80;

    struct T_Selection
    {
        std::uint8_t startRow{0};
        std::uint16_t startColumn{0};
        std::uint8_t endRow{0};
        std::uint16_t endColumn{0};
        bool active{false};
    };

    // Holds the lock for an operation and releases it with or without the repaint signal.
    class TScopedLock
    {
    public:
        TScopedLock(TDisplay& display, bool signal) : m_display(display), m_signal(signal)
        {
            m_display.Lock();
        }
        ~TScopedLock() { m_display.Unlock(m_signal); }
        TScopedLock(const TScopedLock&) = delete;
        TScopedLock& operator=(const TScopedLock&) = delete;

    private:
        TDisplay& m_display;
        bool m_signal;
    };

    bool Flag(std::uint8_t flag) const { return (m_flags.load() & flag) != 0; }
    // Characters of 32 and above, as PutChar one by one would write them.
    void PutText(const char* text, std::size_t length);
    void SetFlag(std::uint8_t flag, bool on);
    // Sets the colours the attributes select.
    void ApplyAttributes();
    void ResetAttributes();
    // Writes the string to the log file (when one is open) and flushes it.
    void LogBytes(const void* data, std::size_t size);
    void LogTimeStamp();
    void CloseLog();

    std::atomic<Platform::TEvent*> m_event{nullptr};
    std::atomic<bool> m_frozen{false};
    bool m_reverse{false};
    bool m_bold{false};
    std::atomic<bool> m_changed{false};
    int m_savedColumn{0};
    int m_savedRow{0};
    std::uint8_t m_foreground{0};
    std::uint8_t m_background{15};
    std::uint8_t m_escapeState{0};
    char m_finalCharacter{0};
    std::int32_t m_parameters[4]{};
    std::int32_t m_parameterCount{0};
    char m_hexRow[hexRowSize]{};
    TScreenBuffer m_screen;
    TScreenBuffer m_scrollBack;
    std::uint16_t m_height{40};
    std::uint16_t m_width{80};
    std::atomic<std::uint16_t> m_scrollPosition{0};
    std::uint32_t m_hexCount{0};
    std::mutex m_logLock;
    std::FILE* m_logFile{nullptr};
    std::string m_logFileName;
    std::atomic<std::uint8_t> m_flags{textLogFlag};
    T_Selection m_selection;
    char m_format[formatBufferSize + 1]{};
};

} // namespace KovLibrary
