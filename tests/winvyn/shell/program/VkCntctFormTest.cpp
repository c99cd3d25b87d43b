// Connection > "Virtueel bediendeel": the public address and port of the virtual keypad.

#include "ProgramTestSupport.h"

#include "winvyn/shell/VkCntctForm.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <filesystem>

namespace
{
// Opens the connection dialog through the main window's menu action and checks the settings that
// ReadBack returns afterwards. Each test queues a lambda in prompter.modals before triggering
// mnuVirtualKeypad, since the dialog is modal. The lambda works the dialog's fields, clicks OK and
// hands back the dialog's result.
class VkCntctFormTest : public TProgramTest
{
protected:
    void SetUp() override
    {
        main = MakeMain();
        LogIn(*main);
    }
    std::unique_ptr<TMainFM> main;
};
} // namespace

TEST_F(VkCntctFormTest, OkStoresTheSettingsWithoutLeadingZerosAndWritesTheDatabase)
{
    main->ProgramDb().publicIp = "81.2.30.4";
    main->ProgramDb().vkPort = 24000;
    prompter.modals.push_back(
        [](QDialog& dialog)
        {
            auto& form = static_cast<TVkCntctForm&>(dialog);
            EXPECT_EQ(form.windowTitle(), "Virtueel bediendeel connectie");
            EXPECT_EQ(form.findChild<QLabel*>("labIp")->text(), "Uw publieke IP adres");
            EXPECT_EQ(form.edIpAddress()->text(), "081.002.030.004");
            EXPECT_EQ(form.edPort()->value(), 24000);
            EXPECT_FALSE(form.chbForce()->isChecked());
            form.edIpAddress()->setText("010.000.007.020");
            // setText moves no focus, so the exit handler is called by hand.
            form.edIpAddressExit();
            form.edPort()->setValue(30123);
            form.chbForce()->setChecked(true);
            form.grab().save(KOV_TEST_BINARY_DIR "/vk-connection-dialog.png");
            form.findChild<QPushButton*>("btnOK")->click();
            return dialog.result();
        });
    main->findChild<QAction*>("mnuVirtualKeypad")->trigger();
    const auto db = ReadBack();
    EXPECT_EQ(db->publicIp, "10.0.7.20");
    EXPECT_EQ(db->vkPort, 30123u);
    EXPECT_TRUE(db->forcePublicIp);
}

TEST_F(VkCntctFormTest, OkWithoutChangesRewritesTheDatabase)
{
    // With the file gone first, its presence afterwards proves that OK wrote it.
    std::filesystem::remove(main->CustomersDbPath());
    prompter.modals.push_back(
        [](QDialog& dialog)
        {
            dialog.findChild<QPushButton*>("btnOK")->click();
            return dialog.result();
        });
    main->findChild<QAction*>("mnuVirtualKeypad")->trigger();
    ASSERT_TRUE(std::filesystem::exists(main->CustomersDbPath()));
    EXPECT_EQ(ReadBack()->publicIp, "0.0.0.0");
    EXPECT_EQ(ReadBack()->vkPort, 23456u);
}
