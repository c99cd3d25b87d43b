/*
 * Checks how the open configuration is compared with the one kept as the previous, driven from the
 * tool bar through the category chooser to the difference window. A test adds entities, lets the
 * fixture make both sides equal, changes the open side and compares again. Both dialogs are modal,
 * so the checks run in scripts queued on prompter.modals before the click that opens them. The
 * left tree shows the open configuration and the right one the stored, and the two are read again
 * for each tab. The tests of headers, pins and rights do without the chooser.
 */
#include "ViewTestSupport.h"

#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/views/DiffViewForm.h"
#include "winvyn/views/DifferenceForm.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTreeWidget>

class DifferenceForm : public TViewTest
{
protected:
    // The configuration kept as the previous one and the open one made equal to it, as after
    // opening a file of it.
    void SaveAndReopen()
    {
        // The entities have to be added before this call: they then stand in the previous
        // configuration, and Assign below brings them back into the open one.
        main->NewConfiguration();
        // The fatal assertion leaves just this helper, before Assign would be given a null
        // pointer.
        ASSERT_NE(main->PreviousConfiguration(), nullptr);
        // A file's entities come synchronised: the window gives them no defaults.
        KovLibrary::TObserver* observer = TVynEntity::Observer();
        // The observer is set by a static call and so belongs to no single entity. It is put back
        // after Assign, so that the changes a test makes later are observed again.
        TVynEntity::SetObserver(nullptr);
        Db().Assign(main->PreviousConfiguration());
        TVynEntity::SetObserver(observer);
    }
    // Sync on the tool bar, the category button, then script runs on the difference window.
    void Compare(const char* category, const std::function<void(TDiffViewForm&)>& script)
    {
        // The queue is filled before the click, because BtnSyncClick comes back only when the
        // dialogs are closed. The chooser's script in turn queues the one for the difference
        // window just before it clicks the category button that opens it. The captured references
        // hold because both scripts run within this call.
        prompter.modals.push_back(
            [&, category](QDialog& chooser)
            {
                Screenshot(&chooser, "DifferenceForm.png");
                // Checked at each opening, so a second comparison in the same test also has to
                // start with this choice, whatever the first one left.
                EXPECT_TRUE(chooser.findChild<QRadioButton*>("AreaIgnore")->isChecked());
                prompter.modals.push_back(
                    [&](QDialog& view)
                    {
                        view.resize(828, 732);
                        view.show();
                        // The cast is unchecked: the dialog opened by a category button has to be
                        // a TDiffViewForm.
                        script(static_cast<TDiffViewForm&>(view));
                        view.hide();
                        return int(QDialog::Accepted);
                    });
                chooser.findChild<QPushButton*>(category)->click();
                // Holds in both directions: BtnAreas must have switched to AreaCustom, while for
                // BtnSystem both sides of the comparison must be false.
                EXPECT_TRUE(chooser.findChild<QRadioButton*>("AreaCustom")->isChecked() ==
                            (std::string(category) == "BtnAreas"));
                return int(QDialog::Accepted);
            });
        main->findChild<QWidget*>("BtnSync")->setEnabled(true);
        main->BtnSyncClick(nullptr);
        // A script left over means that its dialog did not open: the first one if the chooser
        // stayed away, the second if the category button opened nothing.
        EXPECT_TRUE(prompter.modals.empty());
    }
    static QStringList Tops(const QTreeWidget* tree) { return TopTexts(tree); }
    // The top-level texts of both trees on every tab, by tab.
    static std::vector<std::pair<QStringList, QStringList>> AllTabs(TDiffViewForm& view)
    {
        std::vector<std::pair<QStringList, QStringList>> tabs;
        for (int tab = 0; tab < TDiffViewForm::tabCount; ++tab)
        {
            // The two trees show the current tab only, so the tab is chosen before they are read.
            // Afterwards the last tab is the current one, and a caller that wants to look at
            // another has to choose it again.
            view.Tabs()->setCurrentIndex(tab);
            tabs.emplace_back(Tops(view.LeftTree()), Tops(view.RightTree()));
        }
        return tabs;
    }
};

TEST_F(DifferenceForm, ShowsExactlyTheChangedEntitiesOnTheirTabs)
{
    for (std::uint32_t n = 1; n <= 3; ++n)
        Add(VYN_CLASS_AREA, n)->SetName(("Blok " + std::to_string(n)).c_str());
    Add(VYN_CLASS_INPUT, 1)->SetName("Voordeur");
    Add(VYN_CLASS_INPUT, 2)->SetName("Achterdeur");
    Add(VYN_CLASS_OUTPUT, 1)->SetName("Sirene");
    Add(VYN_CLASS_OUTPUT, 2)->SetName("Flitser");
    SaveAndReopen();

    // The expectations stand in the script, so without this flag the test would pass if the window
    // never opened.
    bool ran = false;
    Compare("BtnSystem",
            [&](TDiffViewForm& view)
            {
                ran = true;
                // Equal configurations must leave both trees empty on each tab. What the second
                // comparison shows then comes from the three changes made in between.
                for (const auto& [left, right] : AllTabs(view))
                {
                    EXPECT_TRUE(left.isEmpty()) << left.join("|").toStdString();
                    EXPECT_TRUE(right.isEmpty()) << right.join("|").toStdString();
                }
            });
    ASSERT_TRUE(ran);

    // The open configuration changes: an area's name, an input's zone type, an output goes.
    Find(VYN_CLASS_AREA, 2)->SetName("Magazijn");
    // The qualified name picks the field of the data part, since entities have a Type() as well.
    // The name stays the same, so the input can only be listed for its changed type.
    Find<TVynInput>(VYN_CLASS_INPUT, 1)->TVynInputData::Type = 7;
    main->RemoveEntity(Find(VYN_CLASS_OUTPUT, 2));
    ran = false;
    Compare("BtnAreas",
            [&](TDiffViewForm& view)
            {
                ran = true;
                // The window opens on its first tab, also when it is reached through the areas
                // button.
                EXPECT_EQ(view.Tabs()->currentIndex(), 0);
                const auto tabs = AllTabs(view);
                const std::pair<QStringList, QStringList> none;
                // Whole entities are compared: what referred to the removed output differs too.
                for (int tab : {3, 6, 7, 8, 9})
                    EXPECT_EQ(tabs[tab], none) << tab;
                // Left has the new name and right the stored one. The test asks for contained
                // texts, not equal lists, because other areas may be listed too; the unchanged
                // third one may not.
                EXPECT_TRUE(tabs[2].first.contains("002. Magazijn"));
                EXPECT_TRUE(tabs[2].second.contains("002. Blok 2"));
                EXPECT_FALSE(tabs[2].first.contains("003. Blok 3"));
                // Both sides read the same, because the input's difference lies in a field and not
                // in its name.
                EXPECT_EQ(tabs[4],
                          std::make_pair(QStringList{"001. Voordeur"}, QStringList{"001. Voordeur"}));
                // The removed output is left in the stored configuration only, so the left tree
                // has no row for it.
                EXPECT_EQ(tabs[5], std::make_pair(QStringList{}, QStringList{"002. Flitser"}));

                // The system's node holds its compared fields, each a report of that field.
                view.Tabs()->setCurrentIndex(0);
                ASSERT_GT(view.LeftTree()->topLevelItemCount(), 0);
                QTreeWidgetItem* system = view.LeftTree()->topLevelItem(0);
                ASSERT_GT(system->childCount(), 0);
                EXPECT_TRUE(system->child(0)->text(0).startsWith("[Systeem 0001]\n"))
                    << system->child(0)->text(0).toStdString();
                EXPECT_EQ(system->child(system->childCount() - 1)->text(0), "Vakantie roosters");

                // A changed entity: ticked left, not right; a removed one: ticked.
                view.Tabs()->setCurrentIndex(4);
                // Both items are kept over the mouse presses that follow, so ticking may not
                // rebuild the trees.
                QTreeWidgetItem* left = view.LeftTree()->topLevelItem(0);
                QTreeWidgetItem* right = view.RightTree()->topLevelItem(0);
                EXPECT_TRUE(TDiffViewForm::Ticked(left));
                EXPECT_FALSE(TDiffViewForm::Ticked(right));
                // Ticking the right one unticks the left; unticking leaves the left alone.
                view.TreeViewMouseDown(view.RightTree(), right);
                EXPECT_TRUE(TDiffViewForm::Ticked(right));
                EXPECT_FALSE(TDiffViewForm::Ticked(left));
                view.TreeViewMouseDown(view.RightTree(), right);
                EXPECT_FALSE(TDiffViewForm::Ticked(right));
                EXPECT_FALSE(TDiffViewForm::Ticked(left));
                // A press on a field's row below the entity does not tick the entity.
                view.TreeViewMouseDown(view.RightTree(), right->child(0));
                EXPECT_FALSE(TDiffViewForm::Ticked(right));

                view.Tabs()->setCurrentIndex(5);
                // With no counterpart on the left, the row on the right starts ticked, unlike the
                // right one of a changed pair.
                EXPECT_TRUE(TDiffViewForm::Ticked(view.RightTree()->topLevelItem(0)));
                view.Tabs()->setCurrentIndex(2);
                view.LeftTree()->expandAll();
                view.RightTree()->expandAll();
                Screenshot(&view, "DiffViewForm.png");
            });
    ASSERT_TRUE(ran);
}

TEST_F(DifferenceForm, HeadersNameTheSideTheyShow)
{
    TDiffViewForm view(*main, location);
    EXPECT_EQ(view.findChild<QLabel*>("Label1")->text(), "Actieve configuratie");
    EXPECT_EQ(view.findChild<QLabel*>("Label2")->text(), "Opgeslagen configuratie");
    const char* captions[] = {"Systemen", "Modules",   "Blokken",           "Bediendeel configuratie",
                              "Ingangen", "Uitgangen", "Mist configuratie", "Tijd schema's",
                              "Pacs",     "Gebruikers"};
    // The captions stand in tab order and are indexed up to tabCount, so a new tab needs its
    // caption here. The tab numbers in the first test follow the same order: 2 is Blokken, 4
    // Ingangen, 5 Uitgangen.
    for (int tab = 0; tab < TDiffViewForm::tabCount; ++tab)
        EXPECT_EQ(view.Tabs()->tabText(tab), captions[tab]);
}

TEST_F(DifferenceForm, PinsAreStarredWithoutTheRightToSeeCodes)
{
    auto* user = static_cast<TVynUser*>(Add(VYN_CLASS_USER, 5));
    user->SetPin("4321");
    SaveAndReopen();
    Find<TVynUser>(VYN_CLASS_USER, 5)->SetPin("9876");
    // Bit 256 is the right to see codes. The first round has 511, in which it is set; the second
    // has 511 without it, 255, so 255 & 256 gives 0 and stars are expected.
    for (const std::uint32_t rights : {511u, 511u & ~256u})
    {
        SetRights(rights);
        // A new window is made in each round, after the rights are set, so its texts are built
        // under those rights.
        TDiffViewForm view(*main, location);
        view.ShowKind(VYN_CLASS_USER);
        ASSERT_EQ(view.LeftTree()->topLevelItemCount(), 1);
        QString fields;
        for (int i = 0; i < view.LeftTree()->topLevelItem(0)->childCount(); ++i)
            fields += view.LeftTree()->topLevelItem(0)->child(i)->text(0) + "|";
        // The left side is the open configuration, so the new pin 9876 is looked for and not the
        // stored 4321.
        EXPECT_EQ(fields.contains("9876"), (rights & 256) != 0) << fields.toStdString();
        EXPECT_EQ(fields.contains("****"), (rights & 256) == 0) << fields.toStdString();
    }
}

TEST_F(DifferenceForm, SyncNeedsTheRightToChange)
{
    // No dialog script is queued here: the refusal has to come before the chooser would open.
    SetRights(RIGHT_VIEW_LOG);
    main->BtnSyncClick(nullptr);
    EXPECT_TRUE(prompter.WasShown("Niet toegestaan!"));
}
