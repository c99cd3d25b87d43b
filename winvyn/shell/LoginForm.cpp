/*
 * Asks for a user name and password in a small fixed-size dialog and leaves the judgement to the
 * check set with SetLoginCheck. It is worked from the keyboard: an event filter on both edits
 * catches Enter and Escape and passes them to the handler of the edit they came from. Enter moves
 * from name to password and then runs the check; an accepted login ends the dialog, and any other
 * result empties the edits for a new try.
 */
#include "winvyn/shell/LoginForm.h"

#include "platform/forms/Text.h"
#include "winvyn/shell/ShellPrompter.h"
#include "winvyn/shell/ShellTexts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <cstdio>

TLoginForm::TLoginForm(TShellPrompter& prompter, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_prompter(prompter)
{
    setObjectName("LoginForm");
    setWindowTitle("VYN login");
    setFixedSize(300, 130);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(215, 213, 216));
    setPalette(palette);

    auto* heading = new QLabel("VYN login", this);
    heading->setObjectName("LabLogin");
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 4);
    heading->setFont(font);
    heading->setGeometry(16, 8, 268, 28);

    m_user = new QLineEdit(this);
    m_user->setObjectName("UsernameEdit");
    m_user->setGeometry(130, 48, 154, 24);
    m_password = new QLineEdit(this);
    m_password->setObjectName("PasswordEdit");
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setGeometry(130, 86, 154, 24);

    struct
    {
        const char* name;
        int key;
        QLineEdit* edit;
    } labels[] = {{"LabUsername", 1, m_user}, {"LabPassword", 2, m_password}};
    for (const auto& row : labels)
    {
        auto* label = new QLabel(Forms::FromBytes(FindText(LoginFormTexts, row.key)), this);
        label->setObjectName(row.name);
        // Sized before it is moved, as its place follows from its size: a label 60 wide beside an
        // edit at 130 starts at 130 - 60 - 5 = 65, level with the edit's middle.
        label->adjustSize();
        label->move(row.edit->x() - label->width() - 5,
                    row.edit->y() + (row.edit->height() - label->height()) / 2);
    }
    m_user->installEventFilter(this);
    m_password->installEventFilter(this);
}

void TLoginForm::FormShow()
{
    m_user->clear();
    m_password->clear();
    m_user->setFocus();
}

void TLoginForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Done at each showing, so a dialog that is used again does not come up with the last user's
    // entry.
    FormShow();
}

bool TLoginForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
    {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
        {
            if (watched == m_user)
                UsernameEditKeyDown(key);
            else
                PasswordEditKeyDown(key);
            // Swallowed, so neither the line edit nor QDialog's own handling of Enter and Escape
            // acts on the key a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TLoginForm::UsernameEditKeyDown(int key)
{
    if (key == Qt::Key_Escape)
        reject();
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        m_password->setFocus();
}

void TLoginForm::PasswordEditKeyDown(int key)
{
    if (key == Qt::Key_Escape)
    {
        reject();
        return;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    // Stays 0 unless the check fills it; it is read for TooSoon only. With no check set, each
    // login is refused.
    unsigned wait = 0;
    const T_LoginResult result =
        m_check ? m_check(Forms::ToBytes(m_user->text()), Forms::ToBytes(m_password->text()), wait)
                : T_LoginResult::Refused;
    if (result == T_LoginResult::Accepted)
    {
        accept();
        return;
    }
    if (result == T_LoginResult::TooSoon)
    {
        char text[128];
        // The text needs one unsigned conversion for the seconds. A longer message is cut at 127
        // characters.
        std::snprintf(text, sizeof text, ShellText(ST_LOGIN_WAIT), wait);
        m_prompter.MessageDlg(text, MT_INFORMATION, MB_OK);
    }
    else
        m_prompter.MessageDlg(FindText(LoginFormTexts, 3), MT_INFORMATION, MB_OK);
    FormShow();
}
