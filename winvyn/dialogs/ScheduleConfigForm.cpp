/*
 * Edits a duty schedule: a yearly period, daily times, days of the week, a task at start and end,
 * and a holiday schedule. ShowEntity spreads the working entity over the controls and StoreEntity
 * packs them again. Days and the whole-day choice share the Recurrence byte, where no day bit at
 * all means the whole period. For that reason the day boxes may not all be cleared by hand, and
 * the handlers put days back where needed. The holiday buttons open a separate modal dialog on the
 * set of schedules that belongs to the button.
 */
#include "winvyn/dialogs/ScheduleConfigForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/DialogLists.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/dialogs/HolidaySchedulesForm.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynDutySchedule.h"
#include "winvyn/model/kinds/VynSchedule.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/TranslateForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace
{
// The quoted parts are literal text, so 5 March is shown as "05/03/Elk jaar" and no year appears.
constexpr const char* dateFormat = "dd'/'MM'/Elk jaar'";

// Used only to build object names such as CheckBoxMonday; the visible captions come from
// DutyScheduleDayTexts, which must have the same order.
const char* const dayNames[TScheduleConfigForm::dayCount] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                             "Friday", "Saturday", "Sunday"};

// Without a caption the title is left unset. The parent owns the group.
QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* caption = nullptr)
{
    auto* group = new QGroupBox(parent);
    group->setObjectName(name);
    if (caption)
        group->setTitle(Forms::FromBytes(caption));
    return group;
}

const char* ScheduleText(int key)
{
    return FindText(ScheduleFormTexts, key);
}

// A time outside the clock, such as hour 24, is shown as 00:00, because QTime treats it as
// invalid.
QTime PickerTime(const KovLibrary::T_Time& time)
{
    const QTime shown(time.hour, time.minute, 0);
    return shown.isValid() ? shown : QTime(0, 0);
}

} // namespace

TScheduleConfigForm::TScheduleConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TScheduleConfigForm");
    auto* panel = new QWidget(TabSheetConfiguration());
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);

    QGroupBox* dates = MakeGroup(panel, "GroupBoxDate", ScheduleText(1));
    auto* dateGrid = new QGridLayout(dates);
    m_startDate = new QDateEdit(dates);
    m_startDate->setObjectName("PickStartDate");
    m_endDate = new QDateEdit(dates);
    m_endDate->setObjectName("PickEndDate");
    dateGrid->addWidget(NamedLabel(dates, "LabStartDate"), 0, 0);
    dateGrid->addWidget(m_startDate, 0, 1);
    dateGrid->addWidget(NamedLabel(dates, "LabEndDate"), 1, 0);
    dateGrid->addWidget(m_endDate, 1, 1);

    QGroupBox* times = MakeGroup(panel, "GroupBoxTime", ScheduleText(2));
    auto* timeGrid = new QGridLayout(times);
    m_labStartTime = NamedLabel(times, "LabStartTime");
    m_labEndTime = NamedLabel(times, "LabEndTime");
    m_startTime = new QTimeEdit(times);
    m_startTime->setObjectName("PickStartTime");
    m_startTime->setDisplayFormat("HH:mm");
    m_endTime = new QTimeEdit(times);
    m_endTime->setObjectName("PickEndTime");
    m_endTime->setDisplayFormat("HH:mm");
    m_wholeDay = new QCheckBox(Forms::FromBytes(ScheduleText(12)), times);
    m_wholeDay->setObjectName("chbWholeDay");
    timeGrid->addWidget(m_labStartTime, 0, 0);
    timeGrid->addWidget(m_startTime, 0, 1);
    timeGrid->addWidget(m_labEndTime, 1, 0);
    timeGrid->addWidget(m_endTime, 1, 1);
    timeGrid->addWidget(m_wholeDay, 2, 0, 1, 2);

    QGroupBox* days = MakeGroup(panel, "GroupBoxDays");
    auto* dayColumn = new QVBoxLayout(days);
    for (int day = 0; day < dayCount; ++day)
    {
        m_days[day] = new QCheckBox(Forms::FromBytes(DutyScheduleDayTexts[day]), days);
        m_days[day]->setObjectName(QString("CheckBox%1").arg(dayNames[day]));
        QCheckBox* box = m_days[day];
        // Uses clicked, which setChecked does not emit, so filling the boxes from code does not
        // run the check for an empty week.
        connect(box, &QCheckBox::clicked, this, [this, box] { CheckBoxMondayClick(box); });
        dayColumn->addWidget(box);
    }
    m_wholePeriod = new QCheckBox(days);
    m_wholePeriod->setObjectName("chbWholePeriod");
    dayColumn->addWidget(m_wholePeriod);

    m_holidayGroup = MakeGroup(panel, "GroupBoxHolidaySchedule", ScheduleText(3));
    auto* holidayRow = new QVBoxLayout(m_holidayGroup);
    m_holiday = new QComboBox(m_holidayGroup);
    m_holiday->setObjectName("ComboHolidaySchedule");
    // This entry takes row 0, so the button with tag 0 lands on row 1. The row number is exactly
    // what HolidaySchedule stores.
    m_holiday->addItem(Forms::FromBytes(ScheduleText(7)));
    holidayRow->addWidget(m_holiday);
    m_holidaysGroup = MakeGroup(panel, "GroupBoxHolidaySchedules");
    auto* buttonRow = new QGridLayout(m_holidaysGroup);
    for (int tag = 0; tag < holidayScheduleCount; ++tag)
    {
        // The button texts start at key 8 and key 12 is the whole-day caption, so the numbering
        // has room for four buttons.
        auto* button = new QPushButton(Forms::FromBytes(ScheduleText(8 + tag)), m_holidaysGroup);
        button->setObjectName(QString("BtnSchedule%1").arg(tag + 1));
        button->setProperty("Tag", tag);
        connect(button, &QPushButton::clicked, this, [this, tag] { BtnScheduleClick(tag); });
        // Fills two columns row by row: tag 3 goes to row 1, column 1.
        buttonRow->addWidget(button, tag / 2, tag % 2);
        m_scheduleButtons[tag] = button;
        m_holiday->addItem(button->text());
    }

    QGroupBox* start = MakeGroup(panel, "GroupBoxScheduleStart", ScheduleText(5));
    m_taskStart = new QComboBox(start);
    m_taskStart->setObjectName("ComboScheduleStart");
    (new QVBoxLayout(start))->addWidget(m_taskStart);
    QGroupBox* end = MakeGroup(panel, "GroupBoxScheduleEnd", ScheduleText(6));
    m_taskEnd = new QComboBox(end);
    m_taskEnd->setObjectName("ComboScheduleEnd");
    (new QVBoxLayout(end))->addWidget(m_taskEnd);
    FillComboFromTable(m_taskStart, DutyScheduleTaskTexts, -1);
    FillComboFromTable(m_taskEnd, DutyScheduleTaskTexts, -1);

    m_temporary = NamedLabel(panel, "labTemporary");
    QFont large = m_temporary->font();
    large.setPointSize(16);
    large.setBold(true);
    m_temporary->setFont(large);
    QPalette navy = m_temporary->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    m_temporary->setPalette(navy);
    m_temporary->hide();

    for (QGroupBox* group : {dates, times, start, end, m_holidayGroup, m_holidaysGroup})
        group->setFixedWidth(260);
    days->setFixedWidth(200);
    grid->addWidget(dates, 0, 0);
    grid->addWidget(times, 1, 0);
    grid->addWidget(start, 2, 0);
    grid->addWidget(end, 3, 0);
    grid->addWidget(days, 0, 1, 3, 1, Qt::AlignTop);
    grid->addWidget(m_holidayGroup, 0, 2);
    grid->addWidget(m_holidaysGroup, 1, 2);
    grid->addWidget(m_temporary, 4, 0, 1, 3);
    grid->setRowStretch(5, 1);
    // The cast is unchecked and relies on the configuration tab having a grid layout.
    static_cast<QGridLayout*>(TabSheetConfiguration()->layout())->addWidget(panel, 0, 1, 2, 1);

    // Unlike clicked, toggled also fires when code changes the box, but only on a real change of
    // state. ShowEntity depends on both facts.
    connect(m_wholePeriod, &QCheckBox::toggled, this, &TScheduleConfigForm::chbWholePeriodClick);
    connect(m_wholeDay, &QCheckBox::toggled, this, &TScheduleConfigForm::chbWholeDayClick);
    // ShowEntity and StoreEntity cast the working entity to TVynDutySchedule and do nothing
    // further if it is another type.
    SetWorkingEntity(new TVynDutySchedule(0, 0));
    ShowAreaList(true);
    TranslateForm(this, ScheduleConfigFormCaptions);
    // The window title is read from the first row of the caption table, so that row must stay
    // first.
    setWindowTitle(Forms::FromBytes(ScheduleConfigFormCaptions[0].text));
    m_startDate->setDisplayFormat(dateFormat);
    m_endDate->setDisplayFormat(dateFormat);
}

// Adds a year for the date control only; StoreEntity drops it again. For 29 February in 2025 the
// loop steps through 2026 and 2027 to 2028.
QDate TScheduleConfigForm::PickerDate(int month, int day)
{
    int year = QDate::currentDate().year();
    // The year is not part of the value: a leap year keeps 29 February from becoming 1 January.
    if (month == 2 && day == 29)
        while (!QDate::isLeapYear(year))
            ++year;
    return THolidaySchedulesForm::PickerDate(year, month, day);
}

// Bit 0 is Monday and bit 6 Sunday: 0x15 checks Monday, Wednesday and Friday. Other bits are
// ignored.
void TScheduleConfigForm::SetDays(std::uint8_t recurrence)
{
    for (int day = 0; day < dayCount; ++day)
        m_days[day]->setChecked((recurrence & (1u << day)) != 0);
}

void TScheduleConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    const auto* schedule = entity ? dynamic_cast<const TVynDutySchedule*>(WorkingEntity()) : nullptr;
    if (!schedule)
        return;
    m_startDate->setDate(PickerDate(schedule->Start.date.month, schedule->Start.date.day));
    m_endDate->setDate(PickerDate(schedule->End.date.month, schedule->End.date.day));
    m_startTime->setTime(PickerTime(schedule->Start.time));
    m_endTime->setTime(PickerTime(schedule->End.time));
    SelectComboObject(m_taskStart, schedule->TaskStart);
    SelectComboObject(m_taskEnd, schedule->TaskEnd);

    // Raises m_loading for the rest of the method and lowers it on every way out, exceptions
    // included.
    struct TLoading
    {
        bool& flag;
        explicit TLoading(bool& loading) : flag(loading) { flag = true; }
        ~TLoading() { flag = false; }
    } loading(m_loading);
    m_wholeDay->setChecked((schedule->Recurrence & wholeDayBit) != 0);
    // Called directly because setChecked emits nothing when the box already had this state.
    chbWholeDayClick();
    // With the whole-day bit masked out, anything left is a choice of days; nothing left means the
    // whole period.
    if (schedule->Recurrence & ~wholeDayBit)
    {
        m_wholePeriod->setChecked(false);
        // Must follow the line above: unchecking the box can run chbWholePeriodClick, which fills
        // in the days of the selected entity and would overwrite these.
        SetDays(schedule->Recurrence);
    }
    else
    {
        m_wholePeriod->setChecked(true);
        // Needed when the box was already checked, since then no signal comes to set the days.
        SetDays(0x7F);
    }

    const bool temporary = schedule->Temporary;
    EnablePages(!temporary);
    m_holidayGroup->setVisible(!temporary);
    m_holidaysGroup->setVisible(!temporary);
    m_temporary->setVisible(temporary);
    // A number beyond the list selects no row, and StoreEntity then leaves the field alone instead
    // of replacing it.
    m_holiday->setCurrentIndex(schedule->HolidaySchedule < m_holiday->count() ? schedule->HolidaySchedule
                                                                              : -1);
}

void TScheduleConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* schedule = dynamic_cast<TVynDutySchedule*>(WorkingEntity());
    if (!schedule)
        return;
    schedule->Start.date = {std::uint8_t(m_startDate->date().month()),
                            std::uint8_t(m_startDate->date().day())};
    schedule->End.date = {std::uint8_t(m_endDate->date().month()), std::uint8_t(m_endDate->date().day())};
    // The times are stored even when whole day is checked; the greyed pickers still hold their
    // values.
    schedule->Start.time = {std::uint8_t(m_startTime->time().hour()),
                            std::uint8_t(m_startTime->time().minute())};
    schedule->End.time = {std::uint8_t(m_endTime->time().hour()), std::uint8_t(m_endTime->time().minute())};
    // Stores the number attached to the chosen row, not the row's position, with 0 given as the
    // default.
    schedule->TaskStart = VYN_ACTION_TYPE(ObjectAtOrDefault(m_taskStart, m_taskStart->currentIndex(), 0));
    schedule->TaskEnd = VYN_ACTION_TYPE(ObjectAtOrDefault(m_taskEnd, m_taskEnd->currentIndex(), 0));
    std::uint8_t recurrence = m_wholeDay->isChecked() ? wholeDayBit : 0;
    // Whole period is stored as no day bits. Seven days checked by hand give 0x7F instead, which
    // ShowEntity shows again as separate days.
    if (!m_wholePeriod->isChecked())
        for (int day = 0; day < dayCount; ++day)
            if (m_days[day]->isChecked())
                recurrence |= std::uint8_t(1u << day);
    schedule->Recurrence = recurrence;
    // A holiday schedule the list lacks (none shown) stays as it was.
    if (m_holiday->currentIndex() >= 0)
        schedule->HolidaySchedule = std::uint8_t(m_holiday->currentIndex());
}

// Checking the box selects all days and locks them. Unchecking it unlocks them and brings back the
// days of the selected entity, so the user does not start from an artificial full week.
void TScheduleConfigForm::chbWholePeriodClick()
{
    const bool whole = m_wholePeriod->isChecked();
    for (QCheckBox* box : m_days)
        box->setEnabled(!whole);
    if (whole)
    {
        SetDays(0x7F);
        return;
    }
    // A schedule without day bits gets all seven, since an empty choice would be stored as whole
    // period again. With 0x03 only Monday and Tuesday are checked.
    if (const auto* selected = dynamic_cast<const TVynDutySchedule*>(SelectedEntity()))
        SetDays((selected->Recurrence & 0x7F) ? selected->Recurrence : 0x7F);
}

// Serves all the day boxes, not just Monday. When the user clears the last one, it warns and
// checks that same box again, because no day bits would be stored as the whole period.
void TScheduleConfigForm::CheckBoxMondayClick(QCheckBox* box)
{
    if (m_loading)
        return;
    for (const QCheckBox* day : m_days)
        if (day->isChecked())
            return;
    Message(ScheduleText(13), MT_WARNING);
    box->setChecked(true);
}

// Greys the time controls without changing their values, so unchecking whole day brings the
// earlier times back into use.
void TScheduleConfigForm::chbWholeDayClick()
{
    const bool times = !m_wholeDay->isChecked();
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_labStartTime, m_labEndTime, m_startTime, m_endTime})
        control->setEnabled(times);
}

// Changes the caller's key in place: '7' stays, while 'A' and other codes outside the digits
// become 0.
void TScheduleConfigForm::EditKeyDown(int& key)
{
    if (key < '0' || key > '9')
        key = 0;
}

// Finds the first schedule of a holiday set. An existing holiday entity decides by its connection,
// even if that gives null; otherwise the place is worked out from the order of the schedule list.
TVynEntity* TScheduleConfigForm::HolidaySetStart(int tag) const
{
    const TVynDB* configuration = Location() ? Location()->Configuration() : nullptr;
    if (!configuration)
        return nullptr;
    // Tags count from 0 but holiday schedules from 1, matching the rows of the combo box.
    const std::uint32_t n = std::uint32_t(tag) + 1;
    if (const TVynEntity* holiday = configuration->FindEntity(VYN_CLASS_HOLIDAY_SCHEDULE, n))
        return holiday->ConnectedEntity(VYN_CLASS_SCHEDULE, 0);
    const TVynList* schedules = configuration->GetList(VYN_CLASS_SCHEDULE);
    TVynEntity* first = schedules ? schedules->First() : nullptr;
    if (!first || n == 1)
        return first;
    // Sets are taken to follow each other in equal blocks from the first index. If
    // schedulesPerHoliday were 8 and the first index 1, set 3 would start at 1 + 8 * 2 = 17.
    return schedules->Get(first->Index() + schedulesPerHoliday * (n - 1));
}

void TScheduleConfigForm::BtnScheduleClick(int tag)
{
    THolidaySchedulesForm holidays(Main(), Location());
    // The cast passes a null through, so ShowSchedules is also called when no start was found.
    holidays.ShowSchedules(dynamic_cast<TVynSchedule*>(HolidaySetStart(tag)));
    Main().Prompter().ExecModal(holidays);
}
