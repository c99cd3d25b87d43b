#pragma once

#include "winvyn/dialogs/ConfigForm.h"

#include <QDate>

#include <array>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimeEdit;

// The duty schedules: a yearly date period, the weekdays and times within it, the tasks at its
// start and end, and the holiday schedule it follows. A temporary schedule is shown but cannot
// be changed.
class TScheduleConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    static constexpr int dayCount = 7;
    static constexpr int holidayScheduleCount = 4;
    static constexpr std::uint8_t wholeDayBit = 0x80;
    // Holiday schedule n starts this many schedules after n - 1.
    static constexpr std::uint32_t schedulesPerHoliday = 20;

    TScheduleConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;

    // The holiday set of button `tag` (0 to 3) in the holiday dates dialog.
    void BtnScheduleClick(int tag);
    // A weekday box was clicked: the last ticked day cannot be cleared.
    void CheckBoxMondayClick(QCheckBox* box);
    void chbWholePeriodClick();
    void chbWholeDayClick();
    // The key filter the form offers: every key but a digit becomes no key (0).
    static void EditKeyDown(int& key);
    // The schedule the holiday set of button `tag` starts with, or null.
    TVynEntity* HolidaySetStart(int tag) const;
    // The date a picker shows for a stored month and day: that day of the current year, of the
    // next leap year for 29 February, and 1 January when there is no such day.
    static QDate PickerDate(int month, int day);

    bool Loading() const { return m_loading; }
    QDateEdit* PickStartDate() const { return m_startDate; }
    QDateEdit* PickEndDate() const { return m_endDate; }
    QTimeEdit* PickStartTime() const { return m_startTime; }
    QTimeEdit* PickEndTime() const { return m_endTime; }
    QCheckBox* DayBox(int day) const { return m_days[day]; }
    QCheckBox* chbWholePeriod() const { return m_wholePeriod; }
    QCheckBox* chbWholeDay() const { return m_wholeDay; }
    QComboBox* ComboHolidaySchedule() const { return m_holiday; }
    QComboBox* ComboScheduleStart() const { return m_taskStart; }
    QComboBox* ComboScheduleEnd() const { return m_taskEnd; }
    QPushButton* BtnSchedule(int tag) const { return m_scheduleButtons[tag]; }
    QGroupBox* GroupBoxHolidaySchedule() const { return m_holidayGroup; }
    QGroupBox* GroupBoxHolidaySchedules() const { return m_holidaysGroup; }
    QLabel* labTemporary() const { return m_temporary; }

private:
    void SetDays(std::uint8_t recurrence);

    bool m_loading{false};
    QDateEdit* m_startDate;
    QDateEdit* m_endDate;
    QTimeEdit* m_startTime;
    QTimeEdit* m_endTime;
    QLabel* m_labStartTime;
    QLabel* m_labEndTime;
    std::array<QCheckBox*, dayCount> m_days{};
    QCheckBox* m_wholePeriod;
    QCheckBox* m_wholeDay;
    QComboBox* m_holiday;
    QComboBox* m_taskStart;
    QComboBox* m_taskEnd;
    std::array<QPushButton*, holidayScheduleCount> m_scheduleButtons{};
    QGroupBox* m_holidayGroup;
    QGroupBox* m_holidaysGroup;
    QLabel* m_temporary;
};

// The tasks by key, in list order; the day boxes' captions, Monday first.
extern const T_KeyedText DutyScheduleTaskTexts[];
extern const char* const DutyScheduleDayTexts[TScheduleConfigForm::dayCount];
extern const T_CaptionText ScheduleConfigFormCaptions[];
