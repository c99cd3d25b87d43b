// Opening, saving and closing a location with the main window's real link client (no panel):
// new configurations and their default entities, the location's files, and what a cancelled
// question or dialog leaves.

#include "ProgramTestSupport.h"
#include "ServerTestSupport.h"

#include "tests/fixtures/FullConfiguration.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/link/EventLogFiles.h"
#include "winvyn/link/LinkTexts.h"
#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"

#include <QAction>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <ranges>

namespace
{
namespace fs = std::filesystem;

// The headings of the data-password change's lists of files, as the window shows them.
const std::string underNew = "Onder het nieuwe paswoord:";
const std::string underOld = "Onder het oude paswoord:";
const std::string notUnderOld =
    "Deze files openen niet met het oude paswoord en zijn niet ge-encrypt met het nieuwe:";

std::function<int(QDialog&)> CancelDialog()
{
    return [](QDialog&) { return int(QDialog::Rejected); };
}

std::vector<std::uint32_t> Numbers(const TVynDB& configuration, T_VynClass kind)
{
    std::vector<std::uint32_t> numbers;
    if (const TVynList* list = configuration.GetList(kind))
    {
        for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
            numbers.push_back(entity->Index());
    }
    return numbers;
}

std::vector<std::uint32_t> Range(std::uint32_t from, std::uint32_t to)
{
    const auto numbers = std::views::iota(from, to + 1);
    return {numbers.begin(), numbers.end()};
}

class OpenLocation : public TProgramTest
{
protected:
    OpenLocation()
    {
        makeLink = [](TMainFM& main, KovLibrary::TMessageQueue* queue, const KovLibrary::T_EncryptionKey& key,
                      const T_LinkSettings& settings) -> std::unique_ptr<TMainLink>
        { return std::make_unique<TMainFMLink>(main, queue, key, settings); };
    }

    // A logged-in main window with one location of the model, not open yet.
    void Start(std::int16_t model, std::uint32_t range)
    {
        main = MakeMain();
        LogIn(*main);
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "10.0.0.5");
        location->SetProduct(model);
        location->SetVersionRange(range);
        location->SetVersion(T_VynProductVersion{2, 0x41, {}});
    }

    void StartOpen(std::int16_t model, std::uint32_t range)
    {
        Start(model, range);
        ASSERT_TRUE(main->OpenLocation(location));
        prompter.shown.clear();
    }

    std::string LocationFolder() const { return folder.path + "/Data/Klantgroep 1/Kantoor"; }
    std::string Title() const { return main->windowTitle().toStdString(); }
    template <typename T> T* Control(const char* name) const { return main->findChild<T*>(name); }
    bool Visible(const char* name) const { return Control<QWidget>(name)->isVisibleTo(main.get()); }
    bool Enabled(const char* name) const
    {
        if (auto* action = Control<QAction>(name))
            return action->isEnabled();
        return Control<QWidget>(name)->isEnabled();
    }

    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
};

TEST_F(OpenLocation, ALocationWithoutProductTypeStaysClosed)
{
    Start(0, 0);
    main->BuildLocationTree();
    EXPECT_FALSE(main->OpenLocation(location));
    EXPECT_TRUE(prompter.WasShown(MainText(112)));
    EXPECT_EQ(main->CurrentLocation(), nullptr);
    EXPECT_TRUE(Visible("LocationInfoPanel"));
}

TEST_F(OpenLocation, OpeningSwitchesTheWindowToTheLocation)
{
    Start(9620, 2);
    main->BuildLocationTree();
    ASSERT_TRUE(main->OpenLocation(location));
    EXPECT_EQ(Title(), "WinVyn 1.0 - Configuratie Kantoor (10.0.0.5)");
    EXPECT_EQ(main->SelectedPath(), LocationFolder());
    EXPECT_TRUE(fs::is_directory(LocationFolder()));
    EXPECT_EQ(main->PreviousConfiguration(), nullptr);
    EXPECT_FALSE(main->Modified());
    EXPECT_FALSE(Visible("LocationInfoPanel"));
    EXPECT_TRUE(Visible("SideToolBar"));
    for (const char* name : {"MenuCloseLocation", "MenuOpenConnection", "MenuOpenFile", "MenuSaveFile",
                             "menuExportFile", "BtnNew", "BtnOpen", "BtnSave", "BtnDownload"})
        EXPECT_TRUE(Enabled(name)) << name;
    for (const char* name : {"MenuCloseConnection", "MenuGroupAction", "MenuAddLocation",
                             "MenuDeleteLocation", "MenuModifyLocation", "BtnDiagnostics"})
        EXPECT_FALSE(Enabled(name)) << name;
    // The model sees the main window as its shell.
    EXPECT_EQ(CurrentLocation(), location);
    EXPECT_FALSE(IsConnected());
    main->ShowConfigurationView();
    main->grab().save(KOV_TEST_BINARY_DIR "/main-window-location-open.png");
    QFileDialog* save = main->SaveDialog();
    EXPECT_EQ(save->windowTitle(), "Save file");
    EXPECT_EQ(save->directory().absolutePath().toStdString(), LocationFolder());
    EXPECT_EQ(save->defaultSuffix(), "dat");
    EXPECT_TRUE(save->testOption(QFileDialog::DontConfirmOverwrite));
    save->resize(640, 400);
    save->grab().save(KOV_TEST_BINARY_DIR "/save-dialog.png");

    main->MenuCloseLocationClick();
    EXPECT_EQ(main->CurrentLocation(), nullptr);
    EXPECT_EQ(Title(), "WinVyn 1.0");
    EXPECT_TRUE(Visible("LocationInfoPanel"));
    EXPECT_FALSE(Visible("SideToolBar"));
    EXPECT_FALSE(Enabled("MenuOpenFile"));
    EXPECT_EQ(location->Configuration()->FirstList(), nullptr) << "the closed location keeps no entities";
}

// What New (and opening a location) gives each kind of model.
struct T_DefaultsCase
{
    std::int16_t model;
    std::uint32_t range;
};

TEST_F(OpenLocation, NewGivesTheDefaultEntitiesOfTheModel)
{
    const T_DefaultsCase cases[] = {{9620, 2}, {9100, 1}, {2630, 0}, {2650, 0}};
    Start(9620, 2);
    for (const T_DefaultsCase& c : cases)
    {
        SCOPED_TRACE(c.model);
        const std::string name = "Locatie " + std::to_string(c.model);
        location = main->CreateLocation(main->ProgramDb().Groups().First(), name, "10.0.0.5");
        location->SetProduct(c.model);
        location->SetVersionRange(c.range);
        ASSERT_TRUE(main->OpenLocation(location));
        // Something to leave behind: the previous configuration keeps it.
        auto* area = TVynEntity::Create(VYN_CLASS_AREA, 0, 1);
        location->Configuration()->GetOrCreateList(VYN_CLASS_AREA)->Add(area);
        main->SetModified(true);
        prompter.messageAnswers = {MR_NO};
        main->BtnNewClick();
        ASSERT_TRUE(prompter.WasShown(MainText(67)));
        ASSERT_NE(main->PreviousConfiguration(), nullptr);
        EXPECT_NE(main->PreviousConfiguration()->FindEntity(VYN_CLASS_AREA, 1), nullptr);
        const TVynDB& db = *location->Configuration();
        // The new system's main board brings its own first area; the old one stays behind.
        EXPECT_NE(db.FindEntity(VYN_CLASS_AREA, 1), area);

        const bool setA = ModelSetA.Contains(c.model);
        const bool ethernet = EthernetModels.Contains(c.model);
        const bool gprs = GprsModels.Contains(c.model);
        using N = std::vector<std::uint32_t>;
        EXPECT_EQ(Numbers(db, VYN_CLASS_SYSTEM), N{1});
        EXPECT_EQ(Numbers(db, VYN_CLASS_PAC), Range(1, std::uint32_t(location->MaxPacCount())));
        EXPECT_EQ(Numbers(db, VYN_CLASS_ETH), ethernet ? Range(1, setA ? 2 : 1) : N{});
        EXPECT_EQ(Numbers(db, VYN_CLASS_GPRS), gprs ? N{1} : N{});
        EXPECT_EQ(Numbers(db, VYN_CLASS_RMS_SERVER), N{1});
        EXPECT_EQ(Numbers(db, VYN_CLASS_VOP_SERVER), N{1});
        EXPECT_EQ(Numbers(db, VYN_CLASS_UPDATE_SW_SERVER), setA ? N{1} : N{});
        EXPECT_EQ(Numbers(db, VYN_CLASS_NTP_SERVER), setA ? N{1} : N{});
        EXPECT_EQ(Numbers(db, VYN_CLASS_UVS_SERVER), setA ? N{1} : N{});
        EXPECT_EQ(Numbers(db, VYN_CLASS_MOBITEX), setA && c.range < 2 ? N{1} : N{});
        EXPECT_EQ(Numbers(db, VYN_CLASS_HOLIDAY_SCHEDULE), setA ? Range(1, 4) : N{});
        // Below 9000 lie the holiday dates of the system's defaults.
        N schedules = Numbers(db, VYN_CLASS_SCHEDULE);
        std::erase_if(schedules, [](std::uint32_t number) { return number < 9000; });
        EXPECT_EQ(schedules, setA ? N{} : Range(9000, 9079));
        if (setA)
        {
            EXPECT_STREQ(db.FindEntity(VYN_CLASS_HOLIDAY_SCHEDULE, 1)->Name(), "VAK. SCHEMA1");
            EXPECT_STREQ(db.FindEntity(VYN_CLASS_HOLIDAY_SCHEDULE, 4)->Name(), "VAK. SCHEMA4");
        }
        else
        {
            EXPECT_STREQ(db.FindEntity(VYN_CLASS_SCHEDULE, 9000)->Name(), "DATUM 1");
            EXPECT_STREQ(db.FindEntity(VYN_CLASS_SCHEDULE, 9019)->Name(), "DATUM 20");
            EXPECT_STREQ(db.FindEntity(VYN_CLASS_SCHEDULE, 9020)->Name(), "DATUM 1");
            EXPECT_STREQ(db.FindEntity(VYN_CLASS_SCHEDULE, 9079)->Name(), "DATUM 20");
        }
        // Not connected, the system entity came in as new and got its defaults (its main
        // board's first area); once stored, every entity counts as in step.
        EXPECT_NE(db.FindEntity(VYN_CLASS_AREA, 1), nullptr);
        EXPECT_TRUE(db.FindEntity(VYN_CLASS_SYSTEM, 1)->IsSynced());
        EXPECT_TRUE(db.FindEntity(VYN_CLASS_PAC, 1)->IsSynced());
        EXPECT_TRUE(db.FindEntity(VYN_CLASS_RMS_SERVER, 1)->IsSynced());
        EXPECT_EQ(Title(), "WinVyn 1.0 - Configuratie " + name + " (10.0.0.5)");
        prompter.messageAnswers = {MR_NO};
        main->MenuCloseLocationClick();
        ASSERT_EQ(main->CurrentLocation(), nullptr);
    }
}

TEST_F(OpenLocation, NewNeedsTheRightToChangeConfigurations)
{
    StartOpen(9620, 2);
    main->CurrentUser()->SetRights(ALL_RIGHTS & ~RIGHT_CHANGE_CONFIG);
    TVynDB* before = location->Configuration();
    main->BtnNewClick();
    EXPECT_TRUE(prompter.WasShown(MainText(75)));
    EXPECT_EQ(location->Configuration(), before);
}

// Whether both hold the same entities with the same data, references left out.
bool SameEntityData(const TVynDB& a, const TVynDB& b, std::string* difference)
{
    for (std::uint8_t cls = 1; cls < VYN_CLASS_COUNT; ++cls)
    {
        const TVynList* left = a.GetList(static_cast<T_VynClass>(cls));
        const TVynList* right = b.GetList(static_cast<T_VynClass>(cls));
        const TVynEntity* x = left ? left->First() : nullptr;
        const TVynEntity* y = right ? right->First() : nullptr;
        for (; x || y; x = x ? x->Next() : nullptr, y = y ? y->Next() : nullptr)
        {
            std::string one;
            std::string two;
            if (x)
                x->Print(one, 0);
            if (y)
                y->Print(two, 0);
            if (!x || !y || x->Index() != y->Index() || one != two)
            {
                *difference = "class " + std::to_string(cls) + ":\n" + one + "\n---\n" + two;
                return false;
            }
        }
    }
    return true;
}

TEST_F(OpenLocation, SavedClosedAndReopenedTheConfigurationIsEqual)
{
    StartOpen(FullConfiguration::largestModel, 2);
    // Firmware that takes every module type: the file keeps every reference.
    location->SetVersion(T_VynProductVersion{0xFD, 0xFF, {}});
    auto full = std::make_unique<TVynDB>();
    FullConfiguration::BuildFullConfiguration(*full);
    // Mobitex paths are kept only for the older panels of the first version range.
    full->GetList(VYN_CLASS_MOBITEX)->RemoveAll();
    location->ReplaceConfiguration(std::move(full));
    // Storing clamps power-supply and main-system modules to the system's grade: the file
    // holds them clamped, so the expectation does too.
    std::vector<TVynEntity*> modules;
    for (TVynEntity* module = location->Configuration()->GetList(VYN_CLASS_MODULE)->First(); module;
         module = module->Next())
        modules.push_back(module);
    for (TVynEntity* module : modules)
    {
        std::unique_ptr<TVynEntity> copy(TVynEntity::Create(module->Kind(), module->Type(), module->Index()));
        *copy = *module;
        main->CommitEntity(copy.get());
    }
    TVynDB expected;
    expected.Assign(location->Configuration());
    location->SetMsn(0, "0301234567");
    main->SetModified(true);

    const std::string file = LocationFolder() + "/site.dat";
    prompter.messageAnswers = {MR_YES};
    prompter.modals.push_back(ChooseFile(file));
    main->MenuCloseLocationClick();
    ASSERT_EQ(main->CurrentLocation(), nullptr);
    ASSERT_TRUE(fs::exists(file));

    // The tree lists the file under its location; a double click opens the first file.
    QTreeWidgetItem* node = main->LocationTreeView()->topLevelItem(0)->child(0);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->childCount(), 1);
    main->LocationTreeView()->setCurrentItem(node);
    main->LocationTreeViewDblClick();
    ASSERT_EQ(main->CurrentLocation(), location);
    // Every entity's data came back; the ties to the system are made by the system's arrival
    // in the read, so they are compared from the second round on.
    std::string difference;
    EXPECT_TRUE(SameEntityData(expected, *location->Configuration(), &difference)) << difference;
    EXPECT_EQ(location->Msn(0), "0301234567");
    EXPECT_FALSE(main->Modified());
    EXPECT_EQ(Title(), "WinVyn 1.0 - Configuratie Kantoor (10.0.0.5) - site.dat");
    ASSERT_NE(main->PreviousConfiguration(), nullptr);
    EXPECT_NE(main->PreviousConfiguration()->FindEntity(VYN_CLASS_SYSTEM, 1), nullptr)
        << "the defaults of the opening are the previous configuration";
    EXPECT_EQ(main->SaveDialog()->selectedFiles().value(0).toStdString(), file);
    EXPECT_TRUE(prompter.passwordPrompts.empty()) << "saved and read under the data password";

    TVynDB read;
    read.Assign(location->Configuration());
    main->SetModified(true);
    prompter.messageAnswers = {MR_YES};
    prompter.modals.push_back(ChooseFile(file));
    main->MenuCloseLocationClick();
    ASSERT_EQ(main->CurrentLocation(), nullptr);
    main->LocationTreeView()->setCurrentItem(main->LocationTreeView()->topLevelItem(0)->child(0));
    main->LocationTreeViewDblClick();
    ASSERT_EQ(main->CurrentLocation(), location);
    EXPECT_TRUE(SameConfiguration(read, *location->Configuration(), &difference)) << difference;
}

TEST_F(OpenLocation, TheTreeOpensTheFirstFileOrTheFileChosen)
{
    StartOpen(9620, 2);
    // Two files: each holds one area of its own number.
    for (const std::uint32_t area : {1u, 2u})
    {
        location->Configuration()
            ->GetOrCreateList(VYN_CLASS_AREA)
            ->Add(TVynEntity::Create(VYN_CLASS_AREA, 0, area));
        prompter.modals.push_back(ChooseFile(LocationFolder() + (area == 1 ? "/a.dat" : "/b.dat")));
        main->MenuSaveFileClick();
        location->Configuration()->GetList(VYN_CLASS_AREA)->RemoveAll();
    }
    auto reopen = [&](int child, int key)
    {
        main->MenuCloseLocationClick();
        EXPECT_EQ(main->CurrentLocation(), nullptr);
        QTreeWidgetItem* node = main->LocationTreeView()->topLevelItem(0)->child(0);
        main->LocationTreeView()->setCurrentItem(child < 0 ? node : node->child(child));
        if (key)
            main->LocationTreeViewKeyDown(key);
        else
            main->LocationTreeViewDblClick();
        return location->Configuration();
    };
    struct
    {
        const char* what;
        int child;
        int key;
        std::vector<std::uint32_t> areas;
        const char* file;
    } cases[] = {{"double click on the location", -1, 0, {1}, " - a.dat"},
                 {"Return on the second file", 1, Qt::Key_Return, {2}, " - b.dat"},
                 {"double click on the second file", 1, 0, {2}, " - b.dat"},
                 {"Return on the location", -1, Qt::Key_Return, {1}, ""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TVynDB* read = reopen(c.child, c.key);
        ASSERT_EQ(main->CurrentLocation(), location);
        EXPECT_EQ(Numbers(*read, VYN_CLASS_AREA), c.areas);
        EXPECT_NE(read->FindEntity(VYN_CLASS_SYSTEM, 1), nullptr);
        EXPECT_EQ(Title(), std::string("WinVyn 1.0 - Configuratie Kantoor (10.0.0.5)") + c.file);
    }

    // A location that cannot be opened leaves its file node for the location's data.
    main->MenuCloseLocationClick();
    location->SetProduct(0);
    QTreeWidgetItem* node = main->LocationTreeView()->topLevelItem(0)->child(0);
    main->LocationTreeView()->setCurrentItem(node->child(0));
    main->LocationTreeViewDblClick();
    EXPECT_EQ(main->CurrentLocation(), nullptr);
    EXPECT_EQ(main->LocationTreeView()->currentItem(), node);
    EXPECT_TRUE(prompter.WasShown(MainText(112)));
}

// The location and its file both read the event log; a damaged record in it is told once for
// one open, and not again when a file of the open location is opened.
TEST_F(OpenLocation, ADamagedEventLogIsToldOnceAnOpen)
{
    StartOpen(9620, 2);
    TVynList* entries = location->Configuration()->GetOrCreateList(VYN_CLASS_LOGENTRY);
    for (std::uint32_t n = 1; n <= 10; ++n)
        entries->Add(TVynEntity::Create(VYN_CLASS_LOGENTRY, 0, n));
    const std::string file = LocationFolder() + "/a.dat";
    prompter.modals.push_back(ChooseFile(file));
    main->MenuSaveFileClick();
    main->MenuCloseLocationClick();
    ASSERT_EQ(main->CurrentLocation(), nullptr);

    // The fifth record's slot header becomes noise.
    const std::string log = LocationFolder() + "/" + currentLogFiles.name1;
    std::fstream bytes(log, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(4 * (currentLogFiles.dataSize + 3));
    bytes.write("\x34\x12", 2);
    bytes.close();

    char told[1024];
    std::snprintf(told, sizeof told, LinkText(LT_LOG_RECORDS_DAMAGED), LocationFolder().c_str(), 1u);
    const auto timesTold = [&]
    {
        return std::count_if(prompter.shown.begin(), prompter.shown.end(),
                             [&](const auto& shown) { return shown.text == told; });
    };
    prompter.shown.clear();
    main->LocationTreeView()->setCurrentItem(main->LocationTreeView()->topLevelItem(0)->child(0));
    main->LocationTreeViewDblClick();
    ASSERT_EQ(main->CurrentLocation(), location);
    EXPECT_EQ(Numbers(*location->Configuration(), VYN_CLASS_LOGENTRY),
              (std::vector<std::uint32_t>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
    EXPECT_EQ(timesTold(), 1);

    prompter.modals.push_back(ChooseFile(file));
    main->MenuOpenFileClick();
    EXPECT_EQ(Numbers(*location->Configuration(), VYN_CLASS_LOGENTRY),
              (std::vector<std::uint32_t>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
    EXPECT_EQ(timesTold(), 1);
}

TEST_F(OpenLocation, FileOpenReplacesTheConfigurationOnlyWithAFileRead)
{
    // 9620 is of the newer generation but not of its second family: a file opened from the
    // menu gets the main system module.
    StartOpen(9620, 2);
    TVynDB* open = location->Configuration();
    ASSERT_NE(open->FindEntity(VYN_CLASS_AREA, 1), nullptr);
    // Without its main system module, as a file of an older program would be.
    ASSERT_EQ(main->RemoveEntity(open->FindEntity(VYN_CLASS_MODULE, 7000)), 7000);
    const TVynEntity* board = nullptr;
    location->SetMsn(2, "0201234567");
    main->SetModified(true);
    const std::string file = LocationFolder() + "/export.dat";
    prompter.passwords = {"ander", "ander"};
    prompter.modals.push_back(ChooseFile(file));
    main->menuExportFileClick();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(main->Modified()) << "an export leaves the location's changes unsaved";
    const std::string title = Title();

    struct
    {
        const char* what;
        std::function<int(QDialog&)> dialog;
        std::optional<std::string> password;
    } cancelled[] = {{"file dialog cancelled", CancelDialog(), std::nullopt},
                     {"password not given", ChooseFile(file), std::nullopt}};
    for (const auto& c : cancelled)
    {
        SCOPED_TRACE(c.what);
        prompter.messageAnswers = {MR_NO};
        prompter.modals.push_back(c.dialog);
        prompter.passwords = {c.password};
        prompter.shown.clear();
        main->MenuOpenFileClick();
        EXPECT_EQ(location->Configuration(), open);
        EXPECT_NE(open->FindEntity(VYN_CLASS_AREA, 1), nullptr);
        EXPECT_EQ(location->Msn(2), "0201234567");
        EXPECT_EQ(main->PreviousConfiguration(), nullptr);
        EXPECT_TRUE(main->Modified());
        EXPECT_EQ(Title(), title);
        EXPECT_EQ(open->FindEntity(VYN_CLASS_MODULE, 7000), board);
        EXPECT_FALSE(prompter.WasShown(IndexedTexts[90]));
    }

    prompter.messageAnswers = {MR_NO, MR_NO};
    prompter.modals.push_back(ChooseFile(file));
    prompter.passwords = {"ander"};
    main->MenuOpenFileClick();
    ASSERT_EQ(main->PreviousConfiguration(), open);
    const TVynDB& read = *location->Configuration();
    EXPECT_NE(read.FindEntity(VYN_CLASS_AREA, 1), nullptr);
    EXPECT_EQ(location->Msn(2), "0201234567");
    EXPECT_FALSE(main->Modified());
    EXPECT_EQ(Title(), "WinVyn 1.0 - Configuratie Kantoor (10.0.0.5) - export.dat");
    auto* module = dynamic_cast<const TVynDevice*>(read.FindEntity(VYN_CLASS_MODULE, 7000));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->DeviceType(), 128);
    EXPECT_EQ(module->ConnectionType, 4);
    EXPECT_EQ(module->Sn, 0x80000000u);
    EXPECT_TRUE(prompter.WasShown(IndexedTexts[90]));
}

// A damaged file replaces nothing, opened from the tree or with File > Open: the configuration
// shown before stays, under its title, and the user is told. The copy the last save kept is
// offered, and read on Yes.
TEST_F(OpenLocation, ADamagedFileKeepsTheConfigurationShownAndOffersItsCopy)
{
    StartOpen(9620, 2);
    const std::string file = LocationFolder() + "/site.dat";
    for (const std::uint32_t area : {5u, 6u})
    {
        location->Configuration()
            ->GetOrCreateList(VYN_CLASS_AREA)
            ->Add(TVynEntity::Create(VYN_CLASS_AREA, 0, area));
        prompter.modals.push_back(ChooseFile(file));
        main->MenuSaveFileClick();
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    bytes[bytes.size() - 2] ^= 0x01;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    main->SetModified(false);
    main->MenuCloseLocationClick();
    ASSERT_EQ(main->CurrentLocation(), nullptr);

    for (const int answer : {MR_NO, MR_YES})
    {
        SCOPED_TRACE(answer);
        main->MenuCloseLocationClick();
        prompter.shown.clear();
        prompter.messageAnswers = {answer};
        main->LocationTreeView()->setCurrentItem(main->LocationTreeView()->topLevelItem(0)->child(0));
        main->LocationTreeViewDblClick();
        ASSERT_EQ(main->CurrentLocation(), location);
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_NE(prompter.shown[0].text.find(file + " is beschadigd"), std::string::npos)
            << prompter.shown[0].text;
        EXPECT_NE(prompter.shown[0].text.find("reservekopie"), std::string::npos) << prompter.shown[0].text;
        const TVynDB& shown = *location->Configuration();
        EXPECT_NE(shown.FindEntity(VYN_CLASS_SYSTEM, 1), nullptr);
        EXPECT_NE(shown.FindEntity(VYN_CLASS_AREA, 1), nullptr);
        EXPECT_EQ(shown.FindEntity(VYN_CLASS_AREA, 5) != nullptr, answer == MR_YES);
        EXPECT_EQ(shown.FindEntity(VYN_CLASS_AREA, 6), nullptr);
        EXPECT_EQ(Title(), std::string("WinVyn 1.0 - Configuratie Kantoor (10.0.0.5)") +
                               (answer == MR_YES ? " - site.dat" : ""));
    }

    // File > Open of the damaged file, the copy declined: what was open stays as it was.
    TVynDB* open = location->Configuration();
    location->SetMsn(1, "0201234567");
    const std::string title = Title();
    prompter.shown.clear();
    prompter.messageAnswers = {MR_NO};
    prompter.modals.push_back(ChooseFile(file));
    main->MenuOpenFileClick();
    EXPECT_EQ(location->Configuration(), open);
    EXPECT_NE(open->FindEntity(VYN_CLASS_AREA, 5), nullptr);
    EXPECT_EQ(location->Msn(1), "0201234567");
    EXPECT_EQ(Title(), title);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_NE(prompter.shown[0].text.find("beschadigd"), std::string::npos);
}

TEST_F(OpenLocation, ASaveNotMadeKeepsTheChanges)
{
    enum T_Action
    {
        CLOSE,
        NEW,
        OPEN_FILE
    };
    const struct
    {
        T_Action action;
        int answer;
        bool dialogShown;
    } cases[] = {{CLOSE, MR_YES, true},   {CLOSE, MR_CANCEL, false}, {NEW, MR_YES, true},
                 {NEW, MR_CANCEL, false}, {OPEN_FILE, MR_YES, true}, {OPEN_FILE, MR_CANCEL, false}};
    StartOpen(9620, 2);
    TVynDB* open = location->Configuration();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.action << " " << c.answer);
        main->SetModified(true);
        prompter.messageAnswers = {c.answer};
        prompter.modals = {CancelDialog()};
        const QString title = main->windowTitle();
        if (c.action == CLOSE)
            main->MenuCloseLocationClick();
        else if (c.action == NEW)
            main->BtnNewClick();
        else
            main->MenuOpenFileClick();
        EXPECT_EQ(main->CurrentLocation(), location);
        EXPECT_EQ(location->Configuration(), open);
        EXPECT_NE(open->FindEntity(VYN_CLASS_SYSTEM, 1), nullptr);
        EXPECT_TRUE(main->Modified());
        EXPECT_EQ(main->windowTitle(), title);
        EXPECT_FALSE(Visible("LocationInfoPanel"));
        EXPECT_EQ(prompter.modals.empty(), c.dialogShown);
    }
}

TEST_F(OpenLocation, AConfigurationFromTheRemoteManagerStartsEmpty)
{
    StartOpen(9620, 2);
    // A configuration comes only from a connected remote manager: without one, server mode
    // keeps no location open.
    T_ServerSettings settings;
    settings.bindAddress = "127.0.0.1";
    settings.port = 0;
    TServerForm server(*main, settings);
    ASSERT_TRUE(server.Listening());
    TRmsPeer peer(server.Port());
    ASSERT_TRUE(peer.connected);
    ASSERT_TRUE(RunEventsUntil([&] { return server.RmsConnected(); }));
    main->BeginServerConfiguration();
    ASSERT_NE(main->CurrentLocation(), nullptr);
    EXPECT_NE(main->CurrentLocation(), location) << "a fresh location for server mode";
    EXPECT_EQ(main->ServerState(), 3);
    EXPECT_EQ(main->CurrentLocation()->Configuration()->FirstList(), nullptr);
    EXPECT_NE(main->PreviousConfiguration(), nullptr);
}

TEST_F(OpenLocation, ClosingAModifiedLocationWithoutSystemAsksNothing)
{
    StartOpen(9620, 2);
    location->Configuration()->GetList(VYN_CLASS_SYSTEM)->RemoveAll();
    main->SetModified(true);
    main->MenuCloseLocationClick();
    EXPECT_EQ(main->CurrentLocation(), nullptr);
    EXPECT_FALSE(prompter.WasShown(MainText(67)));
}

TEST_F(OpenLocation, TheEditingDisabledWindowIsRegisteredAndClosedByItsPostedClose)
{
    StartOpen(PRODUCT_AUTO, 0);
    auto* mdi = Control<QMdiArea>("MdiArea");
    QWidget* placeholder = main->OpenConfigForm(0);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->objectName(), "EditDisabledForm");
    EXPECT_EQ(main->RegisteredForm(0), placeholder);
    EXPECT_EQ(main->ConfigFormOfKind(0), nullptr) << "the placeholder is no configuration dialog";
    ASSERT_EQ(main->ConfigFormHandles().size(), 1u);
    EXPECT_EQ(main->OpenConfigForm(0), nullptr) << "already the window shown";
    EXPECT_EQ(mdi->subWindowList().size(), 1);

    // Another tag posts the close of the window shown; the registry forgets it when handled.
    EXPECT_EQ(main->OpenConfigForm(2), nullptr);
    EXPECT_EQ(main->OpenedFormTag(), 2);
    EXPECT_TRUE(RunEventsUntil([&] { return mdi->subWindowList().isEmpty(); }));
    EXPECT_EQ(main->RegisteredForm(0), nullptr);
    EXPECT_TRUE(main->ConfigFormHandles().empty());

    // The event window needs the right to see the log.
    main->CurrentUser()->SetRights(ALL_RIGHTS & ~RIGHT_VIEW_LOG);
    EXPECT_EQ(main->OpenConfigForm(18), nullptr);
    EXPECT_TRUE(prompter.WasShown(MainText(75)));

    ASSERT_NE(main->OpenConfigForm(0), nullptr);
    main->CloseAllConfigForms();
    EXPECT_TRUE(mdi->subWindowList().isEmpty());
    EXPECT_EQ(main->RegisteredForm(0), nullptr);
    // The queue takes messages again afterwards.
    EXPECT_NE(main->MainQueue()->PostMessageA(MSG_SOCKET_DATA, 0, nullptr, nullptr), 0u);
}

TEST_F(OpenLocation, SideToolBarItemsAskForALocationAndTheRights)
{
    Start(9620, 2);
    const struct
    {
        bool open;
        std::uint32_t rights;
        int tag;
        const char* shown; // the box, or null
        int opened;        // the last tag asked of the registry (a refusal asks none)
        int selected;      // the item checked afterwards, -1 for none
    } cases[] = {
        {false, ALL_RIGHTS, 2, "Geen locatie geselecteerd!", -1, -1},
        {true, ALL_RIGHTS, 3, nullptr, 3, 3},
        // Without an active window the selection stays where it was.
        {true, ALL_RIGHTS & ~RIGHT_VIEW_LOG, 18, "Niet toegestaan!", 3, 3},
        {true, RIGHT_USER_CONFIG_ONLY | RIGHT_VIEW_LOG, 2, "Niet toegestaan!", 3, 4},
        {true, RIGHT_USER_CONFIG_ONLY, 4, nullptr, 4, 4},
        {true, RIGHT_USER_CONFIG_ONLY | RIGHT_VIEW_LOG, 18, nullptr, 18, 18},
    };
    auto items = [&] { return Control<QWidget>("SideToolBar")->findChildren<QToolButton*>(); };
    auto item = [&](int tag) -> QToolButton*
    {
        for (QToolButton* button : items())
            if (button->property("Tag").toInt() == tag)
                return button;
        return nullptr;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.tag << " rights " << c.rights);
        if (c.open && !main->CurrentLocation())
        {
            ASSERT_TRUE(main->OpenLocation(location));
        }
        main->CurrentUser()->SetRights(c.rights);
        prompter.shown.clear();
        item(c.tag)->click();
        if (c.shown)
            EXPECT_TRUE(prompter.WasShown(c.shown));
        else
            EXPECT_TRUE(prompter.shown.empty());
        EXPECT_EQ(main->OpenedFormTag(), c.opened);
        for (QToolButton* button : items())
            EXPECT_EQ(button->isChecked(), button->property("Tag").toInt() == c.selected)
                << button->text().toStdString();
    }
}

TEST_F(OpenLocation, ToolBarsFollowTheLocationAndTheConnection)
{
    StartOpen(9620, 2);
    const struct
    {
        std::int16_t model;
        std::uint32_t range;
        std::uint8_t minor;
        bool connected;
        bool editable;
        // New, Open, Download, Upload, Print, Save, Diagnostics
        std::array<bool, 7> buttons;
        bool access;
    } cases[] = {
        {9620, 2, 0x41, false, true, {1, 1, 1, 1, 1, 1, 0}, true},
        {9620, 2, 0x30, true, true, {0, 0, 0, 0, 1, 1, 1}, false},
        {9620, 0, 0x41, false, false, {0, 0, 1, 0, 0, 0, 0}, true},
        {2630, 0, 0x41, false, true, {1, 1, 1, 1, 1, 1, 0}, false},
        {2630, 0, 0x41, true, true, {0, 0, 0, 0, 1, 1, 0}, false},
        {PRODUCT_AUTO, 0, 0x41, false, false, {0, 0, 1, 0, 0, 0, 0}, false},
    };
    const char* names[] = {"BtnNew",   "BtnOpen", "BtnDownload",   "BtnUpload",
                           "BtnPrint", "BtnSave", "BtnDiagnostics"};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.model << " range " << c.range << " connected " << c.connected);
        location->SetProduct(c.model);
        location->SetVersionRange(c.range);
        location->SetVersion(T_VynProductVersion{1, c.minor, {}});
        main->SetCurrentLocation(location);
        EXPECT_EQ(main->ConfigurationEditable(), c.editable);
        main->RefreshToolBars(c.connected);
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_EQ(Enabled(names[i]), c.buttons[i]) << names[i];
        for (QToolButton* item : Control<QWidget>("SideToolBar")->findChildren<QToolButton*>())
        {
            const auto tag = std::uint8_t(item->property("Tag").toInt());
            EXPECT_EQ(item->isEnabled(), c.access || !IsAccessControlKind(tag)) << int(tag);
        }
    }
    main->SetCurrentLocation(nullptr);
    main->RefreshToolBars(false);
    for (const char* name : names)
        EXPECT_FALSE(Enabled(name)) << name;
}
} // namespace

// File > "Zet nieuw paswoord voor configuraties" and File > Export need the main-user right; a
// new data password enciphers every location's files under the old one anew.
TEST_F(OpenLocation, ANewDataPasswordEnciphersTheFilesOfEveryLocationAnew)
{
    StartOpen(9620, 2);
    TLocation* second = main->CreateLocation(main->ProgramDb().Groups().First(), "Magazijn", "10.0.0.6");
    const std::string secondFolder = folder.path + "/Data/Klantgroep 1/Magazijn";
    fs::create_directories(secondFolder);
    const std::vector<std::string> files = {LocationFolder() + "/a.dat", LocationFolder() + "/b.dat",
                                            secondFolder + "/c.dat"};
    const std::string other = secondFolder + "/ander.dat";
    for (const std::string& file : {files[0], files[1], files[2], other})
    {
        const std::string password = file == other ? "ander" : "data1";
        prompter.passwords = {password, password};
        prompter.modals.push_back(ChooseFile(file));
        main->menuExportFileClick();
        ASSERT_TRUE(SignedUnder(file, password)) << file;
    }
    ASSERT_NE(second, nullptr);

    main->CurrentUser()->SetRights(ALL_RIGHTS & ~RIGHT_MAIN_USER);
    prompter.passwords = {"nieuw", "nieuw"};
    prompter.passwordPrompts.clear();
    main->menuSetPasswordClick();
    main->menuExportFileClick();
    EXPECT_TRUE(prompter.passwordPrompts.empty());
    EXPECT_EQ(main->DataPassword(), "data1");
    EXPECT_TRUE(SignedUnder(files[0], "data1"));

    main->CurrentUser()->SetRights(ALL_RIGHTS);
    main->menuSetPasswordClick();
    EXPECT_EQ(prompter.passwordPrompts.front(), IndexedTexts[37]);
    EXPECT_EQ(main->DataPassword(), "nieuw");
    for (const std::string& file : files)
    {
        EXPECT_TRUE(SignedUnder(file, "nieuw")) << file;
        // The good copy kept at the save opens as its file does.
        EXPECT_TRUE(SignedUnder(file + ".bak", "nieuw")) << file;
    }
    EXPECT_TRUE(SignedUnder(other, "ander"));
}

// Renames that fail from the second of a run on.
int renames = 0;
int FirstRenameOnly(const char* from, const char* to)
{
    return ++renames == 1 ? std::rename(from, to) : -1;
}

class DataPassword : public OpenLocation
{
protected:
    // The open location with files under data1, and one under another password.
    void SetUp() override
    {
        StartOpen(9620, 2);
        files = {LocationFolder() + "/a.dat", LocationFolder() + "/b.dat", LocationFolder() + "/c.dat"};
        other = LocationFolder() + "/ander.dat";
        for (const std::string& file : {files[0], files[1], files[2], other})
        {
            const std::string password = file == other ? "ander" : "data1";
            prompter.passwords = {password, password};
            prompter.modals.push_back(ChooseFile(file));
            main->menuExportFileClick();
            ASSERT_TRUE(SignedUnder(file, password)) << file;
        }
        ASSERT_EQ(main->DataPassword(), "data1");
        prompter.shown.clear();
        prompter.passwords = {"nieuw", "nieuw"};
    }
    TConfigurationFile& Files()
    {
        return *dynamic_cast<TMainFMLink&>(*main->XmlClient()).Client().ConfigurationFile();
    }
    // A change of the data password cut short after its first file, and the program ended.
    void CutShort()
    {
        renames = 0;
        Files().SetRename(FirstRenameOnly);
        main->menuSetPasswordClick();
        Files().SetRename(nullptr);
        ASSERT_TRUE(SignedUnder(files[0], "nieuw"));
        main.reset();
        prompter.shown.clear();
    }
    std::string Shown() const
    {
        std::string text;
        for (const auto& entry : prompter.shown)
            text += entry.text + "\n";
        return text;
    }

    std::vector<std::string> files;
    std::string other;
};

// Put in place half-way, the files are under two passwords: the old one, whose only stored
// copy is the data password's, stays it; the user learns which file is under which.
TEST_F(DataPassword, AFailureHalfWayThroughTheRenamesKeepsTheOldOne)
{
    const std::string stored = main->ProgramDb().dataPassword;
    renames = 0;
    Files().SetRename(FirstRenameOnly);
    main->menuSetPasswordClick();
    Files().SetRename(nullptr);

    // Each file is followed by its good copy: the first file went through, its copy failed, and
    // the first file could not be put back either.
    EXPECT_TRUE(SignedUnder(files[0], "nieuw"));
    EXPECT_TRUE(SignedUnder(files[0] + ".bak", "data1"));
    EXPECT_TRUE(SignedUnder(files[1], "data1"));
    EXPECT_TRUE(SignedUnder(files[2], "data1"));
    EXPECT_EQ(main->DataPassword(), "data1");
    EXPECT_EQ(main->ProgramDb().dataPassword, stored);
    EXPECT_FALSE(prompter.WasShown(IndexedTexts[49]));
    ASSERT_EQ(prompter.shown.size(), 1u) << Shown();
    EXPECT_EQ(prompter.shown[0].type, MT_ERROR);
    EXPECT_EQ(prompter.shown[0].text, "Cannot write file " + files[0] + ".bak\r\n\r\n" + IndexedTexts[58] +
                                          "\r\n\r\n" + underNew + "\r\n" + files[0] + "\r\n\r\n" + underOld +
                                          "\r\n" + files[0] + ".bak\r\n" + files[1] + "\r\n" + files[1] +
                                          ".bak\r\n" + files[2] + "\r\n" + files[2] + ".bak\r\n\r\n" +
                                          notUnderOld + "\r\n" + other + "\r\n" + other + ".bak");
}

// The second rename fails, the rest go through: the file put in place first goes back under the
// old password, which stays the data password, and no list of files is needed.
int SecondRenameFails(const char* from, const char* to)
{
    return ++renames == 2 ? -1 : std::rename(from, to);
}

TEST_F(DataPassword, AFailureHalfWayIsRolledBackUnderTheOldOne)
{
    const std::string stored = main->ProgramDb().dataPassword;
    renames = 0;
    Files().SetRename(SecondRenameFails);
    main->menuSetPasswordClick();
    Files().SetRename(nullptr);

    for (const std::string& file : files)
    {
        EXPECT_TRUE(SignedUnder(file, "data1")) << file;
        EXPECT_TRUE(SignedUnder(file + ".bak", "data1")) << file;
    }
    EXPECT_TRUE(SignedUnder(other, "ander"));
    EXPECT_EQ(main->DataPassword(), "data1");
    EXPECT_EQ(main->ProgramDb().dataPassword, stored);
    ASSERT_EQ(prompter.shown.size(), 1u) << Shown();
    EXPECT_EQ(prompter.shown[0].type, MT_ERROR);
    EXPECT_EQ(prompter.shown[0].text, "Cannot write file " + files[0] + ".bak\r\n\r\n" + IndexedTexts[58]);

    // Nothing left behind: the next change finds every file under the old password.
    prompter.shown.clear();
    prompter.passwords = {"nieuw", "nieuw"};
    main->menuSetPasswordClick();
    EXPECT_EQ(main->DataPassword(), "nieuw");
    for (const std::string& file : files)
        EXPECT_TRUE(SignedUnder(file, "nieuw")) << file;
    ASSERT_EQ(prompter.shown.size(), 2u) << Shown();
    EXPECT_EQ(prompter.shown[1].text, notUnderOld + "\r\n" + other + "\r\n" + other + ".bak");
}

// A change cut short leaves files under two passwords: the next start puts every file back
// under the old one, which the database and its good copy still hold, and says so; every file
// and copy is then one the program wrote, so nothing is offered or kept aside later.
TEST_F(DataPassword, AChangeCutShortIsUndoneAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(CutShort());
    main = MakeMain(false);
    EXPECT_TRUE(prompter.WasShown(ShellText(ST_DATA_PASSWORD_UNDONE))) << Shown();
    LogIn(*main);
    EXPECT_EQ(main->DataPassword(), "data1");
    for (const std::string& file : files)
    {
        EXPECT_TRUE(SignedUnder(file, "data1")) << file;
        EXPECT_TRUE(SignedUnder(file + ".bak", "data1")) << file;
    }
    EXPECT_TRUE(SignedUnder(other, "ander"));
    const std::string database = folder.path + "/" + customersDbName;
    for (const std::string& file : {files[0], files[1], files[2], other, database})
        for (const std::string& version : {file, TGoodCopy::CopyOf(file)})
            EXPECT_TRUE(WrittenByTheProgram(version)) << version;

    // Undone once: the start after it finds nothing to undo.
    main.reset();
    prompter.shown.clear();
    main = MakeMain(false);
    EXPECT_TRUE(prompter.shown.empty()) << Shown();
}

// A change cut short while the network card its passwords are sealed for is gone cannot be
// undone: the next start says so once, with where each file stands, and a new change can be
// made.
TEST_F(DataPassword, AChangeCutShortWhileItsNetworkCardIsAbsentIsToldOnceAndBlocksNoNewChange)
{
    // The location known at the next start.
    ASSERT_TRUE(main->SaveProgramDb());
    ASSERT_NO_FATAL_FAILURE(CutShort());
    T_NetworkAdapter card = adapters.adapters.at(0);
    card.name = "wlan0";
    card.mac = "00:99:88:77:66:55";
    adapters.adapters = {card};
    main = MakeMain(false);
    ASSERT_EQ(prompter.shown.size(), 1u) << Shown();
    EXPECT_EQ(prompter.shown[0].type, MT_WARNING);
    const std::string& told = prompter.shown[0].text;
    EXPECT_TRUE(told.starts_with(Formatted(ShellText(ST_DATA_PASSWORD_NO_ADAPTER), "eth0"))) << told;
    const std::string goOn = ShellText(ST_DATA_PASSWORD_GO_ON);
    EXPECT_NE(told.find(goOn.substr(0, goOn.find("%s"))), std::string::npos) << told;
    EXPECT_NE(told.find("\r\n\r\n" + underNew + "\r\n" + files[0] + "\r\n\r\n" + underOld + "\r\n" +
                        files[0] + ".bak\r\n" + files[1] + "\r\n"),
              std::string::npos)
        << told;
    EXPECT_TRUE(SignedUnder(files[0], "nieuw"));
    EXPECT_TRUE(SignedUnder(files[1], "data1"));

    // Told once.
    main.reset();
    prompter.shown.clear();
    main = MakeMain(false);
    EXPECT_TRUE(prompter.shown.empty()) << Shown();

    // The card gone, the data password is asked for anew; the files under it then go under a
    // new one, and the one under that already is passed over.
    LogIn(*main);
    ASSERT_EQ(main->DataPassword(), "data1");
    prompter.passwords = {"nieuw", "nieuw"};
    main->menuSetPasswordClick();
    EXPECT_EQ(main->DataPassword(), "nieuw");
    for (const std::string& file : files)
    {
        EXPECT_TRUE(SignedUnder(file, "nieuw")) << file;
        EXPECT_TRUE(SignedUnder(file + ".bak", "nieuw")) << file;
    }
}

// The database's good copy is made anew under the new password: taking it later gives the
// password every file is under, not the one before.
TEST_F(DataPassword, TheDatabaseCopyHoldsTheNewPassword)
{
    const std::string database = folder.path + "/" + customersDbName;
    std::vector<unsigned char> before;
    ASSERT_TRUE(TGoodCopy::ReadFile(database, before));
    main->menuSetPasswordClick();
    ASSERT_EQ(main->DataPassword(), "nieuw");
    main.reset();
    // Made anew, the copy is one the program wrote, and the version under the old password is
    // no longer taken for one.
    EXPECT_TRUE(WrittenByTheProgram(database));
    EXPECT_TRUE(WrittenByTheProgram(TGoodCopy::CopyOf(database)));
    EXPECT_EQ(TGoodCopy::ProvenanceOf(database, TFileDigest::Of(before.data(), before.size())),
              T_Provenance::Changed);
    fs::remove(folder.path + "/" + customersDbName);
    prompter.shown.clear();
    prompter.messageAnswers = {MR_YES};
    main = MakeMain(false);
    ASSERT_EQ(prompter.shown.size(), 1u) << Shown();
    LogIn(*main);
    EXPECT_EQ(main->DataPassword(), "nieuw");
}

// A database changed outside the program while it runs is kept aside by the change's save, as
// by any save of it, and the user is told where.
TEST_F(DataPassword, ADatabaseChangedOutsideIsKeptAsideAndSaid)
{
    const std::string database = folder.path + "/" + customersDbName;
    std::vector<unsigned char> changed;
    ASSERT_TRUE(TGoodCopy::ReadFile(database, changed));
    changed.insert(changed.end(), 8, ' ');
    {
        std::ofstream out(database, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(changed.data()),
                  static_cast<std::streamsize>(changed.size()));
    }
    main->menuSetPasswordClick();
    EXPECT_EQ(main->DataPassword(), "nieuw");
    std::string keptAs;
    for (const auto& entry : fs::directory_iterator(folder.path))
        if (entry.path().filename().string().starts_with(std::string(customersDbName) + ".unreadable-"))
            keptAs = entry.path().string();
    ASSERT_FALSE(keptAs.empty());
    std::vector<unsigned char> kept;
    ASSERT_TRUE(TGoodCopy::ReadFile(keptAs, kept));
    EXPECT_EQ(kept, changed);
    char text[2048];
    std::snprintf(text, sizeof text, ShellText(ST_DB_KEPT_ASIDE), database.c_str(), keptAs.c_str());
    EXPECT_TRUE(prompter.WasShown(text)) << Shown();
}

// A file that does not open under the old password stays as it was, and the user is told.
TEST_F(DataPassword, FilesNotUnderTheOldOneAreListed)
{
    main->menuSetPasswordClick();
    EXPECT_EQ(main->DataPassword(), "nieuw");
    for (const std::string& file : files)
        EXPECT_TRUE(SignedUnder(file, "nieuw")) << file;
    EXPECT_TRUE(SignedUnder(other, "ander"));
    ASSERT_EQ(prompter.shown.size(), 2u) << Shown();
    EXPECT_EQ(prompter.shown[0].text, IndexedTexts[49]);
    EXPECT_EQ(prompter.shown[1].type, MT_WARNING);
    EXPECT_EQ(prompter.shown[1].text, notUnderOld + "\r\n" + other + "\r\n" + other + ".bak");
}
