#include "winvyn/shell/MainFMShell.h"

#include "winvyn/shell/EntityDisplayText.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"

TVynLocation* TMainFMShell::CurrentLocation() const
{
    return m_main.CurrentLocation();
}

bool TMainFMShell::Connected() const
{
    return m_main.Connected();
}

int TMainFMShell::MessageDlg(const char* text, T_MsgDlgType kind, std::uint16_t buttons)
{
    return m_main.Prompter().MessageDlg(text ? text : "", kind, buttons);
}

void TMainFMShell::PostToAllForms(std::uint32_t, std::uintptr_t, std::intptr_t) {}

std::string TMainFMShell::EntityDisplayText(const TVynEntity* entity, bool numbered) const
{
    return ShellEntityDisplayText(entity, numbered);
}
