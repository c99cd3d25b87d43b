#pragma once

#include "winvyn/model/VynShell.h"

class TMainFM;

// The main window as the model's shell: its open location, its connection state, its
// prompter and the entity texts of its trees. Installed for the main window's life.
class TMainFMShell final : public TVynShell
{
public:
    // The main window must outlive the shell.
    explicit TMainFMShell(TMainFM& main) : m_main(main) {}

    TVynLocation* CurrentLocation() const override;
    bool Connected() const override;
    int MessageDlg(const char* text, T_MsgDlgType kind, std::uint16_t buttons) override;
    // The configuration dialogs that take these come with the dialogs; until then none does.
    void PostToAllForms(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    std::string EntityDisplayText(const TVynEntity* entity, bool numbered) const override;

private:
    TMainFM& m_main;
};
