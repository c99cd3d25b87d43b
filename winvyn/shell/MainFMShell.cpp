/*
 * Gives the model its way to the main window by passing calls on to the window the object was
 * built with. The constructor registers the object as the shell only when none is registered yet,
 * and the destructor clears the registration only if this object made it and still holds it.
 */
#include "winvyn/shell/MainFMShell.h"

#include "winvyn/shell/DiagnosticsView.h"
#include "winvyn/shell/EntityDisplayText.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"

TMainFMShell::TMainFMShell(TMainFM& main) : m_main(main)
{
    if (!VynShell())
    {
        SetVynShell(this);
        m_installed = true;
    }
}

TMainFMShell::~TMainFMShell()
{
    if (m_installed && VynShell() == this)
        SetVynShell(nullptr);
}

TVynLocation* TMainFMShell::CurrentLocation() const
{
    return m_main.CurrentLocation();
}

bool TMainFMShell::Connected() const
{
    return m_main.Connected();
}

int TMainFMShell::MessageDlg(const char* text, T_MsgDlgType kind, T_MsgDlgButtons buttons)
{
    return m_main.Prompter().MessageDlg(text ? text : "", kind, buttons);
}

void TMainFMShell::PostToAllForms(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    Platform::PostMessage(m_main.Handle(), message, wParam, lParam);
    for (Platform::HWND form : m_main.ConfigFormHandles())
        Platform::PostMessage(form, message, wParam, lParam);
    // A missing diagnostics window, or one of another type, makes the cast null and is skipped.
    if (const auto* diagnostics = dynamic_cast<const TDiagnosticsView*>(m_main.DiagnosticsWindow()))
        Platform::PostMessage(diagnostics->Handle(), message, wParam, lParam);
}

std::string TMainFMShell::EntityDisplayText(const TVynEntity* entity, bool numbered) const
{
    return ShellEntityDisplayText(entity, numbered);
}
