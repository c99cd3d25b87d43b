/*
 * Drives the login window and the main window through user logins, password storage, the data
 * password and the start-up handling of the customer database. The tests share a fixture that adds
 * a fake clock, so login waits pass without real time, and a scripted prompter that answers
 * dialogs from queues and records the messages shown. A test queues its answers first, then
 * triggers the login through a key press, a timer tick or the menu, and afterwards checks both the
 * window's state and what was stored. Tests of a restart destroy one main window before making the
 * next on the same folder.
 */
#include "ProgramTestSupport.h"

#include "tests/winvyn/link/FileTestSupport.h"

#include "winvyn/shell/PasswordHash.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string Upper(std::string text)
{
    // toupper is undefined for negative values other than EOF, so a char above 127 has to pass
    // through unsigned char first.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The fixture of all the tests here. GoogleTest builds a new one for each test, so failure counts,
// queued answers and clock time do not carry over between tests, though they do between the loop
// cases inside one.
class Login : public TProgramTest
{
protected:
    // admin (all rights, hashed "geheim"), Piet (rights 2, an old clear password), Els (no password).
    std::unique_ptr<TMainFM> MainWithUsers()
    {
        auto main = MakeMain();
        TCustomer* piet = main->CreateUser("Piet", nullptr);
        // Set directly on the record, so the password stays clear text until a login or
        // SetUserPassword replaces it.
        piet->SetPassword("Wachtwoord");
        piet->SetRights(RIGHT_CHANGE_CONFIG);
        main->CreateUser("Els", nullptr)->SetRights(RIGHT_USER_CONFIG_ONLY);
        // Saved at once, so a test may drop this window and find the same users with
        // MakeMain(false).
        EXPECT_TRUE(main->SaveProgramDb());
        return main;
    }

    // Types a name and password into the login window, presses Return and sorts the outcome. An
    // accepted dialog result wins; otherwise exactly one new message is expected, and its text
    // tells a refusal from a wait that is still running.
    TLoginForm::T_LoginResult Try(const std::string& name, const std::string& password)
    {
        login.UsernameEdit()->setText(QString::fromStdString(name));
        login.PasswordEdit()->setText(QString::fromStdString(password));
        // The same dialog object serves several attempts, so an Accepted left from an earlier one
        // would make this attempt look good.
        login.setResult(QDialog::Rejected);
        // Messages pile up over the attempts of a test, so the check compares with the count
        // before the key press and not with zero.
        const std::size_t before = prompter.shown.size();
        login.PasswordEditKeyDown(Qt::Key_Return);
        if (login.result() == QDialog::Accepted)
            return TLoginForm::T_LoginResult::Accepted;
        EXPECT_EQ(prompter.shown.size(), before + 1);
        // Entry 3 is the refusal text. Any other message counts as TooSoon.
        return prompter.shown.back().text == FindText(LoginFormTexts, 3) ? TLoginForm::T_LoginResult::Refused
                                                                         : TLoginForm::T_LoginResult::TooSoon;
    }

    // Must stay declared before scopedClock, which is built with a reference to it: members are
    // initialised in declaration order and destroyed in reverse.
    KovLibrary::TFakeClock clock{{}, 1000000};
    KovLibrary::TScopedClock scopedClock{clock};
};

TEST_F(Login, NamesMatchWithoutCasePasswordsWithCase)
{
    auto main = MainWithUsers();
    using R = TLoginForm::T_LoginResult;
    struct
    {
        const char* name;
        const char* password;
        R result;
    } cases[] = {
        {"ADMIN", "geheim", R::Accepted},    {"admin", "Geheim", R::Refused},
        {"nobody", "geheim", R::Refused},    {"Els", "", R::Accepted},
        {"piet", "Wachtwoord", R::Accepted},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        clock.Advance(10000); // past any wait of an earlier failure
        EXPECT_EQ(Try(c.name, c.password), c.result);
        if (c.result == R::Accepted)
        {
            // The typed name may differ from the stored one in case, as "ADMIN" does for admin, so
            // both sides are raised before comparing.
            EXPECT_EQ(Upper(main->CurrentUser()->UserName()), Upper(c.name));
        }
        else
        {
            // The login window starts over.
            EXPECT_TRUE(login.UsernameEdit()->text().isEmpty());
        }
    }
}

TEST_F(Login, AnOldClearPasswordIsStoredHashedAtItsNextGoodLogin)
{
    auto main = MainWithUsers();
    ASSERT_EQ(Try("Piet", "Wachtwoord"), TLoginForm::T_LoginResult::Accepted);
    // The check goes through a database read back, not through the user objects of main, so a hash
    // that was made but not saved would fail it.
    auto db = ReadBack();
    TCustomer* piet = nullptr;
    // The customers form a linked list that ends in null. The name is compared with its case here,
    // unlike at login.
    for (TCustomer* user = db->Customers().First(); user; user = user->Next())
        if (user->UserName() == "Piet")
            piet = user;
    ASSERT_NE(piet, nullptr);
    // Three separate demands: the value has the form of a hash, it verifies with the key stored
    // beside it, and the clear text does not occur in it.
    EXPECT_TRUE(IsHashedPassword(piet->Password()));
    EXPECT_TRUE(PasswordMatches(piet->Password(), "Wachtwoord", piet->Key()));
    EXPECT_EQ(piet->Password().find("Wachtwoord"), std::string::npos);
}

TEST_F(Login, EachFailureWaitsASecondLongerUpToFive)
{
    auto main = MainWithUsers();
    using R = TLoginForm::T_LoginResult;
    // Seven rounds go past the cap: the waits are 1000, 2000, 3000, 4000, 5000, 5000 and 5000 ms.
    for (unsigned failure = 1; failure <= 7; ++failure)
    {
        SCOPED_TRACE(failure);
        ASSERT_EQ(Try("admin", "fout"), R::Refused);
        const unsigned wait = std::min(failure, 5u) * 1000;
        // Stops one millisecond short of the end. After the third failure that is 2999 ms, where a
        // login is still too soon; the last millisecond then makes 3000. The next round expects
        // Refused and not TooSoon, so the early attempt may neither restart the wait nor count as
        // a failure.
        clock.Advance(wait - 1);
        // Even the right password waits its turn.
        EXPECT_EQ(Try("admin", "geheim"), R::TooSoon);
        clock.Advance(1);
    }
    EXPECT_EQ(Try("admin", "geheim"), R::Accepted);
    // A good login starts the count again.
    ASSERT_EQ(Try("admin", "fout"), R::Refused);
    // One second is enough only if the count went back to zero; carried on from seven failures,
    // the wait would be five seconds.
    clock.Advance(1000);
    EXPECT_EQ(Try("admin", "geheim"), R::Accepted);
}

TEST_F(Login, TheFirstTickLogsInOnceAndTheDataPasswordIsSetThenReadBack)
{
    {
        auto main = MakeMain();
        prompter.modals.push_back(TypeLogin("admin", firstPassword));
        // Two equal answers, since a new data password is asked for twice.
        prompter.passwords = {"data1", "data1"};
        main->TimerTimer();
        main->TimerTimer(); // the login starts on the first tick only
        // An empty queue shows that the login window really ran and took its script.
        EXPECT_TRUE(prompter.modals.empty());
        ASSERT_NE(main->CurrentUser(), nullptr);
        EXPECT_EQ(main->DataPassword(), "data1");
        EXPECT_TRUE(main->findChild<QAction*>("menuSetPassword")->isVisible());
        EXPECT_TRUE(std::filesystem::is_directory(folder.path + "/Data"));
        auto db = ReadBack();
        EXPECT_EQ(db->adapterName, "eth0");
        // Something is stored, yet the clear password does not occur in it.
        EXPECT_FALSE(db->dataPassword.empty());
        EXPECT_EQ(db->dataPassword.find("data1"), std::string::npos);
    }
    // Same adapter: read back without a question.
    {
        // Forgets the prompts of the first start, so that the check below counts those of this
        // start alone.
        prompter.passwordPrompts.clear();
        // With false the window starts on the database the previous one left in the folder, which
        // is what makes this a restart.
        auto main = MakeMain(false);
        prompter.modals.push_back(TypeLogin("admin", firstPassword));
        main->TimerTimer();
        EXPECT_EQ(main->DataPassword(), "data1");
        EXPECT_TRUE(prompter.passwordPrompts.empty());
        EXPECT_FALSE(main->CloseRequested());
    }
    // Another adapter: the administrator is asked again.
    adapters.adapters = {{"wlan0", "10.0.0.2", "AA:BB:CC:DD:EE:FF"}};
    {
        prompter.passwordPrompts.clear();
        auto main = MakeMain(false);
        prompter.modals.push_back(TypeLogin("admin", firstPassword));
        // The stored password belongs to eth0. With wlan0 as the sole adapter it is not used, so a
        // new one is entered and stored under the new name.
        prompter.passwords = {"data2", "data2"};
        main->TimerTimer();
        EXPECT_EQ(prompter.passwordPrompts.size(), 2u);
        EXPECT_EQ(main->DataPassword(), "data2");
        EXPECT_EQ(ReadBack()->adapterName, "wlan0");
    }
}

TEST_F(Login, TheDataPasswordIsTiedToTheNetworkCardNotToAVirtualDeviceListedFirst)
{
    const T_NetworkAdapter ifb0{"ifb0", "", "6A:26:49:39:8D:53", false, false, true, false};
    const T_NetworkAdapter eth0{"eth0", "10.0.0.2", "02:FC:00:00:00:01", true, true, false, false};
    // The order matters: ifb0 comes first, so simply taking the first adapter of the list would
    // fail the check for eth0.
    adapters.adapters = {ifb0, eth0};
    {
        auto main = MakeMain();
        LogIn(*main);
        EXPECT_EQ(main->DataPassword(), "data1");
        EXPECT_EQ(ReadBack()->adapterName, "eth0");
    }
    // A password an earlier start tied to the virtual device still reads back while it is there.
    adapters.adapters = {ifb0};
    {
        // With eth0 gone, the password tied to it no longer serves. The login therefore sets data2
        // and ties it to ifb0, the one adapter left.
        prompter.passwordPrompts.clear();
        auto main = MakeMain(false);
        prompter.modals.push_back(TypeLogin("admin", firstPassword));
        prompter.passwords = {"data2", "data2"};
        main->TimerTimer();
        EXPECT_EQ(ReadBack()->adapterName, "ifb0");
    }
    // Both adapters are back. For a new password eth0 would be picked, but the stored name ifb0 is
    // still in the list, so data2 must be read without a prompt.
    adapters.adapters = {ifb0, eth0};
    {
        prompter.passwordPrompts.clear();
        auto main = MakeMain(false);
        prompter.modals.push_back(TypeLogin("admin", firstPassword));
        main->TimerTimer();
        EXPECT_EQ(main->DataPassword(), "data2");
        EXPECT_TRUE(prompter.passwordPrompts.empty());
    }
}

TEST_F(Login, TheStartRemovesWhatAKilledSaveOfTheDatabaseLeft)
{
    {
        auto main = MakeMain();
    }
    // The child exists to supply a process id that has certainly ended. It leaves with _exit, so
    // it runs no exit handlers and does not flush buffers copied from the test process.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    // Until it is waited for, an ended child remains as a zombie and its id still counts as
    // existing.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string database = folder.path + "/Customers.db";
    const std::string left = database + ".tmp-" + std::to_string(ended) + "-Ab12Cd";
    // The parent of the test process is still running, so a temporary file with its id may belong
    // to a save in progress and has to stay.
    const std::string running = database + ".tmp-" + std::to_string(::getppid()) + "-Ab12Cd";
    // Has no ".tmp-" and process id in its name, so it is not a leftover of a save and must
    // survive too.
    const std::string other = database + ".Ab12Cd";
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the program starts.
    for (const std::string& path : {left, running, other})
        std::ofstream(path) << "half a database";
    auto main = MakeMain(false);
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_NE(ReadBack(), nullptr);
}

TEST_F(Login, AUserWithoutRightOneCannotSetTheDataPassword)
{
    {
        // Saves the users and closes without a timer tick, so no data password has been set when
        // Piet logs in below.
        auto main = MainWithUsers();
    }
    auto main = MakeMain(false);
    prompter.modals.push_back(TypeLogin("Piet", "Wachtwoord"));
    main->TimerTimer();
    EXPECT_TRUE(prompter.WasShown(IndexedTexts[48]));
    EXPECT_TRUE(main->CloseRequested());
    EXPECT_FALSE(main->findChild<QAction*>("menuSetPassword")->isVisible());
}

TEST_F(Login, ACancelledLoginClosesTheProgram)
{
    auto main = MakeMain();
    prompter.modals.push_back(
        [](QDialog& dialog)
        {
            // The cast holds because the dialog run by the first tick is the login window. Escape
            // in the name field ends it, and its own result is handed back as the modal result.
            static_cast<TLoginForm&>(dialog).UsernameEditKeyDown(Qt::Key_Escape);
            return dialog.result();
        });
    main->TimerTimer();
    EXPECT_TRUE(main->CloseRequested());
    EXPECT_EQ(main->CurrentUser(), nullptr);
}

TEST_F(Login, RightsChooseTheFirstViewAndGateNothingElseHere)
{
    auto main = MainWithUsers();
    TLocationDB* group = main->ProgramDb().Groups().First();
    TLocation* location = main->CreateLocation(group, "Kantoor", "");
    // The expected form tag depends on both user and product: for product 9100 admin gets 2 and
    // Els 4, while PRODUCT_AUTO gives even admin 0, the disabled form without the side toolbar.
    struct
    {
        const char* user;
        const char* password;
        std::int16_t product;
        int tag;
    } cases[] = {
        {"admin", firstPassword, 9100, 2}, {"Els", "", 9100, 4}, {"admin", firstPassword, PRODUCT_AUTO, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.user);
        clock.Advance(10000);
        ASSERT_EQ(Try(c.user, c.password), TLoginForm::T_LoginResult::Accepted);
        location->SetProduct(c.product);
        // A newer-generation location is editable offline once its version range is known.
        location->SetVersionRange(2);
        main->SetCurrentLocation(location);
        main->ShowConfigurationView();
        EXPECT_EQ(main->OpenedFormTag(), c.tag);
        // isVisibleTo asks whether the toolbar would show if the main window did, so the check
        // does not need the window on screen.
        EXPECT_EQ(main->findChild<QWidget*>("SideToolBar")->isVisibleTo(main.get()), c.tag != 0);
        const auto windows = main->findChild<QMdiArea*>("MdiArea")->subWindowList();
        if (c.tag == 0)
        {
            ASSERT_EQ(windows.size(), 1);
            EXPECT_EQ(windows[0]->widget()->objectName(), "EditDisabledForm");
        }
    }
    // The last case logged in admin, so these two ask about admin's rights and not those of Els.
    EXPECT_TRUE(main->HasRight(RIGHT_MAIN_USER));
    EXPECT_FALSE(main->HasRight(RIGHT_USER_CONFIG_ONLY));
}

TEST_F(Login, TheLoginMenuClosesTheOpenLocationWithItsTitleAndLogsInAgain)
{
    auto main = MakeMain();
    LogIn(*main);
    // Taken after the login and before a location is open, as this is the title the login menu has
    // to bring back.
    const QString banner = main->windowTitle();
    TLocation* location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "10.0.0.5");
    location->SetProduct(9100);
    ASSERT_TRUE(main->OpenLocation(location));
    ASSERT_NE(main->windowTitle(), banner);
    prompter.modals.push_back(TypeLogin("admin", firstPassword));
    main->MenuLoginClick();
    EXPECT_TRUE(prompter.modals.empty()) << "the login window was shown";
    EXPECT_EQ(main->CurrentLocation(), nullptr);
    EXPECT_EQ(main->windowTitle(), banner);
    EXPECT_NE(main->CurrentUser(), nullptr);
    EXPECT_FALSE(main->CloseRequested());
}
// Customers.db with one byte of a text in it changed, as a garbled cipher block reads: the
// document still reads, the record does not.
void DamageDatabaseText(const std::string& path, const std::string& text, std::size_t at)
{
    // Read in binary and closed again before the same path is rewritten below, so the cipher gets
    // the exact bytes.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    KovLibrary::T_EncryptionKey key{};
    DefaultKeyRecord(key);
    std::unique_ptr<KovLibrary::TEncryption> cipher(KovLibrary::TEncryption::Create(&key));
    // Points into the string itself, so decrypting and encrypting change it in place. The string
    // must not be resized while this pointer is in use.
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    cipher->Decrypt(data, bytes.size());
    const std::size_t found = bytes.find(text);
    // A fatal assertion leaves just this helper, before the write, so the file stays as it was and
    // the calling test goes on.
    ASSERT_NE(found, std::string::npos) << text;
    // The offset counts from the start of the first match and may lie beyond the searched text,
    // which lets a caller find a known prefix and damage what follows it. The length stays the
    // same.
    bytes[found + at] = '#';
    cipher->Encrypt(data, bytes.size());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Lists the full paths of the databases set aside as unreadable. Directory order is unspecified,
// so callers rely on the number of names or on a single entry.
std::vector<std::string> KeptAside(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("Customers.db.unreadable-"))
            names.push_back(entry.path().string());
    return names;
}

// A damaged password hash or key of a user locks that user out while the good copy still
// knows the password given: the copy is offered, and on Yes taken, the damaged database kept
// aside. A password the copy does not know either is refused as before.
TEST_F(Login, ADamagedPasswordRecordOffersTheGoodCopyThatKnowsThePassword)
{
    struct
    {
        const char* part;
        const char* typed;
        int answer; // to the offer
        bool offered;
        bool accepted;
    } cases[] = {
        {"hash", firstPassword, MR_YES, true, true},
        // The start of the hash garbled: it reads as a clear password no more than a hash.
        {"prefix", firstPassword, MR_YES, true, true},
        {"key", firstPassword, MR_YES, true, true},
        {"hash", firstPassword, MR_NO, true, false},
        {"key", "fout", MR_NONE, false, false},
    };
    const std::string database = folder.path + "/" + customersDbName;
    std::string offer = ShellText(ST_LOGIN_DAMAGED_RECORD);
    // Keeps the text up to its second placeholder, fills the first with the user name and appends
    // the database path in place of the second. "A %s B %s C" becomes "A admin B " plus the path.
    // What follows is left out, so the text is compared as a prefix.
    offer = Formatted(offer.substr(0, offer.find("%s", offer.find("%s") + 2)).c_str(), "admin") + database;
    const std::string changed = ShellText(ST_DB_CHANGED_BACKUP);
    // The same cut, but here the first placeholder takes the database path and the text ends just
    // before the second.
    const std::string changedOffer =
        Formatted(changed.substr(0, changed.find("%s", changed.find("%s") + 2)).c_str(), database);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.part) + " " + c.typed + " " + std::to_string(c.answer));
        // Empties the folder, so a copy or a database set aside in an earlier case cannot affect
        // this one.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            std::filesystem::remove_all(entry.path());
        MakeMain().reset();
        // Read before the damage is done: the key case needs it to find the place in the file, and
        // the checks at the end compare the restored record with it.
        const std::string key = ReadBack()->Customers().First()->Key();
        if (std::string(c.part) == "hash")
            DamageDatabaseText(database, std::string(passwordHashPrefix), 30);
        else if (std::string(c.part) == "prefix")
            DamageDatabaseText(database, std::string(passwordHashPrefix), 3);
        else
            DamageDatabaseText(database, key, 5);
        // Taken after the damage, to prove later that the file was either set aside or left alone
        // byte for byte.
        const std::vector<unsigned char> damaged = FileTest::ReadBytes(database);

        // Not the bytes the program saved: the start offers the copy first, and No keeps the
        // database, damaged record and all.
        prompter.shown.clear();
        prompter.messageAnswers = {MR_NO};
        auto main = MakeMain(false);
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_TRUE(prompter.shown[0].text.starts_with(changedOffer)) << prompter.shown[0].text;
        prompter.shown.clear();
        prompter.messageAnswers.clear();
        // An answer is queued only where an offer is expected; the case with the unknown password
        // has none.
        if (c.offered)
            prompter.messageAnswers.push_back(c.answer);
        clock.Advance(10000);
        // Done by hand instead of through Try, which expects no more than a single refusal or wait
        // message, while here the offer comes first.
        login.UsernameEdit()->setText("admin");
        login.PasswordEdit()->setText(c.typed);
        login.setResult(QDialog::Rejected);
        login.PasswordEditKeyDown(Qt::Key_Return);

        // Checks both directions: the first message is the offer when one is due, and is not when
        // the copy does not know the password either.
        EXPECT_EQ(!prompter.shown.empty() && prompter.shown[0].text.starts_with(offer), c.offered)
            << (prompter.shown.empty() ? "" : prompter.shown[0].text);
        EXPECT_EQ(login.result() == QDialog::Accepted, c.accepted);
        if (c.accepted)
        {
            ASSERT_NE(main->CurrentUser(), nullptr);
            // Uses the key from before the damage, so the logged-in user must come from the good
            // copy and not from the damaged record.
            EXPECT_TRUE(PasswordMatches(main->CurrentUser()->Password(), firstPassword, key));
            const auto db = ReadBack();
            const TCustomer* admin = db->Customers().First();
            EXPECT_EQ(admin->Key(), key);
            EXPECT_TRUE(PasswordMatches(admin->Password(), firstPassword, admin->Key()));
            const std::vector<std::string> kept = KeptAside(folder.path);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(FileTest::ReadBytes(kept[0]), damaged);
            // The offer already names the file the damaged database is moved to, so that name has
            // to match the one really used.
            EXPECT_NE(prompter.shown[0].text.find(kept[0]), std::string::npos);
            // Taken, the copy leaves a database and a copy the program wrote: the next start
            // offers nothing.
            EXPECT_TRUE(WrittenByTheProgram(database));
            EXPECT_TRUE(WrittenByTheProgram(TGoodCopy::CopyOf(database)));
            // Ends this window before the next start opens the same folder.
            main.reset();
            prompter.shown.clear();
            MakeMain(false).reset();
            EXPECT_TRUE(prompter.shown.empty()) << prompter.shown[0].text;
        }
        else
        {
            // Answering No and typing a password unknown to the copy end alike: nobody is logged
            // in, the database keeps its damaged bytes and nothing is set aside.
            EXPECT_EQ(main->CurrentUser(), nullptr);
            EXPECT_EQ(FileTest::ReadBytes(database), damaged);
            EXPECT_TRUE(KeptAside(folder.path).empty());
        }
    }
}

// A password changed by a save leaves the old one in the good copy: it never brings the copy
// back.
TEST_F(Login, AnOldPasswordInTheGoodCopyIsNotOffered)
{
    {
        auto main = MakeMain();
        main->SetUserPassword(*main->ProgramDb().Customers().First(), "nieuw");
        ASSERT_TRUE(main->SaveProgramDb());
    }
    auto main = MakeMain(false);
    prompter.shown.clear();
    EXPECT_EQ(Try("admin", firstPassword), TLoginForm::T_LoginResult::Refused);
    // The new password is right but comes at once, so TooSoon shows that the old one was counted
    // as an ordinary failure.
    EXPECT_EQ(Try("admin", "nieuw"), TLoginForm::T_LoginResult::TooSoon);
    clock.Advance(10000);
    EXPECT_EQ(Try("admin", "nieuw"), TLoginForm::T_LoginResult::Accepted);
    EXPECT_TRUE(KeptAside(folder.path).empty());
}

// A record that reads whole is the user's record as last saved, whatever the copy held: a
// password the administrator replaced, with or without a key before, salted anew or not, and
// an older version's clear password, never brings the copy back.
TEST_F(Login, AWholeRecordThatDiffersFromTheCopyIsAChangeNotDamage)
{
    // What changed the record: the administrator's new password (salted anew when it has no
    // key), a new key with it, or an older version's clear password without a key.
    enum class T_Change
    {
        SetPassword,
        NewKey,
        ClearWithoutKey,
    };
    struct
    {
        const char* name;
        bool keyBefore;    // the copy's record has a key
        bool hashedBefore; // and a hash, else a clear password
        T_Change change;
    } cases[] = {
        {"no key, clear; a new password", false, false, T_Change::SetPassword},
        {"no key, hashed; a new password", false, true, T_Change::SetPassword},
        {"a key; a new password", true, true, T_Change::SetPassword},
        {"a key; salted anew", true, true, T_Change::NewKey},
        {"no key; a clear one", false, false, T_Change::ClearWithoutKey},
        {"a key; dropped for a clear one", true, true, T_Change::ClearWithoutKey},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            std::filesystem::remove_all(entry.path());
        {
            auto main = MakeMain();
            TCustomer* piet = main->CreateUser("Piet", nullptr);
            piet->SetRights(RIGHT_CHANGE_CONFIG);
            piet->SetKey(c.keyBefore ? MakeSalt() : "");
            // Hashed with the key just set, which may be empty, so the key has to be assigned
            // first.
            piet->SetPassword(c.hashedBefore ? HashPassword("oud", piet->Key(), testIterations) : "oud");
            // The first of two saves. This state, with the password "oud", is what the good copy
            // holds after the second save.
            ASSERT_TRUE(main->SaveProgramDb());
            switch (c.change)
            {
            case T_Change::SetPassword:
                main->SetUserPassword(*piet, "nieuw");
                break;
            case T_Change::NewKey:
                // The key is replaced before the password is set, so that the new hash is made
                // with the new key.
                piet->SetKey(MakeSalt());
                main->SetUserPassword(*piet, "nieuw");
                break;
            case T_Change::ClearWithoutKey:
                // Writes both fields directly, because SetUserPassword would give a record without
                // a key a new salt.
                piet->SetKey("");
                piet->SetPassword("nieuw");
                break;
            }
            ASSERT_TRUE(main->SaveProgramDb());
        }
        const std::vector<unsigned char> saved = FileTest::ReadBytes(folder.path + "/" + customersDbName);
        prompter.shown.clear();
        auto main = MakeMain(false);
        // The database is exactly as the program saved it, so unlike a damaged one it brings no
        // question at the start.
        ASSERT_TRUE(prompter.shown.empty()) << prompter.shown[0].text;
        clock.Advance(10000);
        login.UsernameEdit()->setText("Piet");
        // The old password is the one the copy would accept, which makes this the attempt most
        // likely to bring a wrong offer.
        login.PasswordEdit()->setText("oud");
        login.setResult(QDialog::Rejected);
        login.PasswordEditKeyDown(Qt::Key_Return);
        EXPECT_NE(login.result(), QDialog::Accepted);
        EXPECT_EQ(main->CurrentUser(), nullptr);
        // One message, and it is the plain refusal: an offer shown before it would make two.
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_EQ(prompter.shown[0].text, FindText(LoginFormTexts, 3));
        EXPECT_EQ(FileTest::ReadBytes(folder.path + "/" + customersDbName), saved);
        EXPECT_TRUE(KeptAside(folder.path).empty());
        clock.Advance(10000);
        // The changed record is in force in every case, including those where the new password is
        // stored as clear text.
        EXPECT_EQ(Try("Piet", "nieuw"), TLoginForm::T_LoginResult::Accepted);
    }
}
} // namespace
