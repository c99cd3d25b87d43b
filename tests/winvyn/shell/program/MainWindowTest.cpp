/*
 * Starts the main window on a folder in various states and checks what becomes of the customer
 * database: created, refused, restored from its copy or left as it is. The prompter's answers are
 * set before each start, since the questions are asked while the window is being made, and
 * Constructed() tells afterwards whether the start went through. Results are checked on the disk,
 * either byte for byte or by reading the database back, rather than in the window's memory. The
 * last tests look at the controls, their captions and the rule that decides whether a command may
 * run.
 */
#include "ProgramTestSupport.h"

#include "winvyn/shell/PasswordHash.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QToolButton>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace
{
// Reads in binary so that encrypted bytes arrive unchanged. A file that cannot be opened gives an
// empty string, not an error, so two missing files would compare equal.
std::string FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

using MainWindow = TProgramTest;

TEST_F(MainWindow, FirstStartCreatesTheDatabaseAfterThePasswordIsChosen)
{
    auto main = MakeMain();
    ASSERT_TRUE(main->Constructed());
    // Read again from the disk, so the checks below cover what was saved and not what the window
    // still holds.
    auto db = ReadBack();
    ASSERT_TRUE(db);
    TCustomer* user = db->Customers().First();
    ASSERT_NE(user, nullptr);
    // Exactly one user: the list ends after the first.
    EXPECT_EQ(user->Next(), nullptr);
    EXPECT_EQ(user->UserName(), "admin");
    EXPECT_EQ(user->Rights(), ALL_RIGHTS);
    // 44 characters with a padding sign at the end is the Base64 length of 32 bytes: ten groups of
    // three and a last one of two, eleven times four characters.
    EXPECT_EQ(user->Key().size(), 44u);
    EXPECT_EQ(user->Key().back(), '=');
    EXPECT_TRUE(IsHashedPassword(user->Password()));
    // The stored password is a hash that is checked together with the user's own key; the second
    // check shows that another password does not match it.
    EXPECT_TRUE(PasswordMatches(user->Password(), firstPassword, user->Key()));
    EXPECT_FALSE(PasswordMatches(user->Password(), "Geheim", user->Key()));
    ASSERT_NE(db->Groups().First(), nullptr);
    EXPECT_EQ(db->Groups().First()->Name(), "Klantgroep 1");
    EXPECT_EQ(db->Groups().First()->Next(), nullptr);
}

TEST_F(MainWindow, FirstStartWithoutAPasswordMakesNoDatabase)
{
    // An empty password is refused and asked again; cancelling then ends the start.
    prompter.passwords = {std::string(), std::nullopt};
    auto main = MakeMain(false);
    EXPECT_FALSE(main->Constructed());
    // The box that refuses the empty password must have been shown; without this check, a start
    // that ended at the first prompt would pass as well.
    EXPECT_TRUE(prompter.WasShown(IndexedTexts[39]));
    // No file may be left behind, or the next start would find a database instead of being a first
    // start.
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/Customers.db"));
}

TEST_F(MainWindow, AnUnreadableDatabaseIsKept)
{
    const std::string path = folder.path + "/Customers.db";
    const std::string garbage(64, '\x5a');
    struct T_Case
    {
        int answer;
        bool constructed;
    } cases[] = {{MR_NO, false}, {MR_YES, true}};
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        // The folder is emptied for each answer, so there is no copy to offer and no kept file
        // from the round before to be counted.
        std::filesystem::remove_all(folder.path);
        std::filesystem::create_directories(folder.path);
        // The temporary stream is closed at the end of this statement, so the bytes are on the
        // disk before the window reads them.
        std::ofstream(path, std::ios::binary) << garbage;
        prompter.shown.clear();
        prompter.messageAnswers = {c.answer};
        // Only after Yes does the start continue as a first start, with a password to choose;
        // after No it ends without one.
        auto main = MakeMain(c.constructed);
        EXPECT_EQ(main->Constructed(), c.constructed);
        ASSERT_FALSE(prompter.shown.empty());
        EXPECT_NE(prompter.shown[0].text.find("kan niet worden gelezen"), std::string::npos);
        // The kept file gets a name with a varying end, so it is looked up by its prefix.
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            if (entry.path().filename().string().starts_with("Customers.db.unreadable-"))
                kept.push_back(entry.path().string());
        if (!c.constructed)
        {
            // Declined: the file stays where it was, untouched.
            EXPECT_TRUE(kept.empty());
            EXPECT_EQ(FileBytes(path), garbage);
        }
        else
        {
            // The unreadable file is moved aside with its bytes intact, and a new database with a
            // user stands in its place.
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(FileBytes(kept[0]), garbage);
            auto db = ReadBack();
            ASSERT_TRUE(db);
            EXPECT_NE(db->Customers().First(), nullptr);
        }
    }
}

// One flipped byte makes the database unreadable; the copy the last save left beside it is
// offered. Declined, nothing changes; taken, it is the database again and the damaged file kept.
TEST_F(MainWindow, AnUnreadableDatabaseOffersTheLastGoodCopy)
{
    const std::string path = folder.path + "/Customers.db";
    const std::string backupPath = folder.path + "/Customers.db.bak";
    {
        // The block destroys the window before the files are changed, so nothing it does can
        // overwrite the damage.
        auto main = MakeMain();
        ASSERT_TRUE(main->Constructed());
    }
    // After the first start the copy is already equal to the database, so the bytes saved below as
    // good also describe the copy.
    ASSERT_EQ(FileBytes(backupPath), FileBytes(path));
    // The first start asked for a password; cleared here, the list shows later whether a restored
    // start asked for one again.
    prompter.passwordPrompts.clear();
    const std::string good = FileBytes(path);
    std::string damaged = good;
    // The exclusive or changes one bit, so the byte differs from the good one whatever its value
    // was.
    damaged[damaged.size() - 2] ^= 0x40;
    // No comes first because it leaves both files as they were, so the round with Yes still finds
    // a good copy.
    for (const int answer : {MR_NO, MR_YES})
    {
        SCOPED_TRACE(answer);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
        prompter.shown.clear();
        prompter.messageAnswers = {answer};
        auto main = MakeMain(false);
        ASSERT_FALSE(prompter.shown.empty());
        EXPECT_NE(prompter.shown[0].text.find("reservekopie"), std::string::npos) << prompter.shown[0].text;
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            if (entry.path().filename().string().starts_with("Customers.db.unreadable-"))
                kept.push_back(entry.path().string());
        if (answer == MR_NO)
        {
            EXPECT_FALSE(main->Constructed());
            EXPECT_TRUE(kept.empty());
            EXPECT_EQ(FileBytes(path), damaged);
            EXPECT_EQ(FileBytes(backupPath), good);
            continue;
        }
        EXPECT_TRUE(main->Constructed());
        EXPECT_TRUE(prompter.passwordPrompts.empty()); // no first start: the user is back
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(FileBytes(kept[0]), damaged);
        auto db = ReadBack();
        ASSERT_TRUE(db);
        ASSERT_NE(db->Customers().First(), nullptr);
        EXPECT_EQ(db->Customers().First()->UserName(), "admin");
        // The copy survives its own use: afterwards the database and the copy hold the same bytes.
        EXPECT_EQ(FileBytes(backupPath), FileBytes(path));
    }
}

// A database changed on disk while it still reads (a flipped letter of the user's password hash
// locks every login out) is not taken for good at the start: its copy is offered. Declined, the
// program goes on with it as it is; taken, the copy is the database and the changed file is kept.
TEST_F(MainWindow, AChangedDatabaseOffersTheLastGoodCopy)
{
    const std::string path = folder.path + "/Customers.db";
    {
        auto main = MakeMain();
        ASSERT_TRUE(main->Constructed());
        // The added location makes the second save differ from the first, so the database and the
        // copy beside it are not the same file.
        ASSERT_NE(main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "10.0.0.5"), nullptr);
        ASSERT_TRUE(main->SaveProgramDb());
    }
    // Taken from the copy and not from the database, since the copy is what a restore must bring
    // back.
    const std::string good = FileBytes(folder.path + "/Customers.db.bak");
    KovLibrary::T_EncryptionKey key{};
    // The record that the program's own database is encrypted with, so the file can be opened,
    // changed and closed again in a form that still reads.
    DefaultKeyRecord(key);
    std::unique_ptr<KovLibrary::TEncryption> cipher(KovLibrary::TEncryption::Create(&key));
    std::string changed = FileBytes(path);
    // Points into the string itself, so decrypting and encrypting work in place; the string must
    // keep its size and storage until both are done.
    auto* bytes = reinterpret_cast<unsigned char*>(changed.data());
    cipher->Decrypt(bytes, changed.size());
    const std::size_t hash = changed.find("<PASSWORD>");
    ASSERT_NE(std::string::npos, hash) << changed;
    // The tag is 10 characters long, so offset 14 is the fifth character of the stored password.
    // One flipped bit keeps the length and the structure of the text, so the database still
    // parses.
    changed[hash + 14] ^= 0x01;
    cipher->Encrypt(bytes, changed.size());
    prompter.passwordPrompts.clear();
    for (const int answer : {MR_NO, MR_YES})
    {
        SCOPED_TRACE(answer);
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            if (entry.path().filename().string().starts_with("Customers.db.unreadable-"))
                std::filesystem::remove(entry.path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << changed;
        prompter.shown.clear();
        prompter.messageAnswers = {answer};
        auto main = MakeMain(false);
        // Holds for both answers: this database can be read, so declining the copy does not stop
        // the start, as it does with an unreadable one.
        EXPECT_TRUE(main->Constructed());
        ASSERT_FALSE(prompter.shown.empty());
        EXPECT_NE(prompter.shown[0].text.find("reservekopie"), std::string::npos) << prompter.shown[0].text;
        // The message names the file concerned by its full path.
        EXPECT_NE(prompter.shown[0].text.find(path), std::string::npos) << prompter.shown[0].text;
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            if (entry.path().filename().string().starts_with("Customers.db.unreadable-"))
                kept.push_back(entry.path().string());
        if (answer == MR_NO)
        {
            EXPECT_TRUE(kept.empty());
            // Not only kept but not written either: the start itself does not save the changed
            // database.
            EXPECT_EQ(FileBytes(path), changed);
            continue;
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(FileBytes(kept[0]), changed);
        // The restored database is the copy byte for byte, so the location added after it is not
        // in it.
        EXPECT_EQ(FileBytes(path), good);
    }

    // Without a good copy the program goes on with it, and says so.
    const std::string backupPath = folder.path + "/Customers.db.bak";
    // The damaged copy comes first, because the second round removes the file.
    for (const bool copyGone : {false, true})
    {
        SCOPED_TRACE(copyGone ? "the copy gone" : "the copy damaged");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << changed;
        if (copyGone)
            std::filesystem::remove(backupPath);
        else
            std::ofstream(backupPath, std::ios::binary | std::ios::trunc)
                << changed.substr(0, changed.size() / 2);
        prompter.shown.clear();
        // There is nothing to choose in this box, so the only answer is OK, and exactly one box
        // may appear.
        prompter.messageAnswers = {MR_OK};
        auto main = MakeMain(false);
        EXPECT_TRUE(main->Constructed());
        ASSERT_EQ(1u, prompter.shown.size());
        EXPECT_EQ("De database " + path +
                      " is niet meer zoals het programma haar heeft opgeslagen; ze kan beschadigd zijn.\r\n"
                      "Er is geen goede reservekopie.\r\nDe huidige database wordt gebruikt.",
                  prompter.shown[0].text);
        // Going on with the changed database must not save it, or it would count as good at the
        // next start.
        EXPECT_EQ(FileBytes(path), changed);
    }
}

// A database gone while its good copy is there is no first start: the copy is offered. Declined,
// the program stops and leaves the copy as it was; taken, the user and the locations are back.
TEST_F(MainWindow, AMissingDatabaseOffersTheLastGoodCopy)
{
    const std::string path = folder.path + "/Customers.db";
    const std::string backupPath = folder.path + "/Customers.db.bak";
    {
        auto main = MakeMain();
        ASSERT_TRUE(main->Constructed());
        // A second save: the copy is the file it replaced.
        ASSERT_NE(main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "10.0.0.5"), nullptr);
        // After this save the copy is one step behind the database, so a restore can be told from
        // the lost file by its bytes.
        ASSERT_TRUE(main->SaveProgramDb());
    }
    // The copy is the first start's file; the locations are in the one removed.
    std::filesystem::remove(path);
    const std::string good = FileBytes(backupPath);
    // An unreadable or missing copy would give an empty string, and the comparisons below could
    // then hold for nothing.
    ASSERT_FALSE(good.empty());
    prompter.passwordPrompts.clear();
    for (const int answer : {MR_NO, MR_YES})
    {
        SCOPED_TRACE(answer);
        prompter.shown.clear();
        prompter.messageAnswers = {answer};
        // False because the user exists in the copy: whichever answer is given, no password is to
        // be chosen.
        auto main = MakeMain(false);
        ASSERT_FALSE(prompter.shown.empty());
        EXPECT_NE(prompter.shown[0].text.find("ontbreekt"), std::string::npos) << prompter.shown[0].text;
        EXPECT_NE(prompter.shown[0].text.find("reservekopie"), std::string::npos) << prompter.shown[0].text;
        EXPECT_TRUE(prompter.passwordPrompts.empty()) << "no first start";
        // Checked before the answers part, as neither of them may change the copy.
        EXPECT_EQ(FileBytes(backupPath), good);
        if (answer == MR_NO)
        {
            EXPECT_FALSE(main->Constructed());
            // Declining must not leave a new, empty database, which would hide the copy at the
            // next start.
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        EXPECT_TRUE(main->Constructed());
        auto db = ReadBack();
        ASSERT_TRUE(db);
        ASSERT_NE(db->Customers().First(), nullptr);
        EXPECT_EQ(db->Customers().First()->UserName(), "admin");
        EXPECT_NE(db->Groups().First(), nullptr);
        // The database put back is the copy's exact bytes; it has not been loaded and written
        // anew.
        EXPECT_EQ(FileBytes(path), good);
    }
}

// Neither a pipe nor an endless device in the database's place holds the start: each is
// reported as unreadable, as a damaged file is.
TEST_F(MainWindow, ADatabaseThatIsNoFileIsReportedAtOnce)
{
    const std::string path = folder.path + "/Customers.db";
    // Opening a pipe for reading normally waits for a writer, and /dev/zero never reaches an end.
    // A start that simply read the file would hang on either, and so would this test.
    for (const bool pipe : {true, false})
    {
        SCOPED_TRACE(pipe ? "pipe" : "device");
        // Also clears the pipe of the round before; a symbolic link would be removed itself,
        // without its target being touched.
        std::filesystem::remove_all(folder.path);
        std::filesystem::create_directories(folder.path);
        if (pipe)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", path);
        prompter.shown.clear();
        // Declined, so the start ends at the question and nothing is put in place of the pipe or
        // the device.
        prompter.messageAnswers = {MR_NO};
        auto main = MakeMain(false);
        EXPECT_FALSE(main->Constructed());
        ASSERT_FALSE(prompter.shown.empty());
        EXPECT_NE(prompter.shown[0].text.find("kan niet worden gelezen"), std::string::npos);
    }
}

TEST_F(MainWindow, ADatabaseWithAUserButNoGroupIsLeftAlone)
{
    {
        // The database is built and saved without a window, because a first start would add a
        // group of its own. The block ends its life before the window opens the same file.
        TWinVynDB db(folder.path);
        TCustomer* user = db.Customers().GetOrCreateCustomer(0);
        user->SetUserName("Piet");
        KovLibrary::T_EncryptionKey key{};
        DefaultKeyRecord(key);
        std::unique_ptr<KovLibrary::TEncryption> cipher(KovLibrary::TEncryption::Create(&key));
        ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
    }
    const std::string before = FileBytes(folder.path + "/Customers.db");
    auto main = MakeMain(false);
    // A user is enough to make this an existing database: no password is asked, no default group
    // is added and the file is not rewritten.
    EXPECT_TRUE(main->Constructed());
    EXPECT_TRUE(prompter.passwordPrompts.empty());
    EXPECT_EQ(main->ProgramDb().Groups().First(), nullptr);
    EXPECT_EQ(FileBytes(folder.path + "/Customers.db"), before);
}

TEST_F(MainWindow, IsBuiltWithItsControlsSideToolBarAndCaptions)
{
    auto main = MakeMain();
    EXPECT_GE(main->minimumWidth(), 1024);
    EXPECT_GE(main->minimumHeight(), 743);
    EXPECT_NE(main->findChild<QMdiArea*>("MdiArea"), nullptr);
    // Controls are found by object name throughout these tests, so renaming one breaks the lookups
    // elsewhere as well; the name in the message tells which is missing.
    for (const char* name : {"TopPanel",
                             "TopToolBar",
                             "BtnNew",
                             "BtnSave",
                             "BtnConnect",
                             "BtnSync",
                             "BtnDownload",
                             "BtnPrint",
                             "BtnOpen",
                             "BtnClose",
                             "BtnUpload",
                             "BtnDiagnostics",
                             "labProduct",
                             "labTypeVersion",
                             "labConnectedWithRms",
                             "PanelConnectionState",
                             "LabConnectStatus",
                             "LedConnected",
                             "LedRx",
                             "LedTx",
                             "SideToolBar",
                             "LocationInfoPanel",
                             "LocationTreeView",
                             "pnlLocationData",
                             "StatusBar",
                             "StatusDialer",
                             "EditLocationName",
                             "EditIpAddress",
                             "EditIsdnAddress",
                             "EditMacAddress",
                             "ComboProductType",
                             "ComboVersionRange",
                             "chbRmsLocation",
                             "Memo",
                             "EditName",
                             "EditCompany",
                             "EditAddress",
                             "EditZipCode",
                             "EditPlace",
                             "EditTelNo",
                             "EditMobileNo",
                             "EditFaxNo",
                             "EditEmail",
                             "BtnAcceptLocation"})
        EXPECT_NE(main->findChild<QWidget*>(name), nullptr) << name;
    for (const char* name : {"MenuOpenConnection",
                             "MenuCloseConnection",
                             "MenuOpenFile",
                             "MenuSaveFile",
                             "menuExportFile",
                             "menuSetPassword",
                             "MenuLogin",
                             "MenuChangePassword",
                             "MenuUserAdministration",
                             "MenuCloseLocation",
                             "MenuAddLocation",
                             "MenuDeleteLocation",
                             "MenuModifyLocation",
                             "MenuAddGroup",
                             "MenuDeleteGroup",
                             "MenuModifyGroup",
                             "mnuAbout",
                             "mnuOnlinesupport",
                             "mnuUriRegister",
                             "mnuUriUnregister"})
        EXPECT_NE(main->findChild<QAction*>(name), nullptr) << name;

    const auto items = main->findChild<QWidget*>("SideToolBar")->findChildren<QToolButton*>();
    // The count is checked first because the indexes 10 and 22 below depend on it. The items come
    // in the order they were added to the bar.
    ASSERT_EQ(items.size(), 23);
    EXPECT_EQ(items[0]->property("Tag").toInt(), 2);
    EXPECT_EQ(items[0]->text(), "Systeem");
    EXPECT_EQ(items[10]->property("Tag").toInt(), 18);
    EXPECT_EQ(items[22]->property("Tag").toInt(), 38);
    EXPECT_EQ(items[22]->text(), "Inovonics button");

    struct
    {
        const char* name;
        const char* caption;
    } captions[] = {
        {"BtnClose", "Sluiten"},      {"BtnConnect", "Verbinden"}, {"labTypeVersion", "Niet verbonden"},
        {"LabIpAddress", "IP adres"}, {"labProduct", "Product"},   {"BtnDownload", "VYN->PC"}};
    for (const auto& row : captions)
    {
        QWidget* control = main->findChild<QWidget*>(row.name);
        ASSERT_NE(control, nullptr) << row.name;
        // Only labels and tool buttons are handled: a row naming another kind of control would
        // call text() on a null pointer.
        const QString text = qobject_cast<QLabel*>(control) ? qobject_cast<QLabel*>(control)->text()
                                                            : qobject_cast<QToolButton*>(control)->text();
        EXPECT_EQ(text, row.caption) << row.name;
    }
    EXPECT_EQ(main->findChild<QMenu*>("MenuGroup")->title(), "Klantgroep");
    auto* products = main->findChild<QComboBox*>("ComboProductType");
    EXPECT_EQ(products->itemText(0), "-");
    EXPECT_EQ(products->itemText(1), "Auto");
    // findData returns the first row with the given code. If rows 3 and 7 had the same one, row 7
    // would find 3 and fail.
    for (int i = 0; i < products->count(); ++i)
        EXPECT_EQ(products->findData(products->itemData(i)), i) << "a model code listed twice";
}

TEST_F(MainWindow, CommandsAreGatedByMenusAndTheDisabledInterface)
{
    auto main = MakeMain();
    QAction* about = main->findChild<QAction*>("mnuAbout");
    QMenu* help = main->findChild<QMenu*>("mnuHelp");
    // The starting point, without which the refusals below could have another cause.
    EXPECT_TRUE(main->IsCommandEnabled(about));
    // The action itself stays enabled here, so the refusal comes from looking at the menu above
    // it.
    help->menuAction()->setEnabled(false);
    EXPECT_FALSE(main->IsCommandEnabled(about)) << "a disabled parent refuses its items";
    help->menuAction()->setEnabled(true);
    about->setEnabled(false);
    EXPECT_FALSE(main->IsCommandEnabled(about));
    about->setEnabled(true);
    // The action and its menu are enabled again at this point, so only the disabled interface can
    // refuse the command.
    main->EnableUi(false);
    EXPECT_FALSE(main->IsCommandEnabled(about));
    // Without an action there is no menu to look at, and the state of the interface alone decides:
    // refused now, allowed again after EnableUi(true).
    EXPECT_FALSE(main->IsCommandEnabled(nullptr));
    // Not connected, nothing stays at hand.
    for (const QToolButton* button : main->findChild<QWidget*>("TopToolBar")->findChildren<QToolButton*>())
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    main->EnableUi(true);
    EXPECT_TRUE(main->IsCommandEnabled(nullptr));
}
} // namespace
