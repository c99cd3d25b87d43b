/*
 * Shows a location's event log as rows with filters, a download and a CSV export. Entries come in
 * bulk from the configuration's log list or singly through AddEvent; both ways end in ShowEvent,
 * which filters, finds or makes the row and fills it. m_rows maps an entry's index to its row, so
 * list and map must change together. Filters are read when an entry is shown, so a changed filter
 * reaches existing rows only after a refresh. A repeating timer blanks an idle progress bar and
 * ends the wait for a download once the link is no longer busy.
 */
#include "winvyn/views/EventForm.h"

#include "kov/runtime/DateTime.h"
#include "kov/runtime/FileReplacement.h"
#include "platform/forms/Text.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/FileTexts.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynLogEntry.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/SmallWindows.h"
#include "winvyn/shell/TranslateForm.h"
#include "winvyn/views/EventFormTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
constexpr int timer1Interval = 500;
constexpr int startStoreListInterval = 1000;
constexpr std::uint64_t progressIdleMs = 2000;
constexpr int numberRole = Qt::UserRole;

// A steady clock, so setting the system time neither blanks the progress bar early nor keeps it
// standing.
std::uint64_t SteadyMs()
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

// The format must take a string and then an unsigned number, in that order. Null text counts as
// empty, and the result is cut at 255 bytes.
std::string Format(const char* format, const char* text, unsigned number)
{
    char line[256];
    std::snprintf(line, sizeof line, format, text ? text : "", number);
    return line;
}

const char* KindName(std::uint8_t kind)
{
    // A number outside the table takes the name of VYN_CLASS_NONE, so the index stays in range; a
    // kind without a name gives empty text.
    const char* name = ClassNames[kind < VYN_CLASS_COUNT ? kind : std::uint8_t(VYN_CLASS_NONE)];
    return name ? name : "";
}

// "Omschrijving" and "Info": a trouble by its name, a built-in actor by its own name, any
// other by its kind and number.
std::string PartyText(std::uint8_t type, std::uint32_t number)
{
    if (type == VYN_CLASS_TROUBLE)
    {
        const char* name = TroubleName(int(number));
        return name ? name : "";
    }
    // Must come before the general form, which would show a built-in actor as a kind and a number.
    // The name is cut at 100 bytes.
    if (const char* name = TEventForm::SpecialActorName(type, number))
        return std::string(name).substr(0, 100);
    return Format("%s %u", KindName(type), number);
}

QString DateTimeCaption(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    // Exactly midnight shows the date alone; 00:00:01 already shows the time.
    if (when.time() == QTime(0, 0))
        return date;
    return date + ' ' + when.time().toString("HH:mm:ss");
}
} // namespace

TEventForm::TEventForm(TMainFM& main, TLocation* location, QWidget* parent)
    : QWidget(parent), m_main(main), m_location(location), m_ticks(SteadyMs)
{
    setObjectName("EventForm");
    // Goes first: the captions, the category list and the timers below all use widgets made here.
    BuildWindow();
    TranslateForm(this, EventFormCaptions);
    QStringList captions;
    // The text keys start at 1, so column 0 takes key 1.
    for (int key = 1; key <= columnCount; ++key)
        captions << Forms::FromBytes(FindText(EventFormColumns, key));
    m_list->setHeaderLabels(captions);

    TStrings events;
    const bool setA = m_location && m_location->InModelSet(ModelSetA);
    FillStringsFromTable(setA ? EventNamesSetA : EventNamesOther, events, nullptr, -1);
    for (int i = 0; i < events.Count(); ++i)
    {
        // The event number rides along as the string's object and goes into the list item, where
        // PassesFilter compares it with an entry's event.
        const std::intptr_t event = events.Objects(i);
        // 54 to 69 are never offered, so those events are never filtered by category.
        if ((event >= 54 && event <= 69) || events.Strings(i).empty() || event == 0)
            continue;
        AddCheckListItem(m_chlbEvents, events.Strings(i), event);
    }
    // Fills in the last day but leaves both period boxes unticked, so the first fill is not
    // limited by time.
    ApplyPeriod(1, 0, false);
    btnAllClick();
    // The first fill waits for this timer, so the constructor returns before the log is read.
    m_timerStartStoreList->start();
    m_timer1->start();
}

TEventForm::~TEventForm()
{
    // The wait cursor belongs to the whole application and would outlive the window if a download
    // were still awaited.
    EndWaiting();
}

void TEventForm::BuildWindow()
{
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_list = new QTreeWidget(this);
    m_list->setObjectName("ListViewEvents");
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setColumnCount(columnCount);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setStyleSheet(
        "QTreeView::item { border-bottom: 1px solid #d0d0d0; border-right: 1px solid #d0d0d0; }");
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(colTime, 160);
    m_list->setColumnWidth(colEvent, 170);
    m_list->setColumnWidth(colActor, 150);
    m_list->setColumnWidth(colVictim, 150);
    left->addWidget(m_list, 1);
    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName("gauge");
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    m_gauge->setTextVisible(true);
    m_gauge->setFormat(QString());
    left->addWidget(m_gauge);
    layout->addLayout(left, 1);

    auto* panel = new QWidget(this);
    panel->setObjectName("PanelFilter");
    panel->setFixedWidth(260);
    auto* right = new QVBoxLayout(panel);
    // The name doubles as the caption until TranslateForm has run.
    auto button = [&](const char* name, void (TEventForm::*handler)())
    {
        auto* made = new QPushButton(name, panel);
        made->setObjectName(name);
        connect(made, &QPushButton::clicked, this, handler);
        return made;
    };
    auto* labNr = new QLabel(panel);
    labNr->setObjectName("LabNr");
    labNr->hide();
    auto* actions = new QHBoxLayout;
    actions->addWidget(button("BtnDownload", &TEventForm::BtnDownloadClick));
    actions->addWidget(button("BtnClear", &TEventForm::BtnClearClick));
    actions->addWidget(button("btnExportCsv", &TEventForm::btnExportCsvClick));
    right->addLayout(actions);

    auto* filter = new QLabel(panel);
    filter->setObjectName("labEventFilter");
    QFont bold = filter->font();
    bold.setBold(true);
    filter->setFont(bold);
    right->addWidget(filter);
    m_chbApplyFilter = new QCheckBox(panel);
    m_chbApplyFilter->setObjectName("chbApplyFilter");
    m_chbApplyFilter->setChecked(true);
    right->addWidget(m_chbApplyFilter);

    // Makes a tick box with a date and a time edit below it. The last three parameters are
    // references to members, which the filter reads later.
    auto period = [&](const char* box, const char* date, const char* time, QCheckBox*& check,
                      QDateEdit*& dateEdit, QTimeEdit*& timeEdit)
    {
        check = new QCheckBox(panel);
        check->setObjectName(box);
        right->addWidget(check);
        auto* row = new QHBoxLayout;
        dateEdit = new QDateEdit(panel);
        dateEdit->setObjectName(date);
        dateEdit->setCalendarPopup(true);
        dateEdit->setDisplayFormat("dd-MM-yyyy");
        timeEdit = new QTimeEdit(panel);
        timeEdit->setObjectName(time);
        timeEdit->setDisplayFormat("HH:mm:ss");
        row->addWidget(dateEdit);
        row->addWidget(timeEdit);
        right->addLayout(row);
    };
    period("chbEventsFrom", "dtpEventsFrom_Date", "dtpEventsFrom_Time", m_chbEventsFrom, m_fromDate,
           m_fromTime);
    period("chbEventsTo", "dtpEventsTo_Date", "dtpEventsTo_Time", m_chbEventsTo, m_toDate, m_toTime);
    auto* periods = new QHBoxLayout;
    periods->addWidget(button("btnLast24h", &TEventForm::btnLast24hClick));
    periods->addWidget(button("btnLastWeek", &TEventForm::btnLastWeekClick));
    periods->addWidget(button("btnLastMonth", &TEventForm::btnLastMonthClick));
    right->addLayout(periods);

    auto* labEvents = new QLabel(panel);
    labEvents->setObjectName("labEvents");
    right->addWidget(labEvents);
    m_chlbEvents = new QListWidget(panel);
    m_chlbEvents->setObjectName("chlbEvents");
    right->addWidget(m_chlbEvents, 1);
    auto* categories = new QHBoxLayout;
    categories->addWidget(button("btnAll", &TEventForm::btnAllClick));
    categories->addWidget(button("btnNone", &TEventForm::btnNoneClick));
    right->addLayout(categories);

    m_chbContainsText = new QCheckBox(panel);
    m_chbContainsText->setObjectName("chbContainsText");
    right->addWidget(m_chbContainsText);
    m_edContainsText = new QLineEdit(panel);
    m_edContainsText->setObjectName("edContainsText");
    right->addWidget(m_edContainsText);
    right->addWidget(button("btnRefresh", &TEventForm::btnRefreshClick));
    layout->addWidget(panel);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName("Timer1");
    m_timer1->setInterval(timer1Interval);
    connect(m_timer1, &QTimer::timeout, this, &TEventForm::Timer1Timer);
    m_timerStartStoreList = new QTimer(this);
    m_timerStartStoreList->setObjectName("timerStartStoreList");
    m_timerStartStoreList->setInterval(startStoreListInterval);
    m_timerStartStoreList->setSingleShot(true);
    connect(m_timerStartStoreList, &QTimer::timeout, this, &TEventForm::timerStartStoreListTimer);
}

const char* TEventForm::SpecialActorName(std::uint8_t type, std::uint32_t number)
{
    // The table ends at a row with a null name. Type and number must both match, as the same
    // number may occur under another type.
    for (const T_SpecialActor* row = SpecialActors; row->name; ++row)
    {
        if (row->type == type && row->number == number)
            return row->name;
    }
    return nullptr;
}

QDateTime TEventForm::ShownTime(const TVynLogEntryData& entry)
{
    T_DateTime shown = entry.Datetime;
    // An entry with an unusable date still gets a row, at noon on 1 January 1980, and is filtered
    // by that moment.
    if (!CheckValidDateTime(shown))
        return QDateTime(QDate(1980, 1, 1), QTime(12, 0, 0), Qt::UTC);
    // Only a time not stored as local is adjusted, and only when it falls in summer time;
    // adjusting a local one would count the shift twice.
    if (!entry.LocalTime && IsSummerTime(shown))
        IncDateTime(&shown, nullptr);
    // UTC here keeps the digits as they are, with no shift by the computer's own zone. Limit
    // builds its moments the same way, so the two compare digit by digit.
    return QDateTime(QDate(shown.year, shown.month, shown.day), QTime(shown.hour, shown.minute, shown.second),
                     Qt::UTC);
}

QDateTime TEventForm::Limit(const QDateEdit* date, const QTimeEdit* time) const
{
    return QDateTime(date->date(), time->time(), Qt::UTC);
}

// Every ticked condition must hold. Both period limits belong to the period: an entry exactly at
// the start or the end passes.
bool TEventForm::PassesFilter(const TVynLogEntryData& entry, const QDateTime& when) const
{
    if (m_chbEventsFrom->isChecked() && when < Limit(m_fromDate, m_fromTime))
        return false;
    if (m_chbEventsTo->isChecked() && when > Limit(m_toDate, m_toTime))
        return false;
    for (int i = 0; i < m_chlbEvents->count(); ++i)
    {
        // The first item with the entry's event decides. An event that has no item in the list
        // passes this test.
        if (CheckListObject(m_chlbEvents, i) == std::intptr_t(entry.Event))
        {
            if (!IsItemChecked(m_chlbEvents, i))
                return false;
            break;
        }
    }
    if (m_chbContainsText->isChecked())
    {
        const QString wanted = m_edContainsText->text().toUpper();
        // Only the entry's own text is searched, without regard to case, not the names in the
        // other columns. While the box is ticked, an empty search text lets nothing through.
        if (wanted.isEmpty() || !Forms::FromBytes(entry.Text).toUpper().contains(wanted))
            return false;
    }
    return true;
}

// With pending, new rows are only gathered and the caller must insert them; without it a new row
// goes straight to the top of the list.
void TEventForm::ShowEvent(TVynLogEntry* entry, QList<QTreeWidgetItem*>* pending)
{
    const QDateTime when = ShownTime(*entry);
    if (m_chbApplyFilter->isChecked() && !PassesFilter(*entry, when))
        return;
    QTreeWidgetItem* item = nullptr;
    // An index already known refills its row, so an entry that arrives twice does not show twice.
    // This also finds rows still waiting in pending, since they enter the map at once.
    if (const auto found = m_rows.find(entry->Index()); found != m_rows.end())
        item = found->second;
    else
    {
        item = new QTreeWidgetItem;
        item->setData(0, numberRole, QVariant::fromValue(entry->Index()));
        m_rows[entry->Index()] = item;
        if (pending)
            pending->append(item);
        else
            m_list->insertTopLevelItem(0, item);
    }
    const char* event = EventName(entry->Event);
    item->setText(colTime, DateTimeCaption(when));
    item->setText(colEvent, Forms::FromBytes(event ? event : ""));
    item->setText(colActor, Forms::FromBytes(PartyText(entry->Actor, entry->ActorNr)));
    item->setText(colVictim, Forms::FromBytes(PartyText(entry->Victim, entry->VictimNr)));
    item->setText(colText, Forms::FromBytes(entry->Text));
}

void TEventForm::FillList(const TVynList* list)
{
    if (!list)
        return;
    // The interface is disabled and repainting held back during the fill; both ways out, normal
    // and by exception, must undo the two.
    m_main.EnableUi(false);
    m_list->setUpdatesEnabled(false);
    const std::string reading = FindText(EventFormMessages, 1);
    QList<QTreeWidgetItem*> pending;
    const std::uint32_t size = list->Size();
    unsigned count = 0;
    try
    {
        for (TVynEntity* entity = list->First(); entity; entity = entity->Next())
        {
            if (auto* entry = dynamic_cast<TVynLogEntry*>(entity))
                ShowEvent(entry, &pending);
            ++count;
            // Counts entries read, also those the filter drops: 50 of 200 gives 25. A size of 0 is
            // replaced by 1 to avoid dividing by zero.
            SetProgress(int(100 * count / (size ? size : 1)), Format("%s %u", reading.c_str(), count));
        }
    }
    catch (...)
    {
        // The gathered rows are already in m_rows, so they go into the list even after a failure;
        // otherwise the map would point to rows that no list owns.
        std::reverse(pending.begin(), pending.end());
        m_list->insertTopLevelItems(0, pending);
        m_list->setUpdatesEnabled(true);
        SetProgress(0, "");
        m_main.EnableUi(true);
        throw;
    }
    // Single entries are put on top one after another; turning the order round gives a bulk fill
    // the same look: entries read as 1, 2, 3 stand as 3, 2, 1.
    std::reverse(pending.begin(), pending.end());
    m_list->insertTopLevelItems(0, pending);
    m_list->setUpdatesEnabled(true);
    SetProgress(0, "");
    m_main.EnableUi(true);
}

void TEventForm::SetProgress(int value, const std::string& text)
{
    m_gauge->setValue(value);
    m_gauge->setFormat(Forms::FromBytes(text));
    // Each step restarts the idle time that Timer1Timer measures.
    m_progressTick = m_ticks();
}

void TEventForm::AddEvent(TVynEntity* logLine)
{
    auto* entry = dynamic_cast<TVynLogEntry*>(logLine);
    if (!entry)
        return;
    ShowEvent(entry);
    ++m_received;
    // The total is not known here, so the bar runs round from 1 to 99: the 98th entry gives 99 and
    // the 99th gives 1. It does not fall to 0 in between.
    SetProgress(m_received % 99 + 1,
                Format("%s %u", FindText(EventFormMessages, 2), static_cast<unsigned>(m_received)));
    if (TPopupFm* popup = m_main.Popup())
        popup->hide();
}

void TEventForm::RemoveEvent(std::uint32_t number)
{
    // The row would name a log line that no longer exists.
    const auto found = m_rows.find(number);
    // An entry the filter kept out has no row, which is no error.
    if (found == m_rows.end())
        return;
    // Deleting the item also takes it out of the tree. The map entry goes right after, before
    // anything can look up the dead row.
    delete found->second;
    m_rows.erase(found);
}

void TEventForm::ClearEvents()
{
    // Clearing the tree deletes the rows, so the map must be emptied with it; a leftover pointer
    // would be written to by the next ShowEvent.
    m_list->clear();
    m_rows.clear();
}

void TEventForm::btnRefreshClick()
{
    ClearEvents();
    TVynDB* configuration = m_location ? m_location->Configuration() : nullptr;
    // Without a location or configuration FillList gets null and returns, leaving the list empty.
    FillList(configuration ? configuration->GetList(VYN_CLASS_LOGENTRY) : nullptr);
}

void TEventForm::timerStartStoreListTimer()
{
    m_timerStartStoreList->stop();
    btnRefreshClick();
}

void TEventForm::btnAllClick()
{
    for (int i = 0; i < m_chlbEvents->count(); ++i)
        SetItemChecked(m_chlbEvents, i, true);
}

void TEventForm::btnNoneClick()
{
    for (int i = 0; i < m_chlbEvents->count(); ++i)
        SetItemChecked(m_chlbEvents, i, false);
}

// Sets the period to end now and start the given days and months earlier. Without tick it only
// fills the edits; in neither case does it refill the list.
void TEventForm::ApplyPeriod(int days, int months, bool tick)
{
    const QDateTime now = QDateTime::currentDateTime();
    // A day the earlier month lacks becomes that month's last day.
    const QDateTime from = now.addDays(-days).addMonths(-months);
    m_toDate->setDate(now.date());
    m_toTime->setTime(now.time());
    m_fromDate->setDate(from.date());
    m_fromTime->setTime(from.time());
    if (tick)
    {
        m_chbEventsFrom->setChecked(true);
        m_chbEventsTo->setChecked(true);
    }
}

void TEventForm::BtnDownloadClick()
{
    m_received = 0;
    // Override cursors stack, and EndWaiting takes off just one. A second click during a wait must
    // therefore not add another.
    if (!m_waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    m_waiting = true;
    if (TPopupFm* popup = m_main.Popup())
        popup->ShowPopup(FindText(EventFormMessages, 3), FindText(EventFormMessages, 4),
                         FindText(EventFormMessages, 5));
    m_main.RequestEvents();
}

void TEventForm::EndWaiting()
{
    // The flag makes repeated calls harmless to the cursor: only the first after a download takes
    // it off.
    if (m_waiting)
        QApplication::restoreOverrideCursor();
    m_waiting = false;
    if (TPopupFm* popup = m_main.Popup())
        popup->hide();
}

void TEventForm::Timer1Timer()
{
    // The second half tests whether the bar still shows anything. Without it an idle window would
    // reset the bar and the busy timer at every tick.
    if (m_ticks() - m_progressTick > progressIdleMs && (!m_gauge->format().isEmpty() || m_gauge->value() > 0))
    {
        SetProgress(0, "");
        m_main.ExtendBusyTimer(0);
    }
    if (!m_waiting)
        return;
    TPopupFm* popup = m_main.Popup();
    if (!m_main.IsLinkBusy())
        EndWaiting();
    else if (popup && !popup->isVisible())
        // The popup's Cancel: the link stops waiting for more.
        m_main.ExtendBusyTimer(0);
}

void TEventForm::BtnClearClick()
{
    if (!m_main.HasRight(RIGHT_CHANGE_CONFIG))
    {
        m_main.Prompter().MessageDlg(MainText(75), MT_ERROR, MB_OK);
        return;
    }
    // Any answer but Yes leaves both the rows and the log as they are.
    if (m_main.Prompter().MessageDlg(FindText(EventFormMessages, 7), MT_CONFIRMATION, MB_YES | MB_NO,
                                     MR_NO) != MR_YES)
        return;
    ClearEvents();
    m_main.ClearEvents();
}

QFileDialog* TEventForm::SaveDialog()
{
    // Made at first use and then kept as a child of this window, so later exports reuse the same
    // dialog with its state.
    if (m_dlgSaveCsv)
        return m_dlgSaveCsv;
    m_dlgSaveCsv = new QFileDialog(this, "Export CSV");
    m_dlgSaveCsv->setObjectName("dlgSaveCsv");
    m_dlgSaveCsv->setOption(QFileDialog::DontUseNativeDialog);
    m_dlgSaveCsv->setAcceptMode(QFileDialog::AcceptSave);
    m_dlgSaveCsv->setDefaultSuffix("csv");
    m_dlgSaveCsv->setNameFilters({"CSV files (*.csv)", "Text files (*.txt)", "All files (*.*)"});
    return m_dlgSaveCsv;
}

std::string TEventForm::CsvField(const std::string& text)
{
    std::string field = text;
    // A spreadsheet runs a cell that starts like this as a formula.
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@'))
        field.insert(field.begin(), '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field)
    {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Exports the rows as they stand in the list, in that order and with the shown texts, so entries
// the filter kept out are missing. No heading line is written.
std::string TEventForm::CsvText() const
{
    std::string text;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
    {
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        for (int column = 0; column < columnCount; ++column)
        {
            if (column)
                text += ',';
            text += CsvField(Forms::ToBytes(item->text(column)));
        }
        text += "\r\n";
    }
    return text;
}

KovLibrary::TFileReplacement::T_Written TEventForm::WriteCsv(const std::string& path) const
{
    // The whole text is built in memory before the file is touched.
    const std::string text = CsvText();
    return KovLibrary::TFileReplacement::WriteFile(path, text.data(), text.size());
}

void TEventForm::btnExportCsvClick()
{
    QFileDialog* dialog = SaveDialog();
    if (m_main.Prompter().ExecModal(*dialog) != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return;
    const std::string path = Forms::ToBytes(dialog->selectedFiles().first());
    if (path.empty())
        return;
    // Success says nothing. A file written but not confirmed on disk gets a warning, and only a
    // failed write goes on to the message below.
    switch (WriteCsv(path))
    {
    case KovLibrary::TFileReplacement::T_Written::Done:
        return;
    case KovLibrary::TFileReplacement::T_Written::Unsynced:
        m_main.Prompter().MessageDlg(FileText(FT_UNSYNCED, path, 0), MT_WARNING, MB_OK);
        return;
    case KovLibrary::TFileReplacement::T_Written::Not:
        break;
    }
    char message[1024];
    // The message text must hold one place for a string, the path; a very long path is cut to fit
    // the buffer.
    std::snprintf(message, sizeof message, FindText(EventFormMessages, 6), path.c_str());
    m_main.Prompter().MessageDlg(message, MT_INFORMATION, MB_OK);
}

void TEventForm::closeEvent(QCloseEvent* event)
{
    // A closed window may live on, so the wait ends here and not just in the destructor.
    EndWaiting();
    QWidget::closeEvent(event);
}
