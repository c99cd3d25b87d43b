// The small modal dialogs: the date range, the device type of a new module, the holiday dates
// and the phone book entry.

#include "SmallDialogsSupport.h"

#include "winvyn/dialogs/DateEditForm.h"
#include "winvyn/dialogs/DeviceTypeForm.h"
#include "winvyn/dialogs/DlgEditPhone.h"
#include "winvyn/dialogs/HolidaySchedulesForm.h"
#include "winvyn/model/kinds/VynSchedule.h"
#include "winvyn/shell/Rights.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{
// Exercises the small dialogs by calling their handlers directly and reading result(), palettes
// and widget contents afterwards. The date form and the phone entry stand alone, while the device
// type and holiday tests first call Open with a product number and then work with main, location
// and prompter. Where code under test opens a dialog itself, the answer has to be waiting in
// prompter.modals before the triggering click; message texts are collected in prompter.shown. The
// expected texts are partly Dutch and are compared literally.
TEST(DateEditForm, EnterAcceptsEscapeCancelsAndTheClickedBoxIsMarked)
{
    TDateEditForm form;
    EXPECT_EQ(TDateEditForm::Instance(), &form);
    EXPECT_EQ(Control<QGroupBox>(form, "gpbStart")->title(), "Start");
    EXPECT_EQ(Control<QGroupBox>(form, "gpbEnd")->title(), "Eind");
    EXPECT_EQ(Control<QPushButton>(form, "btnCancel")->text(), "Annuleren");

    form.setResult(QDialog::Rejected);
    EXPECT_TRUE(form.EditDateKeyPress(Qt::Key_Return));
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(form.EditDateKeyPress(Qt::Key_Escape));
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(form.EditDateKeyPress(Qt::Key_A));

    auto* start = Control<QGroupBox>(form, "gpbStart");
    auto* end = Control<QGroupBox>(form, "gpbEnd");
    form.GroupBoxClick(end);
    const QColor skyBlue(166, 202, 240);
    EXPECT_EQ(end->palette().color(QPalette::Window), skyBlue);
    EXPECT_NE(start->palette().color(QPalette::Window), skyBlue);
    form.GroupBoxClick(start);
    EXPECT_EQ(start->palette().color(QPalette::Window), skyBlue);
    EXPECT_NE(end->palette().color(QPalette::Window), skyBlue);

    form.PickStartDate()->setDate(QDate(2027, 4, 1));
    form.PickEndDate()->setDate(QDate(2027, 4, 12));
    form.show();
    EXPECT_EQ(form.height(), Control<QPushButton>(form, "btnOk")->geometry().bottom() + 1 + 4);
    Screenshot(form, "date-edit-form.png");
}

// Adds nothing to the base class; it gives these tests a suite name of their own while they share
// the base's main, location and prompter.
class DeviceTypeForm : public TSmallDialogTest
{
};

TEST_F(DeviceTypeForm, OffersTheNewerTypesOnlyForTheNewerPanels)
{
    // types is the number of entries in the combo and lastType the key stored with the last one.
    // Eight entries that start at key 1 and end at key 9 leave a gap, so a row number must not be
    // used as a type number.
    const struct
    {
        std::int16_t product;
        int types;
        int lastType;
    } cases[] = {{2630, 8, 9}, {9100, 20, 22}};
    for (const auto& c : cases)
    {
        Open(c.product);
        TDeviceTypeForm form(main.get(), location, prompter);
        EXPECT_EQ(form.ComboDeviceType()->count(), c.types) << c.product;
        EXPECT_EQ(form.ComboDeviceType()->itemData(0).toInt(), 1);
        EXPECT_EQ(form.ComboDeviceType()->itemText(0), "VYN8800 8xIngang");
        EXPECT_EQ(form.ComboDeviceType()->itemData(c.types - 1).toInt(), c.lastType);
    }
}

// The serial number is read as a signed 32-bit number whose upper eight bits have to equal the
// chosen type. The untouched default for type 1 is 1 << 24 = 16777216, which leaves the lower 24
// bits zero.
TEST_F(DeviceTypeForm, TheSerialNumberMustCarryTheTypeInItsTopByte)
{
    Open(9100);
    TDeviceTypeForm form(main.get(), location, prompter);
    form.show();
    EXPECT_EQ(form.SelectedType(), 1);
    EXPECT_EQ(form.EditSerialNo()->text(), "16777216");
    // 16777215 is one below 1 << 24, so its top byte is 0, and 33554432 has 2 there; both fail for
    // type 1. 167772170 is (10 << 24) + 10 and passes for type 10. 134 << 24 does not fit a
    // positive 32-bit number and therefore appears as -2046820352.
    const struct
    {
        int type;
        const char* serial; // null: as the type's choice left it
        bool accepted;
    } cases[] = {
        {1, nullptr, true},      {1, "16777216", true}, {1, "16777215", false}, {1, "33554432", false},
        {1, "", false},          {1, "12ab", false},    {134, nullptr, true},   {134, "-2046820352", true},
        {10, "167772170", true},
    };
    for (const auto& c : cases)
    {
        // The type goes first because choosing it writes a default serial number over the edit.
        // Setting the index a combo already has changes nothing in Qt, so a null row must either
        // come first or switch to another type, as the row for 134 does.
        form.ComboDeviceType()->setCurrentIndex(form.ComboDeviceType()->findData(c.type));
        if (c.serial)
            form.EditSerialNo()->setText(c.serial);
        // The result and the messages outlive a click, so both are reset; otherwise an accepted
        // row would make the next refused one look accepted.
        form.setResult(QDialog::Rejected);
        prompter.shown.clear();
        form.BtnOkClick();
        EXPECT_EQ(form.result() == QDialog::Accepted, c.accepted)
            << c.type << " " << (c.serial ? c.serial : "-");
        EXPECT_EQ(prompter.WasShown("Ongeldig serienummer!"), !c.accepted);
    }
    Screenshot(form, "device-type-form.png");
}

TEST_F(DeviceTypeForm, InterfaceModulesAskForADeviceNumberInstead)
{
    Open(9100);
    TDeviceTypeForm form(main.get(), location, prompter);
    form.show();
    // numbers is the length of the device number list and firstObject the key behind its first
    // entry. Type 135 pairs the first label "1" with key 1 and ends at 1 + 15 - 1 = 15; type 136
    // pairs the same label with key 0 and ends at key 1.
    const struct
    {
        int type;
        bool serialShown;
        bool numberShown;
        int numbers;
        int firstObject;
    } cases[] = {{135, false, true, 15, 1},
                 {136, false, true, 2, 0},
                 {134, false, false, 0, 0},
                 {3, true, false, 0, 0}};
    for (const auto& c : cases)
    {
        form.ComboDeviceType()->setCurrentIndex(form.ComboDeviceType()->findData(c.type));
        // The serial number is filled in even when its box is hidden. The shift is done unsigned
        // and then converted, because types from 128 up reach the sign bit: 135 << 24 becomes
        // -2030043136.
        EXPECT_EQ(form.EditSerialNo()->text().toLongLong(), std::int32_t(std::uint32_t(c.type) << 24));
        EXPECT_EQ(form.GroupBoxSerno()->isVisible(), c.serialShown) << c.type;
        EXPECT_EQ(form.ComboDeviceNr()->isVisible(), c.numberShown) << c.type;
        if (!c.numberShown)
            continue;
        EXPECT_EQ(form.ComboDeviceNr()->count(), c.numbers);
        EXPECT_EQ(form.ComboDeviceNr()->currentIndex(), 0);
        EXPECT_EQ(form.ComboDeviceNr()->itemText(0), "1");
        EXPECT_EQ(form.ComboDeviceNr()->itemData(0).toInt(), c.firstObject);
        EXPECT_EQ(form.ComboDeviceNr()->itemData(c.numbers - 1).toInt(), c.firstObject + c.numbers - 1);
        if (c.type == 135)
            Screenshot(form, "device-type-form-ge.png");
    }
    // Shown again, it starts over at the first type.
    form.hide();
    form.show();
    // The loop ended on type 3, which shows the serial box as well, so it is the selected type
    // that proves the restart.
    EXPECT_EQ(form.SelectedType(), 1);
    EXPECT_TRUE(form.GroupBoxSerno()->isVisible());
}

// PickerDate must give a valid date for whatever a schedule holds, since month and day come from
// storage without a year. Zero or too large parts fall back to 1 January of the same year, and 29
// February is kept for 2028, a leap year, but not for 2027.
TEST(HolidayDatePicker, OpensOnTheFirstOfJanuaryForADayTheYearLacks)
{
    const struct
    {
        int year, month, day;
        QDate expected;
    } cases[] = {
        {2027, 2, 31, QDate(2027, 1, 1)},  {2027, 0, 5, QDate(2027, 1, 1)},
        {2027, 5, 0, QDate(2027, 1, 1)},   {2027, 2, 29, QDate(2027, 1, 1)},
        {2028, 2, 29, QDate(2028, 2, 29)}, {2027, 12, 31, QDate(2027, 12, 31)},
        {2027, 13, 1, QDate(2027, 1, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(THolidaySchedulesForm::PickerDate(c.year, c.month, c.day), c.expected)
            << c.year << "-" << c.month << "-" << c.day;
}

// Prepares schedules 1 to 13, fewer than the twenty boxes of the form, so that filled and empty
// boxes can be checked side by side.
class HolidayDates : public TSmallDialogTest
{
protected:
    void SetUp() override
    {
        TSmallDialogTest::SetUp();
        Open(9100);
        for (std::uint32_t number = 1; number <= 13; ++number)
        {
            // Dates hold the month first, then the day. Schedule 1 runs from {2, 1} to {2, 11},
            // schedule 12 wraps round to month 1, and schedule 13 ends on {2, 23}, so the end days
            // stay valid in any month.
            auto* schedule = Add<TVynSchedule>(VYN_CLASS_SCHEDULE, number);
            schedule->Start.date = {std::uint8_t(number % 12 + 1), std::uint8_t(number)};
            schedule->End.date = {std::uint8_t(number % 12 + 1), std::uint8_t(number + 10)};
        }
        // The second schedule's dates no calendar has.
        Find<TVynSchedule>(VYN_CLASS_SCHEDULE, 2)->Start.date = {2, 31};
    }
    // Answers the date dialog: the start and end dates it was opened on are kept, the new
    // ones are set, and the dialog is closed with result.
    void AnswerDates(QDate start, QDate end, int result = QDialog::Accepted)
    {
        // The answer runs later, when the form opens its dialog, so the dates and the result are
        // captured by value. One call serves one dialog, and answers are used up in the order they
        // were queued.
        prompter.modals.push_back(
            [=, this](QDialog& dialog)
            {
                auto& dates = static_cast<TDateEditForm&>(dialog);
                // Read before the setters below, which would otherwise replace the dates the
                // dialog was opened on.
                openedOn = {dates.PickStartDate()->date(), dates.PickEndDate()->date()};
                dates.PickStartDate()->setDate(start);
                dates.PickEndDate()->setDate(end);
                return result;
            });
    }
    // Start and end date found in the most recently answered date dialog.
    std::pair<QDate, QDate> openedOn;
};

TEST_F(HolidayDates, ShowsTheSchedulesFromTheFirstAndKeepsTheRestEmpty)
{
    THolidaySchedulesForm form(*main, location);
    form.ShowSchedules(Find<TVynSchedule>(VYN_CLASS_SCHEDULE, 1));
    // Labels print day before month, the reverse of the stored order: {2, 1} reads "01/02". The
    // impossible {2, 31} is printed as stored too; the fallback to 1 January applies to the picker
    // alone.
    EXPECT_EQ(form.DateLabel(1, false)->text(), "01/02");
    EXPECT_EQ(form.DateLabel(1, true)->text(), "11/02");
    EXPECT_EQ(form.DateLabel(2, false)->text(), "31/02");
    EXPECT_EQ(form.DateLabel(13, true)->text(), "23/02");
    EXPECT_EQ(form.GroupBoxHoliday(13)->property("Tag").toInt(), 13);
    for (int index = 14; index <= 20; ++index)
    {
        EXPECT_EQ(form.DateLabel(index, false)->text(), "00/00");
        EXPECT_EQ(form.DateLabel(index, true)->text(), "00/00");
        EXPECT_EQ(form.GroupBoxHoliday(index)->property("Tag").toInt(), index);
    }
    // The clicks in the tests below pair Label3 with box 2, Label5 with box 3 and Label27 with box
    // 14, that is 2n - 1 for box n, which makes Label39 the start label of box 20.
    EXPECT_EQ(Control<QLabel>(form, "Label39")->text(), "00/00");
    EXPECT_EQ(Control<QLabel>(form, "LabEnd2")->text(), "End");
    form.show();
    Screenshot(form, "holiday-schedules-form.png");
}

TEST_F(HolidayDates, ADoubleClickEditsTheShownScheduleAndCommitsIt)
{
    THolidaySchedulesForm form(*main, location);
    form.ShowSchedules(Find<TVynSchedule>(VYN_CLASS_SCHEDULE, 1));
    main->SetModified(false);
    AnswerDates(QDate(2027, 7, 14), QDate(2027, 8, 3));
    form.ScheduleDblClick(Control<QLabel>(form, "Label3"));
    // A schedule stores no year, so the dialog opens in the current one, and the year of the
    // answer is dropped again when month and day are stored.
    const int year = QDate::currentDate().year();
    EXPECT_EQ(openedOn.first, QDate(year, 1, 1)) << "31 February opens on 1 January";
    EXPECT_EQ(openedOn.second, QDate(year, 3, 12));
    auto* stored = Find<TVynSchedule>(VYN_CLASS_SCHEDULE, 2);
    EXPECT_EQ(stored->Start.date, (KovLibrary::T_Date{7, 14}));
    EXPECT_EQ(stored->End.date, (KovLibrary::T_Date{8, 3}));
    EXPECT_EQ(form.DateLabel(2, false)->text(), "14/07");
    EXPECT_EQ(form.DateLabel(2, true)->text(), "03/08");
    EXPECT_EQ(form.DateLabel(1, false)->text(), "01/02") << "the other boxes stay";
}

// A changed date is a change of the configuration, which closing the location offers to save.
TEST_F(HolidayDates, AnEditMarksTheConfigurationModified)
{
    THolidaySchedulesForm form(*main, location);
    form.ShowSchedules(Find<TVynSchedule>(VYN_CLASS_SCHEDULE, 1));
    // Cleared after the fixture has added its schedules, so that the flag below speaks for the
    // edits alone.
    main->SetModified(false);
    AnswerDates(QDate(2027, 7, 14), QDate(2027, 8, 3), QDialog::Rejected);
    form.ScheduleDblClick(Control<QLabel>(form, "Label5"));
    EXPECT_FALSE(main->Modified());
    // Schedule 3 already runs from {4, 3} to {4, 13}, so this accepted answer brings no
    // difference.
    AnswerDates(QDate(2027, 4, 3), QDate(2027, 4, 13));
    form.ScheduleDblClick(Control<QLabel>(form, "Label5"));
    EXPECT_FALSE(main->Modified()) << "the dates it had";

    AnswerDates(QDate(2027, 7, 14), QDate(2027, 8, 3));
    form.ScheduleDblClick(Control<QLabel>(form, "Label5"));
    EXPECT_TRUE(main->Modified());
}

TEST_F(HolidayDates, CancelOrNoRightOrNoScheduleChangesNothing)
{
    THolidaySchedulesForm form(*main, location);
    form.ShowSchedules(Find<TVynSchedule>(VYN_CLASS_SCHEDULE, 1));
    auto* stored = Find<TVynSchedule>(VYN_CLASS_SCHEDULE, 3);
    const KovLibrary::T_Date before = stored->Start.date;

    AnswerDates(QDate(2027, 7, 14), QDate(2027, 8, 3), QDialog::Rejected);
    EXPECT_FALSE(form.EditSchedule(stored));
    EXPECT_EQ(stored->Start.date, before);
    EXPECT_TRUE(prompter.shown.empty());

    // The right is tested after the date dialog has been accepted: the answer queued here is used
    // up, which is why a single one is left in the queue at the end of this test.
    main->CurrentUser()->SetRights(ALL_RIGHTS & ~RIGHT_CHANGE_CONFIG);
    AnswerDates(QDate(2027, 7, 14), QDate(2027, 8, 3));
    form.ScheduleDblClick(Control<QLabel>(form, "Label5"));
    EXPECT_EQ(stored->Start.date, before);
    EXPECT_TRUE(prompter.WasShown("Niet toegestaan!"));
    EXPECT_EQ(form.DateLabel(3, false)->text(), "03/04");
    // Restored before the next step, so that a refusal there comes from the empty box and not from
    // the missing right.
    main->CurrentUser()->SetRights(ALL_RIGHTS);

    // Box 14 shows no schedule: its layout tag names schedule 14, which must stay untouched.
    auto* unrelated = Add<TVynSchedule>(VYN_CLASS_SCHEDULE, 14);
    unrelated->Start.date = {6, 6};
    prompter.shown.clear();
    AnswerDates(QDate(2027, 7, 14), QDate(2027, 8, 3));
    form.ScheduleDblClick(Control<QLabel>(form, "Label27"));
    EXPECT_EQ(prompter.modals.size(), 1u) << "no date dialog was shown";
    EXPECT_EQ(unrelated->Start.date, (KovLibrary::T_Date{6, 6}));
    EXPECT_EQ(form.DateLabel(14, false)->text(), "00/00");
    EXPECT_FALSE(form.EditSchedule(nullptr));
}

TEST(PhoneBookEntry, TakesANameAndAtMostTwentyDigits)
{
    TdlgEditPhone dialog;
    EXPECT_EQ(dialog.windowTitle(), "Phone book entry");
    EXPECT_EQ(Control<QLabel>(dialog, "labName")->text(), "Name (must be unique)");
    EXPECT_EQ(Control<QLabel>(dialog, "labPhoneNr")->text(), "Phone number");
    dialog.edName()->setText("Servicedienst");
    dialog.edPhone()->setFocus();
    // Typed key by key so that the edit's input limits apply. The letter and the plus sign are
    // dropped, and of the 26 digits the first 20 remain.
    TypeText(dialog.edPhone(), "0612a+3456789012345678901234");
    EXPECT_EQ(dialog.edPhone()->text(), "06123456789012345678");
    dialog.show();
    Screenshot(dialog, "phone-book-entry.png");
}
} // namespace
