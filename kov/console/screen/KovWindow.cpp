/*
 * Wraps a form window so that its messages arrive at a virtual method of a C++ object. The
 * constructor stores an object address as the window's instance value and installs a procedure;
 * WndProc reads the address back and calls HandleWindowMessage, which a derived class can
 * override. Messages not handled there go on to the window's default procedure.
 */
#include "kov/console/screen/KovWindow.h"

#include "platform/forms/Text.h"
#include "platform/forms/Window.h"
#include "platform/win/MessageBox.h"

namespace KovLibrary
{
namespace
{
constexpr const char* closeCaption = "Exit Confirmation";
constexpr const char* closeQuestion = "Are you sure you want to close this window?";

Platform::SCROLLINFO DefaultScrollInfo(int maximum)
{
    Platform::SCROLLINFO info;
    // SIF_DISABLENOSCROLL keeps a bar with nothing to scroll, such as range 0 to 0, visible but
    // disabled.
    info.fMask = Platform::SIF_ALL | Platform::SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = maximum;
    info.nPage = 5;
    info.nPos = 0;
    return info;
}
} // namespace

TKovWindow::TKovWindow(const T_WindowClass* windowClass)
    : TBaseClass(className), m_window(std::make_unique<Forms::TWindow>())
{
    // A caller's record keeps its own instance, even 0; only the default record points to this
    // object.
    if (windowClass)
        m_class = *windowClass;
    else
        m_class.instance = reinterpret_cast<std::intptr_t>(this);
    if (!m_class.procedure)
        m_class.procedure = &TKovWindow::WndProc;

    m_window->setObjectName(Forms::FromBytes(m_class.className));
    m_window->setWindowTitle(QStringLiteral("new window"));
    m_window->setCursor(m_class.cursor);
    m_window->ShowScrollBars(true, true);
    m_window->resize(100, 100);
    Platform::SetWindowLongPtr(m_window->Handle(), Platform::GWLP_HINSTANCE, m_class.instance);
    // Installed last, so that the procedure finds the instance value already set.
    m_window->SetWindowProcedure(m_class.procedure);
}

// Defined here because unique_ptr needs the complete Forms::TWindow to delete it, and the header
// only declares it.
TKovWindow::~TKovWindow() = default;

Platform::HWND TKovWindow::Handle() const
{
    return m_window->Handle();
}

Platform::LRESULT TKovWindow::WndProc(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                                      Platform::LPARAM lParam)
{
    // The value is cast back unchecked, so a non-zero instance must be the address of a live
    // TKovWindow, converted from exactly that pointer type.
    auto* object =
        reinterpret_cast<TKovWindow*>(Platform::GetWindowLongPtr(window, Platform::GWLP_HINSTANCE));
    if (!object)
        return Forms::TWindow::DefWindowProc(window, message, wParam, lParam);
    return object->HandleWindowMessage(message, wParam, lParam);
}

Platform::LRESULT TKovWindow::HandleWindowMessage(Platform::UINT message, Platform::WPARAM wParam,
                                                  Platform::LPARAM lParam)
{
    switch (message)
    {
    case Platform::WM_CLOSE:
        if (Platform::MessageBox(Handle(), closeQuestion, closeCaption,
                                 Platform::MB_OKCANCEL | Platform::MB_ICONWARNING) == Platform::IDOK)
            m_window->hide();
        // The default handling is not called for either answer, so a close at most hides the
        // window, and it can be shown again.
        return 0;
    case Platform::WM_DESTROY:
    case Platform::WM_PAINT:
    case Platform::WM_HSCROLL:
    case Platform::WM_VSCROLL:
        return 0;
    case Platform::WM_SIZE:
        m_window->Invalidate(true);
        return m_window->DefWindowProc(message, wParam, lParam);
    default:
        return m_window->DefWindowProc(message, wParam, lParam);
    }
}

void TKovWindow::SetVScrollBar(const Platform::SCROLLINFO* info)
{
    m_window->SetScrollInfo(Platform::SB_VERT, info ? *info : DefaultScrollInfo(0));
}

void TKovWindow::SetHScrollBar(const Platform::SCROLLINFO* info)
{
    m_window->SetScrollInfo(Platform::SB_HORZ, info ? *info : DefaultScrollInfo(100));
}

} // namespace KovLibrary
