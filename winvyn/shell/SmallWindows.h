#pragma once

#include <QDialog>
#include <QWidget>

#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The program's version text, shown in the main window's caption and the About window.
inline constexpr const char* programVersionText = "1.0";

// The About window: product name, version and build date; a click anywhere closes it.
class TAboutForm final : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    // "Mmm dd yyyy" of the build.
    static QString BuildDate();

protected:
    void mousePressEvent(class QMouseEvent* event) override;

private:
    void AboutPanelClick() { accept(); }
};

// The busy popup: a message, a button that hides it and a gauge that runs while it shows.
class TPopupFm final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int labelLeft = 32;

    explicit TPopupFm(QWidget* parent = nullptr);
    // Texts set, width fitted to the label, shown without waiting.
    void ShowPopup(const std::string& caption, const std::string& message, const std::string& buttonCaption);
    // One step of the gauge, 0 to 99 and round again; nothing while hidden.
    void Timer1Timer();

protected:
    void showEvent(class QShowEvent* event) override;
    void hideEvent(class QHideEvent* event) override;

private:
    QLabel* m_label;
    QPushButton* m_button;
    QProgressBar* m_gauge;
    QTimer* m_timer;
};

// The transfer progress window. Its tag is 1 while it shows an upload, 0 for a download.
class TProgressBarFM final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int centredWidth = 427;

    explicit TProgressBarFM(QWidget* parent = nullptr);
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    QProgressBar* ProgressBar() const { return m_gauge; }
    // The count the gauge shows. The gauge follows it when that moves the bar visibly, at
    // its ends and on every step back: each change of a gauge measures its text again.
    int Position() const { return m_position; }
    void SetPosition(int position);
    // A new maximum, at position 0.
    void Restart(int maximum);
    // An empty progress text leaves only the percentage in the gauge.
    void SetCaptions(const std::string& caption, const std::string& progressText);
    // Right under the diagnostics window when that shows, else centred and 427 wide; shown.
    void ShowBelowDiagnostics(const QWidget* diagnostics);

private:
    int m_tag{0};
    int m_position{0};
    QProgressBar* m_gauge;
};

// Shown in place of a configuration window when the open location cannot be edited offline.
// Freed when closed.
class TEditDisabledForm final : public QWidget
{
    Q_OBJECT
public:
    explicit TEditDisabledForm(QWidget* parent = nullptr);
};
