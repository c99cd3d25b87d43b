// The panel's date and time set through the main window's menu against panelsim on loopback:
// the panel takes the time as UTC and its clock follows.

#include "DialogPanelSupport.h"

#include "kov/runtime/DateTime.h"
#include "tools/panelsim/PanelClock.h"
#include "winvyn/dialogs/SetDateTimeForm.h"
#include "winvyn/link/VynXmlClient.h"

#include <QAction>
#include <QDateEdit>
#include <QTimeEdit>

#include <cstdio>

namespace
{
class SetDateTimePanel : public TDialogPanelTest
{
};

TEST_F(SetDateTimePanel, ThePanelsClockFollowsTheTimeSet)
{
    OpenLocation();
    ConnectAndDownload();
    double sent = 0;
    prompter.modals.push_back(
        [&](QDialog& dialog)
        {
            auto& form = dynamic_cast<TSetDateTimeForm&>(dialog);
            form.datePicker()->setDate(QDate(2031, 5, 6));
            form.timePicker()->setTime(QTime(7, 8, 9));
            sent = LocalToUtc(form.PickedValue());
            form.btnOKClick();
            return int(QDialog::Rejected);
        });
    main->mnuSetVynTimeClick(main->findChild<QAction*>("mnuSetVynTime"));
    EXPECT_TRUE(prompter.WasShown("VYN time successfully set"));
    EXPECT_FALSE(prompter.WasShown("No response from VYN"));

    // The firmware (02.50) takes UTC: the value sent is the one the panel's clock took.
    const KovLibrary::T_DateTime utc = SplitDateTime(sent);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(utc.year),
                  unsigned(utc.month), unsigned(utc.day), unsigned(utc.hour), unsigned(utc.minute),
                  unsigned(utc.second));
    const std::string set = panel->WaitLine("time set ");
    EXPECT_EQ(set.rfind(std::string("time set UTC ") + expected, 0), 0u) << set;

    panel->Command("clock");
    const std::string line = panel->WaitLine("clock ");
    KovLibrary::T_DateTime shown;
    ASSERT_TRUE(ParsePanelDateTime(line.substr(6, 19).c_str(), shown)) << line;
    // The clock runs on from the time set.
    const std::int64_t ahead = UtcSeconds(shown) - UtcSeconds(utc);
    EXPECT_GE(ahead, 0);
    EXPECT_LT(ahead, 120);
}
} // namespace
