// The program's prompter: its boxes come up above the window that asks, which need not be the
// main window it falls back to.

#include "winvyn/shell/ShellPrompter.h"
#include "tests/support/QtTestSupport.h"
#include "winvyn/shell/LoginForm.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace
{
// The login box stays on top: the message of a refused login comes up above it, not behind it
// by the main window.
TEST(ShellPrompter, ARefusedLoginsMessageComesUpAboveTheLoginBox)
{
    QWidget mainWindow;
    TQtPrompter prompter(&mainWindow);
    TLoginForm login(prompter);
    login.SetLoginCheck([](const std::string&, const std::string&, unsigned&)
                        { return TLoginForm::T_LoginResult::Refused; });
    T_OpenedDialog message;
    QTimer::singleShot(0, &login,
                       [&]
                       {
                           message = FirstModalDialog(
                               [&]
                               {
                                   QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                                   QApplication::sendEvent(login.PasswordEdit(), &enter);
                               });
                           login.reject();
                       });
    prompter.ExecModal(login);
    EXPECT_EQ(message.className, "QMessageBox");
    EXPECT_EQ(message.parent, &login);
    EXPECT_EQ(message.transientParent, login.windowHandle());
    EXPECT_TRUE(message.staysOnTop);
}

// Without a window in front the boxes keep to the main window.
TEST(ShellPrompter, WithoutAWindowInFrontTheBoxBelongsToTheMainWindow)
{
    QWidget mainWindow;
    TQtPrompter prompter(&mainWindow);
    const T_OpenedDialog message = FirstModalDialog(
        [&] { prompter.MessageDlg("Configuratie opgeslagen", MT_INFORMATION, MB_OK, MR_NONE); });
    EXPECT_EQ(message.parent, &mainWindow);
    EXPECT_FALSE(message.staysOnTop);
}
} // namespace
