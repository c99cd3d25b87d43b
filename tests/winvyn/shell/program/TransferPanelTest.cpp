// The main window's download and upload buttons with the real link against panelsim on
// loopback: the download equals the panel's configuration and keeps the one it replaced, the
// upload makes the panel's equal to the program's, and a link dropped in the middle of either
// leaves the program's configuration and the location's files as they were.

#include "ProgramRules.h"
#include "ProgramTestSupport.h"
#include "TransferButtons.h"

#include "tests/winvyn/link/PanelConfigurations.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/shell/FieldAccess.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/TransferTexts.h"

#include <QToolButton>

#include <filesystem>
#include <map>

namespace
{
class TransferPanel : public TProgramTest
{
protected:
    TransferPanel()
    {
        UseRealLink();
        // Built as the fixture's panel holds it, before the main window is the model's shell.
        LinkTest::TFakeMainWindow window;
        LinkTest::OpenFixtureLocation(window);
        LinkTest::BuildLinkConfiguration(fixture);
        configPath = folder.path + "/panel-config.xml";
        savePath = folder.path + "/panel-saved.xml";
        WritePanelConfigurationFile(fixture, configPath);
    }
    ~TransferPanel() override
    {
        main.reset();
        panel.reset();
    }

    // panelsim with the options (its configuration the fixture when loaded), then the main
    // window on its ports with the fixture's model open, logged in.
    void Start(std::vector<std::string> options, bool loaded)
    {
        if (loaded)
            options.insert(options.end(), {"--config", configPath});
        options.insert(options.begin(), {"--save", savePath, "--product", LinkTest::FixtureModelName()});
        panel = std::make_unique<LinkTest::TPanelProcess>(options);
        ASSERT_NE(panel->plainPort, 0);
        linkSettings.encipheredPort = panel->encipheredPort;
        linkSettings.plainPort = panel->plainPort;
        main = MakeMain();
        LogIn(*main);
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "127.0.0.1");
        location->SetProduct(FullConfiguration::largestModel);
        T_VynProductVersion version{};
        version.major = 2;
        version.minor = 0x41;
        std::strcpy(version.text, "V 02.41");
        location->SetVersion(version);
        location->SetVersionRange(1);
        main->SetCurrentLocation(location);
        // The top tool bar, as opening the location enables it.
        main->EnableUi(true);
        main->SetPanelPassword("5203");
        // Any question of the checks is answered Yes.
        prompter.answerQuestion = [](const std::string&) { return MR_YES; };
        prompter.shown.clear();
    }

    // Runs the events until the condition holds; fails only when panelsim, which writes a
    // line for every entity of a transfer, stood still for the patience.
    bool Until(const std::function<bool()>& condition)
    {
        return LinkTest::WaitWhileMoving(
            condition, [this] { return panel ? panel->LineCount() : 0; },
            []
            { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20); });
    }

    // What the connection does once the user chose the network.
    void Connect() { ASSERT_TRUE(realLink->Client().OpenLink("127.0.0.1", true)); }
    void Click(const std::string& name) { PressTransferButton(*main, name); }
    // The download button while not connected, the network in the connect dialog.
    void StartDownload()
    {
        prompter.modals.push_back(ChooseRoute());
        Click("BtnDownload");
    }

    void Download()
    {
        StartDownload();
        ASSERT_TRUE(Until([&] { return main->LoggedIn() && !main->Downloading(); }));
    }
    // The upload button while not connected; the connection runs the checks and starts it.
    void StartUpload()
    {
        prompter.messageAnswers = {MR_YES};
        Click("BtnUpload");
        ASSERT_TRUE(main->CheckEntityLimits(location, location->ProductCode()));
        ASSERT_TRUE(main->StartUploadChecked());
        Connect();
    }
    bool Shown(const std::string& text)
    {
        return Until([&] { return prompter.WasShown(text); });
    }
    std::size_t PanelLines(const std::string& prefix)
    {
        std::size_t count = 0;
        for (const std::string& line : panel->Lines())
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    // Closes the link and reads what panelsim saved when it saw it close (before it logs the
    // close).
    void PanelSaved(TVynDB& into)
    {
        const std::size_t closes = PanelLines("closed ");
        realLink->Client().CloseLink();
        ASSERT_TRUE(Until([&] { return PanelLines("closed ") > closes; }));
        ASSERT_TRUE(ReadPanelConfigurationFile(into, savePath));
    }
    // The panel holds what the program does but for the option bit the first sending of the
    // system carries, which a second sending before the PACs takes away again.
    void ExpectPanelHoldsTheProgramsConfiguration()
    {
        TVynDB saved;
        PanelSaved(saved);
        const TVynDB& program = *location->Configuration();
        const auto* system = dynamic_cast<const TVynSystemData*>(program.FindEntity(VYN_CLASS_SYSTEM, 1));
        auto* panelSystem = dynamic_cast<TVynSystemData*>(saved.FindEntity(VYN_CLASS_SYSTEM, 1));
        ASSERT_NE(system, nullptr);
        ASSERT_NE(panelSystem, nullptr);
        const bool pacs = program.GetList(VYN_CLASS_PAC) && program.GetList(VYN_CLASS_PAC)->Size() > 0;
        EXPECT_EQ(panelSystem->Options, pacs ? system->Options : system->Options | 0x800u);
        panelSystem->Options = system->Options;
        std::string difference;
        EXPECT_TRUE(SameConfiguration(saved, program, &difference)) << difference;
    }
    // Every file under the data folder with its size and time.
    std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> DataFiles() const
    {
        std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(main->DataFolder()))
        {
            if (entry.is_regular_file())
                files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
        }
        return files;
    }
    TVynArea* AddArea(const char* name)
    {
        TVynEntity* area = TVynEntity::Create(VYN_CLASS_AREA, 0, 1);
        area->SetName(name);
        EXPECT_TRUE(location->Configuration()->GetOrCreateList(VYN_CLASS_AREA)->Add(area));
        return dynamic_cast<TVynArea*>(area);
    }
    // The full configuration without what the panel's firmware cannot take (modules of types
    // it never supports and what sits on them), which an upload leaves out.
    void UseFixture(bool withPacs)
    {
        TVynDB full;
        LinkTest::BuildLinkConfiguration(full, withPacs);
        for (TVynList* list = full.FirstList(); list; list = list->Next())
        {
            for (TVynEntity* entity = list->First(); entity;)
            {
                TVynEntity* next = entity->Next();
                if (!location->IsEntitySupported(entity))
                    list->Remove(entity);
                entity = next;
            }
        }
        ASSERT_TRUE(GivePowerSuppliesTheirTerminalZeroOutput(full));
        // Read back, as a configuration that never had them is: the referrers of what went
        // keep empty reference lists that a read one has not.
        auto configuration = std::make_unique<TVynDB>();
        TPanelConfigurationReader reader(*configuration);
        ASSERT_TRUE(reader.Read(WritePanelConfiguration(full)));
        ASSERT_GT(LinkTest::EntityCount(*configuration), 1000u);
        location->ReplaceConfiguration(std::move(configuration));
    }

    TVynDB fixture;
    std::string configPath;
    std::string savePath;
    std::unique_ptr<LinkTest::TPanelProcess> panel;
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
};
} // namespace

TEST_F(TransferPanel, DownloadGivesThePanelsConfigurationAndKeepsTheOneItReplaced)
{
    Start({}, true);
    AddArea("Oud");
    TVynDB* before = location->Configuration();
    Download();
    EXPECT_EQ(main->PreviousConfiguration(), before);
    ASSERT_NE(location->Configuration(), before);
    ApplyProgramRules(fixture);
    std::string difference;
    EXPECT_TRUE(SameConfiguration(*location->Configuration(), fixture, &difference)) << difference;
    EXPECT_STREQ(main->PreviousConfiguration()->FindEntity(VYN_CLASS_AREA, 1)->Name(), "Oud");
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(TransferPanel, UploadMakesThePanelsConfigurationThePrograms)
{
    for (const bool withPacs : {false, true})
    {
        SCOPED_TRACE(withPacs ? "with PACs" : "without PACs");
        Start({}, false);
        UseFixture(withPacs);
        StartUpload();
        ASSERT_TRUE(Shown(ShellText(ST_UPLOAD_DONE)));
        ExpectPanelHoldsTheProgramsConfiguration();
        main.reset();
        panel.reset();
    }
}

TEST_F(TransferPanel, ADownloadThenAnUploadWithNothingChangedLeavesThePanelAsItWas)
{
    // The panel holds the full configuration, as far as its firmware takes it. What sat on a
    // module it cannot take goes too: a download drops what sits on no module.
    Start({}, false);
    UseFixture(true);
    for (const T_VynClass kind :
         {VYN_CLASS_KEYPAD, VYN_CLASS_INPUT, VYN_CLASS_OUTPUT, VYN_CLASS_TAMPER, VYN_CLASS_BANDIT,
          VYN_CLASS_KEYFOB, VYN_CLASS_GE_DEVICE, VYN_CLASS_CARD_READER, VYN_CLASS_DOOR_CONTROLLER,
          VYN_CLASS_LED_TABLET, VYN_CLASS_SMOKE})
    {
        TVynList* list = location->Configuration()->GetList(kind);
        for (TVynEntity* entity = list ? list->First() : nullptr; entity;)
        {
            TVynEntity* next = entity->Next();
            if (!entity->Reference(VYN_CLASS_MODULE, 0))
            {
                entity->DisconnectAll(0);
                list->Remove(entity);
            }
            entity = next;
        }
    }
    StartUpload();
    ASSERT_TRUE(Shown(ShellText(ST_UPLOAD_DONE)));
    TVynDB before;
    PanelSaved(before);
    ASSERT_GT(LinkTest::EntityCount(before), 1000u);

    Download();
    prompter.shown.clear();
    prompter.messageAnswers = {MR_YES};
    Click("BtnUpload");
    ASSERT_TRUE(Shown(ShellText(ST_UPLOAD_DONE)));
    TVynDB after;
    PanelSaved(after);
    // With PACs the system's second sending takes away the option bit of its first. What the
    // program holds to its rules when it takes a configuration in (the power supplies to the
    // system's grade) goes back as the program holds it.
    ASSERT_TRUE(after.GetList(VYN_CLASS_PAC) && after.GetList(VYN_CLASS_PAC)->Size() > 0);
    ApplyProgramRules(before);
    ApplyProgramRules(after);
    DropEmptyReferenceLists(before);
    DropEmptyReferenceLists(after);
    std::string difference;
    EXPECT_TRUE(SameConfiguration(after, before, &difference)) << difference;
}

TEST_F(TransferPanel, ARefusedEntityIsNamedWithThePartialConfiguration)
{
    Start({"--refuse-entity", "5"}, false);
    UseFixture(true);
    StartUpload();
    const std::string failed = ShellText(ST_UPLOAD_FAILED);
    ASSERT_TRUE(Until(
        [&]
        {
            return std::any_of(prompter.shown.begin(), prompter.shown.end(),
                               [&](const auto& shown) { return shown.text.rfind(failed, 0) == 0; });
        }));
    char request[16]{};
    char name[32]{};
    unsigned number = 0;
    const std::string line = panel->WaitLine("refused ");
    ASSERT_EQ(std::sscanf(line.c_str(), "refused %15s %31s %u", request, name, &number), 3) << line;
    const auto kind = T_VynClass(
        ClassOfToken(LookupToken(XmlKeywords, name, static_cast<unsigned short>(std::strlen(name)))));
    const TVynEntity* refused = location->Configuration()->FindEntity(kind, number);
    ASSERT_NE(refused, nullptr);
    const std::string entity =
        std::string(ClassNames[kind]) + " " + std::to_string(number) + " (\"" + refused->Name() + "\")";
    EXPECT_TRUE(prompter.WasShown(Formatted(TransferText(TT_UPLOAD_REFUSED), entity)));
    EXPECT_FALSE(prompter.WasShown(ShellText(ST_UPLOAD_DONE)));
}

TEST_F(TransferPanel, ADroppedDownloadGivesBackTheConfigurationAndTheNextConnectionWorks)
{
    // This panel drops every link on which it has sent 25 entities.
    Start({"--drop-after-entity", "25"}, true);
    AddArea("Oud");
    TVynDB* before = location->Configuration();
    TVynDB copy;
    copy.Assign(before);
    const auto files = DataFiles();
    StartDownload();
    ASSERT_TRUE(Shown(TransferText(TT_DOWNLOAD_CUT_RESTORED)));
    EXPECT_FALSE(main->Connected());
    EXPECT_EQ(location->Configuration(), before);
    std::string difference;
    EXPECT_TRUE(SameConfiguration(*before, copy, &difference)) << difference;
    EXPECT_EQ(DataFiles(), files);

    // An upload sends the panel no entities: that link stays.
    UseFixture(false);
    StartUpload();
    ASSERT_TRUE(Shown(ShellText(ST_UPLOAD_DONE)));
    ExpectPanelHoldsTheProgramsConfiguration();
}

TEST_F(TransferPanel, ADroppedUploadTellsThePanelIsPartialAndTheNextConnectionWorks)
{
    Start({}, false);
    UseFixture(true);
    const auto files = DataFiles();
    StartUpload();
    ASSERT_TRUE(Until([&] { return PanelLines("applied ") >= 20; }));
    TVynDB copy;
    copy.Assign(location->Configuration());
    panel->Command("drop");
    ASSERT_TRUE(Shown(TransferText(TT_UPLOAD_CUT)));
    EXPECT_FALSE(prompter.WasShown(ShellText(ST_UPLOAD_DONE)));
    std::string difference;
    EXPECT_TRUE(SameConfiguration(*location->Configuration(), copy, &difference)) << difference;
    EXPECT_EQ(DataFiles(), files);

    // The next download gives what the panel kept of the upload.
    ASSERT_NE(panel->WaitLine("saved"), "");
    TVynDB partial;
    ASSERT_TRUE(ReadPanelConfigurationFile(partial, savePath));
    EXPECT_LT(LinkTest::EntityCount(partial), LinkTest::EntityCount(copy));
    Download();
    ApplyProgramRules(partial);
    EXPECT_TRUE(SameConfiguration(*location->Configuration(), partial, &difference)) << difference;
}
