// The main job end to end, with the real main window and link against panelsim on loopback: log
// in, add and open a location, connect through the connect dialog, download, change an area's
// name and add a module, upload, save, close and reopen.

#include "PanelProgramTest.h"

#include "tests/winvyn/link/LinkTestSupport.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ShellTexts.h"

#include <QAction>
#include <QFileDialog>
#include <QToolButton>

#include <filesystem>

namespace
{
// Runs one job from start to finish against a simulated panel, comparing whole configurations
// after the download, after the upload and after reopening the saved file. The panel's side is
// read by closing the connection and loading what the panel holds, so each comparison is between
// two independent copies. The steps build on one another: the name and module changed offline are
// what the upload and the file must contain. Before comparing, the differences that the program's
// own rules and empty reference lists cause are evened out.
class MainJob : public TPanelProgramTest
{
protected:
    TVynDB& Open() { return *main->CurrentLocation()->Configuration(); }
};

TEST_F(MainJob, OpenConnectDownloadChangeUploadSaveAndReopen)
{
    main = MakeMain();
    LogIn(*main);
    TLocation* location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "127.0.0.1");
    ASSERT_NE(location, nullptr);
    location->SetProduct(product);
    ASSERT_TRUE(main->OpenLocation(location));
    ASSERT_EQ(main->CurrentLocation(), location);

    // Connect and download: the program holds the panel's configuration.
    auto* connect = main->findChild<QToolButton*>("BtnConnect");
    ConnectByDialog(connect);
    // Logging in starts the download, so being logged in is not enough; the configuration is
    // complete only when the download has ended too.
    ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn() && !main->Downloading(); }, patienceMs));
    AwaitDownloadEnd();
    TVynDB sample;
    ASSERT_TRUE(ReadPanelConfigurationFile(sample, samplePath));
    // The program changes some values while storing a download. The sample gets the same rules,
    // otherwise it would differ from a correct download.
    ApplyProgramRules(sample);
    std::string difference;
    EXPECT_TRUE(SameConfiguration(Open(), sample, &difference)) << difference;
    TVynDB panelHeld;
    CloseAndReadPanel(panelHeld);
    ASSERT_NE(panelHeld.FindEntity(VYN_CLASS_AREA, 1), nullptr);
    // The panel must not have the new name yet, or finding it after the upload would prove
    // nothing.
    ASSERT_STRNE(panelHeld.FindEntity(VYN_CLASS_AREA, 1)->Name(), "Magazijn");
    const std::size_t panelModules = panelHeld.GetList(VYN_CLASS_MODULE)->Size();

    // Offline: an area gets another name and a bus module comes with its inputs, outputs and tamper.
    TVynEntity* area = Open().FindEntity(VYN_CLASS_AREA, 1);
    ASSERT_NE(area, nullptr);
    // Changed on a copy and committed, the way a dialog does it, so the change goes through the
    // main window's rules.
    std::unique_ptr<TVynEntity> copy(TVynEntity::Create(area->Kind(), area->Type(), area->Index()));
    *copy = *area;
    copy->SetName("Magazijn");
    main->CommitEntity(copy.get());
    EXPECT_STREQ(Open().FindEntity(VYN_CLASS_AREA, 1)->Name(), "Magazijn");
    // Number 0 takes the next free module number, so the test does not depend on the modules in
    // the sample.
    TVynEntity* module = main->GetOrCreateEntity(VYN_CLASS_MODULE, 0, 0);
    ASSERT_NE(module, nullptr);
    auto* device = dynamic_cast<TVynDeviceData*>(module);
    device->Type = 1;
    device->Sn = 123456;
    device->ConnectionType = 1;
    main->CommitEntity(module);
    ASSERT_EQ(module->ClassList(), Open().GetList(VYN_CLASS_MODULE));
    EXPECT_NE(std::string(module->Name()).find("123456"), std::string::npos) << module->Name();
    struct
    {
        T_VynClass kind;
        int count;
    } children[] = {{VYN_CLASS_INPUT, 8}, {VYN_CLASS_OUTPUT, 2}, {VYN_CLASS_TAMPER, 1}};
    for (const auto& child : children)
    {
        int found = 0;
        // Terminals count from 0, so eight inputs are on 0 to 7. A missing one is skipped and
        // shows up in the count below.
        for (int terminal = 0; terminal < child.count; ++terminal)
        {
            TVynEntity* sub = TVynEntity::FindByTerminal(module, child.kind, std::uint32_t(terminal));
            if (!sub)
                continue;
            ++found;
            EXPECT_EQ(sub->ConnectedEntity(VYN_CLASS_MODULE, 0), module);
            EXPECT_NE(std::string(sub->Name()), "") << ClassNames[child.kind] << " " << terminal;
        }
        EXPECT_EQ(found, child.count) << ClassNames[child.kind];
    }
    main->SetModified(true);

    // Upload: the button asks, connects through the dialog and sends everything.
    prompter.shown.clear();
    // The answers, the password and the route are all set before the click, because the questions
    // and the connect dialog come up while the upload is running.
    prompter.answerQuestion = [](const std::string&) { return MR_YES; };
    prompter.messageAnswers = {MR_YES};
    prompter.passwords = {"1234"};
    prompter.modals.push_back(ChooseRoute());
    main->BtnUploadClick(main->findChild<QToolButton*>("BtnUpload"));
    ASSERT_TRUE(RunEventsUntil([&] { return prompter.WasShown(ShellText(ST_UPLOAD_DONE)); }, patienceMs));
    prompter.answerQuestion = nullptr;
    TVynDB uploaded;
    CloseAndReadPanel(uploaded);
    // The first sending of the system carries an option bit that a second one before the PACs
    // takes away; without PACs it stays.
    const auto* system = dynamic_cast<const TVynSystemData*>(Open().FindEntity(VYN_CLASS_SYSTEM, 0));
    auto* panelSystem = dynamic_cast<TVynSystemData*>(uploaded.FindEntity(VYN_CLASS_SYSTEM, 0));
    ASSERT_NE(system, nullptr);
    ASSERT_NE(panelSystem, nullptr);
    // The list itself can be missing, so it is tested before its size.
    const bool pacs = Open().GetList(VYN_CLASS_PAC) && Open().GetList(VYN_CLASS_PAC)->Size() > 0;
    EXPECT_EQ(panelSystem->Options, pacs ? system->Options : system->Options | 0x800u);
    // The option bit was checked above. It is made equal here so that the comparison of the whole
    // configuration does not fail on it again.
    panelSystem->Options = system->Options;
    EXPECT_STREQ(uploaded.FindEntity(VYN_CLASS_AREA, 1)->Name(), "Magazijn");
    EXPECT_EQ(uploaded.GetList(VYN_CLASS_MODULE)->Size(), panelModules + 1);
    ApplyProgramRules(uploaded);
    TVynDB program;
    // Works on a copy, as dropping the empty lists would otherwise change the open configuration
    // that is saved next.
    program.Assign(&Open());
    DropEmptyReferenceLists(program);
    DropEmptyReferenceLists(uploaded);
    EXPECT_TRUE(SameConfiguration(uploaded, program, &difference)) << difference;

    // Save, close, reopen: equal.
    TVynDB saved;
    // Taken before the save and the close, since the open configuration does not outlive the
    // location being closed.
    saved.Assign(&Open());
    const std::string file = folder.path + "/Data/Klantgroep 1/Kantoor/kantoor.dat";
    // Queued before the menu click, which opens the file dialog and waits for it. The path is
    // captured by value.
    prompter.modals.push_back(
        [file](QDialog& dialog)
        {
            static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(file));
            return int(QDialog::Accepted);
        });
    main->MenuSaveFileClick();
    ASSERT_TRUE(std::filesystem::exists(file));
    // Leaves no change outstanding when the location is closed.
    main->SetModified(false);
    main->MenuCloseLocationClick();
    ASSERT_EQ(main->CurrentLocation(), nullptr);
    ASSERT_TRUE(main->OpenLocation(location));
    ASSERT_TRUE(main->OpenLocationFile(file));
    TVynDB reopened;
    reopened.Assign(&Open());
    // Both sides lose their empty reference lists, so a list that is empty on one side and absent
    // on the other does not count as a difference.
    DropEmptyReferenceLists(reopened);
    DropEmptyReferenceLists(saved);
    EXPECT_TRUE(SameConfiguration(reopened, saved, &difference)) << difference;
}
} // namespace
