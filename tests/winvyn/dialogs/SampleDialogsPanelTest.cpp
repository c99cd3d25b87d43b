// The sample that ./run.sh serves, as a new user meets it: downloaded from panelsim, it holds
// something for every main window, and walking each dialog through its entities with Opslaan
// and no edit brings up no message: the sample is valid as it stands.

#include "DialogPanelSupport.h"

#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/dialogs/UserConfigForm.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/shell/ShellTexts.h"

namespace
{
class SampleDialogsPanel : public TDialogPanelTest
{
};

TEST_F(SampleDialogsPanel, EveryDialogWalksTheSampleWithoutAMessage)
{
    OpenLocation();
    ConnectAndDownload();
    ASSERT_TRUE(prompter.shown.empty()) << prompter.shown.front().text;
    for (const std::uint8_t kind :
         {VYN_CLASS_AREA, VYN_CLASS_USER, VYN_CLASS_MODULE, VYN_CLASS_INPUT, VYN_CLASS_OUTPUT,
          VYN_CLASS_TAMPER, VYN_CLASS_KEYPAD, VYN_CLASS_CARD_READER, VYN_CLASS_DOOR, VYN_CLASS_DUTY_SCHEDULE,
          VYN_CLASS_PAC})
    {
        SCOPED_TRACE(int{kind});
        const TVynList* list = Open().GetList(static_cast<T_VynClass>(kind));
        ASSERT_TRUE(list && list->First()) << "the sample has none";
        auto* form = dynamic_cast<TConfigForm*>(main->OpenConfigForm(kind));
        QCoreApplication::processEvents();
        ASSERT_NE(form, nullptr);
        for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
        {
            form->SelectEntity(entity->Index());
            form->BtnSaveClick();
        }
        QCoreApplication::processEvents();
        for (const auto& shown : prompter.shown)
            ADD_FAILURE() << "no message expected: " << shown.text;
        prompter.shown.clear();
        main->CloseAllConfigForms();
    }
}

// The user codes the README gives are the ones the user dialog shows and takes.
TEST_F(SampleDialogsPanel, TheUserDialogShowsTheSamplesSixDigitCodesWhole)
{
    OpenLocation();
    ConnectAndDownload();
    auto* form = ClickSideItem<TUserConfigForm>(VYN_CLASS_USER);
    ASSERT_NE(form, nullptr);
    const struct
    {
        std::uint32_t user;
        const char* pin;
    } cases[] = {{1, "582716"}, {2, "604913"}, {3, "739258"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.user);
        form->SelectEntity(c.user);
        EXPECT_EQ(form->EditPincode()->text(), c.pin);
        EXPECT_EQ(form->EditPincode()->maxLength(), 6);
    }
    form->SelectEntity(2);
    form->EditPincode()->setText("246813");
    form->BtnSaveClick();
    const auto* stored = dynamic_cast<const TVynUserData*>(Open().FindEntity(VYN_CLASS_USER, 2));
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->Pin, "246813");
}
// The upload as the README gives it: grey while connected, PC->VYN once disconnected, the
// question answered with yes, Network and the password. Nothing marks an upload's end on the
// link: panelsim's log tells it in one line once the link closes.
TEST_F(SampleDialogsPanel, TheUploadTheReadmeGivesReachesThePanel)
{
    OpenLocation();
    ConnectAndDownload();
    auto* upload = main->findChild<QToolButton*>("BtnUpload");
    ASSERT_NE(upload, nullptr);
    EXPECT_FALSE(upload->isEnabled());
    TVynDB before;
    CloseAndReadPanel(before);
    EXPECT_TRUE(upload->isEnabled());

    prompter.messageAnswers.push_back(MR_YES);
    prompter.passwords = {"1234"};
    prompter.modals.push_back(
        [](QDialog& dialog)
        {
            dialog.findChild<QToolButton*>("BtnNetwork")->click();
            return dialog.result();
        });
    main->BtnUploadClick(upload);
    EXPECT_TRUE(prompter.WasShown(MainText(68)));
    ASSERT_TRUE(RunEventsUntil([&] { return prompter.WasShown(ShellText(ST_UPLOAD_DONE)); }, patienceMs));
    TVynDB after;
    CloseAndReadPanel(after);
    EXPECT_TRUE(PanelSays("reset"));
    // The sample's entities, and its system a second time before its PAC.
    EXPECT_TRUE(PanelSays("upload ended: 28 entities stored, 0 refused"));
    std::string difference;
    EXPECT_TRUE(SameConfiguration(after, before, &difference)) << difference;
}
} // namespace
