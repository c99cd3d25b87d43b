// The program's prompter: its boxes come up above the window that asks, which need not be the
// main window it falls back to.

#include "winvyn/shell/ShellPrompter.h"
#include "tests/support/QtTestSupport.h"
#include "winvyn/shell/LoginForm.h"
#include "winvyn/shell/ShellTexts.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace
{
// Runs the call; the first modal dialog it opens is handed to the look while it is up.
void WhileModal(const std::function<void()>& call, const std::function<void(QDialog&)>& look)
{
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout,
                     [&]
                     {
                         if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                         {
                             poll.stop();
                             look(*dialog);
                         }
                     });
    poll.start();
    call();
}

QStringList ButtonTexts(const QDialog& dialog)
{
    QStringList texts;
    for (const QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons())
        texts.append(button->text().remove('&'));
    texts.sort();
    return texts;
}

// Qt's own buttons speak Dutch, as the program's texts do.
TEST(ShellPrompter, TheStandardButtonsReadDutch)
{
    QWidget mainWindow;
    TQtPrompter prompter(&mainWindow);
    QStringList question;
    int answer = MR_NONE;
    WhileModal(
        [&]
        { answer = prompter.MessageDlg(MainText(68), MT_CONFIRMATION, MB_YES | MB_NO | MB_CANCEL, MR_NO); },
        [&](QDialog& dialog)
        {
            question = ButtonTexts(dialog);
            dialog.grab().save(KOV_TEST_BINARY_DIR "/question-box.png");
            static_cast<QMessageBox&>(dialog).button(QMessageBox::No)->click();
        });
    EXPECT_EQ(question, (QStringList{"Annuleren", "Ja", "Nee"}));
    EXPECT_EQ(answer, MR_NO);

    QStringList input;
    std::string value = "10.0.0.1";
    WhileModal([&] { EXPECT_FALSE(prompter.InputQuery("Ppp dialer", MainText(63), value)); },
               [&](QDialog& dialog)
               {
                   input = ButtonTexts(dialog);
                   dialog.grab().save(KOV_TEST_BINARY_DIR "/input-dialog.png");
                   dialog.reject();
               });
    EXPECT_EQ(input, (QStringList{"Annuleren", "OK"}));
}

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
