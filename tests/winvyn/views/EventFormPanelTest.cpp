// The event window against panelsim through the real main window and link.

#include "tests/winvyn/dialogs/DialogPanelSupport.h"
#include "winvyn/model/kinds/VynLogEntry.h"
#include "winvyn/shell/SmallWindows.h"
#include "winvyn/views/EventForm.h"
#include "winvyn/views/RegisterLiveViews.h"

#include <QProgressBar>
#include <QTreeWidget>

class EventFormPanel : public TDialogPanelTest
{
protected:
    EventFormPanel() { RegisterLiveViews(); }
    // The popup goes before the base closes the windows that use it.
    ~EventFormPanel() override
    {
        if (main)
            main->CloseAllConfigForms();
    }

    // Downloads the panel's new events as the button does, ticking the window's timer until
    // the wait is over.
    void Download(TEventForm* form, int rows)
    {
        form->BtnDownloadClick();
        EXPECT_TRUE(form->Waiting());
        ASSERT_TRUE(RunEventsUntil([&] { return List(form)->topLevelItemCount() == rows; }, patienceMs))
            << List(form)->topLevelItemCount();
        ASSERT_TRUE(RunEventsUntil(
            [&]
            {
                form->Timer1Timer();
                return !form->Waiting();
            },
            patienceMs));
    }
    static QTreeWidget* List(TEventForm* form) { return form->findChild<QTreeWidget*>("ListViewEvents"); }

    TPopupFm popup;
};

TEST_F(EventFormPanel, DownloadsTheLogNewestFirstAndThenOnlyWhatIsNew)
{
    OpenLocation();
    ConnectAndDownload();
    main->SetStartupForms(nullptr, nullptr, nullptr, &popup, nullptr);
    auto* form = dynamic_cast<TEventForm*>(main->OpenConfigForm(18));
    ASSERT_NE(form, nullptr);
    form->timerStartStoreListTimer();
    EXPECT_EQ(List(form)->topLevelItemCount(), 0);

    // 300 seeded, the login and the download.
    form->findChild<QWidget*>("chbApplyFilter")->setProperty("checked", false);
    Download(form, 302);
    EXPECT_EQ(form->ReceivedCount(), 302);
    EXPECT_EQ(main->EntityCount(VYN_CLASS_LOGENTRY), 302);
    EXPECT_EQ(List(form)->topLevelItem(0)->text(TEventForm::colEvent), "MENU TOEGANG");
    EXPECT_EQ(List(form)->topLevelItem(0)->text(TEventForm::colActor), "Gebr.: WinVyn");
    EXPECT_EQ(List(form)->topLevelItem(1)->text(TEventForm::colEvent), "LOG IN");
    EXPECT_EQ(List(form)->topLevelItem(301)->text(TEventForm::colText), "Kantoor in");
    EXPECT_FALSE(popup.isVisible());

    // The panel logs one more: only that one comes.
    panel->Command("event 14 Magazijn in");
    ASSERT_TRUE(panel->AwaitLine("done event 303"));
    Download(form, 303);
    EXPECT_EQ(form->ReceivedCount(), 1);
    EXPECT_EQ(List(form)->topLevelItem(0)->text(TEventForm::colText), "Magazijn in");
    EXPECT_EQ(List(form)->topLevelItem(0)->text(TEventForm::colActor), "Gebr.: Systeem");
    EXPECT_GT(form->findChild<QProgressBar*>("gauge")->value(), 0);

    // Nothing new: the panel's empty answer closes the popup, and the window stops waiting.
    Download(form, 303);
    EXPECT_EQ(form->ReceivedCount(), 0);
}

// A log of the most events a panel holds, each answer piece sent late: the download is still
// under way when the test looks.
class EventFormLongDownload : public TDialogPanelTest
{
protected:
    static constexpr int seeded = 20000;

    EventFormLongDownload() : TDialogPanelTest({"--events", std::to_string(seeded), "--slow", "20"})
    {
        RegisterLiveViews();
    }
    ~EventFormLongDownload() override
    {
        if (main)
            main->CloseAllConfigForms();
    }

    TPopupFm popup;
};

// The window greyed by the download keeps the tool bar's Verbreken, and it stops the download.
TEST_F(EventFormLongDownload, TheToolBarsVerbrekenStaysAtHandAndStopsTheDownload)
{
    OpenLocation();
    ConnectAndDownload();
    main->SetStartupForms(nullptr, nullptr, nullptr, &popup, nullptr);
    main->resize(1066, TMainFM::minimumClientHeight);
    main->show();
    auto* form = dynamic_cast<TEventForm*>(main->OpenConfigForm(18));
    ASSERT_NE(form, nullptr);
    form->findChild<QWidget*>("chbApplyFilter")->setProperty("checked", false);
    auto* stop = main->findChild<QToolButton*>("BtnConnect");
    const bool printable = main->findChild<QToolButton*>("BtnPrint")->isEnabled();
    ASSERT_TRUE(printable);

    form->BtnDownloadClick();
    ASSERT_TRUE(RunEventsUntil([&] { return form->ReceivedCount() > 0; }, patienceMs));
    ASSERT_LT(form->ReceivedCount(), seeded) << "the download is under way";
    ASSERT_TRUE(main->UiDisabled());
    main->grab().save(KOV_TEST_BINARY_DIR "/event-download-under-way.png");
    EXPECT_EQ(stop->text(), "Verbreken");
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(main->findChild<QToolButton*>("BtnPrint")->isEnabled());
    EXPECT_FALSE(main->findChild<QWidget*>("SideToolBar")->isEnabled());

    const std::size_t closes = Closes();
    stop->click();
    ASSERT_TRUE(RunEventsUntil([&] { return !main->Connected() && Closes() > closes; }, patienceMs));
    EXPECT_LT(form->ReceivedCount(), seeded) << "stopped before the end";
    EXPECT_FALSE(main->UiDisabled());
    EXPECT_EQ(stop->text(), "Verbinden");
    EXPECT_TRUE(stop->isEnabled());
    // The buttons are back as the connection's end leaves them.
    EXPECT_TRUE(main->findChild<QToolButton*>("BtnDownload")->isEnabled());
}
