/*
 * Puts the small windows on screen one at a time, without a main window, and checks them through
 * child widgets found by object name and through their own methods. The tests share no state, so
 * their order does not matter. Where a window takes a prompter, a TScriptedPrompter stands in for
 * the user and records what was said. Several tests also save a picture under KOV_TEST_BINARY_DIR,
 * on which no expectation depends.
 */
#include "ProgramTestSupport.h"

#include "winvyn/shell/PasswordForm.h"
#include "winvyn/shell/ServerForm.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace
{
TEST(SmallWindows, PopupFitsItsLabelAndItsGaugeRunsOnlyWhileShown)
{
    TPopupFm popup;
    popup.ShowPopup("Even geduld", "Events worden gelezen", "Annuleren");
    auto* label = popup.findChild<QLabel*>("label1");
    EXPECT_EQ(popup.width(), label->width() + 2 * TPopupFm::labelLeft);
    EXPECT_EQ(popup.windowTitle(), "Even geduld");
    auto* gauge = popup.findChild<QProgressBar*>("gauge1");
    popup.grab().save(KOV_TEST_BINARY_DIR "/busy-popup.png");
    // A tick at 99 wraps the gauge to 0. The second tick comes after the button has hidden the
    // popup and must leave that 0 alone.
    gauge->setValue(99);
    popup.Timer1Timer();
    EXPECT_EQ(gauge->value(), 0);
    popup.findChild<QPushButton*>("btn1")->click();
    EXPECT_FALSE(popup.isVisible());
    popup.Timer1Timer();
    EXPECT_EQ(gauge->value(), 0);
}

TEST(SmallWindows, ProgressWindowSitsUnderTheDiagnosticsOrCentred)
{
    TProgressBarFM progress;
    progress.ShowBelowDiagnostics(nullptr);
    EXPECT_EQ(progress.width(), TProgressBarFM::centredWidth);
    QWidget diagnostics;
    diagnostics.setGeometry(10, 20, 600, 400);
    diagnostics.show();
    progress.ShowBelowDiagnostics(&diagnostics);
    EXPECT_EQ(progress.x(), diagnostics.frameGeometry().left());
    // QRect::bottom() is the last row inside the frame, so the window starts one below it: a frame
    // from 20 that is 400 high ends at 419, and the window begins at 420.
    EXPECT_EQ(progress.y(), diagnostics.frameGeometry().bottom() + 1);
    EXPECT_EQ(progress.width(), diagnostics.frameGeometry().width());
    progress.SetCaptions("Download voortgang", "");
    EXPECT_EQ(progress.ProgressBar()->format(), "%p%");
    progress.grab().save(KOV_TEST_BINARY_DIR "/progress-window.png");
}

TEST(SmallWindows, TheGaugeFollowsTheCountWhenTheBarMovesAndAlwaysAtItsEnds)
{
    TProgressBarFM progress;
    QProgressBar* gauge = progress.ProgressBar();
    progress.Restart(6151);
    int changes = 0;
    // Connected after Restart(), so that only the changes made by the steps are counted.
    QObject::connect(gauge, &QProgressBar::valueChanged, [&] { ++changes; });
    for (int step = 1; step <= 6151; ++step)
    {
        progress.SetPosition(step);
        ASSERT_EQ(progress.Position(), step);
        // Never more than half a percent behind.
        ASSERT_LE((step - gauge->value()) * 200, 6151) << step;
    }
    EXPECT_EQ(gauge->value(), 6151);
    // Half a percent of 6151 is 30.755 steps, so about 200 moves cover the range, with one to
    // spare for the exact end value.
    EXPECT_LE(changes, 201);
    progress.SetPosition(0);
    EXPECT_EQ(gauge->value(), 0) << "a step back shows at once";
    progress.Restart(3);
    progress.SetPosition(1);
    EXPECT_EQ(gauge->value(), 1) << "few steps: every one shows";
}

TEST(SmallWindows, EditingDisabledPlaceholderAndAbout)
{
    // On the heap because closing the window deletes it, which a window on the stack would not
    // survive. The QPointer turns null at the deletion, which needs events to run first.
    QPointer<TEditDisabledForm> form = new TEditDisabledForm;
    EXPECT_EQ(form->windowTitle(), "Editing disabled");
    EXPECT_TRUE(form->findChild<QLabel*>("labInfo1")->text().startsWith("Met product type/versie"));
    EXPECT_TRUE(form->findChild<QLabel*>("labInfo2")->text().startsWith("Wilt u de configuratie offline"));
    form->show();
    form->grab().save(KOV_TEST_BINARY_DIR "/editing-disabled.png");
    form->close();
    EXPECT_TRUE(RunEventsUntil([&] { return form.isNull(); })) << "closing frees it";
    TAboutForm about;
    EXPECT_EQ(about.findChild<QLabel*>("LabProductName")->text(), "WinVyn");
    EXPECT_EQ(about.findChild<QLabel*>("LabDate")->text().size(), 11);
    about.grab().save(KOV_TEST_BINARY_DIR "/about-window.png");
}

TEST(SmallWindows, LoginWindowScreenshot)
{
    TScriptedPrompter prompter;
    TLoginForm login(prompter);
    login.show();
    for (const char* name : {"LabLogin", "LabUsername", "UsernameEdit", "LabPassword", "PasswordEdit"})
        EXPECT_NE(login.findChild<QWidget*>(name), nullptr) << name;
    const QWidget* label = login.findChild<QWidget*>("LabUsername");
    EXPECT_EQ(label->x() + label->width() + 5, login.UsernameEdit()->x());
    login.UsernameEdit()->setText("admin");
    login.grab().save(KOV_TEST_BINARY_DIR "/login-window.png");
}

TEST(SmallWindows, PasswordWindowWantsTwoEqualEntries)
{
    TScriptedPrompter prompter;
    TPasswordForm form(prompter);
    form.EditPassword()->setText("a");
    form.EditRepeat()->setText("b");
    // Sets a known result, so that the Accepted at the end can only come from the second
    // BtnOkClick().
    form.setResult(QDialog::Rejected);
    form.BtnOkClick();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(prompter.WasShown("Wachtwoord komt niet overeen!"));
    form.EditRepeat()->setText("a");
    form.BtnOkClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}
} // namespace
