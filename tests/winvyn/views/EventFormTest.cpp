/*
 * Checks the event window on log lines made by the tests: names and times shown, row order,
 * filters, the CSV export and clearing. Log puts an entry into the open configuration, the window
 * turns it into a row, and Column reads the rows back from top to bottom. Entries logged before
 * the window opens need a refresh or the store timer to be listed, later ones appear by
 * themselves. File dialogs are answered by scripts queued on prompter.modals and questions by
 * messageAnswers, both set before the click. The export is also run with its file calls failing or
 * killed one by one.
 */
#include "ViewTestSupport.h"

#include "kov/runtime/FileReplacement.h"
#include "tests/support/CrashPoints.h"
#include "tests/winvyn/shell/program/UserActionTestSupport.h"

#include "platform/forms/Text.h"
#include "winvyn/model/kinds/VynLogEntry.h"
#include "winvyn/views/EventForm.h"
#include "winvyn/views/EventFormTexts.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTimeEdit>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

using KovLibrary::T_DateTime;

namespace
{
// A CSV reader as a spreadsheet reads RFC 4180: quoted fields may hold commas, quotes and
// line ends.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text)
{
    // Starts with one open row to which fields are added. A field is stored at a comma or a CR LF,
    // so the reader expects the last row to be ended too.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    bool any = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (quoted)
        {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == ',')
        {
            rows.back().push_back(field);
            field.clear();
        }
        else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        {
            // Only CR LF outside quotes ends a row; within quotes it was already added to the
            // field above. A CR or LF on its own outside quotes is kept as text.
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
            ++i;
        }
        else
            field += c;
        any = true;
    }
    // The CR LF of the last row has opened one more row that stays empty. It is dropped, so
    // "a,b\r\n" gives one row and not two. An empty text keeps its single empty row.
    if (any && rows.back().empty() && field.empty())
        rows.pop_back();
    return rows;
}

T_DateTime At(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
              std::uint8_t minute, std::uint8_t second)
{
    T_DateTime when;
    when.year = year;
    when.month = month;
    when.day = day;
    when.hour = hour;
    when.minute = minute;
    when.second = second;
    return when;
}
} // namespace

class EventForm : public TViewTest
{
protected:
    TEventForm* OpenEvents()
    {
        // The cast gives null if number 18 opens no event window, which is why the callers assert
        // on the result.
        auto* form = dynamic_cast<TEventForm*>(main->OpenConfigForm(18));
        // Lets what was queued while opening run before a test looks at the window.
        QCoreApplication::processEvents();
        return form;
    }
    TVynLogEntry* Log(std::uint32_t number, std::uint8_t event, const T_DateTime& when,
                      const std::string& text, bool local = true)
    {
        // An entry with this number that exists already is filled anew, so logging the same number
        // twice is an update and adds no second line.
        auto* entry = dynamic_cast<TVynLogEntry*>(main->GetOrCreateEntity(VYN_CLASS_LOGENTRY, 0, number));
        EXPECT_NE(entry, nullptr);
        entry->Datetime = when;
        entry->LocalTime = local;
        entry->Event = event;
        entry->Actor = VYN_CLASS_USER;
        // User 8999 is a special actor, shown as "Installateur". Area 2 is not added by these
        // tests, and the window shows it as "Blok 2".
        entry->ActorNr = 8999;
        entry->Victim = VYN_CLASS_AREA;
        entry->VictimNr = 2;
        entry->Text = text;
        entry->SetSynced(1);
        main->CommitEntity(entry);
        // Looked up anew after the commit, so the caller gets the object that the configuration
        // holds and not the one that was filled here.
        return dynamic_cast<TVynLogEntry*>(Db().FindEntity(VYN_CLASS_LOGENTRY, number));
    }
    static QTreeWidget* List(TEventForm* form) { return form->findChild<QTreeWidget*>("ListViewEvents"); }
    static QStringList Column(TEventForm* form, int column)
    {
        QStringList texts;
        for (int i = 0; i < List(form)->topLevelItemCount(); ++i)
            texts << List(form)->topLevelItem(i)->text(column);
        return texts;
    }
};

TEST_F(EventForm, SpecialActorNamesAreTheTable)
{
    const struct
    {
        std::uint8_t type;
        std::uint32_t number;
        const char* name;
    } cases[] = {
        {1, 7000, "Hoofd systeem"},
        {1, 7001, "I2C Draadloos"},
        {1, 7002, "Pyronix"},
        {1, 7003, "X.10"},
        {1, 7004, "GE Module"},
        {4, 8999, "Installateur"},
        {4, 8998, "Hoofd gebruiker"},
        {4, 8997, "Externe gebruiker"},
        {4, 8996, "Gebr.: Autom.insch."},
        {4, 8995, "Gebr.: Systeem"},
        {4, 8994, "Gebr.: Telnet"},
        {4, 8993, "Gebr.: Ftp"},
        {4, 8992, "Gebr.: Console"},
        {4, 8991, "Gebr.: WinVyn"},
        {4, 8990, "Gebr.: Autom.uitsch."},
        {4, 8989, "Gebr. Onbekend"},
    };
    for (const auto& row : cases)
        EXPECT_STREQ(TEventForm::SpecialActorName(row.type, row.number), row.name) << row.number;
    // Type and number count together: a number known under one type gives null under the other.
    // 8988 lies just below the lowest number in the table.
    EXPECT_EQ(TEventForm::SpecialActorName(4, 7000), nullptr);
    EXPECT_EQ(TEventForm::SpecialActorName(1, 8999), nullptr);
    EXPECT_EQ(TEventForm::SpecialActorName(4, 8988), nullptr);
}

TEST_F(EventForm, ShownTimeAddsTheSummerHourUnlessLocal)
{
    // The same 10:00 is shown in three ways: in July 11:00 when not marked local and 10:00 when it
    // is, in January 10:00 without the mark, as no summer hour applies then.
    TVynLogEntryData entry;
    entry.Datetime = At(2026, 7, 1, 10, 0, 0);
    entry.LocalTime = false;
    EXPECT_EQ(TEventForm::ShownTime(entry).time(), QTime(11, 0, 0));
    entry.LocalTime = true;
    EXPECT_EQ(TEventForm::ShownTime(entry).time(), QTime(10, 0, 0));
    entry.LocalTime = false;
    entry.Datetime = At(2026, 1, 15, 10, 0, 0);
    EXPECT_EQ(TEventForm::ShownTime(entry).time(), QTime(10, 0, 0));
    // 30 February does not exist. Instead of an invalid time a fixed one is shown, noon on 1
    // January 1980.
    entry.Datetime = At(2026, 2, 30, 10, 0, 0);
    EXPECT_EQ(TEventForm::ShownTime(entry), QDateTime(QDate(1980, 1, 1), QTime(12, 0), Qt::UTC));
}

TEST_F(EventForm, ShowsNewestFirstUpdatesInPlaceAndDropsRemovedRows)
{
    Log(1, 14, At(2026, 1, 10, 8, 0, 0), "een");
    TEventForm* form = OpenEvents();
    ASSERT_NE(form, nullptr);
    // The first entry was logged before the window was open, so this timer's handler is called by
    // hand to have it listed.
    form->timerStartStoreListTimer();
    EXPECT_EQ(Column(form, TEventForm::colText), QStringList({"een"}));
    // From here on the window is open and takes up each committed entry without a refresh, with
    // the newest on top.
    Log(2, 13, At(2026, 1, 10, 9, 0, 0), "twee");
    Log(3, 5, At(2026, 1, 10, 10, 0, 0), "drie");
    EXPECT_EQ(Column(form, TEventForm::colText), QStringList({"drie", "twee", "een"}));
    EXPECT_EQ(Column(form, TEventForm::colActor).first(), "Installateur");
    EXPECT_EQ(Column(form, TEventForm::colVictim).first(), "Blok 2");
    // Number 2 again with another text: its row keeps its place between the others and no fourth
    // row appears.
    Log(2, 13, At(2026, 1, 10, 9, 0, 0), "twee opnieuw");
    EXPECT_EQ(Column(form, TEventForm::colText), QStringList({"drie", "twee opnieuw", "een"}));

    // A removed log line takes its row along, so no row names a line that is gone.
    main->RemoveEntity(Db().FindEntity(VYN_CLASS_LOGENTRY, 2));
    EXPECT_EQ(Column(form, TEventForm::colText), QStringList({"drie", "een"}));
    Screenshot(form, "EventForm.png");
}

TEST_F(EventForm, GaugeOfTheHundredAndFirstEventIsThree)
{
    // Opened before the entries are logged, since the count and the gauge follow what comes in
    // while the window is there.
    TEventForm* form = OpenEvents();
    ASSERT_NE(form, nullptr);
    auto* gauge = form->findChild<QProgressBar*>("gauge");
    for (std::uint32_t n = 1; n <= 101; ++n)
        Log(n, 14, At(2026, 1, 10, 8, 0, 0), "x");
    EXPECT_EQ(form->ReceivedCount(), 101);
    EXPECT_EQ(gauge->value(), 3);
    EXPECT_EQ(gauge->format(), "Downloaden gebeurtenis 101");
}

TEST_F(EventForm, FiltersByPeriodCategoryAndText)
{
    // The entries carry today's date, and the limit set below is today at ten. They are logged as
    // local time, so no summer hour comes into it when the test runs in summer.
    const QDate today = QDate::currentDate();
    const T_DateTime tenSharp =
        At(std::uint16_t(today.year()), std::uint8_t(today.month()), std::uint8_t(today.day()), 10, 0, 0);
    T_DateTime oneLater = tenSharp;
    oneLater.second = 1;
    Log(1, 14, tenSharp, "Om tien");
    Log(2, 14, oneLater, "Een later");
    Log(3, 60, tenSharp, "Ventilator");
    Log(4, 13, tenSharp, "Kantoor UIT");
    TEventForm* form = OpenEvents();
    ASSERT_NE(form, nullptr);
    form->findChild<QCheckBox*>("chbEventsTo")->setChecked(true);
    form->findChild<QDateEdit*>("dtpEventsTo_Date")->setDate(today);
    form->findChild<QTimeEdit*>("dtpEventsTo_Time")->setTime(QTime(10, 0, 0));
    form->btnRefreshClick();
    // The upper limit itself is included: 10:00:00 stays and 10:00:01 falls out. The three that
    // stay share one time and come in falling number.
    EXPECT_EQ(Column(form, TEventForm::colText), QStringList({"Kantoor UIT", "Ventilator", "Om tien"}));

    // 60 is no category of the list, so no category hides it.
    form->btnNoneClick();
    // The buttons that tick or untick the categories are each followed by a refresh, which applies
    // the filter to the list.
    form->btnRefreshClick();
    EXPECT_EQ(Column(form, TEventForm::colText), QStringList({"Ventilator"}));
    // All categories are ticked again, so that the text filter below is what decides.
    form->btnAllClick();

    form->findChild<QCheckBox*>("chbContainsText")->setChecked(true);
    // Upper and lower case are not told apart: "uit" finds "Kantoor UIT".
    form->findChild<QLineEdit*>("edContainsText")->setText("uit");
    form->btnRefreshClick();
    EXPECT_EQ(Column(form, TEventForm::colText), QStringList({"Kantoor UIT"}));
    // A ticked text filter without a text matches nothing; it does not count as switched off.
    form->findChild<QLineEdit*>("edContainsText")->setText("");
    form->btnRefreshClick();
    EXPECT_TRUE(Column(form, TEventForm::colText).isEmpty());

    // With the filter off, the time limit and the empty text no longer hide anything, so the entry
    // of one second past ten is back as well.
    form->findChild<QCheckBox*>("chbApplyFilter")->setChecked(false);
    form->btnRefreshClick();
    EXPECT_EQ(Column(form, TEventForm::colText).size(), 4);
}

TEST_F(EventForm, PeriodButtonsTickBothLimits)
{
    TEventForm* form = OpenEvents();
    ASSERT_NE(form, nullptr);
    // Before a button is pressed the lower limit is off, though its date already stands at
    // yesterday.
    EXPECT_FALSE(form->findChild<QCheckBox*>("chbEventsFrom")->isChecked());
    EXPECT_EQ(form->findChild<QDateEdit*>("dtpEventsFrom_Date")->date(), QDate::currentDate().addDays(-1));
    form->btnLastWeekClick();
    EXPECT_TRUE(form->findChild<QCheckBox*>("chbEventsFrom")->isChecked());
    EXPECT_TRUE(form->findChild<QCheckBox*>("chbEventsTo")->isChecked());
    EXPECT_EQ(form->findChild<QDateEdit*>("dtpEventsFrom_Date")->date(), QDate::currentDate().addDays(-7));
    form->btnLastMonthClick();
    // A calendar month and not 30 days: Qt's addMonths takes the last day of a shorter month, so
    // 31 March gives the end of February.
    EXPECT_EQ(form->findChild<QDateEdit*>("dtpEventsFrom_Date")->date(), QDate::currentDate().addMonths(-1));
}

TEST_F(EventForm, CsvQuotesFieldsAndDisarmsFormulas)
{
    // A text that starts with =, +, - or @ gets an apostrophe in front, so that a spreadsheet
    // takes it as text. Quoting comes after that: "=1,2" has its apostrophe within the quotes. A
    // field without comma, quote or line end stays unquoted.
    const struct
    {
        const char* text;
        const char* field;
    } cases[] = {
        {"gewoon", "gewoon"},
        {"Ingang 3, magazijn", "\"Ingang 3, magazijn\""},
        {"zegt \"hoi\"", "\"zegt \"\"hoi\"\"\""},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"+31", "'+31"},
        {"-1", "'-1"},
        {"@cmd", "'@cmd"},
        {"=1,2", "\"'=1,2\""},
        {"regel\r\ntwee", "\"regel\r\ntwee\""},
    };
    for (const auto& row : cases)
        EXPECT_EQ(TEventForm::CsvField(row.text), row.field) << row.text;

    Log(1, 14, At(2026, 1, 10, 8, 0, 0), "Ingang 3, magazijn");
    Log(2, 14, At(2026, 1, 10, 9, 0, 0), "=HYPERLINK(\"x\")");
    Log(3, 14, At(2026, 1, 10, 10, 0, 0), "gewoon");
    TEventForm* form = OpenEvents();
    ASSERT_NE(form, nullptr);
    // The entries were logged before the window opened; the refresh lists them, and the rows of
    // the file follow the list.
    form->btnRefreshClick();
    const std::string path = folder.path + "/events.csv";
    prompter.modals.push_back(
        [&](QDialog& dialog)
        {
            static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(path));
            return QDialog::Accepted;
        });
    form->btnExportCsvClick();
    // Read in binary, so that the CR LF between the rows reaches the reader unchanged.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const auto rows = ReadCsv(text.str());
    // Three entries give three rows, so the file has no heading row.
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), 5u);
    // The newest entry comes first, as in the list. Field 4 is the text and field 2 the actor.
    EXPECT_EQ(rows[0][4], "gewoon");
    // The reader has undone the quoting, but the apostrophe is part of the value and stays.
    EXPECT_EQ(rows[1][4], "'=HYPERLINK(\"x\")");
    EXPECT_EQ(rows[2][4], "Ingang 3, magazijn");
    EXPECT_EQ(rows[2][2], "Installateur");

    // A folder that does not exist: the user is told, nothing is left behind.
    prompter.modals.push_back(
        [&](QDialog& dialog)
        {
            static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(folder.path + "/geen/x.csv"));
            return QDialog::Accepted;
        });
    form->btnExportCsvClick();
    EXPECT_TRUE(prompter.WasShown("Fout bij opslaan bestand " + folder.path + "/geen/x.csv."));
}

// Exporting over an older export with each call under its folder killed before it, or failing
// with a full or a failing disk: the file is the old export or the new one whole; told failed
// exactly when it is the old; after the next export's start over that path nothing else is left.
TEST_F(EventForm, CsvExportOverAnOlderOneAtEveryCall)
{
    Log(1, 14, At(2026, 1, 10, 8, 0, 0), "een");
    Log(2, 14, At(2026, 1, 10, 9, 0, 0), "twee");
    TEventForm* form = OpenEvents();
    ASSERT_NE(form, nullptr);
    form->btnRefreshClick();
    // The export gets a folder of its own, because the failure points are taken from the calls
    // under that folder. Files that the window uses elsewhere do not add to them.
    FileTest::TTempFolder exports{FileTest::TTempFolder::MemoryBase()};
    const std::string path = exports.Path() + "/events.csv";
    const std::vector<unsigned char> older{'o', 'u', 'd', '\r', '\n'};
    FileTest::WriteBytes(path, older);
    // The expected bytes come from the window's own text, without a file being written. They stay
    // valid for the runs below because the list does not change any more.
    const std::vector<unsigned char> newer = [&]
    {
        const std::string text = form->CsvText();
        return std::vector<unsigned char>(text.begin(), text.end());
    }();
    // Taken after the older export is written, so putting the folder back brings that file back
    // too.
    UserActionTest::TFolderState before(exports.Path());
    // The action runs in a child process, whose memory is lost to the test. What the user was told
    // comes back through this shared report.
    UserActionTest::TSharedReport shared;
    const std::string told = Formatted(FindText(EventFormMessages, 6), path);
    // 0 stands for killing before the call, ENOSPC for a full disk and EIO for a failing one.
    for (const int error : {0, ENOSPC, EIO})
    {
        SCOPED_TRACE(error);
        const auto prepare = [&]
        {
            // Each run starts from the same folder and an empty report, whatever the run before
            // left behind.
            before.PutBack();
            shared.Clear();
        };
        const auto scenario = [&]
        {
            // Cleared first, so the report holds only what this export told.
            prompter.shown.clear();
            prompter.modals.push_back(
                [&](QDialog& dialog)
                {
                    static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(path));
                    return QDialog::Accepted;
                });
            form->btnExportCsvClick();
            UserActionTest::T_Report report;
            report.shown = prompter.shown;
            // Written when the export has come back, so a run that is killed earlier leaves the
            // report empty.
            shared.Write(report);
            return 0;
        };
        const auto check = [&](const TCrashPointRun& run)
        {
            SCOPED_TRACE(Described(run, error) + (run.killed ? " (killed)" : ""));
            const UserActionTest::T_Report report = shared.Read();
            const std::vector<unsigned char> bytes = FileTest::ReadBytes(path);
            EXPECT_TRUE(bytes == older || bytes == newer) << "the export is neither the old nor the new";
            // A killed run told nothing that could be held against the file, so there only the
            // file itself is checked.
            if (!run.killed)
            {
                // The comparison works both ways: a failure told over a new file is wrong, and so
                // is silence over the old one.
                EXPECT_EQ(report.Shown(told), bytes == older) << "told failed exactly when the old stays";
            }
            // Does what the next export does at its start. A temporary file may lie there until
            // then, but after this call the export has to be the only entry.
            KovLibrary::TFileReplacement::RemoveStaleTemporaries(path);
            for (const auto& entry : std::filesystem::directory_iterator(exports.Path()))
            {
                EXPECT_EQ(entry.path().string(), path) << "left behind";
            }
        };
        const std::size_t calls = ForEveryFailurePoint(exports.Path(), error, prepare, scenario, check);
        // No calls counted means that the calls cannot be traced here, so nothing was tested and
        // the test is skipped, not passed.
        if (calls == 0)
            GTEST_SKIP() << "no tracing here";
        // The key is the same for the three errors, so the number kept in the test's result is
        // that of the last one, EIO.
        RecordProperty("failurePoints", static_cast<int>(calls));
    }
}

TEST_F(EventForm, ClearAsksFirstAndNeedsTheRightToChange)
{
    Log(1, 14, At(2026, 1, 10, 8, 0, 0), "een");
    TEventForm* form = OpenEvents();
    ASSERT_NE(form, nullptr);
    form->btnRefreshClick();
    // With the right to view the log alone, the click must be refused and the entry must stay.
    SetRights(RIGHT_VIEW_LOG);
    form->BtnClearClick();
    EXPECT_TRUE(prompter.WasShown("Niet toegestaan!"));
    EXPECT_EQ(main->EntityCount(VYN_CLASS_LOGENTRY), 1);

    SetRights(511);
    // Answering No must leave three things as they were: the stored entry, the row in the list,
    // and the panel, which gets no request.
    prompter.messageAnswers = {MR_NO};
    form->BtnClearClick();
    EXPECT_EQ(main->EntityCount(VYN_CLASS_LOGENTRY), 1);
    EXPECT_EQ(std::count(link->requests.begin(), link->requests.end(), "erase logs"), 0);
    EXPECT_EQ(List(form)->topLevelItemCount(), 1);

    prompter.messageAnswers = {MR_YES};
    form->BtnClearClick();
    EXPECT_TRUE(prompter.WasShown("Alle gebeurtenissen van deze locatie wissen?"));
    // The question has to be the last thing shown, so after Yes no further message may follow it.
    EXPECT_EQ(prompter.shown.back().buttons, (MB_YES | MB_NO).Bits());
    // Counted over the whole test, so this also shows that the refused click and the one answered
    // No sent nothing.
    EXPECT_EQ(std::count(link->requests.begin(), link->requests.end(), "erase logs"), 1);
    // The stored entries and their rows are gone as soon as the click returns.
    EXPECT_EQ(main->EntityCount(VYN_CLASS_LOGENTRY), 0);
    EXPECT_EQ(List(form)->topLevelItemCount(), 0);
}
