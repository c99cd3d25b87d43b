#pragma once

#include <QDialog>
#include <QWidget>

class QLineEdit;
class TShellPrompter;

// The new-password window: a password typed twice. OK only when both are the same.
class TPasswordForm final : public QDialog
{
    Q_OBJECT
public:
    explicit TPasswordForm(TShellPrompter& prompter, QWidget* parent = nullptr);
    QLineEdit* EditPassword() const { return m_password; }
    QLineEdit* EditRepeat() const { return m_repeat; }
    void BtnOkClick();

protected:
    void showEvent(class QShowEvent* event) override;

private:
    TShellPrompter& m_prompter;
    QLineEdit* m_password;
    QLineEdit* m_repeat;
};
