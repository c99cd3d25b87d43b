/*
 * Drives the main window through its location tree and checks that groups, locations and
 * configuration files stay the same in the tree, in the program's database and in the folders on
 * disk. Dialogs are scripted: a test queues answers in the prompter, calls a menu or edit handler,
 * then looks at what was shown and at the outcome. Most tests call the handlers directly and end
 * with a database from ReadBack. The later tests show the window and send real key and focus
 * events, so that the in-place editor of the tree takes part. Groups map to folders under the data
 * folder, locations to folders inside those.
 */
#include "ProgramTestSupport.h"

#include "winvyn/shell/ShellTexts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
// Each test starts logged in with the group "Klantgroep 1" present. The tree belongs to the main
// window, so a test that replaces main must fetch the tree pointer again.
class LocationTree : public TProgramTest
{
protected:
    void SetUp() override
    {
        main = MakeMain();
        LogIn(*main);
        tree = main->LocationTreeView();
        data = main->DataFolder();
    }

    // Compares the text exactly, so "Noord" and "noord" are two different groups. Gives null when
    // no top-level node has the name. Tests look their nodes up again after BuildLocationTree
    // instead of keeping pointers across it.
    QTreeWidgetItem* Group(const std::string& name) const
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0).toStdString() == name)
                return tree->topLevelItem(i);
        return nullptr;
    }
    // Walks the linked list from First to Next, so a comparison with the result checks the order
    // of the groups as well as their names.
    std::vector<std::string> GroupsInDb() const
    {
        std::vector<std::string> names;
        for (TLocationDB* group = main->ProgramDb().Groups().First(); group; group = group->Next())
            names.push_back(group->Name());
        return names;
    }
    // Finds a widget by its object name and type. findChild gives null when either does not match,
    // and the callers use the result unchecked, so a renamed control crashes its tests.
    template <class T> T* Control(const char* name) const { return main->findChild<T*>(name); }

    // Adds a location to the selected group through the menu.
    TLocation* AddLocation(const std::string& name)
    {
        // One queued answer serves one name prompt, so the name must be one that is accepted at
        // the first try. The caller selects the group beforehand, and the result relies on the
        // menu leaving the new location selected.
        prompter.inputs = {name};
        main->MenuAddLocationClick();
        return main->SelectedLocation();
    }

    std::unique_ptr<TMainFM> main;
    QTreeWidget* tree{nullptr};
    std::string data;
};

TEST_F(LocationTree, GroupsAreAddedByExactNameAndTraversalNamesRefused)
{
    ASSERT_NE(Group("Klantgroep 1"), nullptr);
    EXPECT_TRUE(fs::is_directory(data + "/Klantgroep 1"));
    prompter.inputs = {"Noord"};
    main->MenuAddGroupClick();
    // Differs from the former name in case alone and is still a new group with its own folder.
    prompter.inputs = {"noord"};
    main->MenuAddGroupClick();
    // A name taken exactly is refused and asked again; cancelled then.
    prompter.inputs = {"Noord", std::nullopt};
    main->MenuAddGroupClick();
    EXPECT_TRUE(prompter.WasShown(MainText(83)));
    // Names become folder names, so one that is a path or points at a parent must not pass. The
    // second answer, nullopt, cancels the prompt that comes back after the refusal.
    for (const char* bad : {"..", ".", "a/b", "../../etc"})
    {
        SCOPED_TRACE(bad);
        prompter.shown.clear();
        prompter.inputs = {std::string(bad), std::nullopt};
        main->MenuAddGroupClick();
        EXPECT_TRUE(prompter.WasShown(ShellText(ST_BAD_NAME)));
    }
    // The length is given because a string made from the bare literal would stop at the zero byte
    // and become "x", a proper name that would be added.
    prompter.inputs = {std::string("x\0y", 3), std::nullopt};
    main->MenuAddGroupClick();
    EXPECT_EQ(GroupsInDb(), (std::vector<std::string>{"Klantgroep 1", "Noord", "noord"}));
    EXPECT_TRUE(fs::is_directory(data + "/Noord"));
    EXPECT_TRUE(fs::is_directory(data + "/noord"));
    EXPECT_FALSE(fs::exists(fs::path(data).parent_path() / "etc"));
    auto db = ReadBack();
    // The third group accepted has index 3: the refused names in between used up no index.
    EXPECT_EQ(db->Groups().Get(3)->Name(), "noord");
}

TEST_F(LocationTree, TheFoldersOfGroupsAndLocationsArePrivateWhateverTheUmask)
{
    // Gives the permission bits, or -1 when stat fails, so that a missing folder cannot pass for
    // one with mode 0700.
    const auto mode = [](const std::string& path)
    {
        // The word struct is needed here, since stat names a function as well as a type.
        struct stat info
        {
        };
        return ::stat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    // Made at the login under the test's umask.
    EXPECT_EQ(mode(data), 0700);
    EXPECT_EQ(mode(data + "/Klantgroep 1"), 0700);
    // With umask 0 nothing is masked: a folder made with the usual 0777 would keep all those bits,
    // so 0700 can only come from the program itself. The umask holds for the whole process and is
    // therefore put back before the checks.
    const mode_t old = ::umask(0);
    prompter.inputs = {"Noord"};
    main->MenuAddGroupClick();
    tree->setCurrentItem(Group("Noord"));
    AddLocation("Kantoor");
    ::umask(old);
    EXPECT_EQ(mode(data + "/Noord"), 0700);
    EXPECT_EQ(mode(data + "/Noord/Kantoor"), 0700);
}

// One location goes through its whole life here, and each step builds on the state the former one
// left, so the steps cannot be reordered freely.
TEST_F(LocationTree, ALocationIsAddedEnteredAcceptedRenamedAndDeletedWithItsFolder)
{
    tree->setCurrentItem(Group("Klantgroep 1"));
    TLocation* location = AddLocation("Kantoor");
    ASSERT_NE(location, nullptr);
    const std::string folderPath = data + "/Klantgroep 1/Kantoor";
    EXPECT_TRUE(fs::is_directory(folderPath));
    EXPECT_EQ(main->SelectedPath(), folderPath);
    // A file that must travel along with the folder in each rename below.
    std::ofstream(folderPath + "/config.dat") << "x";

    // A new location has no product type: Ok refuses with text 113.
    Control<QLineEdit>("EditIsdnAddress")->setText("0201234567");
    // Setting the text from code is no key press, so the handler that marks the field as changed
    // and brings up the Ok button is called by hand.
    main->EditBoxKeyDown(Control<QLineEdit>("EditIsdnAddress"));
    EXPECT_TRUE(TMainFM::IsMarkedChanged(Control<QLineEdit>("EditIsdnAddress")));
    // isVisibleTo tells whether the button would be seen if the window were shown, so it works
    // without the window being on screen.
    EXPECT_TRUE(Control<QPushButton>("BtnAcceptLocation")->isVisibleTo(main.get()));
    main->BtnAcceptLocationClick();
    EXPECT_TRUE(prompter.WasShown(MainText(113)));
    // A refused Ok stores none of the fields. The number stays in the edit box, though, and is
    // stored by the next Ok without being typed again.
    EXPECT_EQ(location->IsdnAddress(), "");

    auto* products = Control<QComboBox>("ComboProductType");
    // The item is found by its data, the product code, and not by its text or place. The change
    // handler is then called by hand, as the test does for the other controls.
    products->setCurrentIndex(products->findData(9100));
    main->ComboProductTypeChange();
    Control<QLineEdit>("EditIpAddress")->setText("10.0.0.5");
    Control<QLineEdit>("EditMacAddress")->setText("00:1a:2b:3c:4d:5e");
    Control<QLineEdit>("EditCompany")->setText("Bakkerij de Vries");
    Control<QPlainTextEdit>("Memo")->setPlainText("regel 1\nregel 2");
    Control<QLineEdit>("EditLocationName")->setText("Magazijn");
    main->BtnAcceptLocationClick();
    EXPECT_FALSE(Control<QPushButton>("BtnAcceptLocation")->isVisibleTo(main.get()));
    EXPECT_FALSE(TMainFM::IsMarkedChanged(Control<QLineEdit>("EditIsdnAddress")));
    EXPECT_EQ(location->Name(), "Magazijn");
    // Accepting the new name moved the folder: the old path is gone, and the file is found under
    // the new one.
    EXPECT_FALSE(fs::exists(folderPath));
    EXPECT_TRUE(fs::exists(data + "/Klantgroep 1/Magazijn/config.dat"));
    // A screenshot of the panel with a location's data, for a look by eye.
    main->resize(1200, 800);
    main->show();
    Control<QWidget>("pnlLocationData")->grab().save(KOV_TEST_BINARY_DIR "/location-data-panel.png");
    main->grab().save(KOV_TEST_BINARY_DIR "/main-window.png");

    // Kept in a variable because stored points into this database, which must live as long as the
    // checks that follow.
    auto db = ReadBack();
    const TLocation* stored = db->Groups().First()->First();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Name(), "Magazijn");
    EXPECT_EQ(stored->IpAddress(), "10.0.0.5");
    EXPECT_EQ(stored->MacAddress(), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(stored->ProductCode(), 9100);
    EXPECT_EQ(stored->IsdnAddress(), "0201234567");
    EXPECT_EQ(stored->Naw().Text(TNaw::NAW_COMPANY), "Bakkerij de Vries");
    // The memo separates lines with a bare line feed; the location holds them with carriage return
    // and line feed.
    EXPECT_EQ(location->Text(), "regel 1\r\nregel 2");

    // In-place rename to another name, then to a name whose folder is taken: told, old name kept.
    QTreeWidgetItem* node = main->FindLocationNode(Group("Klantgroep 1"), location->Index());
    main->LocationTreeViewEdited(node, "Depot");
    EXPECT_EQ(location->Name(), "Depot");
    EXPECT_TRUE(fs::exists(data + "/Klantgroep 1/Depot/config.dat"));
    // A folder without a location: the name is free in the database, so the folder on disk is what
    // makes the rename fail.
    fs::create_directories(data + "/Klantgroep 1/Bezet");
    prompter.shown.clear();
    main->LocationTreeViewEdited(node, "Bezet");
    EXPECT_TRUE(prompter.WasShown(ShellText(ST_RENAME_FAILED)));
    EXPECT_EQ(location->Name(), "Depot");
    // The tree must also fall back to the old name, or it would show one that neither the database
    // nor the disk has.
    EXPECT_EQ(node->text(0), "Depot");
    // Renaming is held to the same rule as adding: a name that points at the parent folder is
    // refused.
    main->LocationTreeViewEdited(node, "..");
    EXPECT_EQ(location->Name(), "Depot");

    // The group holds a location: it cannot be deleted.
    tree->setCurrentItem(Group("Klantgroep 1"));
    prompter.shown.clear();
    main->MenuDeleteGroupClick();
    EXPECT_TRUE(prompter.WasShown(MainText(91)));

    // Delete while a file node is selected deletes the location, folder and files.
    main->BuildLocationTree();
    // The rebuild reads the folder again and gives config.dat its node, so the location's node is
    // looked up anew.
    node = main->FindLocationNode(Group("Klantgroep 1"), location->Index());
    ASSERT_EQ(node->childCount(), 1);
    // The file is made read-only to show that this does not stop the location's folder from being
    // deleted.
    fs::permissions(data + "/Klantgroep 1/Depot/config.dat", fs::perms::owner_read);
    tree->setCurrentItem(node->child(0));
    prompter.messageAnswers = {MR_YES};
    main->MenuDeleteLocationClick();
    EXPECT_FALSE(fs::exists(data + "/Klantgroep 1/Depot"));
    EXPECT_EQ(main->ProgramDb().Groups().First()->First(), nullptr);
    EXPECT_EQ(ReadBack()->Groups().First()->First(), nullptr);

    // Now empty, the group goes with its folder.
    tree->setCurrentItem(Group("Klantgroep 1"));
    main->MenuDeleteGroupClick();
    EXPECT_TRUE(GroupsInDb().empty());
    EXPECT_FALSE(fs::exists(data + "/Klantgroep 1"));
}

TEST_F(LocationTree, AnIpAddressNoLinkCanReachIsRefusedOnOk)
{
    tree->setCurrentItem(Group("Klantgroep 1"));
    TLocation* location = AddLocation("Kantoor");
    ASSERT_NE(location, nullptr);
    auto* products = Control<QComboBox>("ComboProductType");
    products->setCurrentIndex(products->findData(9100));
    main->ComboProductTypeChange();
    auto* ip = Control<QLineEdit>("EditIpAddress");
    const struct
    {
        const char* typed;
        const char* stored; // null: refused
    } cases[] = {
        {"999.999.999.999", nullptr},
        {"192.168.1.256", nullptr},
        {"10.0.0.5", "10.0.0.5"},
        {"127.000.000.001", "127.0.0.1"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // The rows share one location, so each starts from what the former row stored. A refused
        // row must leave exactly that value in place.
        const std::string before = location->IpAddress();
        prompter.shown.clear();
        ip->setText(c.typed);
        main->BtnAcceptLocationClick();
        const std::string refusal = std::string("Ongeldig IP adres: ") + c.typed;
        // Checks both ways: the message must come for a refused address and must stay away for an
        // accepted one.
        EXPECT_EQ(prompter.WasShown(refusal), c.stored == nullptr);
        EXPECT_EQ(location->IpAddress(), c.stored ? c.stored : before);
    }
    EXPECT_EQ(ReadBack()->Groups().First()->First()->IpAddress(), "");
}

TEST_F(LocationTree, GroupRenameMovesItsFolderOrKeepsTheOldName)
{
    QTreeWidgetItem* node = Group("Klantgroep 1");
    tree->setCurrentItem(node);
    AddLocation("Kantoor");
    // The location inside is not touched itself; its folder comes along because the group's folder
    // is moved as a whole.
    main->LocationTreeViewEdited(node, "Zuid");
    EXPECT_EQ(GroupsInDb(), std::vector<std::string>{"Zuid"});
    EXPECT_TRUE(fs::is_directory(data + "/Zuid/Kantoor"));
    // A plain file blocks the folder name just as a folder would. The database and the node must
    // both keep "Zuid".
    std::ofstream(data + "/Bezet") << "a file in the way";
    main->LocationTreeViewEdited(node, "Bezet");
    EXPECT_EQ(GroupsInDb(), std::vector<std::string>{"Zuid"});
    EXPECT_EQ(node->text(0), "Zuid");
    // Renaming to its own name changes nothing.
    prompter.shown.clear();
    main->LocationTreeViewEdited(node, "Zuid");
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_TRUE(main->InsideDataFolder(data + "/Zuid"));
    // This path begins with the data folder as text but leads out of it, so comparing prefixes
    // alone would not do. The data folder itself does not count as inside either.
    EXPECT_FALSE(main->InsideDataFolder(data + "/../x"));
    EXPECT_FALSE(main->InsideDataFolder(data));
}

TEST_F(LocationTree, AddingALocationToAnEmptyTreeMakesTheFirstGroup)
{
    tree->setCurrentItem(Group("Klantgroep 1"));
    main->MenuDeleteGroupClick();
    ASSERT_EQ(tree->topLevelItemCount(), 0);
    // The prompt for the location's name is cancelled, yet the group stays: it is made before the
    // name is asked for.
    prompter.inputs = {std::nullopt};
    main->MenuAddLocationClick();
    EXPECT_EQ(GroupsInDb(), std::vector<std::string>{"Klantgroep 1"});
    EXPECT_NE(Group("Klantgroep 1"), nullptr);
}

// A folder of the name with no location (left by a save that never finished) holds files of
// the user's: the new location takes them only when the user says so; declined, nothing is made.
TEST_F(LocationTree, ALeftOverFolderWithFilesIsTakenOnlyWhenTheUserAgrees)
{
    tree->setCurrentItem(Group("Klantgroep 1"));
    const std::string folder = data + "/Klantgroep 1/Kantoor";
    fs::create_directories(folder);
    std::ofstream(folder + "/kantoor.dat") << "oud";
    // No comes first because Yes makes the location, after which the folder would no longer be a
    // left-over. The file must hold its old text after both answers.
    for (const int answer : {MR_NO, MR_YES})
    {
        SCOPED_TRACE(answer);
        prompter.shown.clear();
        prompter.messageAnswers = {answer};
        prompter.inputs = {"Kantoor"};
        main->MenuAddLocationClick();
        // Exactly one message may appear, and it has to name the folder, so that the user knows
        // which files are meant.
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_NE(prompter.shown[0].text.find(folder), std::string::npos) << prompter.shown[0].text;
        const TLocationDB* group = main->ProgramDb().Groups().First();
        ASSERT_NE(group, nullptr);
        const TLocation* added = group->First();
        // Ends at the location named "Kantoor" or at null, so added tells whether the answer led
        // to a location in memory; the line with ReadBack asks the same of the stored database.
        while (added && added->Name() != "Kantoor")
            added = added->Next();
        EXPECT_EQ(added != nullptr, answer == MR_YES);
        EXPECT_EQ(ReadBack()->Groups().First()->First() != nullptr, answer == MR_YES);
        std::ifstream kept(folder + "/kantoor.dat");
        std::string text;
        kept >> text;
        EXPECT_EQ(text, "oud");
    }

    // An empty folder of the name holds nothing to lose: taken without a word.
    prompter.shown.clear();
    fs::create_directories(data + "/Klantgroep 1/Magazijn");
    tree->setCurrentItem(Group("Klantgroep 1"));
    ASSERT_NE(AddLocation("Magazijn"), nullptr);
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(LocationTree, SelectingShowsGroupsAndNormalisesAddresses)
{
    TLocationDB* group = main->ProgramDb().Groups().First();
    // Made directly and not through the panel, so the addresses go in without the panel's Ok
    // having put them in their usual form.
    TLocation* location = main->CreateLocation(group, "Kantoor", "192.168.001.020");
    location->SetMacAddress("00-1a-2b.3c-4d-5e");
    location->SetProduct(2630);
    // Gives the new location its node, which SelectLocationNode needs below. The group is the
    // current item afterwards, so the panel shows the group's name with the field disabled.
    main->BuildLocationTree();
    QTreeWidgetItem* groupNode = Group("Klantgroep 1");
    EXPECT_EQ(Control<QLineEdit>("EditLocationName")->text(), "Klantgroep 1");
    EXPECT_FALSE(Control<QLineEdit>("EditLocationName")->isEnabled());
    main->SelectLocationNode(groupNode, location->Index());
    EXPECT_EQ(location->IpAddress(), "192.168.1.20");
    EXPECT_EQ(location->MacAddress(), "00:1a:2b:3c:4d:5e");
    EXPECT_FALSE(Control<QComboBox>("ComboVersionRange")->isVisibleTo(main.get())) << "outside ModelSetA";
    location->SetProduct(PRODUCT_AUTO);
    // The product was changed behind the panel's back and the current item stays the same, so the
    // handler is called by hand to refresh the panel.
    main->LocationTreeViewChange(tree->currentItem());
    EXPECT_TRUE(Control<QComboBox>("ComboVersionRange")->isVisibleTo(main.get()));
}
} // namespace

namespace
{
TEST_F(LocationTree, ConfigurationFilesAreListedRenamedAndDeletedByKey)
{
    tree->setCurrentItem(Group("Klantgroep 1"));
    TLocation* location = AddLocation("Kantoor");
    const std::string folderPath = data + "/Klantgroep 1/Kantoor";
    // The extension counts whatever its case: a.DAT and b.dat get a node and notes.txt does not,
    // which makes two children.
    for (const char* name : {"a.DAT", "b.dat", "notes.txt"})
        std::ofstream(folderPath + "/" + name) << name;
    main->BuildLocationTree();
    QTreeWidgetItem* node = main->FindLocationNode(Group("Klantgroep 1"), location->Index());
    ASSERT_EQ(node->childCount(), 2);
    // Finds a.DAT without relying on the order in which the files are listed.
    QTreeWidgetItem* file = node->child(0)->text(0) == "a.DAT" ? node->child(0) : node->child(1);
    // A name typed without an extension gets .dat added, so "c" becomes c.dat.
    main->LocationTreeViewEdited(file, "c");
    EXPECT_EQ(file->text(0), "c.dat");
    EXPECT_TRUE(fs::exists(folderPath + "/c.dat"));
    // A change of case alone is a real rename and must not be mistaken for a clash with the file's
    // own present name.
    main->LocationTreeViewEdited(file, "c.Dat");
    EXPECT_EQ(file->text(0), "c.Dat");
    EXPECT_TRUE(fs::exists(folderPath + "/c.Dat"));
    // A name that is another file's already: the node keeps its text.
    main->LocationTreeViewEdited(file, "b.dat");
    EXPECT_EQ(file->text(0), "c.Dat");

    // The popup shows Delete and Add > Location only with a selection; Open never.
    tree->setCurrentItem(file);
    main->PopupMenuPopup();
    EXPECT_TRUE(main->findChild<QAction*>("PopupDelete")->isVisible());
    EXPECT_FALSE(main->findChild<QAction*>("PopupOpen")->isVisible());

    // Delete on a file node asks, then deletes the file and its node.
    EXPECT_EQ(main->SelectedPath(), folderPath + "/c.Dat");
    // The first Delete is answered with No and must leave the file; the second, with Yes, removes
    // the file and its node, leaving b.dat as the one child.
    prompter.messageAnswers = {MR_NO};
    main->LocationTreeViewKeyDown(Qt::Key_Delete);
    EXPECT_TRUE(fs::exists(folderPath + "/c.Dat"));
    prompter.messageAnswers = {MR_YES};
    main->LocationTreeViewKeyDown(Qt::Key_Delete);
    EXPECT_FALSE(fs::exists(folderPath + "/c.Dat"));
    EXPECT_EQ(node->childCount(), 1);
    EXPECT_TRUE(fs::exists(folderPath + "/notes.txt"));
}
} // namespace

namespace
{
// A rename in place as the user makes it: F2 on the node, the new name typed in the editor, and
// the edit ended by a key (which goes on to the tree once the editor is done with it) or by a
// click elsewhere (the editor loses the focus).
class LocationTreeEditor : public LocationTree
{
protected:
    enum T_End
    {
        RETURN,
        ENTER,
        CLICK_ELSEWHERE,
    };

    // The window is shown because the editor and the moves of the focus need widgets that are on
    // screen.
    void SetUp() override
    {
        LocationTree::SetUp();
        main->resize(1066, TMainFM::minimumClientHeight);
        main->show();
    }
    // Acts on whatever main holds at the end, so a test that replaces the window must leave a new
    // one there.
    void TearDown() override { main->hide(); }

    // Sends the events straight to the widget, wherever the focus is. sendEvent returns after the
    // event is handled and does not take ownership, so events on the stack will do.
    static void Key(QWidget* to, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(to, &release);
    }

    // Takes a node from F2 to the end of the edit. An ASSERT that fails in here returns from this
    // method alone; the test goes on and its own checks fail after it.
    void RenameInPlace(QTreeWidgetItem* node, const std::string& name, T_End end)
    {
        tree->setCurrentItem(node);
        Key(tree, Qt::Key_F2);
        // While an edit is open, the view gives its editor as the widget of the current index;
        // null further down means that the edit is over.
        auto* editor = qobject_cast<QLineEdit*>(tree->indexWidget(tree->currentIndex()));
        ASSERT_NE(editor, nullptr) << "F2 opens the editor";
        editor->setText(QString::fromStdString(name));
        main->grab().save(KOV_TEST_BINARY_DIR "/tree-rename-in-place.png");
        if (end == CLICK_ELSEWHERE)
        {
            tree->setFocus(Qt::MouseFocusReason);
            // A window that is not active moves no focus: the editor is told it lost it.
            if (tree->indexWidget(tree->currentIndex()) == editor)
            {
                QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
                QApplication::sendEvent(editor, &out);
            }
        }
        else
            Key(editor, end == RETURN ? Qt::Key_Return : Qt::Key_Enter);
        // The editor hands its text over once the key is done with.
        ASSERT_TRUE(RunEventsUntil([&] { return tree->indexWidget(tree->currentIndex()) == nullptr; }));
        // Runs what the end of the edit may still have queued, so that an open that comes late
        // happens before the caller checks that nothing was opened.
        QCoreApplication::processEvents();
    }

    std::string NameShown() const { return Control<QLineEdit>("EditLocationName")->text().toStdString(); }
};

// Every node level, each way to end the edit: the node, the folder and the data panel take the
// new name, nothing is opened, and the selected path is the new one.
TEST_F(LocationTreeEditor, EndingARenameInPlaceOpensNothingAndTheDataPanelShowsTheNewName)
{
    struct
    {
        const char* what;
        T_End end;
    } ends[] = {{"Return", RETURN}, {"Enter", ENTER}, {"a click elsewhere", CLICK_ELSEWHERE}};
    // The window and the folders are kept from turn to turn, so the number keeps the names apart:
    // turn 2 uses "Groep 2", "Depot 2" and "Zuid 2".
    int turn = 0;
    for (const auto& e : ends)
    {
        SCOPED_TRACE(e.what);
        ++turn;
        const std::string group = "Groep " + std::to_string(turn);
        const std::string location = "Kantoor Hoofd " + std::to_string(turn);
        prompter.inputs = {group};
        main->MenuAddGroupClick();
        tree->setCurrentItem(Group(group));
        TLocation* added = AddLocation(location);
        ASSERT_NE(added, nullptr);
        // A product, so that an open would go through.
        added->SetProduct(9100);
        std::ofstream(data + "/" + group + "/" + location + "/kantoor.dat") << "x";
        // The file was written outside the program; the rebuild gives it the node that is renamed
        // further down.
        main->BuildLocationTree();
        QTreeWidgetItem* node = main->FindLocationNode(Group(group), added->Index());
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->childCount(), 1);

        // The location.
        const std::string renamed = "Depot " + std::to_string(turn);
        RenameInPlace(node, renamed, e.end);
        // CurrentLocation is the opened location, not the selected one, so null means that the key
        // did not go on to open anything.
        EXPECT_EQ(main->CurrentLocation(), nullptr) << "the edit's end opened the location";
        EXPECT_TRUE(Control<QWidget>("LocationInfoPanel")->isVisible());
        EXPECT_EQ(added->Name(), renamed);
        EXPECT_EQ(node->text(0).toStdString(), renamed);
        EXPECT_TRUE(fs::exists(data + "/" + group + "/" + renamed + "/kantoor.dat"));
        EXPECT_EQ(NameShown(), renamed);
        EXPECT_EQ(main->SelectedPath(), data + "/" + group + "/" + renamed);
        EXPECT_FALSE(fs::exists(data + "/" + group + "/" + location));

        // Its file.
        RenameInPlace(node->child(0), "depot", e.end);
        EXPECT_EQ(main->CurrentLocation(), nullptr) << "the edit's end opened the file";
        EXPECT_TRUE(fs::exists(data + "/" + group + "/" + renamed + "/depot.dat"));
        // With a file selected the panel still shows the name of its location, while the selected
        // path ends in the file.
        EXPECT_EQ(NameShown(), renamed);
        EXPECT_EQ(main->SelectedPath(), data + "/" + group + "/" + renamed + "/depot.dat");

        // The group.
        const std::string newGroup = "Zuid " + std::to_string(turn);
        // The group goes last, as its rename changes the path of everything below it; the checks
        // above still count on the old group name.
        RenameInPlace(Group(group), newGroup, e.end);
        EXPECT_EQ(main->CurrentLocation(), nullptr);
        ASSERT_NE(Group(newGroup), nullptr);
        EXPECT_EQ(NameShown(), newGroup);
        EXPECT_EQ(main->SelectedPath(), data + "/" + newGroup);
        EXPECT_TRUE(fs::exists(data + "/" + newGroup + "/" + renamed + "/depot.dat"));
    }
    // The text after << is evaluated on failure alone, when there is a first message to show.
    EXPECT_TRUE(prompter.shown.empty()) << prompter.shown.front().text;
}

// A closed location with a saved file renamed in place, each way to end the edit: the end opens
// nothing; opened then, Opslaan offers the file in the new folder and saves it there.
TEST_F(LocationTreeEditor, OpslaanAfterARenameOfAClosedLocationSavesInTheNewFolder)
{
    // The real link: it reads and writes the configuration files.
    main.reset();
    // The first window is gone by now and the tree pointer dangles until it is fetched from the
    // new one below. The size and the showing done in SetUp were lost with that window and are
    // repeated.
    UseRealLink();
    main = MakeMain(false);
    LogIn(*main);
    prompter.passwords.clear();
    tree = main->LocationTreeView();
    main->resize(1066, TMainFM::minimumClientHeight);
    main->show();
    const std::pair<const char*, T_End> ends[] = {
        {"Return", RETURN}, {"Enter", ENTER}, {"a click elsewhere", CLICK_ELSEWHERE}};
    int turn = 0;
    for (const auto& [what, end] : ends)
    {
        SCOPED_TRACE(what);
        // The number is raised here, so the next line uses the same one: "Kantoor Hoofd 1" is
        // renamed to "Depot 1".
        const std::string old = "Kantoor Hoofd " + std::to_string(++turn);
        const std::string renamed = "Depot " + std::to_string(turn);
        tree->setCurrentItem(Group("Klantgroep 1"));
        TLocation* location = AddLocation(old);
        ASSERT_NE(location, nullptr);
        location->SetProduct(9620);
        location->SetVersionRange(2);
        location->SetVersion(T_VynProductVersion{2, 0x41, {}});
        ASSERT_TRUE(main->OpenLocation(location));
        // Queues the answer to the save dialog that the next call opens. This first save puts a
        // real configuration file in the old folder, and the location is then closed, since the
        // rename is about a closed one.
        prompter.modals = {ChooseFile(data + "/Klantgroep 1/" + old + "/kantoor.dat")};
        main->MenuSaveFileClick();
        main->MenuCloseLocationClick();
        ASSERT_EQ(main->CurrentLocation(), nullptr);
        ASSERT_TRUE(fs::exists(data + "/Klantgroep 1/" + old + "/kantoor.dat"))
            << (prompter.shown.empty() ? "" : prompter.shown.front().text);
        main->BuildLocationTree();
        QTreeWidgetItem* node = main->FindLocationNode(Group("Klantgroep 1"), location->Index());
        ASSERT_NE(node, nullptr);

        // Drops the messages of the preparation, so that the last check of the turn covers the
        // rename and everything after it.
        prompter.shown.clear();
        RenameInPlace(node, renamed, end);
        EXPECT_EQ(main->CurrentLocation(), nullptr) << "the edit's end opened the location";
        EXPECT_EQ(NameShown(), renamed);
        node = main->FindLocationNode(Group("Klantgroep 1"), location->Index());
        ASSERT_NE(node, nullptr);
        tree->setCurrentItem(node);
        // With no editor open, the same key that ended the edit does open the location.
        Key(tree, Qt::Key_Return);
        ASSERT_EQ(main->CurrentLocation(), location);
        // Marked as changed by hand, so that the cleared mark after the save shows that saving
        // went through.
        main->SetModified(true);
        // The file the dialog offers, taken as it is.
        prompter.modals = {[](QDialog&) { return int(QDialog::Accepted); }};
        main->MenuSaveFileClick();
        main->grab().save(KOV_TEST_BINARY_DIR "/tree-renamed-location-saved.png");
        EXPECT_FALSE(main->Modified()) << "not saved";
        EXPECT_TRUE(SignedUnder(data + "/Klantgroep 1/" + renamed + "/kantoor.dat", "data1"));
        // Saving must not bring the old folder back, as it would if a path from before the rename
        // were still in use.
        EXPECT_FALSE(fs::exists(data + "/Klantgroep 1/" + old));
        EXPECT_TRUE(prompter.shown.empty()) << prompter.shown.front().text;
        main->MenuCloseLocationClick();
    }
}

// The data panel's Ok after a rename in place keeps the new name: it neither names the
// location back nor makes the old folder again.
TEST_F(LocationTreeEditor, OkAfterARenameInPlaceKeepsTheNewName)
{
    tree->setCurrentItem(Group("Klantgroep 1"));
    TLocation* location = AddLocation("Kantoor Hoofd");
    ASSERT_NE(location, nullptr);
    std::ofstream(data + "/Klantgroep 1/Kantoor Hoofd/kantoor.dat") << "x";
    auto* products = Control<QComboBox>("ComboProductType");
    products->setCurrentIndex(products->findData(9100));
    main->ComboProductTypeChange();
    // Stores the product first, so that the second Ok cannot be refused for lack of one.
    main->BtnAcceptLocationClick();
    QTreeWidgetItem* node = main->FindLocationNode(Group("Klantgroep 1"), location->Index());
    RenameInPlace(node, "Depot", CLICK_ELSEWHERE);
    // The panel was filled before the rename. Ok takes the name from its name field as well, so
    // changing just the ISDN number tests whether that field followed the rename.
    Control<QLineEdit>("EditIsdnAddress")->setText("0201234567");
    main->EditBoxKeyDown(Control<QLineEdit>("EditIsdnAddress"));
    main->BtnAcceptLocationClick();
    EXPECT_EQ(location->Name(), "Depot");
    EXPECT_EQ(location->IsdnAddress(), "0201234567");
    EXPECT_TRUE(fs::exists(data + "/Klantgroep 1/Depot/kantoor.dat"));
    EXPECT_FALSE(fs::exists(data + "/Klantgroep 1/Kantoor Hoofd"));
    EXPECT_EQ(ReadBack()->Groups().First()->First()->Name(), "Depot");

    // Return on the node, the edit over, opens the location under its new name.
    tree->setCurrentItem(node);
    Key(tree, Qt::Key_Return);
    ASSERT_EQ(main->CurrentLocation(), location);
    EXPECT_EQ(main->SelectedPath(), data + "/Klantgroep 1/Depot");
    // The save dialog starts in the renamed folder, so a file saved from here ends up beside the
    // location's other files.
    EXPECT_EQ(main->SaveDialog()->directory().absolutePath().toStdString(), data + "/Klantgroep 1/Depot");
}
} // namespace
