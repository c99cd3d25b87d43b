// Whole user actions through the main window with each system call that changes a file under
// the program folder failing in turn, once with a full disk and once with a failing one: what
// the user was told is then held against what a fresh start of the program's classes reads
// from the disk (the database, the configuration files, the event logs), and nothing may be
// left there that no message names.
//
// The window is made once per test, up to the action; each failure point forks it there, the
// child runs the action under the tracer and hands back what it showed, and the folder is put
// back as it was before the next point. Making the window in every child took most of a
// minute per test. The child has the GUI thread only: the actions run on it and wait on no
// other, and the offscreen platform shares no display connection with the parent.

#include "ProgramTestSupport.h"
#include "UserActionTestSupport.h"

#include "tests/support/CrashPoints.h"
#include "tests/winvyn/link/EventLogTestSupport.h"
#include "tests/winvyn/link/FileTestSupport.h"
#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/link/EventLogFiles.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/shell/AdapterSecret.h"
#include "winvyn/shell/DataPasswordChange.h"
#include "winvyn/shell/ShellTexts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using UserActionTest::T_Report;
using UserActionTest::TFolderState;
using UserActionTest::TSharedReport;

enum class T_Action
{
    ChangeDataPassword,  // File > "Zet nieuw paswoord voor configuraties"
    FirstDataPassword,   // the first start's login, choosing the data password
    CloseLocation,       // with event-log entries received
    OpenAnotherFile,     // the same
    New,                 // the same
    SaveOverChangedFile, // File > Save over a file changed outside the program
    // The start after a change of the data password killed early (the journal just written),
    // midway (files written beside their old ones) and late (the files in place): its recovery.
    StartAfterChangeEarly,
    StartAfterChangeMidway,
    StartAfterChangeLate
};

struct T_Case
{
    T_Action action;
    int error;
};

std::string Name(const testing::TestParamInfo<T_Case>& info)
{
    static const char* const names[] = {"ChangeDataPassword",
                                        "FirstDataPassword",
                                        "CloseLocation",
                                        "OpenAnotherFile",
                                        "New",
                                        "SaveOverChangedFile",
                                        "StartAfterChangeEarly",
                                        "StartAfterChangeMidway",
                                        "StartAfterChangeLate"};
    return std::string(names[int(info.param.action)]) + (info.param.error == ENOSPC ? "_ENOSPC"
                                                         : info.param.error == EIO  ? "_EIO"
                                                                                    : "_Kill");
}

const std::uint32_t received = 3;

class UserActionFailure : public UserActionTest::TUserActionTest, public testing::WithParamInterface<T_Case>
{
protected:
    UserActionFailure()
    {
        adapterNames.AddObject(adapters.adapters[0].name.c_str(), 0);
        adapterMacs.AddObject(adapters.adapters[0].mac.c_str(), 0);
    }

    std::string Other() const { return Location() + "/ander.dat"; }

    // Logged in, the data password data1, the location open with site.dat saved twice (so that
    // it has its good copy) and ander.dat exported under another password.
    void OpenLocation()
    {
        main = MakeMain();
        LogIn(*main);
        ASSERT_NO_FATAL_FAILURE(OpenKantoor());
        prompter.passwords = {"ander", "ander"};
        prompter.modals.push_back(ChooseFile(Other()));
        main->menuExportFileClick();
        ASSERT_TRUE(SignedUnder(Other(), "ander"));
    }

    void Prepare()
    {
        switch (GetParam().action)
        {
        case T_Action::ChangeDataPassword:
            ASSERT_NO_FATAL_FAILURE(OpenLocation());
            break;
        case T_Action::FirstDataPassword:
            main = MakeMain();
            ASSERT_TRUE(prompter.passwords.empty());
            break;
        case T_Action::CloseLocation:
        case T_Action::OpenAnotherFile:
        case T_Action::New:
            ASSERT_NO_FATAL_FAILURE(OpenLocation());
            // Received as the link stores them: in the open configuration, not yet in the files.
            for (std::uint32_t n = 1; n <= received; ++n)
                EventLogTest::AddLogEntry(*location->Configuration(), n);
            break;
        case T_Action::SaveOverChangedFile:
        {
            ASSERT_NO_FATAL_FAILURE(OpenLocation());
            // Another program writes the file anew: the same length, one block changed.
            std::vector<unsigned char> bytes = FileTest::ReadBytes(Site());
            bytes[bytes.size() / 2] ^= 0x5a;
            FileTest::WriteBytes(Site(), bytes);
            main->SetModified(true);
            break;
        }
        case T_Action::StartAfterChangeEarly:
        case T_Action::StartAfterChangeMidway:
        case T_Action::StartAfterChangeLate:
            ASSERT_NO_FATAL_FAILURE(OpenLocation());
            ASSERT_NO_FATAL_FAILURE(LeaveChangeKilled());
            break;
        }
        prompter.shown.clear();
        prompter.passwordPrompts.clear();
        prompter.modals.clear();
        prompter.passwords.clear();
    }

    bool StartAfterChange() const
    {
        const T_Action action = GetParam().action;
        return action == T_Action::StartAfterChangeEarly || action == T_Action::StartAfterChangeMidway ||
               action == T_Action::StartAfterChangeLate;
    }

    // A change to the data password nieuw killed at one of its calls (a quarter, half or nine
    // tenths into it), then the window gone and the disk as the kill left it.
    void LeaveChangeKilled()
    {
        const TFolderState held(Program());
        held.LetGo();
        const auto change = [&]
        {
            held.TakeAsOwn();
            prompter.passwords = {"nieuw", "nieuw"};
            main->menuSetPasswordClick();
            return 0;
        };
        const TCrashPointRun whole =
            CrashPoints::RunPrepared([&] { held.PutBack(); }, Program(), 0, 0, change);
        if (!whole.available)
            return; // the sweep skips
        ASSERT_EQ(whole.exitCode, 0);
        const std::size_t at = GetParam().action == T_Action::StartAfterChangeEarly    ? whole.calls / 4
                               : GetParam().action == T_Action::StartAfterChangeMidway ? whole.calls / 2
                                                                                       : whole.calls * 9 / 10;
        const TCrashPointRun killed =
            CrashPoints::RunPrepared([&] { held.PutBack(); }, Program(), at, 0, change);
        ASSERT_TRUE(killed.killed) << "at " << at << " of " << whole.calls;
        ASSERT_TRUE(TDataPasswordChange::Left(Program())) << "no change left at " << at;
        // What closing the window writes is not what the kill left.
        FileTest::TTempFolder kept{FileTest::TTempFolder::MemoryBase()};
        CopyTree(Program(), kept.Path());
        main.reset();
        location = nullptr;
        for (const auto& entry : fs::directory_iterator(Program()))
            fs::remove_all(entry.path());
        CopyTree(kept.Path(), Program());
    }

    // The files and folders under from made alike under to, with their times.
    static void CopyTree(const std::string& from, const std::string& to)
    {
        for (const auto& entry : fs::recursive_directory_iterator(from))
        {
            const std::string there = to + entry.path().string().substr(from.size());
            if (entry.is_directory())
            {
                fs::create_directories(there);
                continue;
            }
            FileTest::WriteBytes(there, FileTest::ReadBytes(entry.path().string()));
            fs::permissions(there, entry.status().permissions());
            fs::last_write_time(there, entry.last_write_time());
        }
    }

    // In the child: the action as the user takes it, and once more where its first try stopped
    // with the window as it was (the user answering "Nee", to try again).
    void Act()
    {
        // A kill loses the report written at the end: what was shown so far goes back at each box.
        prompter.whileOpen = [this](const std::string&)
        {
            T_Report partial;
            partial.shown = prompter.shown;
            shared.Write(partial);
        };
        T_Report report;
        switch (GetParam().action)
        {
        case T_Action::ChangeDataPassword:
            prompter.passwords = {"nieuw", "nieuw"};
            main->menuSetPasswordClick();
            break;
        case T_Action::FirstDataPassword:
            prompter.modals.push_back(TypeLogin("admin", firstPassword));
            prompter.passwords = {"data1", "data1"};
            main->TimerTimer();
            break;
        case T_Action::CloseLocation:
        case T_Action::OpenAnotherFile:
        case T_Action::New:
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                const TVynDB* before = location->Configuration();
                prompter.answerQuestion = [](const std::string&) { return int(MR_NO); };
                if (GetParam().action == T_Action::CloseLocation)
                    main->MenuCloseLocationClick();
                else if (GetParam().action == T_Action::OpenAnotherFile)
                {
                    prompter.modals = {ChooseFile(Site())};
                    main->MenuOpenFileClick();
                }
                else
                    main->BtnNewClick();
                if (main->CurrentLocation() != location || location->Configuration() != before)
                    break;
                report.stopped = true;
            }
            break;
        case T_Action::SaveOverChangedFile:
            for (int attempt = 0; attempt < 2 && main->Modified(); ++attempt)
            {
                report.stopped = attempt > 0;
                prompter.modals = {ChooseFile(Site())};
                main->MenuSaveFileClick();
            }
            break;
        case T_Action::StartAfterChangeEarly:
        case T_Action::StartAfterChangeMidway:
        case T_Action::StartAfterChangeLate:
            prompter.answerQuestion = [](const std::string&) { return int(MR_YES); };
            main = MakeMain(false);
            break;
        }
        report.shown = prompter.shown;
        report.dataPassword = main->DataPassword();
        report.locationOpen = main->CurrentLocation() != nullptr;
        report.closeRequested = main->CloseRequested();
        report.modified = main->Modified();
        if (const TVynDB* configuration = location ? location->Configuration() : nullptr)
            if (const TVynList* entries = configuration->GetList(VYN_CLASS_LOGENTRY))
                report.logEntries = entries->Size();
        shared.Write(report);
    }

    // The data password a version of the database holds ("" none); nullopt when it does not read.
    std::optional<std::string> StoredPassword(const std::string& name)
    {
        std::unique_ptr<TWinVynDB> db;
        if (LoadProgramDatabase(Program(), *cipher, db, name) != T_FileRead::Read)
            return std::nullopt;
        if (db->dataPassword.empty())
            return std::string();
        return DecipherForAdapter(*cipher, adapterMacs.Strings(0), db->dataPassword, settings).value_or("?");
    }

    // What a start does before anything is read: what killed saves left goes, a data-password
    // change left is finished or undone, the event log's unit left is made whole. The log's
    // numbers as the location's opening reads them, when it is open.
    std::vector<std::uint32_t> Start()
    {
        TGoodCopy::RemoveStaleTemporaries(Program() + "/" + customersDbName);
        std::unique_ptr<TWinVynDB> db;
        if (LoadProgramDatabase(Program(), *cipher, db) == T_FileRead::Read)
        {
            KovLibrary::TXmlParser parser{nullptr};
            KovLibrary::TMutex lock;
            FileTest::TFileHost host;
            std::unique_ptr<KovLibrary::TEncryption> fileCipher = FileTest::DefaultCipher();
            TConfigurationFile files{*fileCipher, parser, lock, host};
            TDataPasswordChange change{*db, *cipher, settings, adapterNames, adapterMacs, files};
            const auto recovery = change.Recover(ConfigurationFiles());
            EXPECT_TRUE(recovery != TDataPasswordChange::T_Recovery::Failed &&
                        recovery != TDataPasswordChange::T_Recovery::Impossible);
        }
        for (const std::string& file : ConfigurationFiles())
            TGoodCopy::RemoveStaleTemporaries(file);
        if (!LogReceived())
            return {};
        EventLogTest::TLogHost host;
        TEventLogFiles log(host, Location());
        log.LoadLogBuffers(true);
        EXPECT_TRUE(host.told.empty()) << host.told.front();
        return host.Numbers();
    }

    bool LogReceived() const
    {
        const T_Action action = GetParam().action;
        return action == T_Action::CloseLocation || action == T_Action::OpenAnotherFile ||
               action == T_Action::New;
    }

    std::vector<std::string> ConfigurationFiles() const
    {
        std::vector<std::string> files;
        if (fs::is_directory(Location()))
            for (const auto& entry : fs::directory_iterator(Location()))
                if (entry.path().extension() == ".dat")
                    files.push_back(entry.path().string());
        return files;
    }

    // After the start, no file is there that was not before the action unless a text shown
    // names it.
    void ExpectNothingLeftBehind(const T_Report& report) const
    {
        for (const auto& entry : fs::recursive_directory_iterator(Program()))
        {
            const std::string path = entry.path().string();
            if (entry.is_regular_file() && !before->Had(path))
            {
                EXPECT_TRUE(report.Names(path)) << path << " left behind, told:\n" << report.Texts();
            }
        }
    }

    void Judge(const TCrashPointRun& run, const T_Report& report)
    {
        SCOPED_TRACE(Described(run, GetParam().error) + (run.killed ? " (killed)" : "") + ", told:\n" +
                     report.Texts());
        if (run.killed)
        {
            JudgeKilled();
            ExpectNothingLeftBehind(report);
            return;
        }
        switch (GetParam().action)
        {
        case T_Action::ChangeDataPassword:
            JudgeDataPasswordChange(report);
            break;
        case T_Action::FirstDataPassword:
            JudgeFirstDataPassword(report);
            break;
        case T_Action::CloseLocation:
        case T_Action::OpenAnotherFile:
        case T_Action::New:
            JudgeLogKept(report);
            break;
        case T_Action::SaveOverChangedFile:
            JudgeSaveOverChangedFile(report);
            break;
        case T_Action::StartAfterChangeEarly:
        case T_Action::StartAfterChangeMidway:
        case T_Action::StartAfterChangeLate:
            JudgeStartAfterChange(report);
            break;
        }
        ExpectNothingLeftBehind(report);
    }

    // Killed anywhere: after a start one data password, the database's, opens every file; the
    // log holds all the entries received or none; the file saved is whole under it.
    void JudgeKilled()
    {
        switch (GetParam().action)
        {
        case T_Action::ChangeDataPassword:
        case T_Action::FirstDataPassword:
        case T_Action::StartAfterChangeEarly:
        case T_Action::StartAfterChangeMidway:
        case T_Action::StartAfterChangeLate:
        {
            Start();
            const auto stored = StoredPassword(customersDbName);
            ASSERT_TRUE(stored.has_value()) << "the database does not read after a start";
            if (GetParam().action != T_Action::FirstDataPassword)
            {
                EXPECT_TRUE(*stored == "data1" || *stored == "nieuw") << *stored;
            }
            for (const std::string& file : ConfigurationFiles())
                for (const std::string& version : {file, TGoodCopy::CopyOf(file)})
                    if (fs::exists(version))
                    {
                        EXPECT_TRUE(SignedUnder(version, file == Other() ? "ander" : *stored)) << version;
                    }
            break;
        }
        case T_Action::CloseLocation:
        case T_Action::OpenAnotherFile:
        case T_Action::New:
        {
            const std::vector<std::uint32_t> read = Start();
            EXPECT_TRUE(read.empty() || read == EventLogTest::Range(1, received)) << "half a log saved";
            break;
        }
        case T_Action::SaveOverChangedFile:
            Start();
            EXPECT_TRUE(SignedUnder(Site(), "data1"));
            break;
        }
    }

    // Told set, the database holds the new one; told not, the old one; and after a start every
    // file opens under what the database holds.
    void JudgeDataPasswordChange(const T_Report& report)
    {
        const bool set = report.Shown(IndexedTexts[49]);
        const bool notSet = std::any_of(report.shown.begin(), report.shown.end(),
                                        [](const auto& entry)
                                        {
                                            return entry.text.starts_with("Cannot write file ") &&
                                                   entry.text.find(IndexedTexts[58]) != std::string::npos;
                                        });
        ASSERT_NE(set, notSet);
        const std::string told = set ? "nieuw" : "data1";
        EXPECT_EQ(report.dataPassword, told);
        EXPECT_EQ(StoredPassword(customersDbName), told) << "the database as the action left it";
        Start();
        EXPECT_EQ(StoredPassword(customersDbName), told) << "the database after a start";
        EXPECT_EQ(StoredPassword(customersDbBackupName), told) << "its good copy";
        for (const std::string& file : ConfigurationFiles())
            for (const std::string& version : {file, TGoodCopy::CopyOf(file)})
                if (fs::exists(version))
                {
                    EXPECT_TRUE(SignedUnder(version, file == Other() ? "ander" : told)) << version;
                }
    }

    // The start undid or finished the change, or told it could not: what it left on the disk
    // opens under the password the database holds unless a failure was told, told undone the
    // old one; a change left stays named. After the next start one password opens every file.
    void JudgeStartAfterChange(const T_Report& report)
    {
        const bool failed = std::any_of(report.shown.begin(), report.shown.end(),
                                        [](const auto& entry) { return entry.type == MT_ERROR; });
        const std::string journal = Program() + "/" + TDataPasswordChange::journalName;
        const bool undone = report.Shown(ShellText(ST_DATA_PASSWORD_UNDONE));
        const bool stays = report.Shown(Formatted(ShellText(ST_DATA_PASSWORD_NOT_UNDONE), journal));
        const auto stored = StoredPassword(customersDbName);
        EXPECT_FALSE(undone && stays);
        if (stays)
        {
            EXPECT_TRUE(fs::exists(journal)) << "told the change stays for the next start, which finds none";
        }
        if (!failed || undone)
        {
            ASSERT_TRUE(stored.has_value()) << "the database does not read after the start";
            EXPECT_TRUE(*stored == "data1" || *stored == "nieuw") << *stored;
            if (undone)
            {
                EXPECT_EQ(*stored, "data1") << "told undone";
            }
            EXPECT_TRUE(!fs::exists(journal) || report.Names(journal)) << "a change left without a word";
            if (!fs::exists(journal))
                for (const std::string& file : ConfigurationFiles())
                    for (const std::string& version : {file, TGoodCopy::CopyOf(file)})
                        if (fs::exists(version))
                        {
                            EXPECT_TRUE(SignedUnder(version, file == Other() ? "ander" : *stored)) << version;
                        }
        }
        JudgeKilled();
    }

    // Told set only when the database holds it; the program goes on only with the password
    // the database holds; a good copy under another one is not left to load unless named.
    void JudgeFirstDataPassword(const T_Report& report)
    {
        const auto stored = StoredPassword(customersDbName);
        ASSERT_TRUE(stored.has_value()) << "the database does not read";
        const bool set =
            std::any_of(report.shown.begin(), report.shown.end(),
                        [](const auto& entry) { return entry.text.starts_with("Nieuw paswoord is gezet"); });
        EXPECT_EQ(set, *stored == "data1");
        if (!report.closeRequested)
        {
            EXPECT_EQ(report.dataPassword, *stored) << "the program goes on under a password the database "
                                                       "does not hold";
        }
        const std::string copy = Program() + "/" + customersDbBackupName;
        if (const auto copied = StoredPassword(customersDbBackupName); copied && !report.Names(copy))
        {
            EXPECT_EQ(*copied, *stored) << "the good copy holds another data password";
        }
        Start();
        EXPECT_EQ(StoredPassword(customersDbName), stored) << "after a start";
    }

    // The entries received are in the log files, or the user was told they were not saved and
    // the window stayed as it was with them; tried again, they are saved.
    void JudgeLogKept(const T_Report& report)
    {
        const bool told = report.Shown(Formatted(ShellText(ST_LOG_NOT_SAVED), Location()));
        EXPECT_EQ(told, report.stopped) << "told exactly when the action stopped";
        if (GetParam().action == T_Action::CloseLocation)
        {
            EXPECT_FALSE(report.locationOpen);
        }
        else
        {
            EXPECT_EQ(report.logEntries, received) << "read back into the configuration that follows";
        }
        const std::vector<std::uint32_t> read = Start();
        EXPECT_EQ(read, EventLogTest::Range(1, received)) << "the log files after a start";
    }

    // Saved, the new version is in place under the data password and the one changed outside
    // kept aside once, under the name told; a save that failed was told and, made again, saves.
    void JudgeSaveOverChangedFile(const T_Report& report)
    {
        EXPECT_EQ(report.stopped, report.ShownStarting("Cannot open file " + Site() + ": ") ||
                                      report.Shown("Cannot write file " + Site()))
            << "told exactly when the save failed";
        EXPECT_FALSE(report.modified) << "not saved at the second try";
        Start();
        EXPECT_TRUE(SignedUnder(Site(), "data1"));
        EXPECT_TRUE(WrittenByTheProgram(Site()));
        const std::vector<unsigned char>& changed = before->Bytes(Site());
        int kept = 0;
        for (const auto& entry : fs::directory_iterator(Location()))
            if (FileTest::ReadBytes(entry.path().string()) == changed)
            {
                ++kept;
                EXPECT_TRUE(report.Names(entry.path().string())) << entry.path();
            }
        EXPECT_EQ(kept, 1) << "the version changed outside";
    }

    TStrings adapterNames;
    TStrings adapterMacs;
};

TEST_P(UserActionFailure, WhatTheUserIsToldIsWhatIsOnTheDisk)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const int error = GetParam().error;
    const std::optional<std::size_t> calls = Sweep(
        error, [this] { Act(); },
        [&](const TCrashPointRun& run, bool)
        {
            if (!run.killed)
            {
                ASSERT_EQ(run.exitCode, 0) << Described(run, error);
            }
            Judge(run, shared.Read());
        });
    if (!calls)
        GTEST_SKIP() << "no tracing here";
    RecordProperty("failurePoints", static_cast<int>(*calls));
}

INSTANTIATE_TEST_SUITE_P(EveryCall, UserActionFailure,
                         testing::ValuesIn(
                             []
                             {
                                 std::vector<T_Case> cases;
                                 for (const T_Action action :
                                      {T_Action::ChangeDataPassword, T_Action::FirstDataPassword,
                                       T_Action::CloseLocation, T_Action::OpenAnotherFile, T_Action::New,
                                       T_Action::SaveOverChangedFile, T_Action::StartAfterChangeEarly,
                                       T_Action::StartAfterChangeMidway, T_Action::StartAfterChangeLate})
                                     for (const int error : {ENOSPC, EIO, 0})
                                         cases.push_back({action, error});
                                 return cases;
                             }()),
                         Name);
} // namespace
