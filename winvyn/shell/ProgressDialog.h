#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The main window's busy dialog while a link is being set up (through the dialer service):
// a gauge that the main timer steps round, and a Cancel button. Tag 1 marks it as the
// connecting dialog. Not modal.
class TProgressDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit TProgressDialog(QWidget* parent = nullptr);

    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    QProgressBar* Gauge() const { return m_gauge; }
    void SetValue(int value);
    // One step of the busy animation: up to the maximum minus 1, then back to the minimum.
    void Step();
    // The cancel event.
    void SetOnCancel(std::function<void()> handler) { m_onCancel = std::move(handler); }
    void Cancel();

protected:
    void reject() override { Cancel(); }

private:
    int m_tag{0};
    QLabel* m_label;
    QProgressBar* m_gauge;
    QPushButton* m_cancel;
    std::function<void()> m_onCancel;
};
