#pragma once

#include "winvyn/dialogs/ConfigForm.h"

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

// The Inovonics buttons: identifier, supervision time, device type, the functions of the keys
// the type has, and the button's user.
class TInovonicsBtnCfgForm final : public TConfigForm
{
    Q_OBJECT
public:
    static constexpr int alarmCount = 4;
    static constexpr int maximumSeconds = 1000000;

    TInovonicsBtnCfgForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;

    // The keys the selected type has are offered; the others are reset and disabled.
    void cbTypeChange();
    // The selected user becomes the button's (stored with its next save).
    void btnSetUserClick();

    TVynEntity* ButtonUser() const { return m_buttonUser; }
    QLineEdit* edUid() const { return m_uid; }
    QSpinBox* edSupervTime() const { return m_supervision; }
    QComboBox* cbType() const { return m_type; }
    QComboBox* cbAlarm(int index) const { return m_alarms[index]; }
    QLabel* labAlarm(int index) const { return m_alarmLabels[index]; }
    QListWidget* lvUsers() const { return m_users; }
    QLabel* labKeyfobUser() const { return m_userLabel; }

private:
    // Enables the alarm combos of the type's keys and colours their labels; with reset, the
    // disabled ones go back to their first item.
    void EnableAlarms(bool reset);

    TVynEntity* m_buttonUser{nullptr};
    QLineEdit* m_uid;
    QSpinBox* m_supervision;
    QComboBox* m_type;
    std::array<QComboBox*, alarmCount> m_alarms{};
    std::array<QLabel*, alarmCount> m_alarmLabels{};
    QListWidget* m_users;
    QLabel* m_userLabel;
};

extern const T_KeyedText InovonicsButtonTypeTexts[];
extern const T_KeyedText InovonicsButtonFunctionTexts[];
extern const T_CaptionText InovonicsBtnCfgFormCaptions[];
