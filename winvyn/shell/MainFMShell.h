#pragma once

#include "winvyn/model/VynShell.h"

class TMainFM;

// The main window as the model's shell: the open location, the link state, its message boxes
// and its forms. Installed for the window's life unless another shell was installed first.
// GUI thread only.
class TMainFMShell final : public TVynShell
{
public:
    explicit TMainFMShell(TMainFM& main);
    ~TMainFMShell() override;
    TMainFMShell(const TMainFMShell&) = delete;
    TMainFMShell& operator=(const TMainFMShell&) = delete;

    bool Installed() const { return m_installed; }

    TVynLocation* CurrentLocation() const override;
    bool Connected() const override;
    int MessageDlg(const char* text, T_MsgDlgType kind, T_MsgDlgButtons buttons) override;
    // To the main window and every configuration window.
    void PostToAllForms(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    std::string EntityDisplayText(const TVynEntity* entity, bool numbered) const override;

private:
    TMainFM& m_main;
    bool m_installed{false};
};
