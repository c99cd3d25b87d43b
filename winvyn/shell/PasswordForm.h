#pragma once

#include <QDialog>

class QLineEdit;
class TShellPrompter;

// The new-password window: a password typed twice. It closes with OK only when both entries
// are the same (letter case counts; two empty entries are the same); callers then read the
// new password from EditPassword. Escape closes it with Cancel. GUI thread only.
class TPasswordForm final : public QDialog
{
    Q_OBJECT
public:
    explicit TPasswordForm(TShellPrompter& prompter, QWidget* parent = nullptr);
    QLineEdit* EditPassword() const { return m_password; }
    QLineEdit* EditRepeat() const { return m_repeat; }

    // Fits the window around its buttons and empties both entries; runs on show and activation.
    void FormShow();
    // Enter moves to the repeat entry.
    void EditPasswordKeyDown(int key);
    // Enter acts as Ok.
    void EditRepeatKeyDown(int key);
    void BtnOkClick();

protected:
    void showEvent(class QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TShellPrompter& m_prompter;
    QLineEdit* m_password;
    QLineEdit* m_repeat;
};
