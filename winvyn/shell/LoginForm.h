#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class TShellPrompter;

// The login dialog. Enter in the password field asks the check; a refused login shows
// "Aanmelden mislukt!" (or how long to wait) and starts over; Escape cancels.
class TLoginForm final : public QDialog
{
    Q_OBJECT
public:
    enum class T_LoginResult
    {
        Accepted,
        Refused,
        TooSoon, // a failed login was too recent; waitSeconds says how long is left
    };
    // Checks name and password; on Accepted the caller has made the user the current one.
    using T_LoginCheck = std::function<T_LoginResult(const std::string& name, const std::string& password,
                                                     unsigned& waitSeconds)>;

    TLoginForm(TShellPrompter& prompter, QWidget* parent = nullptr);
    void SetLoginCheck(T_LoginCheck check) { m_check = std::move(check); }

    QLineEdit* UsernameEdit() const { return m_user; }
    QLineEdit* PasswordEdit() const { return m_password; }

    // Empties both edits and puts the focus on the user name.
    void FormShow();
    void UsernameEditKeyDown(int key);
    void PasswordEditKeyDown(int key);

protected:
    void showEvent(class QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TShellPrompter& m_prompter;
    T_LoginCheck m_check;
    QLineEdit* m_user;
    QLineEdit* m_password;
};
