#pragma once

#include "winvyn/model/VynShell.h"

#include <string>

class QDialog;

// Every question, message and password prompt of the shell goes through here, so that code
// outside the windows can ask the user and tests can script the answers. GUI thread only.
class TShellPrompter
{
public:
    virtual ~TShellPrompter() = default;

    // A message box; returns the modal result of the button pressed (MR_OK ...). The button
    // with defaultResult, when not MR_NONE, has the focus.
    virtual int MessageDlg(const std::string& text, T_MsgDlgType type, T_MsgDlgButtons buttons,
                           int defaultResult = MR_NONE) = 0;
    // The input dialog; false when cancelled. value holds the start text and the answer.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // The password dialog (masked); false when cancelled.
    virtual bool PasswordQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // Shows a dialog modally; its result (QDialog::Accepted ...).
    virtual int ExecModal(QDialog& dialog) = 0;
};

// The prompter of the running program: Qt dialogs owned by the given parent.
class TQtPrompter final : public TShellPrompter
{
public:
    explicit TQtPrompter(class QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }

    int MessageDlg(const std::string& text, T_MsgDlgType type, T_MsgDlgButtons buttons,
                   int defaultResult) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool PasswordQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    int ExecModal(QDialog& dialog) override;

private:
    QWidget* m_parent;
};
