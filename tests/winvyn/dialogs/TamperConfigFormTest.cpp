// The tamper dialog: the active box from the mode byte and back, through the main window.

#include "DialogTestSupport.h"
#include "SmallDialogsSupport.h"

#include "winvyn/dialogs/TamperConfigForm.h"
#include "winvyn/model/kinds/VynTamper.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

namespace
{
// Read as bits, the rows agree on one rule: going inactive keeps the upper four bits and puts 5 in
// the lower four, so 0x80 becomes 0x85, 0x02 becomes 0x05 and 0x25 stays as it is. Going active
// gives plain 0x00 whatever was there. 0x80 counts as inactive although its lower four bits are
// zero.
TEST(TamperModes, ActiveAndTheStoredModeByte)
{
    const struct
    {
        std::uint8_t mode;
        bool active;
        std::uint8_t storedActive;
        std::uint8_t storedInactive;
    } cases[] = {
        {0x00, true, 0x00, 0x05},  {0x02, true, 0x00, 0x05},  {0x85, false, 0x00, 0x85},
        {0x80, false, 0x00, 0x85}, {0x25, false, 0x00, 0x25}, {0x05, false, 0x00, 0x05},
    };
    for (const auto& c : cases)
    {
        // The cast makes a failure print the mode as a number; a std::uint8_t would be streamed as
        // a character.
        EXPECT_EQ(TTamperConfigForm::IsActiveMode(c.mode), c.active) << int(c.mode);
        EXPECT_EQ(TTamperConfigForm::StoredMode(c.mode, true), c.storedActive) << int(c.mode);
        EXPECT_EQ(TTamperConfigForm::StoredMode(c.mode, false), c.storedInactive) << int(c.mode);
    }
}

class TamperDialog : public TDialogTest
{
protected:
    void SetUp() override
    {
        TDialogTest::SetUp();
        for (std::uint32_t number = 1; number <= 3; ++number)
            dynamic_cast<TVynTamper*>(Add(VYN_CLASS_TAMPER, number));
        form = OpenDialog<TTamperConfigForm>(8);
        ASSERT_NE(form, nullptr);
    }
    TVynTamper* Working() { return dynamic_cast<TVynTamper*>(form->WorkingEntity()); }
    // Shows the tamper with the mode byte.
    void ShowMode(std::uint32_t number, std::uint8_t mode)
    {
        // The byte goes into the stored tamper before the selection, because selecting is what
        // fills the check box from it.
        Find<TVynTamper>(VYN_CLASS_TAMPER, number)->SetState(mode);
        form->SelectEntity(number);
    }
    TTamperConfigForm* form{nullptr};
};

TEST_F(TamperDialog, TheModeBytesAsTheDialogShowsAndStoresThem)
{
    EXPECT_TRUE(form->BtnNew()->isHidden());
    EXPECT_TRUE(form->BtnDelete()->isHidden());
    EXPECT_TRUE(form->AreaList()->isHidden());
    EXPECT_EQ(form->windowTitle(), "Tamper");

    ShowMode(1, 0x85);
    EXPECT_FALSE(form->chbTampActive()->isChecked());
    form->chbTampActive()->setChecked(true);
    form->StoreEntity();
    EXPECT_EQ(Working()->State(), 0x00);

    // The box is left untouched here, yet the store still completes the byte from 0x80 to 0x85.
    ShowMode(2, 0x80);
    EXPECT_FALSE(form->chbTampActive()->isChecked());
    form->StoreEntity();
    EXPECT_EQ(Working()->State(), 0x85);

    ShowMode(3, 0x25);
    EXPECT_FALSE(form->chbTampActive()->isChecked());
    form->chbTampActive()->setChecked(true);
    form->StoreEntity();
    EXPECT_EQ(Working()->State(), 0x00);
    // The store before this one left 0x00 in the working copy, so the upper bits of 0x25 are gone
    // and unticking gives 0x05, not 0x25.
    form->chbTampActive()->setChecked(false);
    form->StoreEntity();
    EXPECT_EQ(Working()->State(), 0x05);
}

TEST_F(TamperDialog, SaveCommitsTheRestoreOptionAndSendsTheStateChange)
{
    auto* stored = Find<TVynTamper>(VYN_CLASS_TAMPER, 2);
    stored->SetState(0x01);
    form->SelectEntity(2);
    EXPECT_TRUE(form->chbTampActive()->isChecked());
    EXPECT_FALSE(form->chbCancelAtRestore()->isChecked());
    form->chbTampActive()->setChecked(false);
    form->chbCancelAtRestore()->setChecked(true);
    // Cleared just before the save, so that Modified() further down can only come from the save.
    main->SetModified(false);
    form->BtnSaveClick();
    EXPECT_EQ(stored->CancelAlarmAtRestore, 1);
    EXPECT_EQ(stored->State() & 0x0F, TVynTamper::bypassed) << "offline the state is set in the tamper";
    EXPECT_TRUE(main->Modified());
    EXPECT_FALSE(form->chbTampActive()->isChecked());
    EXPECT_TRUE(form->chbCancelAtRestore()->isChecked());

    // With -1 nothing is selected, and both boxes must go blank, including the restore box that
    // was ticked a moment ago.
    form->SelectEntity(-1);
    EXPECT_FALSE(form->chbTampActive()->isChecked());
    EXPECT_FALSE(form->chbCancelAtRestore()->isChecked());
    form->SelectEntity(2);
    Screenshot(form, "tamper-config-form.png");
}
} // namespace
