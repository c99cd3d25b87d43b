// The panel's date and time dialog: the pickers and the clock, what OK sends for each firmware,
// and the wait for the panel's answer, which counts only while it lasts.

#include "DialogTestSupport.h"

#include "kov/runtime/Clock.h"
#include "winvyn/dialogs/SetDateTimeForm.h"
#include "winvyn/link/LinkHost.h"
#include "winvyn/model/ProductVersion.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/shell/FormBroadcast.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QDateEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

#include <cstdlib>
#include <ctime>

namespace
{
constexpr Platform::LPARAM timeAnswer = Platform::LPARAM(XML_CONFIG) << 16 | XML_SYSDATE;
// 2026-01-15 10:20:30 UTC: winter, so Central European time is one hour ahead.
constexpr std::int64_t winterNoon = 1768472430;

// The machine's zone for the life of the guard.
class TZoneGuard
{
public:
    explicit TZoneGuard(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TZoneGuard()
    {
        if (m_old.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }
    TZoneGuard(const TZoneGuard&) = delete;
    TZoneGuard& operator=(const TZoneGuard&) = delete;

private:
    std::string m_old;
};

class SetDateTimeDialog : public TDialogTest
{
protected:
    void SetUp() override
    {
        TDialogTest::SetUp();
        Connect();
    }
    // The panel's answer, sent to the dialog as the link sends it, once the dialog's wait runs.
    void AnswerLater(TSetDateTimeForm& form, std::int32_t code, Platform::LPARAM about = timeAnswer)
    {
        QTimer::singleShot(0, &form,
                           [&form, code, about]
                           {
                               Platform::SendMessageTimeout(form.Handle(), WM_PANEL_RESULT,
                                                            Platform::WPARAM(code), about,
                                                            Platform::SMTO_NORMAL, 1000, nullptr);
                           });
    }
    std::size_t Shown(const std::string& text) const
    {
        std::size_t count = 0;
        for (const auto& entry : prompter.shown)
            count += entry.text == text ? 1 : 0;
        return count;
    }

    TZoneGuard zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
    KovLibrary::TFakeClock clock{{winterNoon, 0}, 1000};
    KovLibrary::TScopedClock scoped{clock};
};

TEST_F(SetDateTimeDialog, ThePickersStartAtTheComputersTimeAndFollowItWhileTheButtonIsDown)
{
    TSetDateTimeForm form(*main);
    EXPECT_EQ(form.windowTitle(), "Set VYN time");
    EXPECT_EQ(form.btnCancel()->text(), "Sluiten");
    EXPECT_EQ(form.datePicker()->date(), QDate(2026, 1, 15));
    EXPECT_EQ(form.timePicker()->time(), QTime(11, 20, 30));
    EXPECT_FALSE(form.Timer1()->isActive());

    clock.Advance(90000);
    form.btnSetCurrent()->click();
    EXPECT_TRUE(form.Timer1()->isActive());
    EXPECT_EQ(form.timePicker()->time(), QTime(11, 22, 0));
    form.btnSetCurrent()->click();
    EXPECT_FALSE(form.Timer1()->isActive());
    form.grab().save(QString(KOV_TEST_BINARY_DIR "/set-vyn-time.png"));
}

TEST_F(SetDateTimeDialog, NewerFirmwareGetsUtcAndOlderTheLocalTime)
{
    const struct
    {
        std::int16_t product;
        const char* version;
        bool utc;
    } cases[] = {
        {9100, "V 02.44", false}, {9100, "V 02.45", true}, {9100, "V 03.00", true}, {2650, "V 02.50", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.version);
        location->SetProduct(c.product);
        location->SetVersion(ReadProductVersion(c.version));
        link->panelTimes.clear();
        TSetDateTimeForm form(*main);
        form.datePicker()->setDate(QDate(2031, 5, 6));
        form.timePicker()->setTime(QTime(7, 8, 9));
        const double picked = form.PickedValue();
        AnswerLater(form, 0);
        form.btnOKClick();
        ASSERT_EQ(link->panelTimes.size(), 1u);
        EXPECT_EQ(link->panelTimes[0].second, c.utc);
        // The computer is an hour ahead of UTC now: that hour comes off, whatever the date sent.
        EXPECT_NEAR(link->panelTimes[0].first, c.utc ? picked - 1.0 / 24 : picked, 1e-9);
        EXPECT_TRUE(prompter.WasShown("VYN time successfully set"));
    }
}

TEST_F(SetDateTimeDialog, OnlyTheAnswerToTheTimeRequestEndsTheWait)
{
    TSetDateTimeForm form(*main);
    AnswerLater(form, 0, Platform::LPARAM(XML_CONFIG) << 16 | XML_SYSTEM);
    AnswerLater(form, -2);
    form.btnOKClick();
    EXPECT_EQ(Shown("Error setting VYN time"), 1u);
    EXPECT_EQ(Shown("VYN time successfully set"), 0u);
    EXPECT_EQ(Shown("No response from VYN"), 0u);
}

TEST_F(SetDateTimeDialog, AnAnswerAfterTheWaitIsIgnored)
{
    TSetDateTimeForm form(*main);
    // The clock moves 100 ms at each real millisecond: the five seconds pass at once.
    QTimer advance;
    advance.setInterval(1);
    QObject::connect(&advance, &QTimer::timeout, [&] { clock.Advance(100); });
    advance.start();
    const std::uint64_t start = clock.Tick();
    form.btnOKClick();
    advance.stop();
    EXPECT_GE(clock.Tick() - start, TSetDateTimeForm::answerWaitMs);
    EXPECT_EQ(Shown("No response from VYN"), 1u);

    form.WndProc(WM_PANEL_RESULT, 0, timeAnswer);
    form.WndProc(WM_PANEL_RESULT, Platform::WPARAM(-1), timeAnswer);
    EXPECT_EQ(Shown("VYN time successfully set"), 0u);
    EXPECT_EQ(Shown("Error setting VYN time"), 0u);
}

// The wait sleeps in the event loop instead of polling it: the answer is sent only once the
// loop goes to sleep, and it wakes it. A wait that never sleeps sees no answer and ends when
// the clock is moved past its five seconds.
TEST_F(SetDateTimeDialog, TheWaitSleepsUntilTheAnswerWakesIt)
{
    TSetDateTimeForm form(*main);
    int sleeps = 0;
    const QMetaObject::Connection sleeping =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &form,
                         [&]
                         {
                             if (sleeps++ == 0)
                                 Platform::PostMessage(form.Handle(), WM_PANEL_RESULT, 0, timeAnswer);
                         });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] { clock.Advance(TSetDateTimeForm::answerWaitMs); });
    giveUp.start(2000);
    const std::uint64_t start = clock.Tick();
    form.btnOKClick();
    QObject::disconnect(sleeping);
    EXPECT_GE(sleeps, 1);
    EXPECT_LT(clock.Tick() - start, TSetDateTimeForm::answerWaitMs);
    EXPECT_EQ(Shown("VYN time successfully set"), 1u);
    EXPECT_EQ(Shown("No response from VYN"), 0u);
}

TEST_F(SetDateTimeDialog, TheMenuOpensItAsTheActiveFormWhileConnected)
{
    auto* item = main->findChild<QAction*>("mnuSetVynTime");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Configureer VYN tijd");
    Platform::HWND active = nullptr;
    prompter.modals.push_back(
        [&](QDialog& dialog)
        {
            active = ActiveFormHandle();
            EXPECT_EQ(active, dynamic_cast<TSetDateTimeForm&>(dialog).Handle());
            // The panel's refusal (an error message) closes it as Escape does.
            Platform::SendMessageTimeout(active, WM_KEYDOWN, VK_ESCAPE, 0, Platform::SMTO_NORMAL, 1000,
                                         nullptr);
            return dialog.result();
        });
    main->mnuSetVynTimeClick(item);
    EXPECT_NE(active, nullptr);
    EXPECT_EQ(ActiveFormHandle(), nullptr);

    main->OnLinkState(0, 0);
    prompter.shown.clear();
    main->mnuSetVynTimeClick(item);
    EXPECT_TRUE(prompter.WasShown("Geen verbinding met VYN!"));
}

TEST(LocalToUtc, TakesOffTheComputersCurrentOffset)
{
    const struct
    {
        const char* zone;
        std::int64_t now;
        double hours;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", winterNoon, 1}, // winter: UTC + 1
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1783160430, 2}, // summer 2026: UTC + 2
        {"EST5EDT,M3.2.0,M11.1.0", winterNoon, -5},
        {"UTC0", winterNoon, 0},
    };
    for (const auto& c : cases)
    {
        TZoneGuard zone(c.zone);
        KovLibrary::TFakeClock clock{{c.now, 0}, 1};
        KovLibrary::TScopedClock scoped{clock};
        EXPECT_NEAR(LocalToUtc(47000.5), 47000.5 - c.hours / 24, 1e-9) << c.zone;
    }
}
} // namespace
