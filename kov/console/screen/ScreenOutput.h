#pragma once

#include "kov/console/Display.h"
#include "kov/console/screen/KovWindow.h"
#include "kov/runtime/Mutex.h"
#include "kov/runtime/Thread.h"
#include "platform/forms/Font.h"
#include "platform/win/Event.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Forms
{
class TWindow;
}

namespace KovLibrary
{

// Draws a TDisplay into a window with a fixed-pitch font: into a window its owner gives it,
// or into a window of its own (hidden until shown). Its thread looks at the display's
// repaint event every 20 ms; after a change it posts lineCountMessage to the window when the
// scroll-back's line count has changed (wParam the count, lParam this object) and asks the
// window to repaint. Drawing (Show) happens on the GUI thread, in the window's paint.
//
// Made and destroyed on the GUI thread. A window given to it must outlive it; the display
// is detached by SetDisplay(nullptr) or the destructor before it goes away.
class TScreenOutput final : public TThread, public TMutex
{
public:
    static constexpr const char* className = "TScreenOutput";
    static constexpr Platform::UINT lineCountMessage = 32968;

    explicit TScreenOutput(Forms::TWindow* window = nullptr);
    ~TScreenOutput() override;

    void ExecuteThread() override;
    // Reports a new scroll-back count to the window and asks it to repaint.
    void Update();
    // Paints: position >= 0 the screen (in add-on-top mode from that line), position < 0 the
    // scroll-back from line -position followed by the screen. Called outside the window's
    // paint, it asks for a paint that shows that position. A paint that finds the object
    // busy is dropped; the next change paints again.
    void Show(long position);
    // The area of height by width pixels takes rows and columns that fit, less one each.
    void Resize(std::uint16_t height, std::uint16_t width);
    // Columns and rows.
    std::uint16_t Width() const { return std::uint16_t(m_parameters.columns); }
    std::uint16_t Height() const { return std::uint16_t(m_parameters.rows); }
    // The character cell at the pixel: x the column, y the row, both from 1.
    Platform::POINT GetPosition(int x, int y) const;
    // The cell becomes the extent of "O" in the font; the display is resized to match.
    void SetFont(const Forms::TFont& font);
    Forms::TWindow* GetWindow() const { return m_target; }
    // Null draws into the own window again.
    void SetWindow(Forms::TWindow* window);
    void SetDisplay(TDisplay* display);
    void ShowTimeStamp(bool on);

    TKovWindow& OwnWindow() { return *m_ownWindow; }
    const T_DrawParameters& DrawParameters() const { return m_parameters; }

private:
    static Platform::LRESULT ScreenWindowProc(Platform::HWND window, Platform::UINT message,
                                              Platform::WPARAM wParam, Platform::LPARAM lParam);
    void ApplySize();
    void Paint(Platform::HDC dc, long position);

    Platform::TEvent m_repaintEvent;
    Forms::TWindow* m_target{nullptr};
    std::unique_ptr<TKovWindow> m_ownWindow;
    Platform::RECT m_clientRect{};
    std::uint16_t m_pixelHeight{0};
    std::uint16_t m_pixelWidth{0};
    TDisplay* m_display{nullptr};
    Forms::TFont m_font{Forms::TFont::AnsiFixedFont()};
    T_DrawParameters m_parameters;
    int m_cursorX{0};
    int m_cursorY{0};
    std::atomic<std::uint32_t> m_lastCount{0};
    std::atomic<long> m_showPosition{0};
    // Guards the window and display the thread reports to; never held while painting.
    std::mutex m_stateLock;
};

} // namespace KovLibrary
