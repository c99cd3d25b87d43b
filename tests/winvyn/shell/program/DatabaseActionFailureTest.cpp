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
#include "tests/support/CrashPoints.h"
#include "tests/winvyn/link/EventLogTestSupport.h"
#include "tests/winvyn/link/FileTestSupport.h"
#include "winvyn/link/EventLogFiles.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/FolderJournal.h"
#include "winvyn/shell/MainFMLink.h"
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
    ClearEventLog         // the open location's event log erased
};

const char* const actionNames[] = {
    "AddGroup",       "RenameGroup", "DeleteGroup",   "AddLocation", "RenameLocation", "RenameInLocationData",
    "DeleteLocation", "OwnPassword", "OtherPassword", "AddUser",     "DeleteUser",     "UserData",
    "VirtualKeypad",  "PppDialer",   "ClearEventLog"};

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

class DatabaseActionFailure : public TProgramTest, public testing::WithParamInterface<T_Case>
{
protected:
    DatabaseActionFailure()
    {
        makeLink = [](TMainFM& main, KovLibrary::TMessageQueue* queue, const KovLibrary::T_EncryptionKey& key,
                      const T_LinkSettings& settings) -> std::unique_ptr<TMainLink>
        { return std::make_unique<TMainFMLink>(main, queue, key, settings); };
        // In memory: a sync on a disk takes milliseconds, and a sweep makes thousands.
        adjustOptions = [this](T_MainOptions& options) { options.settings.dataFolder = Program(); };
    }

    std::string Program() const { return programFolder.Path(); }
    std::string Location() const { return Program() + "/Data/Klantgroep 1/Kantoor"; }
    std::string Site() const { return Location() + "/site.dat"; }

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
        main = MakeMain();
        LogIn(*main);
        const std::string password = "piet1";
        main->CreateUser("Piet", &password);
        main->ProgramDb().Groups().GetOrCreateGroup(0)->SetName("Leeg");
        ASSERT_TRUE(KovLibrary::TFileReplacement::MakeFolders(Program() + "/Data/Leeg"));
        location = UserActionTest::OpenSavedLocation(*main, prompter, Site());
        ASSERT_TRUE(SignedUnder(Site(), "data1"));
        for (std::uint32_t n = 1; n <= received; ++n)
            EventLogTest::AddLogEntry(*location->Configuration(), n);
        main->MenuCloseLocationClick();
        ASSERT_EQ(main->CurrentLocation(), nullptr);
        if (GetParam().action == T_Action::ClearEventLog)
        {
            ASSERT_TRUE(main->OpenLocation(location));
            ASSERT_EQ(location->Configuration()->GetList(VYN_CLASS_LOGENTRY)->Size(), received);
        }
        prompter.shown.clear();
        prompter.modals.clear();
        prompter.inputs.clear();
        prompter.passwords.clear();
        ASSERT_TRUE(main->SaveProgramDb());
        ASSERT_EQ(LoadProgramDatabase(Program(), *cipher, beforeDb), T_FileRead::Read);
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
        prompter.answerQuestion = [](const std::string&) { return int(MR_YES); };
        QTreeWidget* tree = main->LocationTreeView();
        switch (GetParam().action)
        {
        case T_Action::AddGroup:
            prompter.inputs = {"Depot groep"};
            main->MenuAddGroupClick();
            break;
        case T_Action::RenameGroup:
            main->LocationTreeViewEdited(GroupNode("Klantgroep 1"), "Klantgroep 2");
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
        }
        T_Report report;
        report.shown = prompter.shown;
        report.state = Xml(main->ProgramDb());
        shared.Write(report);
    }

    // What a start does before anything is read: what killed saves left goes, and a folder
    // moved or removed with the database follows what the database holds. The event log's
    // numbers as the location's opening reads them.
    std::vector<std::uint32_t> Start(const TWinVynDB& db)
    {
        EXPECT_TRUE(TFolderJournal::Recover(Program(), db));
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
        ASSERT_EQ(LoadProgramDatabase(Program(), *cipher, db), T_FileRead::Read)
            << "the database does not read";
        const std::vector<std::uint32_t> log = Start(*db);
        const std::string disk = Xml(*db);
        const bool done = disk != Xml(*beforeDb);
        if (whole)
        {
            EXPECT_EQ(done, GetParam().action != T_Action::ClearEventLog) << "the action did nothing";
            EXPECT_FALSE(std::any_of(report.shown.begin(), report.shown.end(),
                                     [](const auto& entry) { return entry.type == MT_ERROR; }))
                << "with nothing failing";
        }
        const bool failed = std::any_of(report.shown.begin(), report.shown.end(),
                                        [](const auto& entry) { return entry.type == MT_ERROR; });
        if (!run.killed)
        {
            EXPECT_EQ(report.state, disk) << "the running program holds what a start does not";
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
        const auto before = Folders(Program(), *beforeDb);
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
        for (const auto& entry : fs::recursive_directory_iterator(Program() + "/Data"))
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

    // After the start, no file is there that was not before the action unless a text shown
    // names it.
    void ExpectNothingLeftBehind(const T_Report& report, const std::set<std::string>& moved) const
    {
        for (const auto& entry : fs::recursive_directory_iterator(Program()))
        {
            const std::string path = entry.path().string();
            if (entry.is_regular_file() && !before->Had(path) && !moved.contains(path))
            {
                EXPECT_TRUE(report.Names(path)) << path << " left behind";
            }
        }
    }

    FileTest::TTempFolder programFolder{FileTest::TTempFolder::MemoryBase()};
    std::unique_ptr<KovLibrary::TEncryption> cipher = FileTest::DefaultCipher();
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
    std::unique_ptr<TWinVynDB> beforeDb;
    std::unique_ptr<TFolderState> before;
    TSharedReport shared;
};

TEST_P(DatabaseActionFailure, WhatTheUserIsToldIsWhatAStartReads)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    before = std::make_unique<TFolderState>(Program());
    before->LetGo();
    const auto prepare = [&]
    {
        before->PutBack();
        shared.Clear();
    };
    const auto scenario = [&]
    {
        before->TakeAsOwn();
        Act();
        return 0;
    };
    const auto check = [&](const TCrashPointRun& run) { Judge(run, shared.Read()); };
    const std::size_t calls = ForEveryFailurePoint(Program(), GetParam().error, prepare, scenario, check);
    if (calls == 0)
        GTEST_SKIP() << "no tracing here";
    RecordProperty("failurePoints", static_cast<int>(calls));
    // And with nothing failing: the change is made.
    const TCrashPointRun whole = CrashPoints::RunPrepared(prepare, Program(), 0, ENOSPC, scenario);
    Judge(whole, shared.Read(), true);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, DatabaseActionFailure,
                         testing::ValuesIn(
                             []
                             {
                                 std::vector<T_Case> cases;
                                 for (int action = 0; action <= int(T_Action::ClearEventLog); ++action)
                                     for (const int error : {0, ENOSPC, EIO})
                                         cases.push_back({T_Action(action), error});
                                 return cases;
                             }()),
                         Name);
} // namespace
