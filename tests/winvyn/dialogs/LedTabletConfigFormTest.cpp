// The LED tablet dialog: the ambient colour through the colour picker, stored on save.

#include "DialogTestSupport.h"
#include "SmallDialogsSupport.h"

#include "winvyn/dialogs/LedColorForm.h"
#include "winvyn/dialogs/LedTabletConfigForm.h"
#include "winvyn/model/kinds/VynLedTablet.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>

namespace
{
// Follows the ambient colour of an LED tablet from the store to the dialog, through the colour
// picker and back to the store. SetUp adds tablets 1 and 2 before it opens the dialog. A test
// queues a picker answer, clicks the colour button and compares the dialog's pending colour with
// the stored one, which changes only on save. The swatch is checked apart from the colour word,
// since it shows the brightened panel colour.
class LedTabletDialog : public TDialogTest
{
protected:
    void SetUp() override
    {
        TDialogTest::SetUp();
        Add(VYN_CLASS_LED_TABLET, 1);
        Add(VYN_CLASS_LED_TABLET, 2)->SetName("Hal");
        form = OpenDialog<TLedTabletConfigForm>(36);
        ASSERT_NE(form, nullptr);
    }
    // Answers the picker: sets its sliders and closes it with the result.
    void AnswerPicker(int red, int green, int blue, int result)
    {
        // The lambda runs later, inside the button click, when these arguments are gone, so it
        // copies them. It reads the picker's colour before moving the sliders, otherwise
        // pickerOpenedWith would hold the answer.
        prompter.modals.push_back(
            [=, this](QDialog& dialog)
            {
                auto& picker = static_cast<TledColorForm&>(dialog);
                pickerOpenedWith = picker.GetRgb();
                picker.Slider(0)->setValue(red);
                picker.Slider(1)->setValue(green);
                picker.Slider(2)->setValue(blue);
                return result;
            });
    }
    TLedTabletConfigForm* form{nullptr};
    std::uint32_t pickerOpenedWith{0};
};

TEST_F(LedTabletDialog, ANewTabletShowsPanelBlue)
{
    EXPECT_TRUE(form->BtnNew()->isHidden());
    EXPECT_TRUE(form->BtnDelete()->isHidden());
    EXPECT_TRUE(form->AreaList()->isHidden());
    EXPECT_EQ(Control<QGroupBox>(*form, "grpColorAmbientActive")->title(), "Kleur achtrg");
    EXPECT_EQ(form->AmbientColor(), 0xFF0000u);
    EXPECT_EQ(form->AmbientSwatchColor(), QColor(0, 0, 255));
    form->SelectEntity(-1);
    EXPECT_EQ(form->AmbientSwatchColor(), QColor(0, 0, 255));
}

TEST_F(LedTabletDialog, APickedColourIsShownAsThePanelRendersItAndStoredOnSave)
{
    form->SelectEntity(2);
    AnswerPicker(1, 0, 255, QDialog::Accepted);
    form->btnColorAmbientClick();
    EXPECT_EQ(pickerOpenedWith, 0xFF0000u) << "the picker opens on the tablet's colour";
    EXPECT_EQ(form->AmbientColor(), 0xFF0001u);
    EXPECT_EQ(form->AmbientSwatchColor(), QColor(128, 0, 255));
    EXPECT_EQ(Find<TVynLedTablet>(VYN_CLASS_LED_TABLET, 2)->ColorAmbActive, 0xFF0000u) << "not before Save";
    form->BtnSaveClick();
    EXPECT_EQ(Find<TVynLedTablet>(VYN_CLASS_LED_TABLET, 2)->ColorAmbActive, 0xFF0001u);

    // The sliders really move to 200 here, so an unchanged 0xFF0001 shows that the result code
    // decides, not the slider positions.
    AnswerPicker(200, 200, 200, QDialog::Rejected);
    form->btnColorAmbientClick();
    EXPECT_EQ(form->AmbientColor(), 0xFF0001u) << "Cancel changes nothing";

    // Going to tablet 1 and back makes the dialog load tablet 2 again, so the colour seen comes
    // from the store.
    form->SelectEntity(1);
    EXPECT_EQ(form->AmbientColor(), 0xFF0000u);
    form->SelectEntity(2);
    EXPECT_EQ(form->AmbientColor(), 0xFF0001u);
    Screenshot(form, "led-tablet-config-form.png");
}
} // namespace
