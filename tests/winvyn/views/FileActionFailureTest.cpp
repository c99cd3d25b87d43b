// The user actions that write one file (or a file with its copy and digests) through the main
// window, its forms and its tree, with each system call that changes a file under the program
// folder failing in turn (a full disk, a failing one) and killed before each: what the user was
// told is held against what a fresh start finds. A file told saved holds the new version; one
// told not saved the old one; killed, one of the two, whole. After the start nothing lies there
// that was not there before but what the action made or a message names.
//
// The window is made once per test, up to the action, and forked there at each point, as in
// UserActionFailure.

#include "kov/runtime/Config.h"
#include "tests/support/CrashPoints.h"
#include "tests/winvyn/link/FileTestSupport.h"
#include "tests/winvyn/shell/program/ProgramTestSupport.h"
#include "tests/winvyn/shell/program/UserActionTestSupport.h"
#include "winvyn/dialogs/SoundSettingsPage.h"
#include "winvyn/link/LinkTexts.h"
#include "winvyn/model/FileTexts.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ServerForm.h"
#include "winvyn/views/EventForm.h"
#include "winvyn/views/EventFormTexts.h"
#include "winvyn/views/RegisterLiveViews.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QTreeWidget>

#include <cerrno>
#include <filesystem>

namespace
{
namespace fs = std::filesystem;
using UserActionTest::T_Report;

enum class T_Action
{
    SoundSave,        // the keypad's sounds page: Opslaan over an earlier sound file
    ServerConfigSave, // the server form: "Save current config" over an earlier file
    ServerTextSave,   // the server form: the monitor's text over an earlier file
    SettingsSave,     // the debug levels saved into the settings file
    ExportFile,       // File > export under another password, to a new file
    SaveNewName,      // File > Save under a new name
    CsvExport,        // the event list exported over an earlier file
    DeleteFileNode,   // Delete on a configuration file in the tree
    RenameFileNode,   // a configuration file renamed in the tree
    Save,             // File > Save over the open file, a change made
    SaveAfterDeleted, // the same after a fresh start, the file deleted outside the program
};

const char* const actionNames[] = {
    "SoundSave", "ServerConfigSave", "ServerTextSave", "SettingsSave", "ExportFile",      "SaveNewName",
    "CsvExport", "DeleteFileNode",   "RenameFileNode", "Save",         "SaveAfterDeleted"};

struct T_Case
{
    T_Action action;
    int error; // 0: killed
};

std::string Name(const testing::TestParamInfo<T_Case>& info)
{
    const int error = info.param.error;
    return std::string(actionNames[int(info.param.action)]) + (error == ENOSPC ? "_ENOSPC"
                                                               : error == EIO  ? "_EIO"
                                                                               : "_Killed");
}

std::vector<unsigned char> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

const std::vector<T_SoundField> soundFields = {
    {"gbCommFail", "Communicatiefout", "edCommFail", "SND_COMM_FAIL", 1000},
    {"gbKey", "Toets", "edKey", "SND_KEY", 950},
};

class FileActionFailure : public UserActionTest::TUserActionTest, public testing::WithParamInterface<T_Case>
{
protected:
    FileActionFailure() { RegisterLiveViews(); }

    // Where the action writes: over an earlier file, or a new one.
    std::string Target() const
    {
        switch (GetParam().action)
        {
        case T_Action::SoundSave:
            return Location() + "/bediendeel.cfg";
        case T_Action::ServerConfigSave:
        case T_Action::ServerTextSave:
            return Location() + "/server.txt";
        case T_Action::SettingsSave:
            return Program() + "/config.txt";
        case T_Action::ExportFile:
            return Location() + "/export.dat";
        case T_Action::SaveNewName:
        case T_Action::RenameFileNode:
            return Location() + "/nieuw.dat";
        case T_Action::CsvExport:
            return Location() + "/events.csv";
        case T_Action::DeleteFileNode:
        case T_Action::Save:
        case T_Action::SaveAfterDeleted:
            return Site();
        }
        return {};
    }
    bool ConfigurationAction() const
    {
        const T_Action action = GetParam().action;
        return action == T_Action::ExportFile || action == T_Action::SaveNewName ||
               action == T_Action::Save || action == T_Action::SaveAfterDeleted;
    }

    // Logged in, the data password data1, the location open with site.dat saved twice (so
    // that it has its good copy and digests).
    void OpenLocation()
    {
        main = MakeMain();
        LogIn(*main);
        ASSERT_NO_FATAL_FAILURE(OpenKantoor());
        ASSERT_TRUE(fs::exists(TGoodCopy::CopyOf(Site())) && fs::exists(TGoodCopy::DigestsOf(Site())));
    }

    QTreeWidgetItem* SiteNode()
    {
        main->BuildLocationTree();
        QTreeWidget* tree = main->LocationTreeView();
        for (int g = 0; g < tree->topLevelItemCount(); ++g)
            if (QTreeWidgetItem* node = main->FindLocationNode(tree->topLevelItem(g), location->Index()))
                for (int i = 0; i < node->childCount(); ++i)
                    if (node->child(i)->text(0) == "site.dat")
                        return node->child(i);
        return nullptr;
    }

    // An area renamed in the open configuration: what a save then writes differs.
    void ChangeAnArea(const std::string& name)
    {
        const TVynList* areas = location->Configuration()->GetList(VYN_CLASS_AREA);
        const TVynEntity* area = areas ? areas->First() : nullptr;
        ASSERT_NE(area, nullptr);
        std::unique_ptr<TVynEntity> renamed(TVynEntity::Create(VYN_CLASS_AREA, area->Type(), area->Index()));
        *renamed = *area;
        renamed->SetName(name.c_str());
        main->CommitEntity(renamed.get());
    }

    // The file deleted outside the program, its copy and digests left; the program started
    // anew, logged in and the location open.
    void StartAfterDeletedOutside()
    {
        main->MenuCloseLocationClick();
        ASSERT_TRUE(fs::remove(Site()));
        main.reset();
        main = MakeMain(false);
        LogIn(*main);
        location = main->ProgramDb().Groups().First()->First();
        ASSERT_NE(location, nullptr);
        ASSERT_TRUE(main->OpenLocation(location));
    }

    void Prepare()
    {
        ASSERT_NO_FATAL_FAILURE(OpenLocation());
        switch (GetParam().action)
        {
        case T_Action::SaveAfterDeleted:
            ASSERT_NO_FATAL_FAILURE(StartAfterDeletedOutside());
            [[fallthrough]];
        case T_Action::Save:
            ASSERT_NO_FATAL_FAILURE(ChangeAnArea("Later"));
            break;
        case T_Action::SoundSave:
        case T_Action::ServerConfigSave:
        case T_Action::ServerTextSave:
        case T_Action::CsvExport:
            FileTest::WriteBytes(Target(), Bytes("earlier\r\n"));
            break;
        case T_Action::SettingsSave:
            // The save keeps the other lines and writes the levels anew: none here.
            FileTest::WriteBytes(Target(), Bytes("PORT 5000\nDEBUG TEarlier 3\n"));
            break;
        case T_Action::ExportFile:
        case T_Action::SaveNewName:
            break;
        case T_Action::DeleteFileNode:
        case T_Action::RenameFileNode:
            fileNode = SiteNode();
            ASSERT_NE(fileNode, nullptr);
            main->LocationTreeView()->setCurrentItem(fileNode);
            ASSERT_EQ(main->SelectedPath(), Site());
            break;
        }
        if (GetParam().action == T_Action::CsvExport)
        {
            events = dynamic_cast<TEventForm*>(main->OpenConfigForm(18));
            ASSERT_NE(events, nullptr);
            QCoreApplication::processEvents();
        }
        if (GetParam().action == T_Action::ServerTextSave)
            serverText = "<RMS>\n<MINIMIZE/>\n</RMS>";
        prompter.shown.clear();
        prompter.modals.clear();
        prompter.passwords.clear();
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
        T_Report report;
        switch (GetParam().action)
        {
        case T_Action::SoundSave:
        {
            TSoundSettingsPage page(soundFields, prompter);
            page.SetValue(0, 2100);
            page.SetValue(1, 2200);
            prompter.modals = {ChooseFile(Target())};
            page.btnSaveSndsClick();
            break;
        }
        case T_Action::ServerConfigSave:
        case T_Action::ServerTextSave:
        {
            T_ServerSettings serverSettings;
            serverSettings.bindAddress = "127.0.0.1";
            serverSettings.port = 0;
            TServerForm server(*main, serverSettings);
            if (GetParam().action == T_Action::ServerConfigSave)
                report.modified = !server.SaveCurrentConfig(Target());
            else
            {
                server.ShowCfg()->setChecked(true);
                server.AppendToMonitor(serverText);
                report.modified = !server.SaveMonitorText(Target());
            }
            break;
        }
        case T_Action::SettingsSave:
            // The monitor answers "saved" or "NOT saved" by this.
            report.modified = !KovLibrary::TConfig::SaveDebugLevels(nullptr, Target().c_str());
            break;
        case T_Action::ExportFile:
            prompter.passwords = {"ander", "ander"};
            prompter.modals = {ChooseFile(Target())};
            main->menuExportFileClick();
            break;
        case T_Action::SaveNewName:
        case T_Action::Save:
        case T_Action::SaveAfterDeleted:
            main->SetModified(true);
            prompter.modals = {ChooseFile(Target())};
            main->MenuSaveFileClick();
            report.modified = main->Modified();
            break;
        case T_Action::CsvExport:
            prompter.modals = {ChooseFile(Target())};
            events->btnExportCsvClick();
            break;
        case T_Action::DeleteFileNode:
            prompter.messageAnswers = {MR_YES};
            main->LocationTreeViewKeyDown(Qt::Key_Delete);
            report.locationOpen = SiteNode() != nullptr;
            break;
        case T_Action::RenameFileNode:
            main->LocationTreeViewEdited(fileNode, "nieuw");
            report.locationOpen = fileNode->text(0) == "site.dat";
            break;
        }
        report.shown = prompter.shown;
        shared.Write(report);
    }

    // The bytes the action writes when nothing fails, from a run of it to its end.
    void LearnNewVersion()
    {
        if (GetParam().action == T_Action::DeleteFileNode || GetParam().action == T_Action::RenameFileNode)
            return;
        const TCrashPointRun whole = RunWhole([this] { Act(); });
        if (whole.available && fs::exists(Target()))
            written = FileTest::ReadBytes(Target());
    }

    // What a start does first: the one rule for what killed writers left.
    void Start() { TGoodCopy::RemoveStaleTemporariesUnder(Program()); }

    // Told that the file did not change: the texts each action tells a failure by.
    bool ToldNotWritten(const T_Report& report) const
    {
        const std::string target = Target();
        switch (GetParam().action)
        {
        case T_Action::SoundSave:
            return report.Shown(Formatted("Geluidsbestand \"%s\" kan niet worden geschreven.", target));
        case T_Action::ServerConfigSave:
        case T_Action::ServerTextSave:
        case T_Action::SettingsSave:
            return report.modified;
        case T_Action::ExportFile:
        case T_Action::SaveNewName:
        case T_Action::Save:
        case T_Action::SaveAfterDeleted:
            return report.Shown("Cannot write file " + target) ||
                   report.ShownStarting("Cannot open file " + target);
        case T_Action::CsvExport:
            return report.Shown(Formatted(FindText(EventFormMessages, 6), target));
        case T_Action::DeleteFileNode:
        case T_Action::RenameFileNode:
            return report.locationOpen;
        }
        return false;
    }

    // Files the action makes when it does what it was asked.
    std::set<std::string> Made() const
    {
        if (ConfigurationAction() || GetParam().action == T_Action::RenameFileNode)
            return {Target(), TGoodCopy::CopyOf(Target()), TGoodCopy::DigestsOf(Target())};
        return {Target()};
    }

    void Judge(const TCrashPointRun& run, const T_Report& report)
    {
        const bool killed = GetParam().error == 0 && run.killed;
        SCOPED_TRACE(
            (killed ? "killed at call " + std::to_string(run.calls) : Described(run, GetParam().error)) +
            ", told:\n" + report.Texts());
        if (!killed)
        {
            ASSERT_EQ(run.exitCode, 0);
        }
        Start();
        const bool notWritten = !killed && ToldNotWritten(report);
        switch (GetParam().action)
        {
        case T_Action::DeleteFileNode:
            JudgeDelete(killed, notWritten, report);
            break;
        case T_Action::RenameFileNode:
            JudgeRename(killed, notWritten, report);
            break;
        default:
            JudgeWritten(killed, notWritten);
            break;
        }
        // Nothing new but what the action made, or what a message names.
        const std::set<std::string> made = Made();
        for (const auto& entry : fs::recursive_directory_iterator(Program()))
        {
            const std::string path = entry.path().string();
            if (entry.is_regular_file() && !before->Had(path) && !made.contains(path))
            {
                EXPECT_TRUE(report.Names(path)) << path << " left behind";
            }
        }
    }

    // The old version when told not written, else the new one; killed, either, whole.
    void JudgeWritten(bool killed, bool notWritten)
    {
        const std::string target = Target();
        const bool had = before->Had(target);
        const bool there = fs::exists(target);
        const std::vector<unsigned char> now =
            there ? FileTest::ReadBytes(target) : std::vector<unsigned char>{};
        const bool old = had ? there && now == before->Bytes(target) : !there;
        const bool fresh =
            there && (ConfigurationAction() ? SignedUnder(target, ExpectedPassword()) && !(had && old)
                                            : now == written);
        if (killed)
        {
            EXPECT_TRUE(old || fresh) << target << " is neither the old version nor the new one";
            return;
        }
        if (notWritten)
        {
            EXPECT_TRUE(old) << "told not written, but " << target << " changed";
        }
        else
        {
            EXPECT_TRUE(fresh) << "told written, but " << target << " does not hold the new version";
        }
        if (ConfigurationAction() && fresh)
        {
            EXPECT_TRUE(WrittenByTheProgram(target));
        }
        // The copy of the file deleted is never the new one's.
        const std::string copy = TGoodCopy::CopyOf(target);
        if (GetParam().action == T_Action::SaveAfterDeleted && fresh && fs::exists(copy))
        {
            EXPECT_NE(FileTest::ReadBytes(copy), before->Bytes(copy))
                << "the deleted file's copy is the new one's";
        }
    }
    std::string ExpectedPassword() const
    {
        return GetParam().action == T_Action::ExportFile ? "ander" : "data1";
    }

    // Told not removed: the node and the file stay; else all three are gone.
    void JudgeDelete(bool killed, bool notRemoved, const T_Report& report)
    {
        const bool there = fs::exists(Site());
        if (there)
        {
            EXPECT_TRUE(SignedUnder(Site(), "data1")) << "the file stays whole";
        }
        if (killed)
            return;
        EXPECT_EQ(notRemoved, there) << "the node stays exactly while the file does";
        if (notRemoved)
        {
            EXPECT_TRUE(
                std::any_of(report.shown.begin(), report.shown.end(),
                            [](const auto& entry)
                            { return entry.text.find("kon niet worden verwijderd") != std::string::npos; }))
                << "a failed removal is told";
        }
        else
        {
            for (const std::string& companion : {TGoodCopy::CopyOf(Site()), TGoodCopy::DigestsOf(Site())})
                EXPECT_FALSE(fs::exists(companion)) << companion << " outlived its file";
        }
    }

    // The file's bytes under one of the two names; the node shows the one it is under; what
    // was not renamed is named.
    void JudgeRename(bool killed, bool notRenamed, const T_Report& report)
    {
        const std::string to = Target();
        const bool atOld = fs::exists(Site());
        const bool atNew = fs::exists(to);
        ASSERT_NE(atOld, atNew) << "the file is under exactly one name";
        EXPECT_EQ(FileTest::ReadBytes(atOld ? Site() : to), before->Bytes(Site()));
        if (killed)
            return;
        EXPECT_EQ(notRenamed, atOld) << "the node shows the name the file has";
        for (const std::string& companion : {TGoodCopy::CopyOf(Site()), TGoodCopy::DigestsOf(Site())})
            if (atNew && fs::exists(companion))
            {
                EXPECT_TRUE(report.Names(companion)) << companion << " stayed behind untold";
            }
    }

    QTreeWidgetItem* fileNode{nullptr};
    TEventForm* events{nullptr};
    std::string serverText;
    std::vector<unsigned char> written;
};

TEST_P(FileActionFailure, WhatTheUserIsToldIsWhatIsOnTheDisk)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const std::optional<std::size_t> calls = Sweep(
        GetParam().error, [this] { Act(); },
        [this](const TCrashPointRun& run, bool) { Judge(run, shared.Read()); },
        [this] { LearnNewVersion(); });
    if (!calls)
        GTEST_SKIP() << "no tracing here";
    RecordProperty("failurePoints", static_cast<int>(*calls));
}

// A configuration file deleted or renamed, then a new one of its name saved once and damaged:
// opening it never offers the copy of the file that is gone.
enum class T_Gone
{
    DeletedInTheTree,
    RenamedInTheTree,
};

class LaterFileOfTheSameName : public FileActionFailure
{
};

TEST_F(LaterFileOfTheSameName, IsNeverOfferedTheCopyOfTheFileThatIsGone)
{
    for (const T_Gone gone : {T_Gone::DeletedInTheTree, T_Gone::RenamedInTheTree})
    {
        SCOPED_TRACE(int(gone));
        main.reset();
        fs::remove_all(Program());
        fs::create_directories(Program());
        ASSERT_NO_FATAL_FAILURE(OpenLocation());
        const std::vector<unsigned char> goneCopy = FileTest::ReadBytes(TGoodCopy::CopyOf(Site()));
        {
            QTreeWidgetItem* node = SiteNode();
            ASSERT_NE(node, nullptr);
            main->LocationTreeView()->setCurrentItem(node);
            if (gone == T_Gone::DeletedInTheTree)
            {
                prompter.messageAnswers = {MR_YES};
                main->LocationTreeViewKeyDown(Qt::Key_Delete);
            }
            else
                main->LocationTreeViewEdited(node, "nieuw");
            ASSERT_FALSE(fs::exists(Site()));
            EXPECT_TRUE(std::none_of(prompter.shown.begin(), prompter.shown.end(),
                                     [](const auto& entry)
                                     { return entry.text.find("kon niet") != std::string::npos; }));
        }
        // Another configuration under the old name, saved once.
        const TVynList* areas = location->Configuration()->GetList(VYN_CLASS_AREA);
        const TVynEntity* area = areas ? areas->First() : nullptr;
        ASSERT_NE(area, nullptr);
        std::unique_ptr<TVynEntity> renamed(TVynEntity::Create(VYN_CLASS_AREA, area->Type(), area->Index()));
        *renamed = *area;
        renamed->SetName("Later");
        main->CommitEntity(renamed.get());
        prompter.shown.clear();
        prompter.modals = {ChooseFile(Site())};
        main->MenuSaveFileClick();
        std::string told;
        for (const auto& entry : prompter.shown)
            told += entry.text + "\n";
        ASSERT_FALSE(main->Modified()) << told;
        ASSERT_TRUE(fs::exists(Site())) << "the new file was not saved; told:\n" << told;
        std::vector<unsigned char> bytes = FileTest::ReadBytes(Site());
        bytes[bytes.size() / 2] ^= 0x5a;
        FileTest::WriteBytes(Site(), bytes);

        prompter.shown.clear();
        prompter.answerQuestion = [](const std::string&) { return int(MR_NO); };
        prompter.modals = {ChooseFile(Site())};
        main->MenuOpenFileClick();
        prompter.answerQuestion = nullptr;
        const bool offered = std::any_of(
            prompter.shown.begin(), prompter.shown.end(),
            [](const auto& entry) { return entry.text.find("Er is een reservekopie") != std::string::npos; });
        // The new file's own copy is offered, never the one of the file that is gone.
        EXPECT_TRUE(offered);
        EXPECT_NE(FileTest::ReadBytes(TGoodCopy::CopyOf(Site())), goneCopy)
            << "offered the copy of the file that is gone";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FileActionFailure,
                         testing::ValuesIn(
                             []
                             {
                                 std::vector<T_Case> cases;
                                 for (int action = 0; action <= int(T_Action::SaveAfterDeleted); ++action)
                                     for (const int error : {ENOSPC, EIO, 0})
                                         cases.push_back({T_Action(action), error});
                                 return cases;
                             }()),
                         Name);
} // namespace
