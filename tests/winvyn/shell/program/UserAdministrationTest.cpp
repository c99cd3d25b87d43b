/*
 * Plays a user working the administration window, the password window and the login form, and
 * checks what reaches the saved program database. A test makes a main window with two users and
 * logs in, then usually hands Administer a body that runs while the menu click is still busy.
 * Names, passwords and answers are queued in prompter before the click that asks for them, because
 * the click goes through its questions before it returns. Results are judged mostly on a database
 * read back, or on a second start with the new login, so that a change held only in memory does
 * not pass.
 */
#include "ProgramTestSupport.h"

#include "platform/forms/Text.h"
#include "winvyn/shell/PasswordForm.h"
#include "winvyn/shell/PasswordHash.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/UserInfoForm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QTreeWidget>

namespace
{
// Looks a message up by its key in the form's own table, so that the tests compare with the text
// the window uses and not with a copy of its wording.
const char* UserInfoText(int key)
{
    return FindText(UserInfoFormTexts, key);
}

class UserAdministration : public TProgramTest
{
protected:
    // admin (all rights, "geheim") and Piet (rights 2, "piet1"), saved.
    std::unique_ptr<TMainFM> MainWithUsers()
    {
        auto main = MakeMain();
        const std::string password = "piet1";
        // Rights are set after the user is made, so the save has to come last for a read back or a
        // later start to find them.
        main->CreateUser("Piet", &password)->SetRights(RIGHT_CHANGE_CONFIG);
        EXPECT_TRUE(main->SaveProgramDb());
        return main;
    }

    bool LogInAs(const std::string& name, const std::string& password)
    {
        clock.Advance(10000); // past the wait after an earlier failure
        login.UsernameEdit()->setText(QString::fromStdString(name));
        login.PasswordEdit()->setText(QString::fromStdString(password));
        // The same login form serves every try in a test. Without this reset, an Accepted left by
        // an earlier login would make a refused one look like a success.
        login.setResult(QDialog::Rejected);
        login.PasswordEditKeyDown(Qt::Key_Return);
        return login.result() == QDialog::Accepted;
    }

    // Opens the administration window; the body works it as a user would while it is shown.
    void Administer(TMainFM& main, std::function<void(TUserInfoForm&)> body)
    {
        // The script runs inside the menu click below, so a body may capture the test's locals by
        // reference. Scripts queue in order: one still waiting from before would be handed this
        // window instead.
        prompter.modals.push_back(
            [body](QDialog& dialog)
            {
                // The cast is unchecked: the window that takes this script must be the
                // administration window.
                auto& form = static_cast<TUserInfoForm&>(dialog);
                form.FormShow();
                body(form);
                // The answer is Accepted whether or not the body pressed OK. A test that is about
                // OK has to call BtnOkClick itself.
                return int(QDialog::Accepted);
            });
        main.MenuUserAdministrationClick();
        // This also catches a password window that the body queued and the form never asked for.
        EXPECT_TRUE(prompter.modals.empty()) << "a scripted window was not shown";
    }

    // The password window's answer: two entries and Enter in the second.
    void QueuePasswords(const std::string& first, const std::string& repeat)
    {
        // The entries are captured by value, since the script runs at a later click, when the
        // caller's strings may be gone.
        prompter.modals.push_back(
            [first, repeat](QDialog& dialog)
            {
                auto& form = static_cast<TPasswordForm&>(dialog);
                form.FormShow();
                form.EditPassword()->setText(QString::fromStdString(first));
                form.EditRepeat()->setText(QString::fromStdString(repeat));
                form.EditRepeatKeyDown(Qt::Key_Return);
                // Hands back what the form itself decided on Enter, so unequal entries do not come
                // out as accepted.
                return dialog.result();
            });
    }

    // Takes the first column of the top level only, in the order the tree has them; the tests
    // compare that order too.
    static QStringList TreeNames(const TUserInfoForm& form)
    {
        QStringList names;
        for (int i = 0; i < form.CustomerTreeView()->topLevelItemCount(); ++i)
            names << form.CustomerTreeView()->topLevelItem(i)->text(0);
        return names;
    }
    // Finds the box by the caption of the right, not by its number, so a test need not know which
    // box holds which right. It only ticks and never clears, and a right without a matching
    // caption changes nothing; the count of rights read back shows that.
    static void Tick(TUserInfoForm& form, std::uint32_t right)
    {
        for (int i = 1; i <= TUserInfoForm::rightBoxCount; ++i)
        {
            auto* box = form.findChild<QCheckBox*>(QString("CheckBox%1").arg(i));
            if (box->text() == Forms::FromBytes(FindText(ProgramRightsTexts, std::int32_t(right))))
                box->setChecked(true);
        }
    }
    static void SetEdit(TUserInfoForm& form, const char* name, const char* text)
    {
        form.findChild<QLineEdit*>(name)->setText(text);
    }

    KovLibrary::TFakeClock clock{{}, 1000000};
    // Declared after clock on purpose: members are destroyed in reverse order, so this one is gone
    // before the clock it was given.
    KovLibrary::TScopedClock scopedClock{clock};

    // Compares names exactly, letter case included, unlike the login, which takes JAN for Jan. The
    // user found belongs to db, so the database must outlive the pointer.
    TCustomer* Find(TWinVynDB& db, const std::string& name)
    {
        for (TCustomer* user = db.Customers().First(); user; user = user->Next())
            if (user->UserName() == name)
                return user;
        return nullptr;
    }
};

TEST_F(UserAdministration, AnAddedUserWithRightsLogsInAtTheNextStart)
{
    {
        // The inner block ends this window before the database is read back and a second one is
        // started from it.
        auto main = MainWithUsers();
        ASSERT_TRUE(LogInAs("admin", firstPassword));
        Administer(*main,
                   [&](TUserInfoForm& form)
                   {
                       EXPECT_EQ(TreeNames(form), (QStringList{"Piet", "admin"}));
                       EXPECT_EQ(form.ShownUser(), main->CurrentUser());
                       EXPECT_TRUE(form.findChild<QGroupBox*>("GroupBoxUserRights")->isEnabled());
                       prompter.inputs.push_back("Jan");
                       QueuePasswords("Jan!2", "Jan!2");
                       form.MenuAddUserClick();
                       // An ASSERT in a body leaves only the body. Administer and the checks after
                       // it still run.
                       ASSERT_NE(form.ShownUser(), nullptr);
                       EXPECT_EQ(form.ShownUser()->UserName(), "Jan");
                       EXPECT_EQ(form.TickedRights(), 0u) << "a new user starts without rights";
                       Tick(form, RIGHT_CHANGE_CONFIG);
                       Tick(form, RIGHT_VIEW_LOG);
                       SetEdit(form, "EditCompany", "Jansen BV");
                       // OK comes after the ticks and the company, as these are so far only in the
                       // window's controls.
                       form.BtnOkClick();
                       EXPECT_TRUE(form.Modified());
                   });
    }
    auto db = ReadBack();
    TCustomer* jan = Find(*db, "Jan");
    ASSERT_NE(jan, nullptr);
    EXPECT_EQ(jan->Rights(), RIGHT_CHANGE_CONFIG | RIGHT_VIEW_LOG);
    EXPECT_EQ(jan->Naw().Text(TNaw::NAW_COMPANY), "Jansen BV");
    EXPECT_TRUE(IsHashedPassword(jan->Password()));
    EXPECT_EQ(jan->Password().find("Jan!2"), std::string::npos);

    auto main = MakeMain(false);
    // The name differs in case in both tries, the password only in this one, so the refusal can
    // only come from the password. LogInAs moves the clock on, so this failure does not hold up
    // the next try.
    EXPECT_FALSE(LogInAs("jan", "jan!2")) << "passwords keep their case";
    ASSERT_TRUE(LogInAs("JAN", "Jan!2"));
    EXPECT_TRUE(main->HasRight(RIGHT_VIEW_LOG));
    EXPECT_FALSE(main->HasRight(RIGHT_MAIN_USER));
}

TEST_F(UserAdministration, RefusalsLeaveEverythingAsItWas)
{
    auto main = MainWithUsers();
    ASSERT_TRUE(LogInAs("admin", firstPassword));
    Administer(*main,
               [&](TUserInfoForm& form)
               {
                   // A taken name in other letter case, then a cancel: nothing added.
                   prompter.inputs = {"PIET", std::nullopt};
                   // The first input is refused with text 16 and the name is asked again; the
                   // empty optional then stands for Cancel. The tree keeps its two names, Piet and
                   // admin.
                   form.MenuAddUserClick();
                   EXPECT_TRUE(prompter.WasShown(UserInfoText(16)));
                   EXPECT_EQ(TreeNames(form).size(), 2);
                   // Different passwords keep the window open; Cancel then adds nobody.
                   prompter.inputs = {"Kees"};
                   // Written out instead of using QueuePasswords, because the result must be
                   // looked at between the refused OK and the Escape. The entries differ only in
                   // the case of one letter.
                   prompter.modals.push_back(
                       [&](QDialog& dialog)
                       {
                           auto& password = static_cast<TPasswordForm&>(dialog);
                           password.EditPassword()->setText("een");
                           password.EditRepeat()->setText("Een");
                           password.BtnOkClick();
                           EXPECT_EQ(dialog.result(), QDialog::Rejected);
                           EXPECT_TRUE(prompter.WasShown(FindText(PasswordFormTexts, 4)));
                           password.EditPassword()->setFocus();
                           password.EditPasswordKeyDown(Qt::Key_Escape);
                           return dialog.result();
                       });
                   form.MenuAddUserClick();
                   EXPECT_EQ(main->FindUser("Kees"), nullptr);
                   // Oneself cannot be deleted; no question is asked.
                   prompter.shown.clear();
                   form.SelectUser(main->CurrentUser()->Index());
                   form.MenuDeleteUserClick();
                   // The list was cleared just before, so exactly one entry means the refusal came
                   // without a question first.
                   ASSERT_EQ(prompter.shown.size(), 1u);
                   EXPECT_EQ(prompter.shown[0].text, UserInfoText(17));
                   // No to the question keeps the user.
                   form.SelectUser(main->FindUser("Piet")->Index());
                   prompter.messageAnswers = {MR_NO};
                   form.MenuDeleteUserClick();
                   EXPECT_TRUE(prompter.WasShown(UserInfoText(18)));
                   EXPECT_NE(main->FindUser("Piet"), nullptr);
                   // Two broken-off additions and two deletions that did not happen must not count
                   // as changes.
                   EXPECT_FALSE(form.Modified());
               });
    auto db = ReadBack();
    EXPECT_NE(Find(*db, "admin"), nullptr);
    EXPECT_NE(Find(*db, "Piet"), nullptr);
    EXPECT_EQ(Find(*db, "Kees"), nullptr);
}

TEST_F(UserAdministration, ADeletedUserIsGoneAtOnceAndItsEditsStoreNowhere)
{
    auto main = MainWithUsers();
    ASSERT_TRUE(LogInAs("admin", firstPassword));
    // Gives admin a company of his own, so that it shows if Piet's unsaved edit lands on him once
    // Piet is gone and admin is the one left.
    main->CurrentUser()->Naw().SetText(TNaw::NAW_COMPANY, "Kovmark");
    Administer(*main,
               [&](TUserInfoForm& form)
               {
                   form.SelectUser(main->FindUser("Piet")->Index());
                   SetEdit(form, "EditCompany", "Piet en Zn");
                   prompter.messageAnswers = {MR_YES};
                   form.MenuDeleteUserClick();
                   EXPECT_EQ(main->FindUser("Piet"), nullptr);
                   EXPECT_EQ(TreeNames(form), QStringList{"admin"});
                   // The saved database no longer holds him, before the window closes.
                   auto db = ReadBack();
                   EXPECT_EQ(Find(*db, "Piet"), nullptr);
                   // OK stores the controls into the user shown, which is the moment an edit left
                   // over from Piet would overwrite Kovmark.
                   form.BtnOkClick();
               });
    EXPECT_EQ(main->CurrentUser()->Naw().Text(TNaw::NAW_COMPANY), "Kovmark");
    // The database read back is a temporary that lives to the end of this statement, long enough
    // for the user found in it.
    EXPECT_EQ(Find(*ReadBack(), "admin")->Naw().Text(TNaw::NAW_COMPANY), "Kovmark");
}

TEST_F(UserAdministration, SwitchingUsersStoresTheEditsOfTheUserLeft)
{
    auto main = MainWithUsers();
    ASSERT_TRUE(LogInAs("admin", firstPassword));
    Administer(*main,
               [&](TUserInfoForm& form)
               {
                   form.SelectUser(main->FindUser("Piet")->Index());
                   SetEdit(form, "EditTelNo", "010-1234567");
                   form.findChild<QCheckBox*>("CheckBox3")->setChecked(true); // right 4
                   // Selecting another user is what stores Piet's edits; OK is never pressed in
                   // this test.
                   form.SelectUser(main->CurrentUser()->Index());
                   EXPECT_TRUE(form.Modified());
                   // Admin has no phone number, so an empty edit shows that Piet's did not stay
                   // behind in the control.
                   EXPECT_EQ(form.findChild<QLineEdit*>("EditTelNo")->text(), "");
               });
    const auto db = ReadBack();
    TCustomer* piet = Find(*db, "Piet");
    ASSERT_NE(piet, nullptr);
    EXPECT_EQ(piet->Naw().Text(TNaw::NAW_PHONE), "010-1234567");
    // He began with 2 and box 3 adds 4, so 6 is expected: the old right is kept beside the new
    // one.
    EXPECT_EQ(piet->Rights(), RIGHT_CHANGE_CONFIG | RIGHT_DELETE_CONFIG);
}

TEST_F(UserAdministration, AUserWithoutRightOneSeesOnlyHimselfAndKeepsHisRights)
{
    {
        auto main = MainWithUsers();
        ASSERT_TRUE(LogInAs("Piet", "piet1"));
        Administer(*main,
                   [&](TUserInfoForm& form)
                   {
                       EXPECT_EQ(TreeNames(form), QStringList{"Piet"});
                       EXPECT_FALSE(form.findChild<QGroupBox*>("GroupBoxUserRights")->isEnabled());
                       // Box 2 stands for right 2, the one Piet has: the boxes show his rights
                       // though he cannot change them.
                       EXPECT_TRUE(form.findChild<QCheckBox*>("CheckBox2")->isChecked());
                       SetEdit(form, "EditName", "Piet de Vries");
                       QueuePasswords("nieuw", "nieuw");
                       form.MenuChangePasswordClick();
                       EXPECT_TRUE(prompter.WasShown(UserInfoText(19)));
                       // Adding a user is open to him as well. Two empty entries are equal, so
                       // they pass as a password.
                       prompter.inputs = {"Klaas"};
                       QueuePasswords("", "");
                       form.MenuAddUserClick();
                       form.BtnOkClick();
                   });
    }
    auto main = MakeMain(false);
    EXPECT_FALSE(LogInAs("Piet", "piet1"));
    ASSERT_TRUE(LogInAs("Piet", "nieuw"));
    // OK stored his name while the rights boxes were disabled, and this must neither clear nor
    // widen his rights.
    EXPECT_EQ(main->CurrentUser()->Rights(), RIGHT_CHANGE_CONFIG);
    EXPECT_EQ(main->CurrentUser()->Naw().Text(TNaw::NAW_NAME), "Piet de Vries");
    // A second login in the same window replaces Piet as the current user, so the rights read next
    // are those of Klaas.
    ASSERT_TRUE(LogInAs("klaas", "")) << "two empty entries give an empty password";
    EXPECT_EQ(main->CurrentUser()->Rights(), 0u);
}

TEST_F(UserAdministration, TheUserMenuChangesTheOwnPasswordAndSavesIt)
{
    {
        auto main = MainWithUsers();
        ASSERT_TRUE(LogInAs("Piet", "piet1"));
        QueuePasswords("a", "b"); // refused, then cancelled by the script's end
        main->MenuChangePasswordClick();
        // Checked before the second try, because WasShown looks at everything shown so far and the
        // good change shows the same text.
        EXPECT_FALSE(prompter.WasShown(MainText(80)));
        QueuePasswords("Zomer24", "Zomer24");
        main->MenuChangePasswordClick();
        EXPECT_TRUE(prompter.WasShown(MainText(80)));
    }
    auto main = MakeMain(false);
    EXPECT_FALSE(LogInAs("Piet", "piet1"));
    EXPECT_TRUE(LogInAs("Piet", "Zomer24"));
}

TEST_F(UserAdministration, RightsBoxesFollowTheRightsTable)
{
    auto main = MainWithUsers();
    ASSERT_TRUE(LogInAs("admin", firstPassword));
    Administer(*main,
               [&](TUserInfoForm& form)
               {
                   // Box i + 1 carries Tag i and the right with value 1 shifted left by i:
                   // CheckBox4 has Tag 3 and right 8. The table has eleven values, so
                   // rightBoxCount may not exceed that without a new one here.
                   const std::uint32_t values[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
                   for (int i = 0; i < TUserInfoForm::rightBoxCount; ++i)
                   {
                       auto* box = form.findChild<QCheckBox*>(QString("CheckBox%1").arg(i + 1));
                       ASSERT_NE(box, nullptr);
                       // isHidden and not isVisible: a child of a window that is not on screen is
                       // never visible, but is hidden only when it was hidden itself.
                       EXPECT_FALSE(box->isHidden());
                       EXPECT_EQ(box->property("Tag").toInt(), i);
                       EXPECT_EQ(Forms::ToBytes(box->text()),
                                 FindText(ProgramRightsTexts, std::int32_t(values[i])));
                   }
                   // No box stands for 0x10000, so that bit is lost on the way through the boxes
                   // and only the two known rights come back.
                   form.ShowRights(RIGHT_MAIN_USER | RIGHT_USER_CONFIG_ONLY | 0x10000);
                   EXPECT_EQ(form.TickedRights(), RIGHT_MAIN_USER | RIGHT_USER_CONFIG_ONLY);
                   form.ShowRights(ALL_RIGHTS);
                   form.resize(640, 460);
                   form.show();
                   // The pictures are for looking at; no check depends on them. The fixed size
                   // keeps them alike from run to run.
                   form.grab().save(KOV_TEST_BINARY_DIR "/user-administration-window.png");
                   form.hide();
               });
    TPasswordForm& password = main->PasswordForm();
    password.show();
    password.grab().save(KOV_TEST_BINARY_DIR "/password-window.png");
    password.hide();
}
} // namespace
