#pragma once

#include "kov/runtime/BaseClass.h"
#include "platform/win/ScrollInfo.h"
#include "platform/win/WindowMessages.h"

#include <Qt>

#include <cstdint>
#include <memory>

namespace Forms
{
class TWindow;
}

namespace KovLibrary
{

// The parts of the system's window-class record that the library's windows use.
struct T_WindowClass
{
    std::uint32_t size{48};
    std::uint32_t style{0};
    // Null: TKovWindow::WndProc.
    Platform::WNDPROC procedure{nullptr};
    // The object the procedure serves; 0 gives every message the default handling.
    std::intptr_t instance{0};
    Qt::CursorShape cursor{Qt::IBeamCursor};
    const char* className{"TKovWindow"};
};

// One plain window whose messages go to a virtual operation of the object: a top-level
// window "new window" of 100 by 100 pixels with both scroll bars, hidden until shown.
// Made, used and destroyed on the GUI thread, once the application exists.
class TKovWindow : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TKovWindow";

    // A copy of the record is kept; null gives the defaults, with this object as instance.
    explicit TKovWindow(const T_WindowClass* windowClass = nullptr);
    ~TKovWindow() override;
    TKovWindow(const TKovWindow&) = delete;
    TKovWindow& operator=(const TKovWindow&) = delete;

    // A close asks "Exit Confirmation" and hides the window on OK; the result is 0.
    // Destroy, paint and scroll messages give 0; a size repaints the window.
    virtual Platform::LRESULT HandleWindowMessage(Platform::UINT message, Platform::WPARAM wParam,
                                                  Platform::LPARAM lParam);
    // Routes a message to the object that is the window's instance value.
    static Platform::LRESULT WndProc(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                                     Platform::LPARAM lParam);

    // Null: range 0 to 0 (vertical) or 0 to 100 (horizontal), page 5, position 0.
    void SetVScrollBar(const Platform::SCROLLINFO* info);
    void SetHScrollBar(const Platform::SCROLLINFO* info);

    Platform::HWND Handle() const;
    Forms::TWindow* Window() const { return m_window.get(); }
    const T_WindowClass& WindowClass() const { return m_class; }

private:
    T_WindowClass m_class;
    std::unique_ptr<Forms::TWindow> m_window;
};

} // namespace KovLibrary
