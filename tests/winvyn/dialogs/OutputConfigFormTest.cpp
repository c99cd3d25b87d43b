// The output dialog and the output identifier form: functions and their sources, options,
// supervision, X10 codes and dimming, LED colours and identifiers committed as a Save commits.

#include "CheckListSupport.h"
#include "DialogTestSupport.h"
#include "SmallDialogsSupport.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/LedColorForm.h"
#include "winvyn/dialogs/OutputConfigForm.h"
#include "winvyn/dialogs/OutputUidForm.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynOutput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>

namespace
{
// Tests the output dialog and the separate form that edits the identifiers of several outputs
// together. OpenForm fills the configuration with one output of each sort before it opens the
// dialog, and the tests then select an output, work the controls, save and read the stored entity
// through Stored. Nested dialogs are answered by lambdas queued in the prompter before the click
// that opens them. The identifier form only collects changes; the output dialog commits them, and
// only when the user has the change right.
class OutputDialog : public TDialogTest
{
protected:
    // Outputs 301 to 304 sit on terminals 0 to 3 of the supply, while 310 and 320 have no module.
    // Everything is added before the dialog opens. After another model is opened this must run
    // again, because both the entities and the form pointer belong to the former one.
    void OpenForm()
    {
        // A power supply with four outputs, an X10 output and an LED output of our own.
        TVynEntity* supply = Add(VYN_CLASS_MODULE, 40);
        dynamic_cast<TVynDeviceData*>(supply)->Type = 4;
        for (std::uint32_t number = 301; number <= 304; ++number)
            AddOutput(number, 0, supply, std::uint8_t(number - 301));
        AddOutput(310, TVynOutput::x10Type, nullptr, 0);
        AddOutput(320, TVynOutput::ledType, nullptr, 0);
        form = OpenDialog<TOutputConfigForm>(7);
        ASSERT_NE(form, nullptr);
    }
    // The type picks the kind of entity created, so X10 and LED outputs get their own data. The
    // module link and terminal are set before the commit, and a null module leaves the output
    // unlinked. Terminals count from 0.
    void AddOutput(std::uint32_t number, std::uint8_t type, TVynEntity* module, std::uint8_t terminal)
    {
        TVynEntity* output = main->GetOrCreateEntity(VYN_CLASS_OUTPUT, type, number);
        if (module)
            output->Connect(module);
        dynamic_cast<TVynOutputData*>(output)->TerminalNr = terminal;
        output->SetSynced(1);
        main->CommitEntity(output);
    }
    TVynOutput* Stored(std::uint32_t number) { return Find<TVynOutput>(VYN_CLASS_OUTPUT, number); }
    // Selects a function by its visible text, since the rows differ between panel generations. A
    // failed ASSERT leaves only this helper: the test goes on with the former function still
    // selected.
    void Choose(const char* function)
    {
        const int index = form->ComboOutputType()->findText(function);
        ASSERT_GE(index, 0) << function;
        form->ComboOutputType()->setCurrentIndex(index);
    }
    // Finds the row by the number in the first column. The exact match keeps 5 from finding 15,
    // and null means that the source is not listed.
    QTreeWidgetItem* SourceItem(std::uint32_t number)
    {
        const auto found = form->ListViewConnections()->findItems(QString::number(number), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }

    TOutputConfigForm* form{nullptr};
};

TEST_F(OutputDialog, FunctionsFollowThePanelGenerationAndChooseTheirSources)
{
    OpenForm();
    form->SelectEntity(301);
    EXPECT_EQ(form->ComboOutputType()->count(), 36);
    EXPECT_EQ(form->ComboOutputType()->itemText(35), "Geen functie");
    EXPECT_EQ(form->ComboOutputType()->currentText(), "Geen functie");
    // This function belongs to the older generation only; the second half of the test finds it on
    // model 2630.
    EXPECT_EQ(form->ComboOutputType()->findText("GPRS modem power"), -1);

    Choose("Zone alarm");
    EXPECT_FALSE(form->PanelConnections()->isHidden());
    // The source list follows the function: inputs for a zone alarm, modules for the MBUS function
    // further down, and no panel at all for a siren.
    EXPECT_EQ(form->ListViewConnections()->topLevelItemCount(), main->EntityCount(VYN_CLASS_INPUT));
    EXPECT_EQ(SourceItem(1)->checkState(0), Qt::Unchecked);
    Choose("Sirene");
    EXPECT_TRUE(form->PanelConnections()->isHidden());
    Choose("Reset Detector");
    EXPECT_EQ(CheckListToMask(form->OutputOptions()), 0x11u) << "inverted and manual";
    Choose("Extern alarm");
    EXPECT_FALSE(Control<QWidget>(*form, "gpbExtCmdId")->isHidden());
    EXPECT_EQ(form->ExtCmdId()->maximum(), 255) << "the identifier is a byte";
    Choose("MBUS module storing");
    EXPECT_EQ(form->ListViewConnections()->topLevelItemCount(), main->EntityCount(VYN_CLASS_MODULE));
    Screenshot(form, "output-config-form-newer.png");

    // The old dialog is closed before the model changes, and OpenForm then points form at a new
    // one.
    main->CloseAllConfigForms();
    Open(2630);
    OpenForm();
    form->SelectEntity(301);
    EXPECT_EQ(form->ComboOutputType()->count(), 27);
    EXPECT_GE(form->ComboOutputType()->findText("GPRS modem power"), 0);
    EXPECT_GE(form->ComboOutputType()->findText("Bediendeel geblokkeerd"), 0);
    Choose("Bediendeel geblokkeerd");
    EXPECT_FALSE(form->PanelConnections()->isHidden());
    Screenshot(form, "output-config-form-older.png");
}

TEST_F(OutputDialog, AnOlderSingleSourceBecomesATickedEntry)
{
    OpenForm();
    // Sets up the older way of storing a source, one number in SourceId, before the output is
    // selected, because the dialog converts it on loading.
    Stored(302)->Function = 13;
    Stored(302)->SourceId = 5;
    form->SelectEntity(302);
    ASSERT_NE(SourceItem(5), nullptr);
    EXPECT_EQ(SourceItem(5)->checkState(0), Qt::Checked);
    // Adds input 2 to the converted input 5. The save then moves both into the trigger connections
    // and sets SourceId to 0, so the source is not kept in two places.
    SourceItem(2)->setCheckState(0, Qt::Checked);
    form->BtnSaveClick();
    const TVynOutput* output = Stored(302);
    EXPECT_EQ(output->SourceId, 0u);
    const TVynElementList* sources = output->Connections()->GetList(VYN_ROLE_OUTPUT_TRIGGER);
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ(sources->Count(), 2u);
    EXPECT_NE(sources->Find(VYN_CLASS_INPUT, 5), nullptr);
    EXPECT_NE(sources->Find(VYN_CLASS_INPUT, 2), nullptr);
}

TEST_F(OutputDialog, SaveStoresTheFieldsAndKeepsBitsWithoutAnItem)
{
    OpenForm();
    // Bits set behind the dialog's back: the save must carry them along. With 0x400 ticked below,
    // 0x82 becomes 0x482.
    Stored(303)->Options = 0x2 | 0x80;
    form->SelectEntity(303);
    Choose("Flitslicht");
    form->EditSwitchTime()->setValue(90);
    form->Uid()->setValue(7);
    // The option is found by its bit and not by its row, so the test does not depend on the order
    // of the list.
    SetItemChecked(form->OutputOptions(), ItemOfKey(form->OutputOptions(), 0x400), true);
    form->BtnSaveClick();
    const TVynOutput* output = Stored(303);
    EXPECT_EQ(output->Function, 1);
    EXPECT_EQ(output->Time, 90);
    EXPECT_EQ(output->Uid, 7);
    EXPECT_EQ(output->Options, 0x2u | 0x80u | 0x400u);
}

TEST_F(OutputDialog, SupervisionIsOfferedOnTerminalsThatReportTheirWiring)
{
    OpenForm();
    form->SelectEntity(301);
    EXPECT_FALSE(ItemEnabled(form->OutputOptions(), 0x20)) << "power supply terminal 0";
    form->SelectEntity(303);
    EXPECT_TRUE(ItemEnabled(form->OutputOptions(), 0x20)) << "power supply terminal 2";
    // The pin on screen is the terminal plus one, so terminal 2 reads 3.
    EXPECT_EQ(Control<QLineEdit>(*form, "EditPinNr")->text(), "3");
}

TEST_F(OutputDialog, X10CodesAndDimming)
{
    OpenForm();
    const char* const houses = "ABCDEFGHIJKLMNOP";
    // Position i holds the code for house letter i and for device number i + 1, as both tables
    // share one coding. A and 1 are code 6, P and 16 are code 12.
    const int codes[] = {6, 14, 2, 10, 1, 9, 5, 13, 7, 15, 3, 11, 0, 8, 4, 12};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_STREQ(FindText(X10HouseCodes, codes[i], -1), std::string(1, houses[i]).c_str()) << i;
        EXPECT_STREQ(FindText(X10DeviceCodes, codes[i], -1), std::to_string(i + 1).c_str()) << i;
    }
    // The dim scale has 22 steps, so a step is worth 100 / 22 percent: 11 gives 50 and 22 gives
    // 100.
    EXPECT_EQ(TOutputConfigForm::DimPercent(11), 50);
    EXPECT_EQ(TOutputConfigForm::DimPercent(22), 100);

    form->SelectEntity(310);
    EXPECT_FALSE(Control<QWidget>(*form, "GroupBoxX10Code")->isHidden());
    EXPECT_EQ(form->ComboX10HouseCode()->currentText(), "A");
    EXPECT_EQ(form->ComboX10DeviceCode()->currentText(), "1");
    EXPECT_TRUE(Control<QWidget>(*form, "GroupBoxDimValue")->isHidden());
    // The dim controls appear only once the type is a dimmer, so this choice has to come before
    // the track bar is used.
    form->ComboX10Type()->setCurrentIndex(form->ComboX10Type()->findText("Dimmer"));
    EXPECT_FALSE(Control<QWidget>(*form, "GroupBoxDimValue")->isHidden());
    form->TrackBarDimValue()->setValue(11);
    EXPECT_EQ(Control<QLabel>(*form, "LabContrast")->text(), "50");
    form->ComboX10HouseCode()->setCurrentIndex(form->ComboX10HouseCode()->findText("P"));
    form->ComboX10DeviceCode()->setCurrentIndex(form->ComboX10DeviceCode()->findText("16"));
    form->BtnSaveClick();
    // The X10 fields live in a data class of their own, reached by a cast from the output. P and
    // 16 are both stored as 12, and the dim value is stored as the step 11, not as 50 percent.
    const auto* x10 = dynamic_cast<const TVynX10OutputData*>(Stored(310));
    EXPECT_EQ(x10->OutputType, 2);
    EXPECT_EQ(x10->HouseCode, 12);
    EXPECT_EQ(x10->DeviceCode, 12);
    EXPECT_EQ(x10->DimValue, 11);
    Screenshot(form, "output-config-form-x10.png");

    form->SelectEntity(301);
    EXPECT_TRUE(Control<QWidget>(*form, "GroupBoxX10Code")->isHidden());
}

TEST_F(OutputDialog, LedColoursArePickedWithoutBlue)
{
    OpenForm();
    form->SelectEntity(320);
    // The page is looked up by its widget, so the check does not depend on the order of the tabs.
    EXPECT_TRUE(form->PageControl()->isTabVisible(form->PageControl()->indexOf(form->ColoursPage())));
    bool blueShown = true;
    // Captured by reference so that blueShown can be checked after the click has run the picker.
    // It starts as true, so the check also fails if the picker never opens.
    prompter.modals.push_back(
        [&](QDialog& dialog)
        {
            auto& picker = static_cast<TledColorForm&>(dialog);
            // Asks whether the slider would be visible once the picker is, which also works while
            // the picker itself is not on screen.
            blueShown = picker.Slider(2)->isVisibleTo(&picker);
            picker.Slider(0)->setValue(10);
            picker.Slider(1)->setValue(200);
            return int(QDialog::Accepted);
        });
    form->btnColorOnClick();
    EXPECT_FALSE(blueShown);
    // The shift binds tighter than the or, so red 10 and green 200 make 0xC80A with blue left at
    // 0.
    EXPECT_EQ(form->ColourOn(), 10u | 200u << 8);
    form->TransitionTime()->setValue(1200);
    form->BtnSaveClick();
    const auto* led = dynamic_cast<const TVynLedOutputData*>(Stored(320));
    EXPECT_EQ(led->LedColorOn, 10u | 200u << 8);
    // Only the on colour was picked, so the off colour keeps its 0x8000, which is green at 128.
    EXPECT_EQ(led->LedColorOff, 0x8000u);
    EXPECT_EQ(led->TransitionTime, 1200u);
    form->PageControl()->setCurrentWidget(form->ColoursPage());
    Screenshot(form, "output-config-form-led.png");

    form->SelectEntity(301);
    EXPECT_FALSE(form->PageControl()->isTabVisible(form->PageControl()->indexOf(form->ColoursPage())));
}

TEST(OutputUidForm, GroupsByIdentifierAndTakesNumbersUpTo255)
{
    TVynOutput first(1, 0), second(2, 0), third(3, 0);
    first.Uid = 3;
    second.Uid = 1;
    third.Uid = 3;
    first.SetName("Eerste");
    second.SetName("Tweede");
    third.SetName("Derde");
    TOutputUidForm form;
    // The order is mixed on purpose: grid rows follow it, giving rows 0, 1 and 2 to Derde, Eerste
    // and Tweede, while the tree sorts by identifier and then by output number.
    for (TVynOutput* output : {&third, &first, &second})
        form.AddOutputRow(output);
    form.SelectOutput(&first);
    ASSERT_EQ(form.Groups()->topLevelItemCount(), 2);
    EXPECT_EQ(form.Groups()->topLevelItem(0)->text(0), "uid = 1");
    EXPECT_EQ(form.Groups()->topLevelItem(1)->text(0), "uid = 3");
    ASSERT_EQ(form.Groups()->topLevelItem(1)->childCount(), 2);
    EXPECT_EQ(form.Groups()->topLevelItem(1)->child(0)->text(0), "Eerste") << "in number order";
    EXPECT_EQ(form.Groups()->topLevelItem(1)->child(1)->text(0), "Derde");
    EXPECT_EQ(form.Grid()->currentRow(), 1);
    EXPECT_TRUE(form.Groups()->topLevelItem(1)->isSelected());
    // The arguments are column, then row, the reverse of the grid's item(row, column). Column 1
    // holds the identifier and column 0 the name.
    EXPECT_TRUE(form.grdOutputsSelectCell(1, 0));
    EXPECT_FALSE(form.grdOutputsSelectCell(0, 0)) << "names are not edited";

    // Row 2 is output 2. Its 300 is limited to 255, both in the value kept and in the cell text.
    form.grdOutputsSetEditText(1, 2, "300");
    EXPECT_EQ(form.RowUid(2), 255);
    EXPECT_EQ(form.Grid()->item(2, 1)->text(), "255");
    form.grdOutputsSetEditText(1, 1, "");
    EXPECT_EQ(form.RowUid(1), 3) << "nothing typed keeps the identifier";
    // Text that is not a number is dropped as well, and the cell is put back to the 3 it had.
    form.grdOutputsSetEditText(1, 1, "x1");
    EXPECT_EQ(form.RowUid(1), 3);
    EXPECT_EQ(form.Grid()->item(1, 1)->text(), "3");
    EXPECT_EQ(second.Uid, 1) << "the form changes no output";
    // Row 1 was typed in but still holds 3, so only the output whose identifier differs is
    // reported.
    const auto changed = form.ChangedUids();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].first, &second);
    EXPECT_EQ(changed[0].second, 255);

    form.Expand()->setChecked(true);
    // Ticking the box from code emits no clicked signal, so the handler is called directly.
    form.chbExpandClick();
    EXPECT_TRUE(form.Groups()->topLevelItem(0)->isExpanded());
    // Identifier 1 is gone since output 2 moved to 255, so the group for 3 is now first. Selecting
    // Derde in the tree moves the grid to row 0, where it was added.
    form.Groups()->setCurrentItem(form.Groups()->topLevelItem(0)->child(1));
    EXPECT_EQ(form.Groups()->topLevelItem(0)->child(1)->text(0), "Derde");
    EXPECT_EQ(form.Grid()->currentRow(), 0);
    form.show();
    Screenshot(form, "output-uid-form.png");
}

TEST_F(OutputDialog, IdentifiersEditedInTheFormAreCommittedAsASaveCommits)
{
    OpenForm();
    Connect();
    form->SelectEntity(301);
    // This edit stays unsaved on purpose, to show that committing the identifiers also commits the
    // pending fields of the output on display.
    form->EditSwitchTime()->setValue(33);
    // Output 302 gets 9, the shown output 301 gets 4.
    prompter.modals.push_back(
        [&](QDialog& dialog)
        {
            auto& uids = static_cast<TOutputUidForm&>(dialog);
            // Rows are recognised by name, so the test need not know the order in which the dialog
            // filled the grid.
            for (int row = 0; row < uids.Grid()->rowCount(); ++row)
            {
                if (uids.Grid()->item(row, 0)->text() == Forms::FromBytes(Stored(302)->Name()))
                    uids.grdOutputsSetEditText(1, row, "9");
                if (uids.Grid()->item(row, 0)->text() == Forms::FromBytes(Stored(301)->Name()))
                    uids.grdOutputsSetEditText(1, row, "4");
            }
            return int(QDialog::Accepted);
        });
    // Earlier requests and the modified flag are cleared, so the checks below see only what this
    // click causes.
    link->entityRequests.clear();
    main->SetModified(false);
    form->bsSkinSpeedButton1Click();
    EXPECT_EQ(Stored(302)->Uid, 9);
    EXPECT_EQ(Stored(301)->Uid, 4);
    EXPECT_EQ(Stored(301)->Time, 33) << "the shown output's pending edits go with it";
    EXPECT_EQ(form->Uid()->value(), 4);
    EXPECT_TRUE(main->Modified());
    // The search ignores position, so the two updates may be sent in either order.
    EXPECT_NE(std::find(link->entityRequests.begin(), link->entityRequests.end(), "UPDATE 7 302"),
              link->entityRequests.end());
    EXPECT_NE(std::find(link->entityRequests.begin(), link->entityRequests.end(), "UPDATE 7 301"),
              link->entityRequests.end());

    // Without the change right nothing changes.
    SetRights(511u & ~RIGHT_CHANGE_CONFIG);
    // Emptied so that the message found afterwards must come from this click. The ASSERT below
    // also keeps back() from being called on an empty list.
    prompter.shown.clear();
    prompter.modals.push_back(
        [&](QDialog& dialog)
        {
            auto& uids = static_cast<TOutputUidForm&>(dialog);
            for (int row = 0; row < uids.Grid()->rowCount(); ++row)
                uids.grdOutputsSetEditText(1, row, "77");
            return int(QDialog::Accepted);
        });
    form->bsSkinSpeedButton1Click();
    // The form was accepted with 77 in each row, yet output 302 keeps the 9 committed earlier.
    EXPECT_EQ(Stored(302)->Uid, 9);
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_EQ(prompter.shown.back().text, "Niet toegestaan!");
}
} // namespace
