/*
 * Lets the user send a date and time to the panel and reports how that went. The pickers hold the
 * value: Timer1Timer fills them from the computer's clock, once at the start and then each second
 * while the button is down, and btnOKClick reads them through PickedValue. After sending,
 * btnOKClick runs the event loop itself until the answer, which arrives through WndProc and
 * OnPanelResult, sets m_answered or the deadline passes. m_waiting marks the span in which an
 * answer is accepted.
 */
#include "winvyn/dialogs/SetDateTimeForm.h"

#include "kov/runtime/Clock.h"
#include "kov/runtime/DateTime.h"
#include "platform/forms/Text.h"
#include "winvyn/link/LinkHost.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/shell/FormBroadcast.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/TranslateForm.h"

#include <QApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

namespace
{
constexpr double millisecondsPerDay = 86400000.0;
// Date-time values count days from this date, with the time of day as the fraction: 1899-12-31 at
// noon is 1.5.
const QDate dayZero(1899, 12, 30);

// The computer's local date and time now, by the installed clock.
QDateTime LocalNow()
{
    const KovLibrary::T_TimeValue now = KovLibrary::TClock::Current().Now();
    const KovLibrary::T_DateTime local = KovLibrary::DateTime(now);
    return QDateTime(QDate(local.year, local.month, local.day),
                     QTime(local.hour, local.minute, local.second, int(now.tv_usec / 1000)));
}

// The hourglass from here to the end of the scope.
class TWaitCursor
{
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. That is why
    // copying is deleted.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};
} // namespace

double LocalToUtc(double value)
{
    // The offset as it applies now, whatever the date converted.
    const KovLibrary::T_TimeValue now = KovLibrary::TClock::Current().Now();
    const KovLibrary::T_DateTime local = KovLibrary::DateTime(now);
    // The local wall clock counted in seconds as if it were UTC. Its distance from the true UTC
    // seconds in tv_sec is the offset: at UTC+2 it is 7200, which takes 7200000 / 86400000 =
    // 0.0833 day off the value.
    const std::int64_t localSeconds =
        (QDate(local.year, local.month, local.day).toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 +
        local.hour * 3600 + local.minute * 60 + local.second;
    const std::int64_t offsetSeconds = localSeconds - now.tv_sec;
    return value - double(offsetSeconds) * 1000.0 / millisecondsPerDay;
}

TSetDateTimeForm::TSetDateTimeForm(TMainFM& main, QWidget* parent)
    : QDialog(parent), m_main(main), m_handle(Platform::CreateWindowHandle(this))
{
    setObjectName("TSetDateTimeForm");
    // With these hints the title bar has no close button, so the user leaves by Cancel or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QGridLayout(this);
    m_labDate = new QLabel("Date", this);
    m_labDate->setObjectName("labDate");
    m_datePicker = new QDateEdit(this);
    m_datePicker->setObjectName("datePicker");
    m_datePicker->setCalendarPopup(true);
    m_datePicker->setDisplayFormat("dd-MM-yyyy");
    m_labTime = new QLabel("Time", this);
    m_labTime->setObjectName("labTime");
    m_timePicker = new QTimeEdit(this);
    m_timePicker->setObjectName("timePicker");
    m_timePicker->setDisplayFormat("HH:mm:ss");
    m_btnSetCurrent = new QPushButton("Use current time", this);
    m_btnSetCurrent->setObjectName("btnSetCurrent");
    m_btnSetCurrent->setCheckable(true);
    m_btnOK = new QPushButton("OK", this);
    m_btnOK->setObjectName("btnOK");
    // Without auto-default, Enter in a picker does not press OK and send a half-edited time.
    m_btnOK->setAutoDefault(false);
    m_btnCancel = new QPushButton("Cancel", this);
    m_btnCancel->setObjectName("btnCancel");
    m_btnCancel->setAutoDefault(false);
    layout->addWidget(m_labDate, 0, 0);
    layout->addWidget(m_datePicker, 0, 1);
    layout->addWidget(m_labTime, 1, 0);
    layout->addWidget(m_timePicker, 1, 1);
    layout->addWidget(m_btnSetCurrent, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons, 3, 0, 1, 2);
    m_timer = new QTimer(this);
    m_timer->setObjectName("Timer1");
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TSetDateTimeForm::Timer1Timer);
    connect(m_btnSetCurrent, &QPushButton::clicked, this, &TSetDateTimeForm::btnSetCurrentClick);
    connect(m_btnOK, &QPushButton::clicked, this, &TSetDateTimeForm::btnOKClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The captions are keyed by object name, so the controls must have their names by now.
    TranslateForm(this, SetDateTimeFormCaptions);
    // The button starts up, so this leaves the timer stopped; the next call fills the pickers
    // once.
    btnSetCurrentClick();
    Timer1Timer();
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TSetDateTimeForm::~TSetDateTimeForm()
{
    // The handle stops being the active form's before it is destroyed, so no message is directed
    // to a dead handle.
    DeactivateFormHandle(m_handle);
    Platform::DestroyWindowHandle(m_handle);
}

double TSetDateTimeForm::PickedValue() const
{
    // For example, 2024-01-01 06:00 gives 45292 days plus 21600000 / 86400000, so 45292.25.
    return double(dayZero.daysTo(m_datePicker->date())) +
           double(m_timePicker->time().msecsSinceStartOfDay()) / millisecondsPerDay;
}

void TSetDateTimeForm::Timer1Timer()
{
    const QDateTime now = LocalNow();
    m_datePicker->setDate(now.date());
    m_timePicker->setTime(now.time());
}

void TSetDateTimeForm::btnSetCurrentClick()
{
    if (m_btnSetCurrent->isChecked())
    {
        Timer1Timer();
        m_timer->start();
    }
    else
        m_timer->stop();
}

void TSetDateTimeForm::btnOKClick()
{
    const KovLibrary::TClock& clock = KovLibrary::TClock::Current();
    // Taken before the request goes out, so the time spent sending counts towards the five
    // seconds.
    const std::uint64_t start = clock.Tick();
    // Read once, here: the timer may move the pickers while the loop below waits.
    const double value = PickedValue();
    // Clears the outcome of an earlier OK, which would otherwise end the wait at once.
    m_answered = false;
    TWaitCursor hourglass;
    const TLocation* location = m_main.CurrentLocation();
    const bool utc = location && location->InModelSet(ModelSetA) && location->VersionAtLeast(0x02, 0x45);
    // Without a link nothing is sent; the wait then runs to its end and the box says there was no
    // response.
    if (TMainLink* link = m_main.XmlClient())
        link->SetPanelTime(utc ? LocalToUtc(value) : value, utc);
    m_waiting = true;
    // Sleeps in the event loop until something happens: the answer, the deadline's timer, or
    // anything else the interface has to handle meanwhile. The deadline is the clock's.
    QTimer deadline;
    deadline.setSingleShot(true);
    for (std::uint64_t waited = clock.Tick() - start; !m_answered && waited < answerWaitMs;
         waited = clock.Tick() - start)
    {
        // Armed anew on each pass with the time that is left: after 1200 ms it gets 3800. The loop
        // condition keeps the subtraction above zero. Without the timer WaitForMoreEvents could
        // sleep past the deadline.
        deadline.start(int(answerWaitMs - waited));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    m_waiting = false;
    // The boxes wait until the answer's handling is over: a box's own event loop must not
    // run inside the link's parser.
    if (!m_answered)
        m_main.Prompter().MessageDlg(FindText(SetDateTimeFormTexts, 1, 0), MT_CONFIRMATION, MB_OK);
    else if (m_resultCode < 0)
        m_main.Prompter().MessageDlg(FindText(SetDateTimeFormTexts, 2, 0), MT_ERROR, MB_OK);
    else
        m_main.Prompter().MessageDlg(FindText(SetDateTimeFormTexts, 3, 0), MT_INFORMATION, MB_OK);
}

void TSetDateTimeForm::OnPanelResult(Platform::WPARAM wParam, Platform::LPARAM lParam)
{
    // The high word of lParam names the element and the low word the item in it.
    if ((std::uint32_t(lParam) >> 16) != XML_CONFIG || (std::uint32_t(lParam) & 0xFFFF) != XML_SYSDATE)
        return;
    if (!m_waiting || m_answered)
        return;
    m_answered = true;
    // The low word is a signed code: 0xFFFF becomes -1, and btnOKClick reports a negative code as
    // an error.
    m_resultCode = std::int16_t(std::uint16_t(wParam & 0xFFFF));
}

Platform::LRESULT TSetDateTimeForm::WndProc(Platform::UINT message, Platform::WPARAM wParam,
                                            Platform::LPARAM lParam)
{
    if (message == WM_PANEL_RESULT)
        OnPanelResult(wParam, lParam);
    else if (message == WM_KEYDOWN && wParam == VK_ESCAPE)
        reject();
    return 0;
}

void ShowSetDateTimeDialog(TMainFM& main)
{
    TSetDateTimeForm form(main, &main);
    // Must come before ExecModal, which does not return until the dialog is closed. The form's
    // destructor undoes it.
    ActivateFormHandle(form.Handle());
    main.Prompter().ExecModal(form);
}
