#pragma once

#include "winvyn/model/TextTables.h"

#include <QDate>
#include <QDialog>

#include <memory>

class QGroupBox;
class QLabel;
class TDateEditForm;
class TMainFM;
class TVynLocation;
class TVynSchedule;

// The start and end dates of the 20 schedules of one holiday set, each editable by a double
// click on its dates. Made per use by the duty-schedule dialog, filled, shown and freed.
class THolidaySchedulesForm final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int scheduleCount = 20;

    // Neither is owned; the main window commits the changed schedules.
    THolidaySchedulesForm(TMainFM& owner, TVynLocation* location);
    ~THolidaySchedulesForm() override;

    // Shows the schedule and the ones after it in its list, one group box each, up to 20.
    void ShowSchedules(TVynSchedule* first);
    // Asks for new dates of the schedule in the date dialog and commits them; false without
    // a schedule, when the dialog was not closed with OK, or without the change right.
    bool EditSchedule(TVynSchedule* schedule);
    // A double click on a label of a group box: edits the schedule the box shows, if any.
    void ScheduleDblClick(QLabel* label);
    void FormDestroy();

    QGroupBox* GroupBoxHoliday(int index) const { return m_groupBoxes[index - 1]; }
    QLabel* DateLabel(int index, bool end) const { return m_dateLabels[index - 1][end ? 1 : 0]; }
    // The date dialog this form shows: the application's, or one of its own when there is
    // none.
    TDateEditForm& DateForm();

    // The date a picker opens on: that day of the year, or 1 January when there is no such day
    // (month or day 0, 31 February, 29 February outside a leap year).
    static QDate PickerDate(int year, int month, int day);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowDates(int index, const TVynSchedule& schedule);

    TMainFM& m_main;
    TVynLocation* m_location;
    std::unique_ptr<TVynSchedule> m_schedule;
    std::unique_ptr<TDateEditForm> m_ownDateForm;
    QGroupBox* m_groupBoxes[scheduleCount];
    QLabel* m_dateLabels[scheduleCount][2];
};

extern const T_CaptionText HolidaySchedulesFormCaptions[];
