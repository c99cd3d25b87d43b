// Every user action that changes the program database (and with it a group's or a location's
// folder, or the event log) through the main window, with each system call that changes a file
// under the program folder killed before it, or failing once with a full disk and once with a
// failing one. A fresh start then reads the disk, and what the user was told is held against
// it: the running program holds what the start reads; the change is on the disk exactly when
// no failure was told; every file of a location lies in the folder the database names for it;
// no file lies where nothing names it; nothing is left behind that no message names.
//
// As the sweep of the other actions: the window is made once per test, up to the action; each
// point forks it there and the folder is put back as it was before the next.

#include "ProgramTestSupport.h"
#include "UserActionTestSupport.h"

#include "kov/runtime/FileReplacement.h"
#include "kov/runtime/Message.h"
#include "tests/support/CrashPoints.h"
#include "tests/winvyn/link/EventLogTestSupport.h"
#include "tests/winvyn/link/FileTestSupport.h"
#include "winvyn/link/EventLogFiles.h"
#include "winvyn/link/LinkHost.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/FolderJournal.h"
#include "winvyn/shell/PasswordForm.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/UserInfoForm.h"
#include "winvyn/shell/VkCntctForm.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>

#include <cerrno>
#include <filesystem>
#include <set>

namespace
{
namespace fs = std::filesystem;
using UserActionTest::T_Report;
using UserActionTest::TFolderState;
using UserActionTest::TSharedReport;

enum class T_Action
{
    AddGroup,             // Locatie > groep toevoegen
    RenameGroup,          // the tree, F2 on a group
    DeleteGroup,          // an empty group
    AddLocation,          // Locatie > toevoegen
    RenameLocation,       // the tree, F2 on a location
    RenameInLocationData, // the location data panel's Naam and Accept
    DeleteLocation,       // with its files
    OwnPassword,          // Gebruiker > wachtwoord wijzigen
    OtherPassword,        // user administration, another user's password
    AddUser,              // user administration
    DeleteUser,           // user administration
    UserData,             // user administration, another user's rights stored
    VirtualKeypad,        // the virtual keypad's connection settings
    PppDialer,            // the PPP dialer's address
    ClearEventLog,        // the open location's event log erased
    Identify,             // the open location's panel reports a new version
    LoginRehash,          // Gebruiker > inloggen, a password kept as typed before hashing
    LoginFromCopy,        // the same, the user's record damaged, its good copy taken
    FirstUser,            // the first start: the administrator made
    LocationData,         // the location data panel's fields (not the name) and Accept
    RmsLogin,             // Server > RMS login: the remote management's login and password
    // The start's own saves, each with Yes to what it asks:
    StartMissingDb,   // the database gone, its good copy there: the copy taken and saved
    StartDamagedDb,   // the database unreadable: kept aside, the copy taken and saved
    StartChangedDb,   // the database changed outside the program: kept aside, the copy taken
    StartNewDb,       // the database unreadable, no copy: kept aside, a new one with its first user
    StartFolderMoved, // a location's folder moved by a rename the database never took: put back
    ModifyGroup       // Klantgroep > wijzigen: a group renamed through the menu
};

const char* const actionNames[] = {"AddGroup",       "RenameGroup",      "DeleteGroup",
                                   "AddLocation",    "RenameLocation",   "RenameInLocationData",
                                   "DeleteLocation", "OwnPassword",      "OtherPassword",
                                   "AddUser",        "DeleteUser",       "UserData",
                                   "VirtualKeypad",  "PppDialer",        "ClearEventLog",
                                   "Identify",       "LoginRehash",      "LoginFromCopy",
                                   "FirstUser",      "LocationData",     "RmsLogin",
                                   "StartMissingDb", "StartDamagedDb",   "StartChangedDb",
                                   "StartNewDb",     "StartFolderMoved", "ModifyGroup"};

struct T_Case
{
    T_Action action;
    int error; // 0: killed before the call
};

std::string Name(const testing::TestParamInfo<T_Case>& info)
{
    const int error = info.param.error;
    return std::string(actionNames[int(info.param.action)]) + (error == 0        ? "_Kill"
                                                               : error == ENOSPC ? "_ENOSPC"
                                                                                 : "_EIO");
}

const std::uint32_t received = 3;

std::string Xml(const TWinVynDB& db)
{
    KovLibrary::TBuffer buffer;
    db.WriteXml(&buffer);
    std::string text(buffer.Total(), '\0');
    buffer.Collect(reinterpret_cast<unsigned char*>(text.data()));
    return text;
}

class DatabaseActionFailure : public UserActionTest::TUserActionTest,
                              public testing::WithParamInterface<T_Case>
{
protected:
    // A start that takes the database's good copy.
    bool FromCopy() const
    {
        const T_Action action = GetParam().action;
        return action == T_Action::StartMissingDb || action == T_Action::StartDamagedDb ||
               action == T_Action::StartChangedDb;
    }
    // A start that makes the database and its first user.
    bool FirstStart() const
    {
        return GetParam().action == T_Action::FirstUser || GetParam().action == T_Action::StartNewDb;
    }
    // An action whose success leaves the database as it was.
    bool KeepsDatabase() const
    {
        return FromCopy() || GetParam().action == T_Action::ClearEventLog ||
               GetParam().action == T_Action::StartFolderMoved;
    }
    std::string Database() const { return Program() + "/" + customersDbName; }
    std::string Depot() const { return Program() + "/Data/Klantgroep 1/Depot"; }

    QTreeWidgetItem* GroupNode(const std::string& name) const
    {
        QTreeWidget* tree = main->LocationTreeView();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == QString::fromStdString(name))
                return tree->topLevelItem(i);
        return nullptr;
    }
    QTreeWidgetItem* LocationNode() const
    {
        return main->FindLocationNode(GroupNode("Klantgroep 1"), location->Index());
    }

    // Logged in (the data password data1), a user Piet, an empty group Leeg, and the location
    // Kantoor with site.dat saved twice (so that it has its good copy) and event-log entries
    // in its files; closed again, but for the event log's clearing.
    void Prepare()
    {
        if (GetParam().action == T_Action::FirstUser)
        {
            beforeDb = std::make_unique<TWinVynDB>(Program());
            return;
        }
        if (GetParam().action == T_Action::StartNewDb)
        {
            FileTest::WriteBytes(Database(), std::vector<unsigned char>(4096, 0x5a));
            beforeDb = std::make_unique<TWinVynDB>(Program());
            return;
        }
        main = MakeMain();
        LogIn(*main);
        const std::string password = "piet1";
        main->CreateUser("Piet", &password);
        main->ProgramDb().Groups().GetOrCreateGroup(0)->SetName("Leeg");
        ASSERT_TRUE(KovLibrary::TFileReplacement::MakeFolders(Program() + "/Data/Leeg"));
        ASSERT_NO_FATAL_FAILURE(OpenKantoor());
        for (std::uint32_t n = 1; n <= received; ++n)
            EventLogTest::AddLogEntry(*location->Configuration(), n);
        main->MenuCloseLocationClick();
        ASSERT_EQ(main->CurrentLocation(), nullptr);
        if (GetParam().action == T_Action::ClearEventLog || GetParam().action == T_Action::Identify)
        {
            ASSERT_TRUE(main->OpenLocation(location));
            ASSERT_EQ(location->Configuration()->GetList(VYN_CLASS_LOGENTRY)->Size(), received);
        }
        TCustomer* admin = main->FindUser("admin");
        if (GetParam().action == T_Action::LoginRehash)
        {
            // As an older program kept it.
            admin->SetPassword(firstPassword);
        }
        prompter.shown.clear();
        prompter.modals.clear();
        prompter.inputs.clear();
        prompter.passwords.clear();
        ASSERT_TRUE(main->SaveProgramDb());
        if (GetParam().action == T_Action::LoginFromCopy)
        {
            // The hash's mark garbled on the disk: the good copy keeps the version before.
            admin->SetPassword("x" + admin->Password().substr(1));
            ASSERT_TRUE(main->SaveProgramDb());
        }
        ASSERT_EQ(LoadProgramDatabase(Program(), *cipher, beforeDb), T_FileRead::Read);
        if (FromCopy() || GetParam().action == T_Action::StartFolderMoved)
        {
            ASSERT_NO_FATAL_FAILURE(LeaveForTheStart());
        }
    }

    // The window gone, the disk as the start is to find it. The good copy is the database
    // as it stands, saved once more.
    void LeaveForTheStart()
    {
        ASSERT_TRUE(main->SaveProgramDb());
        main.reset();
        std::unique_ptr<TWinVynDB> copy;
        ASSERT_EQ(LoadProgramDatabase(Program(), *cipher, copy, customersDbBackupName), T_FileRead::Read);
        ASSERT_EQ(Xml(*copy), Xml(*beforeDb));
        std::vector<unsigned char> bytes = FileTest::ReadBytes(Database());
        T_FileRead expected = T_FileRead::Read;
        switch (GetParam().action)
        {
        case T_Action::StartMissingDb:
            fs::remove(Database());
            expected = T_FileRead::Missing;
            break;
        case T_Action::StartDamagedDb:
            bytes.resize(bytes.size() / 2);
            FileTest::WriteBytes(Database(), bytes);
            expected = T_FileRead::Unreadable;
            break;
        case T_Action::StartChangedDb:
        {
            // The empty group's name, one letter other, enciphered anew.
            cipher->Decrypt(bytes.data(), bytes.size() & ~std::size_t(7));
            const std::string text(bytes.begin(), bytes.end());
            const std::size_t at = text.find("Leeg");
            ASSERT_NE(at, std::string::npos);
            bytes[at + 3] = 'h';
            cipher->Encrypt(bytes.data(), bytes.size() & ~std::size_t(7));
            FileTest::WriteBytes(Database(), bytes);
            expected = T_FileRead::Changed;
            break;
        }
        default:
        {
            // Killed between the folder's move and the database's save.
            TFolderJournal journal(Program());
            ASSERT_TRUE(journal.Begin(Location(), Depot()));
            fs::rename(Location(), Depot());
            break;
        }
        }
        std::unique_ptr<TWinVynDB> found;
        ASSERT_EQ(LoadProgramDatabase(Program(), *cipher, found), expected);
    }

    // The password window's answer: the password twice and Enter.
    void QueuePassword(const std::string& password)
    {
        prompter.modals.push_back(
            [password](QDialog& dialog)
            {
                auto& form = static_cast<TPasswordForm&>(dialog);
                form.FormShow();
                form.EditPassword()->setText(QString::fromStdString(password));
                form.EditRepeat()->setText(QString::fromStdString(password));
                form.EditRepeatKeyDown(Qt::Key_Return);
                return dialog.result();
            });
    }

    // The user administration with Piet selected; body works it.
    void Administer(const std::function<void(TUserInfoForm&)>& body)
    {
        prompter.modals.push_back(
            [this, body](QDialog& dialog)
            {
                auto& form = static_cast<TUserInfoForm&>(dialog);
                form.FormShow();
                form.SelectUser(main->FindUser("Piet")->Index());
                body(form);
                return int(QDialog::Accepted);
            });
        main->MenuUserAdministrationClick();
    }

    // In the child: the action as the user takes it.
    void Act()
    {
        // A kill loses the report written at the end: what was shown so far goes back at each box.
        prompter.whileOpen = [this](const std::string&)
        {
            T_Report partial;
            partial.shown = prompter.shown;
            shared.Write(partial);
        };
        prompter.answerQuestion = [](const std::string&) { return int(MR_YES); };
        QTreeWidget* tree = main ? main->LocationTreeView() : nullptr;
        switch (GetParam().action)
        {
        case T_Action::AddGroup:
            prompter.inputs = {"Depot groep"};
            main->MenuAddGroupClick();
            break;
        case T_Action::RenameGroup:
            main->LocationTreeViewEdited(GroupNode("Klantgroep 1"), "Klantgroep 2");
            break;
        case T_Action::ModifyGroup:
            tree->setCurrentItem(GroupNode("Klantgroep 1"));
            prompter.inputs = {"Klantgroep 2"};
            main->MenuModifyGroupClick();
            break;
        case T_Action::DeleteGroup:
            tree->setCurrentItem(GroupNode("Leeg"));
            main->MenuDeleteGroupClick();
            break;
        case T_Action::AddLocation:
            tree->setCurrentItem(GroupNode("Klantgroep 1"));
            prompter.inputs = {"Depot"};
            main->MenuAddLocationClick();
            break;
        case T_Action::RenameLocation:
            main->LocationTreeViewEdited(LocationNode(), "Depot");
            break;
        case T_Action::RenameInLocationData:
            tree->setCurrentItem(LocationNode());
            main->findChild<QLineEdit*>("EditLocationName")->setText("Depot");
            main->BtnAcceptLocationClick();
            break;
        case T_Action::DeleteLocation:
            tree->setCurrentItem(LocationNode());
            main->MenuDeleteLocationClick();
            break;
        case T_Action::OwnPassword:
            QueuePassword("nieuw1");
            main->MenuChangePasswordClick();
            break;
        case T_Action::OtherPassword:
            Administer(
                [this](TUserInfoForm& form)
                {
                    QueuePassword("nieuw1");
                    form.MenuChangePasswordClick();
                });
            break;
        case T_Action::AddUser:
            Administer(
                [this](TUserInfoForm& form)
                {
                    prompter.inputs = {"Jan"};
                    QueuePassword("jan1");
                    form.MenuAddUserClick();
                });
            break;
        case T_Action::DeleteUser:
            Administer([](TUserInfoForm& form) { form.MenuDeleteUserClick(); });
            break;
        case T_Action::UserData:
            Administer(
                [](TUserInfoForm& form)
                {
                    form.ShowRights(RIGHT_CHANGE_CONFIG);
                    form.BtnOkClick();
                });
            break;
        case T_Action::VirtualKeypad:
            prompter.modals.push_back(
                [](QDialog& dialog)
                {
                    static_cast<TVkCntctForm&>(dialog).edPort()->setValue(23999);
                    return int(QDialog::Accepted);
                });
            main->mnuVirtualKeypadClick();
            break;
        case T_Action::PppDialer:
            prompter.inputs = {"10.1.2.3"};
            main->MenuPppdialerClick(nullptr);
            break;
        case T_Action::ClearEventLog:
            main->ClearEvents();
            break;
        case T_Action::Identify:
        {
            const std::string version = PanelVersion(2, 0x50);
            const KovLibrary::T_MessageData block{reinterpret_cast<const unsigned char*>(version.data()),
                                                  std::uint16_t(version.size())};
            KovLibrary::TMessage identified(MSG_LINK_IDENTIFIED, 9620, &block, nullptr);
            main->OnQueueMessage(&identified);
            break;
        }
        case T_Action::LoginRehash:
        case T_Action::LoginFromCopy:
            prompter.modals.push_back(TypeLogin("admin", firstPassword));
            main->MenuLoginClick();
            break;
        case T_Action::FirstUser:
        case T_Action::StartNewDb:
            main = MakeMain();
            break;
        case T_Action::StartMissingDb:
        case T_Action::StartDamagedDb:
        case T_Action::StartChangedDb:
        case T_Action::StartFolderMoved:
            main = MakeMain(false);
            break;
        case T_Action::LocationData:
            tree->setCurrentItem(LocationNode());
            main->findChild<QLineEdit*>("EditIsdnAddress")->setText("0201234567");
            main->BtnAcceptLocationClick();
            break;
        case T_Action::RmsLogin:
            prompter.modals.push_back(
                [](QDialog& dialog)
                {
                    dialog.findChild<QLineEdit*>("EditLogin")->setText("beheer");
                    dialog.findChild<QLineEdit*>("EditPassword")->setText("beheer1");
                    return int(QDialog::Accepted);
                });
            main->mnuRmsLoginGlobalClick();
            break;
        }
        T_Report report;
        report.shown = prompter.shown;
        report.closeRequested = !main->Constructed() || main->CloseRequested();
        // A start that stopped may hold no database.
        if (!report.closeRequested)
            report.state = Xml(main->ProgramDb());
        shared.Write(report);
    }

    // What a start does before anything is read: what killed saves left goes, and a folder
    // moved or removed with the database follows what the database holds. The event log's
    // numbers as the location's opening reads them.
    std::vector<std::uint32_t> Start(const TWinVynDB& db)
    {
        EXPECT_TRUE(TFolderJournal::Recover(Program(), db));
        if (!fs::exists(Program() + "/Data"))
            return {};
        for (const auto& entry : fs::recursive_directory_iterator(Program() + "/Data"))
            if (entry.is_regular_file() && entry.path().extension() == ".dat")
                TGoodCopy::RemoveStaleTemporaries(entry.path().string());
        if (GetParam().action != T_Action::ClearEventLog)
            return {};
        EventLogTest::TLogHost host;
        TEventLogFiles log(host, Location());
        log.LoadLogBuffers(true);
        EXPECT_TRUE(host.told.empty()) << host.told.front();
        return host.Numbers();
    }

    // Where the database puts each location's folder, by the group's place and the location's id.
    static std::map<std::pair<int, std::uint32_t>, std::string> Folders(const std::string& program,
                                                                        const TWinVynDB& db)
    {
        std::map<std::pair<int, std::uint32_t>, std::string> folders;
        int place = 0;
        for (const TLocationDB* group = db.Groups().First(); group; group = group->Next(), ++place)
            for (const TLocation* location = group->First(); location; location = location->Next())
                folders[{place, location->Index()}] =
                    program + "/Data/" + group->Name() + "/" + location->Name();
        return folders;
    }

    void Judge(const TCrashPointRun& run, const T_Report& report, bool whole = false)
    {
        SCOPED_TRACE(Described(run, GetParam().error) + (run.killed ? " (killed)" : "") + " exit " +
                     std::to_string(run.exitCode) + ", told:\n" + report.Texts());
        if (!run.killed)
        {
            ASSERT_EQ(run.exitCode, 0);
        }
        TGoodCopy::RemoveStaleTemporaries(Program() + "/" + customersDbName);
        std::unique_ptr<TWinVynDB> db;
        T_FileRead read = LoadProgramDatabase(Program(), *cipher, db);
        // A first start that made none starts anew; with none but its good copy (a first start
        // cut between its saves, a damaged database set aside for the copy) a start offers it.
        // A start that was to take the copy and stopped offers it again.
        const bool missing = read == T_FileRead::Missing;
        const bool stillToTake = FromCopy() && read != T_FileRead::Read;
        const bool newAgain = GetParam().action == T_Action::StartNewDb && read == T_FileRead::Unreadable &&
                              FileTest::ReadBytes(Database()) == before->Bytes(Database());
        if (((missing && FirstStart()) || newAgain) && !fs::exists(Program() + "/" + customersDbBackupName))
        {
            db = std::make_unique<TWinVynDB>(Program());
            read = T_FileRead::Read;
        }
        else if ((missing && (GetParam().action == T_Action::LoginFromCopy || FirstStart())) || stillToTake)
            read = LoadProgramDatabase(Program(), *cipher, db, customersDbBackupName);
        ASSERT_EQ(read, T_FileRead::Read) << "the database does not read";
        const std::vector<std::uint32_t> log = Start(*db);
        const std::string disk = Xml(*db);
        const bool done = disk != Xml(*beforeDb);
        if (whole)
        {
            EXPECT_EQ(done, !KeepsDatabase()) << "the action did nothing";
            EXPECT_FALSE(std::any_of(report.shown.begin(), report.shown.end(),
                                     [](const auto& entry) { return entry.type == MT_ERROR; }))
                << "with nothing failing";
        }
        const bool failed = std::any_of(report.shown.begin(), report.shown.end(),
                                        [](const auto& entry) { return entry.type == MT_ERROR; });
        if (!run.killed)
        {
            if (!report.closeRequested)
            {
                EXPECT_EQ(report.state, disk) << "the running program holds what a start does not";
                EXPECT_FALSE(stillToTake) << "the program goes on with a database that is not on the disk";
            }
            // The copy taken for a login is told not taken while the damaged database is
            // already set aside: the next start offers the copy again.
            if (!(GetParam().action == T_Action::LoginFromCopy && failed && missing))
                JudgeTold(report, done, failed, log);
        }
        else if (GetParam().action == T_Action::ClearEventLog)
        {
            EXPECT_TRUE(log.empty() || log == EventLogTest::Range(1, received)) << "half an erasing";
        }
        ExpectNothingLeftBehind(report, JudgeFolders(*db, report));
    }

    // Told failed exactly when the disk does not hold the change; told done only when it does.
    void JudgeTold(const T_Report& report, bool done, bool failed, const std::vector<std::uint32_t>& log)
    {
        switch (GetParam().action)
        {
        case T_Action::StartMissingDb:
        case T_Action::StartDamagedDb:
        case T_Action::StartChangedDb:
        case T_Action::StartFolderMoved:
            // Taken or stopped, the database is the one the user took: a failure stops the program.
            EXPECT_FALSE(done) << "the database is not the one taken";
            if (failed)
            {
                EXPECT_TRUE(report.closeRequested || GetParam().action == T_Action::StartFolderMoved)
                    << "the program goes on after a failed start";
            }
            return;
        case T_Action::ClearEventLog:
        {
            const bool back = report.Shown(Formatted(ShellText(ST_LOG_NOT_ERASED), Location()));
            EXPECT_EQ(log, back ? EventLogTest::Range(1, received) : std::vector<std::uint32_t>{})
                << "the entries after a start are not what the user was told";
            EXPECT_FALSE(done);
            return;
        }
        case T_Action::DeleteLocation:
        case T_Action::DeleteGroup:
            // Gone from the database, a folder whose removal failed is told by its path.
            if (done && failed)
            {
                const std::string folder =
                    GetParam().action == T_Action::DeleteGroup ? Program() + "/Data/Leeg" : Location();
                EXPECT_TRUE(report.Names(folder)) << "a failed removal told without its path";
                return;
            }
            break;
        case T_Action::OwnPassword:
            EXPECT_EQ(report.Shown(MainText(80)), done) << "told changed exactly when saved";
            break;
        case T_Action::OtherPassword:
            EXPECT_EQ(report.Shown(FindText(UserInfoFormTexts, 19)), done)
                << "told changed exactly when saved";
            break;
        default:
            break;
        }
        EXPECT_EQ(done, !failed) << "told failed exactly when the change is not on the disk";
    }

    // Every file a location had lies, as it was, in the folder the database now names for it,
    // or is gone with the location; no file lies in a folder that nothing names. The files
    // moved with their folder.
    std::set<std::string> JudgeFolders(const TWinVynDB& db, const T_Report& report)
    {
        std::set<std::string> moved;
        auto before = Folders(Program(), *beforeDb);
        // There the files stood before the start put the folder back.
        if (GetParam().action == T_Action::StartFolderMoved)
            for (auto& [key, folder] : before)
                if (folder == Location())
                    folder = Depot();
        const auto now = Folders(Program(), db);
        const bool erased = GetParam().action == T_Action::ClearEventLog;
        for (const std::string& file : this->before->Files())
            for (const auto& [key, folder] : before)
            {
                if (!file.starts_with(folder + "/"))
                    continue;
                const auto kept = now.find(key);
                if (kept == now.end())
                {
                    EXPECT_FALSE(fs::exists(file)) << file << " left by a deleted location";
                    continue;
                }
                const std::string there = kept->second + file.substr(folder.size());
                moved.insert(there);
                EXPECT_TRUE(fs::exists(there)) << file << " is not at " << there;
                if (!erased && fs::exists(there))
                {
                    EXPECT_TRUE(FileTest::ReadBytes(there) == this->before->Bytes(file)) << there;
                }
            }
        std::error_code none; // no Data folder yet at a first start
        for (const auto& entry : fs::recursive_directory_iterator(Program() + "/Data", none))
        {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || report.Names(path))
                continue;
            EXPECT_TRUE(std::any_of(now.begin(), now.end(),
                                    [&](const auto& kept) { return path.starts_with(kept.second + "/"); }))
                << path << " lies where nothing names it";
        }
        for (const auto& [key, folder] : now)
            if (fs::exists(folder + "/site.dat"))
            {
                EXPECT_TRUE(SignedUnder(folder + "/site.dat", "data1"));
            }
        return moved;
    }

    // The first start makes the database with its companions.
    bool Made(const std::string& path) const
    {
        const std::string db = Program() + "/" + customersDbName;
        return FirstStart() &&
               (path == db || path == TGoodCopy::DigestsOf(db) || path == TGoodCopy::CopyOf(db));
    }

    // After the start, no file is there that was not before the action unless a text shown
    // names it.
    void ExpectNothingLeftBehind(const T_Report& report, const std::set<std::string>& moved) const
    {
        for (const auto& entry : fs::recursive_directory_iterator(Program()))
        {
            const std::string path = entry.path().string();
            if (entry.is_regular_file() && !before->Had(path) && !moved.contains(path) && !Made(path))
            {
                EXPECT_TRUE(report.Names(path)) << path << " left behind";
            }
        }
    }

    std::unique_ptr<TWinVynDB> beforeDb;
};

TEST_P(DatabaseActionFailure, WhatTheUserIsToldIsWhatAStartReads)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const std::optional<std::size_t> calls = Sweep(
        GetParam().error, [this] { Act(); },
        [this](const TCrashPointRun& run, bool whole) { Judge(run, shared.Read(), whole); });
    if (!calls)
        GTEST_SKIP() << "no tracing here";
    RecordProperty("failurePoints", static_cast<int>(*calls));
}

INSTANTIATE_TEST_SUITE_P(EveryCall, DatabaseActionFailure,
                         testing::ValuesIn(
                             []
                             {
                                 std::vector<T_Case> cases;
                                 for (int action = 0; action <= int(T_Action::ModifyGroup); ++action)
                                     for (const int error : {0, ENOSPC, EIO})
                                         cases.push_back({T_Action(action), error});
                                 return cases;
                             }()),
                         Name);
} // namespace
