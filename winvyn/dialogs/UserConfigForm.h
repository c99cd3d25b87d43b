#pragma once

#include "winvyn/dialogs/ConfigForm.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;

// The panel users: PIN (with the system's PIN length), access method, the user's card (shown
// only; cards are linked in the card dialog), areas and options. New asks for the new user's
// PIN first.
class TUserConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    TUserConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;
    // The working user's PIN into the PIN edit, as long as the system's PIN length allows.
    void ShowPin();
    // The PIN edit into the working user; a six-digit PIN whose first four digits are shown
    // unchanged in 4-digit mode is kept whole.
    void StorePin();
    // Asks for the new user's PIN until it fits (or the user cancels), then makes the user.
    void BtnNewClick() override;
    // Drop a printable key that is not a digit (the key becomes 0); control keys pass.
    static void EditPincodeKeyPress(char& key);
    static void EditCardNrKeyPress(char& key) { EditPincodeKeyPress(key); }

    QLineEdit* EditPincode() const { return m_editPincode; }
    QComboBox* ComboAccessMethod() const { return m_comboAccessMethod; }
    QLineEdit* EditCardNr() const { return m_editCardNr; }
    QListWidget* chlbUserOptions() const { return m_options; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The system the user refers to, or null.
    const TVynEntity* UserSystem() const;

    QLineEdit* m_editPincode;
    QComboBox* m_comboAccessMethod;
    QLineEdit* m_editCardNr;
    QListWidget* m_options;
};

// Access methods by key; the dialog's texts by key.
extern const T_KeyedText UserAccessMethods[];
extern const T_KeyedText UserFormTexts[];
extern const T_CaptionText UserConfigFormCaptions[];
