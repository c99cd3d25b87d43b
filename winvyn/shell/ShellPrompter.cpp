/*
 * Puts the shell's questions to the user as modal Qt dialogs and turns the outcome into the values
 * callers know. Both text prompts share one helper and are told apart by the echo mode. A message
 * box translates through one table both ways: button bits to Qt buttons before it is shown, the
 * pressed button to a modal result afterwards.
 */
#include "winvyn/shell/ShellPrompter.h"

#include "platform/forms/Text.h"
#include "platform/forms/WindowPlacement.h"

#include <QAbstractButton>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace
{
struct T_ButtonMap
{
    T_MsgDlgButton button;
    QMessageBox::StandardButton standard;
    int result;
};
// MessageDlg reads this table to offer buttons, to find the default one and to translate the
// press. A button bit without a row here is not offered.
constexpr T_ButtonMap buttonMap[] = {
    {MB_YES, QMessageBox::Yes, MR_YES},
    {MB_NO, QMessageBox::No, MR_NO},
    {MB_OK, QMessageBox::Ok, MR_OK},
    {MB_CANCEL, QMessageBox::Cancel, MR_CANCEL},
    {MB_ABORT, QMessageBox::Abort, MR_ABORT},
    {MB_RETRY, QMessageBox::Retry, MR_RETRY},
    {MB_IGNORE, QMessageBox::Ignore, MR_IGNORE},
};

bool AskText(QWidget* parent, const std::string& caption, const std::string& prompt, std::string& value,
             QLineEdit::EchoMode echo)
{
    Forms::TOwnedDialog<QInputDialog> dialog(Forms::DialogOwner(parent));
    Forms::KeepAboveOwner(*dialog.get());
    dialog->setObjectName(echo == QLineEdit::Password ? "PasswordDialog" : "InputDialog");
    dialog->setWindowTitle(Forms::FromBytes(caption.c_str()));
    dialog->setLabelText(Forms::FromBytes(prompt.c_str()));
    dialog->setTextEchoMode(echo);
    dialog->setTextValue(Forms::FromBytes(value.c_str()));
    // exec() runs an event loop in which the dialog can be destroyed with its owner, so the
    // pointer is tested after it and before the text is read. When this returns false, value still
    // holds the start text.
    if (dialog->exec() != QDialog::Accepted || !dialog)
        return false;
    value = Forms::ToBytes(dialog->textValue());
    return true;
}
} // namespace

int TQtPrompter::MessageDlg(const std::string& text, T_MsgDlgType type, T_MsgDlgButtons buttons,
                            int defaultResult)
{
    // Above whatever window asks, also one that stays on top such as the login box.
    Forms::TOwnedDialog<QMessageBox> made(Forms::DialogOwner(m_parent));
    QMessageBox& box = *made.get();
    Forms::KeepAboveOwner(box);
    box.setObjectName("SkinMessage");
    box.setText(Forms::FromBytes(text.c_str()));
    box.setWindowTitle("WinVyn");
    switch (type)
    {
    case MT_WARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MT_ERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MT_INFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    case MT_CONFIRMATION:
        box.setIcon(QMessageBox::Question);
        break;
    }
    QMessageBox::StandardButtons standard;
    for (const T_ButtonMap& row : buttonMap)
        if (buttons & row.button)
            standard |= row.standard;
    // With no known button asked for, the box gets OK, and pressing it returns MR_OK. Qt looks for
    // the default button among those already added, so this must precede the loop below.
    box.setStandardButtons(standard ? standard : QMessageBox::Ok);
    for (const T_ButtonMap& row : buttonMap)
        if (row.result == defaultResult && (buttons & row.button))
            box.setDefaultButton(row.standard);
    box.exec();
    const QMessageBox::StandardButton pressed =
        made ? box.standardButton(box.clickedButton()) : QMessageBox::NoButton;
    for (const T_ButtonMap& row : buttonMap)
        if (row.standard == pressed)
            return row.result;
    // Reached when no mapped button was pressed or the box is gone: with MB_CANCEL offered the
    // answer is MR_CANCEL, with just MB_YES and MB_NO it is MR_NONE.
    return (buttons & MB_CANCEL) ? MR_CANCEL : MR_NONE;
}

bool TQtPrompter::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    return AskText(m_parent, caption, prompt, value, QLineEdit::Normal);
}

bool TQtPrompter::PasswordQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    return AskText(m_parent, caption, prompt, value, QLineEdit::Password);
}

int TQtPrompter::ExecModal(QDialog& dialog)
{
    return dialog.exec();
}
