/*
 * Shows the holiday schedules in two columns of start and end dates and lets the user edit one by
 * double-clicking its row. ShowSchedules must run first: it writes each schedule's number on its
 * box, and a double-click uses that number to find the schedule in the location's configuration.
 * EditSchedule then asks for the dates, checks the user's right and commits a scratch copy through
 * the main window. The row is redrawn from the schedule afterwards.
 */
#include "winvyn/dialogs/HolidaySchedulesForm.h"

#include "winvyn/dialogs/DateEditForm.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/kinds/VynSchedule.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/TranslateForm.h"

#include <QDateEdit>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>

#include <cstdio>

namespace
{
// On a box this holds a number, on a date label 1 for start or 2 for end.
constexpr const char* tagProperty = "Tag";
// Set on a group box while it shows a schedule: the schedule's number. The layout tag alone
// would name a schedule the box does not show.
constexpr const char* scheduleProperty = "Schedule";
// The layout has two columns, so scheduleCount must be even; an odd count would push the last box
// into a third column.
constexpr int rowsPerColumn = THolidaySchedulesForm::scheduleCount / 2;
constexpr int boxWidth = 190;
constexpr int boxHeight = 28;
constexpr int columnWidth = 200;

QLabel* MakeLabel(QWidget* parent, const QString& name, const char* text, int left, int top, int width)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(left, top, width, 18);
    return label;
}

// Day first, without a year: 5 December gives "05/12".
QString DateText(const KovLibrary::T_Date& date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u", unsigned(date.day), unsigned(date.month));
    return text;
}
} // namespace

THolidaySchedulesForm::THolidaySchedulesForm(TMainFM& owner, TVynLocation* location)
    : QDialog(&owner), m_main(owner), m_location(location), m_schedule(std::make_unique<TVynSchedule>(0, 0))
{
    setObjectName("HolidaySchedulesForm");
    setFixedSize(2 * columnWidth + 24, 2 * 8 + 28 + rowsPerColumn * (boxHeight + 4) + 8);
    auto* schedules = new QGroupBox(this);
    schedules->setObjectName("GroupBoxSchedules");
    schedules->setGeometry(8, 8, width() - 16, height() - 16);
    for (int column = 0; column < 2; ++column)
    {
        const int left = 8 + column * columnWidth;
        MakeLabel(schedules, QString("LabStart%1").arg(column + 1), "", left + 44, 14, 60);
        MakeLabel(schedules, QString("LabEnd%1").arg(column + 1), "", left + 120, 14, 60);
    }
    for (int index = 0; index < scheduleCount; ++index)
    {
        // Division picks the column and the remainder the row, so the boxes run down the left
        // column before the right one starts.
        const int left = 8 + (index / rowsPerColumn) * columnWidth;
        const int top = 34 + (index % rowsPerColumn) * (boxHeight + 4);
        auto* box = new QGroupBox(schedules);
        box->setObjectName(QString("GroupBoxHoliday%1").arg(index + 1));
        box->setProperty(tagProperty, index + 1);
        box->setGeometry(left, top, boxWidth, boxHeight);
        m_groupBoxes[index] = box;
        QLabel* number = MakeLabel(box, QString("Lab%1").arg(index + 1), "", 6, 5, 30);
        number->setText(QString::number(index + 1) + ".");
        for (int end = 0; end < 2; ++end)
        {
            // Numbered in pairs across the boxes: index 3 holds Label7 for the start and Label8
            // for the end.
            QLabel* date =
                MakeLabel(box, QString("Label%1").arg(2 * index + 1 + end), "00/00", 44 + end * 76, 5, 60);
            date->setProperty(tagProperty, end + 1);
            // QLabel has no double-click signal, so the form watches the labels' events itself.
            date->installEventFilter(this);
            m_dateLabels[index][end] = date;
        }
        number->installEventFilter(this);
    }
    // Comes after the controls are created and named, so that the captions have something to land
    // on.
    TranslateForm(this, HolidaySchedulesFormCaptions);
}

THolidaySchedulesForm::~THolidaySchedulesForm()
{
    FormDestroy();
}

void THolidaySchedulesForm::FormDestroy()
{
    m_schedule.reset();
}

// Prefers the application's existing date dialog. Without one, the form makes its own on first use
// and keeps it for later edits.
TDateEditForm& THolidaySchedulesForm::DateForm()
{
    if (TDateEditForm* shared = TDateEditForm::Instance())
        return *shared;
    if (!m_ownDateForm)
        m_ownDateForm = std::make_unique<TDateEditForm>(this);
    return *m_ownDateForm;
}

// Schedule dates carry no year, so the caller supplies one. A day that does not exist in it, such
// as 29 February in 2023 or an unset 0/0, becomes 1 January.
QDate THolidaySchedulesForm::PickerDate(int year, int month, int day)
{
    const QDate date(year, month, day);
    return date.isValid() ? date : QDate(year, 1, 1);
}

void THolidaySchedulesForm::ShowDates(int index, const TVynSchedule& schedule)
{
    m_dateLabels[index][0]->setText(DateText(schedule.Start.date));
    m_dateLabels[index][1]->setText(DateText(schedule.End.date));
}

// Boxes beyond the end of the list are left as they were; one that has never shown a schedule
// lacks the schedule property and ignores double-clicks. The number comes from the schedule's
// Index(), which need not match the box's position.
void THolidaySchedulesForm::ShowSchedules(TVynSchedule* first)
{
    TVynSchedule* schedule = first;
    for (int index = 0; index < scheduleCount && schedule; ++index, schedule = schedule->Next())
    {
        ShowDates(index, *schedule);
        m_groupBoxes[index]->setProperty(tagProperty, int(schedule->Index()));
        m_groupBoxes[index]->setProperty(scheduleProperty, int(schedule->Index()));
    }
}

// Returns true once the dates are committed, even if they did not change; false means nothing was
// written.
bool THolidaySchedulesForm::EditSchedule(TVynSchedule* schedule)
{
    if (!schedule)
        return false;
    TDateEditForm& dates = DateForm();
    const int year = QDate::currentDate().year();
    dates.PickStartDate()->setDate(PickerDate(year, schedule->Start.date.month, schedule->Start.date.day));
    dates.PickEndDate()->setDate(PickerDate(year, schedule->End.date.month, schedule->End.date.day));
    if (m_main.Prompter().ExecModal(dates) != QDialog::Accepted)
        return false;
    // Tested after the dialog, so a user without the right can still open it and view the dates;
    // only accepting them is refused.
    if (!m_main.HasRight(RIGHT_CHANGE_CONFIG))
    {
        m_main.Prompter().MessageDlg(MainText(75), MT_ERROR, MB_OK);
        return false;
    }
    // The edit is made on the scratch entity, so the schedule keeps its old dates for the
    // comparison below.
    static_cast<TVynEntity&>(*m_schedule) = *schedule;
    const QDate start = dates.PickStartDate()->date();
    const QDate end = dates.PickEndDate()->date();
    // T_Date takes the month first, the reverse of the order on screen. The picker's year is
    // dropped.
    m_schedule->Start.date = {std::uint8_t(start.month()), std::uint8_t(start.day())};
    m_schedule->End.date = {std::uint8_t(end.month()), std::uint8_t(end.day())};
    // Must be worked out before the commit, since ScheduleDblClick expects the schedule to hold
    // the new dates after it.
    const bool changed =
        m_schedule->Start.date != schedule->Start.date || m_schedule->End.date != schedule->End.date;
    m_main.CommitEntity(m_schedule.get());
    // Otherwise closing the location or opening another file would not offer to save it.
    if (changed)
        m_main.SetModified(true);
    return true;
}

void THolidaySchedulesForm::ScheduleDblClick(QLabel* label)
{
    auto* box = label ? qobject_cast<QGroupBox*>(label->parentWidget()) : nullptr;
    // The number is read from the box and the schedule looked up on each double-click, so the form
    // keeps no schedule pointers between clicks.
    const QVariant number = box ? box->property(scheduleProperty) : QVariant();
    if (!number.isValid() || !m_location || !m_location->Configuration())
        return;
    auto* schedule = dynamic_cast<TVynSchedule*>(
        m_location->Configuration()->FindEntity(VYN_CLASS_SCHEDULE, std::uint32_t(number.toInt())));
    if (!EditSchedule(schedule))
        return;
    for (QLabel* date : box->findChildren<QLabel*>())
    {
        // The number label has no tag, which reads as 0, so its text is left alone.
        const int tag = date->property(tagProperty).toInt();
        if (tag == 1 || tag == 2)
            date->setText(DateText(tag == 1 ? schedule->Start.date : schedule->End.date));
    }
}

// The event is still passed to the base class after the edit. A watched object that is no label
// becomes null in the cast, and ScheduleDblClick ignores null.
bool THolidaySchedulesForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick)
        ScheduleDblClick(qobject_cast<QLabel*>(watched));
    return QDialog::eventFilter(watched, event);
}
