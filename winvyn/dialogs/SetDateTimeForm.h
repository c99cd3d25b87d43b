#pragma once

#include "platform/win/WindowMessages.h"
#include "winvyn/model/TextTables.h"

#include <QDialog>

#include <cstdint>

class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;
class QTimer;
class TMainFM;

// Sets the date and time of the connected panel: the user picks them, or lets the dialog follow
// the computer's clock. OK sends the value (as UTC to firmware that takes it) and waits up to
// five seconds for the panel's answer; the dialog stays open whatever the outcome. GUI thread
// only.
class TSetDateTimeForm final : public QDialog, public Platform::TWindowProc
{
    Q_OBJECT
public:
    static constexpr std::uint64_t answerWaitMs = 5000;

    explicit TSetDateTimeForm(TMainFM& main, QWidget* parent = nullptr);
    ~TSetDateTimeForm() override;
    TSetDateTimeForm(const TSetDateTimeForm&) = delete;
    TSetDateTimeForm& operator=(const TSetDateTimeForm&) = delete;

    // Where the panel's answer is sent while the dialog is the active form.
    Platform::HWND Handle() const { return m_handle; }
    // The date of the date picker and the time of the time picker, in days since 1899-12-30.
    double PickedValue() const;

    void btnOKClick();
    // The timer (and the pickers following the clock) runs exactly while the button is down.
    void btnSetCurrentClick();
    void Timer1Timer();
    // Only the answer to the time request (CONFIG, SYSDATE) counts, and only while OK waits
    // for it: one that comes later is dropped.
    void OnPanelResult(Platform::WPARAM wParam, Platform::LPARAM lParam);
    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM wParam,
                              Platform::LPARAM lParam) override;

    QDateEdit* datePicker() const { return m_datePicker; }
    QTimeEdit* timePicker() const { return m_timePicker; }
    QPushButton* btnSetCurrent() const { return m_btnSetCurrent; }
    QPushButton* btnOK() const { return m_btnOK; }
    QPushButton* btnCancel() const { return m_btnCancel; }
    QTimer* Timer1() const { return m_timer; }

private:
    TMainFM& m_main;
    Platform::HWND m_handle;
    bool m_waiting{false};
    bool m_answered{false};
    std::int16_t m_resultCode{0};
    QLabel* m_labDate;
    QDateEdit* m_datePicker;
    QLabel* m_labTime;
    QTimeEdit* m_timePicker;
    QPushButton* m_btnSetCurrent;
    QPushButton* m_btnOK;
    QPushButton* m_btnCancel;
    QTimer* m_timer;
};

// Shows the dialog modally, as the active form, and releases it when it closes.
void ShowSetDateTimeDialog(TMainFM& main);
// A local date-time value as UTC, by the computer's current offset from UTC.
double LocalToUtc(double value);

extern const T_CaptionText SetDateTimeFormCaptions[];
// Keys 1 "No response from VYN", 2 "Error setting VYN time", 3 "VYN time successfully set".
extern const T_KeyedText SetDateTimeFormTexts[];
