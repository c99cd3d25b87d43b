#pragma once

#include "kov/runtime/FileReplacement.h"
#include "winvyn/shell/LiveViews.h"

#include <QDateTime>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

class QCheckBox;
class QDateEdit;
class QFileDialog;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TLocation;
class TMainFM;
class TVynList;
class TVynLogEntry;
class TVynLogEntryData;

// The panel's event log of the open location: one row per log line, newest first, filtered by
// period, event category and text; downloads the lines logged since the last stored one,
// clears the stored log and exports the list as comma-separated text. An MDI child of the
// main window, at most one. GUI thread only.
class TEventForm final : public QWidget, public TEventView
{
    Q_OBJECT
public:
    enum T_Column
    {
        colTime,
        colEvent,
        colActor,
        colVictim,
        colText,
        columnCount,
    };

    TEventForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);
    ~TEventForm() override;

    // TEventView
    void AddEvent(TVynEntity* logLine) override;
    void RemoveEvent(std::uint32_t number) override;
    void ClearEvents() override;

    // Handlers.
    void BtnDownloadClick();
    // Asks first; needs right 2.
    void BtnClearClick();
    void btnExportCsvClick();
    void btnRefreshClick();
    void btnAllClick();
    void btnNoneClick();
    void btnLast24hClick() { ApplyPeriod(1, 0, true); }
    void btnLastWeekClick() { ApplyPeriod(7, 0, true); }
    void btnLastMonthClick() { ApplyPeriod(0, 1, true); }
    void Timer1Timer();
    void timerStartStoreListTimer();

    // The name of a built-in actor or victim; null when the type and number have none.
    static const char* SpecialActorName(std::uint8_t type, std::uint32_t number);
    // The log line's time as the view shows it: an impossible date is 1980-01-01 12:00:00; a
    // time not sent as local time is an hour later in summer time.
    static QDateTime ShownTime(const TVynLogEntryData& entry);
    bool PassesFilter(const TVynLogEntryData& entry, const QDateTime& when) const;
    // The export of the list, one line per row from the top, each ended by CR LF. A field is
    // quoted when it holds a comma, quote or line end, and one that a spreadsheet would run
    // as a formula starts with an apostrophe.
    std::string CsvText() const;
    static std::string CsvField(const std::string& text);
    // Writes the export in one replacement (nothing is left behind when it was not written).
    [[nodiscard]] KovLibrary::TFileReplacement::T_Written WriteCsv(const std::string& path) const;

    int ReceivedCount() const { return m_received; }
    // Whether the window waits for the panel (hourglass and popup).
    bool Waiting() const { return m_waiting; }
    // Milliseconds of a steady clock; tests give their own.
    void SetTickSource(std::function<std::uint64_t()> ticks) { m_ticks = std::move(ticks); }
    QFileDialog* SaveDialog();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWindow();
    void FillList(const TVynList* list);
    // New rows go to the top, or into pending (newest last) while the list is filled.
    void ShowEvent(TVynLogEntry* entry, QList<QTreeWidgetItem*>* pending = nullptr);
    void SetProgress(int value, const std::string& text);
    void ApplyPeriod(int days, int months, bool tick);
    void EndWaiting();
    QDateTime Limit(const QDateEdit* date, const QTimeEdit* time) const;

    TMainFM& m_main;
    TLocation* m_location;
    int m_received{0};
    std::uint64_t m_progressTick{0};
    bool m_waiting{false};
    std::function<std::uint64_t()> m_ticks;
    std::unordered_map<std::uint32_t, QTreeWidgetItem*> m_rows;

    QTreeWidget* m_list{nullptr};
    QProgressBar* m_gauge{nullptr};
    QCheckBox* m_chbEventsFrom{nullptr};
    QDateEdit* m_fromDate{nullptr};
    QTimeEdit* m_fromTime{nullptr};
    QCheckBox* m_chbEventsTo{nullptr};
    QDateEdit* m_toDate{nullptr};
    QTimeEdit* m_toTime{nullptr};
    QListWidget* m_chlbEvents{nullptr};
    QCheckBox* m_chbContainsText{nullptr};
    QLineEdit* m_edContainsText{nullptr};
    QCheckBox* m_chbApplyFilter{nullptr};
    QTimer* m_timer1{nullptr};
    QTimer* m_timerStartStoreList{nullptr};
    QFileDialog* m_dlgSaveCsv{nullptr};
};
