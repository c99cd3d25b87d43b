// The duty schedule dialog: days, whole day and whole period from RECURRENCE and back, dates and
// times with their fall-backs, the tasks, temporary schedules and the holiday sets.

#include "DialogTestSupport.h"

#include "winvyn/dialogs/HolidaySchedulesForm.h"
#include "winvyn/dialogs/ScheduleConfigForm.h"
#include "winvyn/model/kinds/VynDutySchedule.h"
#include "winvyn/model/kinds/VynSchedule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTimeEdit>

namespace
{
// Drives the duty schedule dialog through its controls and compares what it shows with what ends
// up in the model. Each test first puts schedules in the configuration, then opens the dialog,
// then picks one with SelectEntity; the form pointer is set only by OpenForm, so nothing may touch
// it earlier. Results are read at two points: the dialog's working entity after StoreEntity, and
// the stored entity after BtnSaveClick. Pop-up messages and modal dialogs go through the shared
// prompter, which records the texts and runs queued handlers.
class ScheduleDialog : public TDialogTest
{
protected:
    void OpenForm()
    {
        form = OpenDialog<TScheduleConfigForm>(14);
        ASSERT_NE(form, nullptr);
        // Messages from opening are dropped, so a later WasShown can only match what the test
        // itself caused.
        prompter.shown.clear();
    }
    TVynDutySchedule* Schedule(std::uint32_t number, std::uint8_t recurrence)
    {
        auto* schedule = dynamic_cast<TVynDutySchedule*>(Add(VYN_CLASS_DUTY_SCHEDULE, number));
        schedule->Recurrence = recurrence;
        return schedule;
    }
    TVynDutySchedule* Stored(std::uint32_t number)
    {
        return Find<TVynDutySchedule>(VYN_CLASS_DUTY_SCHEDULE, number);
    }
    // Builds the day mask from the check boxes in the bit order of Recurrence: box 0 is bit 0, so
    // boxes 0 and 2 checked give 0x05.
    std::uint8_t ShownDays()
    {
        std::uint8_t days = 0;
        for (int day = 0; day < TScheduleConfigForm::dayCount; ++day)
            days |= form->DayBox(day)->isChecked() ? std::uint8_t(1u << day) : 0;
        return days;
    }
    TScheduleConfigForm* form{nullptr};
};

TEST_F(ScheduleDialog, RecurrenceShowsAndStoresAsItWas)
{
    // Bit 7 is the whole day, the low seven bits are the days, and no day bits at all means the
    // whole period, shown with every box checked. So 0xC1 is whole day on days 0 and 6 (0x41),
    // while 0x7F shows the same boxes as 0x00 but leaves the whole period unchecked.
    const struct
    {
        std::uint8_t recurrence;
        bool wholePeriod;
        bool wholeDay;
        std::uint8_t days;
    } cases[] = {{0x80, true, true, 0x7F},
                 {0x00, true, false, 0x7F},
                 {0x05, false, false, 0x05},
                 {0xC1, false, true, 0x41},
                 {0x7F, false, false, 0x7F}};
    std::uint32_t number = 0;
    for (const auto& c : cases)
        Schedule(++number, c.recurrence);
    OpenForm();
    // Counting restarts so that each case meets the schedule made from it: case one is schedule 1.
    number = 0;
    for (const auto& c : cases)
    {
        form->SelectEntity(++number);
        EXPECT_EQ(form->chbWholePeriod()->isChecked(), c.wholePeriod) << int(c.recurrence);
        EXPECT_EQ(form->chbWholeDay()->isChecked(), c.wholeDay) << int(c.recurrence);
        EXPECT_EQ(ShownDays(), c.days) << int(c.recurrence);
        EXPECT_EQ(form->DayBox(0)->isEnabled(), !c.wholePeriod);
        EXPECT_EQ(form->PickStartTime()->isEnabled(), !c.wholeDay);
        main->SetModified(false);
        EXPECT_FALSE(form->SaveEntity()) << int(c.recurrence) << ": unchanged, nothing to commit";
        // SaveEntity returning false does not show what the controls would write, so they are
        // stored into the working entity and the byte compared.
        form->StoreEntity();
        EXPECT_EQ(dynamic_cast<TVynDutySchedule*>(form->WorkingEntity())->Recurrence, c.recurrence);
    }
}

TEST_F(ScheduleDialog, DaysTasksDatesAndTimesAreSaved)
{
    Schedule(1, 0x00)->TaskStart = 3; // no such task
    OpenForm();
    form->SelectEntity(1);
    EXPECT_EQ(form->ComboScheduleStart()->currentText(), "Automatisch inschakelen");
    ASSERT_EQ(form->ComboScheduleEnd()->count(), 7);
    EXPECT_EQ(form->ComboScheduleEnd()->itemText(6), "Niet gebruikt");

    // Recurrence 0x00 left all seven boxes checked, so the six clicks below clear days 1 to 6 and
    // leave only day 0.
    form->chbWholePeriod()->setChecked(false);
    for (int day : {1, 2, 3, 4, 5, 6})
        form->DayBox(day)->click();
    EXPECT_EQ(ShownDays(), 0x01);
    // The last day cannot be cleared.
    form->DayBox(0)->click();
    EXPECT_TRUE(prompter.WasShown("Er moet minstens 1 dag worden geselecteerd."));
    EXPECT_TRUE(form->DayBox(0)->isChecked());
    // Day 2 joins day 0: 0x01 | 0x04 is the 0x05 expected after saving.
    form->DayBox(2)->click();
    form->chbWholeDay()->setChecked(true);
    EXPECT_FALSE(form->PickEndTime()->isEnabled());
    // Whole day ends switched off, otherwise bit 7 would be saved too and Recurrence would be
    // 0x85.
    form->chbWholeDay()->setChecked(false);
    form->PickStartDate()->setDate(QDate(2030, 4, 15));
    form->PickEndDate()->setDate(QDate(2030, 9, 30));
    form->PickStartTime()->setTime(QTime(7, 30));
    form->PickEndTime()->setTime(QTime(18, 5));
    // Picked by its text, because the stored task is a code and not the item's position: this one
    // is saved as 18 in a list of seven.
    form->ComboScheduleEnd()->setCurrentIndex(form->ComboScheduleEnd()->findText("Handmatig uitschakelen"));
    form->ComboHolidaySchedule()->setCurrentIndex(3);
    form->BtnSaveClick();
    const TVynDutySchedule* stored = Stored(1);
    EXPECT_EQ(stored->Recurrence, 0x05);
    EXPECT_EQ(stored->TaskStart, 9) << "the first item, shown for the unknown task";
    EXPECT_EQ(stored->TaskEnd, 18);
    // T_Date holds month, then day, and no year: the 2030 picked above is lost, and the picker
    // shows "Elk jaar" in its place.
    EXPECT_EQ(stored->Start.date, (KovLibrary::T_Date{4, 15}));
    EXPECT_EQ(stored->End.date, (KovLibrary::T_Date{9, 30}));
    EXPECT_EQ(stored->Start.time, (KovLibrary::T_Time{7, 30}));
    EXPECT_EQ(stored->End.time, (KovLibrary::T_Time{18, 5}));
    EXPECT_EQ(stored->HolidaySchedule, 3);
    EXPECT_EQ(form->PickStartDate()->text(), "15/04/Elk jaar");
    Screenshot(form, "schedule-config-form.png");

    // Clearing the whole period again brings back the stored days.
    form->chbWholePeriod()->setChecked(true);
    EXPECT_EQ(ShownDays(), 0x7F);
    form->chbWholePeriod()->setChecked(false);
    EXPECT_EQ(ShownDays(), 0x05);
}

TEST_F(ScheduleDialog, ImpossibleDatesAndTimesFallBackAndTwentyNinthFebruaryStays)
{
    auto* odd = Schedule(1, 0);
    // A valid date beside the bad ones, and one that tells the order apart: 12 March, not 3
    // December.
    odd->Start.date = {3, 12};
    odd->End.date = {2, 31};
    odd->Start.time = {25, 0};
    // One bad part discards the whole time: 12:61 becomes 00:00, and the hour 12 is not kept.
    odd->End.time = {12, 61};
    auto* leap = Schedule(2, 0);
    leap->Start.date = {2, 29};
    OpenForm();
    form->SelectEntity(1);
    const int year = QDate::currentDate().year();
    EXPECT_EQ(form->PickEndDate()->date(), QDate(year, 1, 1));
    EXPECT_EQ(form->PickStartDate()->date(), QDate(year, 3, 12));
    EXPECT_EQ(form->PickStartTime()->time(), QTime(0, 0));
    EXPECT_EQ(form->PickEndTime()->time(), QTime(0, 0));
    form->SelectEntity(2);
    // Only month and day are compared, since the current year may have no 29 February and the
    // picker then needs another year.
    EXPECT_EQ(form->PickStartDate()->date().month(), 2);
    EXPECT_EQ(form->PickStartDate()->date().day(), 29);
    form->StoreEntity();
    EXPECT_EQ(dynamic_cast<TVynDutySchedule*>(form->WorkingEntity())->Start.date,
              (KovLibrary::T_Date{2, 29}));
}

TEST_F(ScheduleDialog, ATemporaryScheduleIsShownButCannotBeChanged)
{
    Schedule(1, 0)->Temporary = true;
    Schedule(2, 0);
    OpenForm();
    form->SelectEntity(1);
    for (int page = 0; page < form->PageControl()->count(); ++page)
        EXPECT_FALSE(form->PageControl()->widget(page)->isEnabled());
    EXPECT_TRUE(form->GroupBoxHolidaySchedule()->isHidden());
    EXPECT_TRUE(form->GroupBoxHolidaySchedules()->isHidden());
    EXPECT_FALSE(form->labTemporary()->isHidden());
    EXPECT_EQ(form->labTemporary()->text(), "Tijdelijk tijdschema");
    Screenshot(form, "schedule-config-form-temporary.png");
    // Going on to an ordinary schedule must undo what the temporary one disabled and hid.
    form->SelectEntity(2);
    EXPECT_TRUE(form->PageControl()->widget(0)->isEnabled());
    EXPECT_TRUE(form->labTemporary()->isHidden());
    EXPECT_FALSE(form->GroupBoxHolidaySchedules()->isHidden());
}

TEST_F(ScheduleDialog, EachHolidayButtonOpensItsSetTwentySchedulesApart)
{
    // A model without holiday-schedule entities: its schedules are numbered from 9000.
    Open(2630);
    OpenForm();
    const TVynEntity* first = Db().GetList(VYN_CLASS_SCHEDULE)->First();
    ASSERT_NE(first, nullptr);
    for (int tag = 0; tag < TScheduleConfigForm::holidayScheduleCount; ++tag)
    {
        const TVynEntity* start = form->HolidaySetStart(tag);
        ASSERT_NE(start, nullptr) << tag;
        EXPECT_EQ(start->Index(), first->Index() + 20u * std::uint32_t(tag)) << tag;
    }
    // The third set, tag 2, starts 2 * 20 = 40 after the first schedule.
    auto* set3 = Find<TVynSchedule>(VYN_CLASS_SCHEDULE, first->Index() + 40);
    set3->Start.date = {4, 3};
    QString shown;
    // Queued before the click, because the handler runs while the modal dialog is open; it copies
    // the label's text out for the check afterwards.
    prompter.modals.push_back(
        [&](QDialog& dialog)
        {
            shown = dynamic_cast<THolidaySchedulesForm&>(dialog).DateLabel(1, false)->text();
            return int(QDialog::Rejected);
        });
    form->BtnScheduleClick(2);
    EXPECT_EQ(shown, "03/04");
    // A set beyond the list is none.
    main->RemoveEntity(Find(VYN_CLASS_SCHEDULE, first->Index() + 60));
    EXPECT_EQ(form->HolidaySetStart(3), nullptr);

    // Holiday-schedule entities name their first schedule.
    main->CloseAllConfigForms();
    Open(9100);
    // Number 30 is no multiple of twenty from the start of a set, so the form can find it only
    // through the link from holiday schedule 2, which belongs to tag 1.
    auto* schedule = dynamic_cast<TVynSchedule*>(Add(VYN_CLASS_SCHEDULE, 30));
    Find(VYN_CLASS_HOLIDAY_SCHEDULE, 2)->Connect(schedule);
    OpenForm();
    EXPECT_EQ(form->HolidaySetStart(1), schedule);
}
} // namespace
