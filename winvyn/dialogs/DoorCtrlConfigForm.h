#pragma once

#include "winvyn/dialogs/ConfigForm.h"

#include <array>

class QButtonGroup;
class QComboBox;
class QRadioButton;

// The door controllers' two communication interfaces. Only Wiegand can be chosen: the RS232
// and Clock / Data boxes are hidden, yet a stored type of theirs still checks its hidden box,
// so that a save keeps it. Controllers come with their modules: no New or Delete.
class TDoorCtrlConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    static constexpr int interfaceCount = 2;

    TDoorCtrlConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    // Without a controller nothing changes, not even the base's controls.
    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;

    // The RS232 parameters of the interface show exactly while its RS232 box is checked.
    void chrbInt1_WiegandClick();
    void chrbInt2_Rs232Click();

    // Interface 0 or 1; its boxes RS232, Wiegand and Clock / Data.
    QRadioButton* Rs232Box(int index) const { return m_rs232[index]; }
    QRadioButton* WiegandBox(int index) const { return m_wiegand[index]; }
    QRadioButton* ClockDataBox(int index) const { return m_clockData[index]; }
    QWidget* RsParams(int index) const { return m_rsParams[index]; }
    QComboBox* SpeedCombo(int index) const { return m_speed[index]; }
    QComboBox* ParityCombo(int index) const { return m_parity[index]; }

private:
    void ShowRsParams(int index);

    std::array<QRadioButton*, interfaceCount> m_rs232{};
    std::array<QRadioButton*, interfaceCount> m_wiegand{};
    std::array<QRadioButton*, interfaceCount> m_clockData{};
    std::array<QButtonGroup*, interfaceCount> m_types{};
    std::array<QWidget*, interfaceCount> m_rsParams{};
    std::array<QComboBox*, interfaceCount> m_speed{};
    std::array<QComboBox*, interfaceCount> m_parity{};
};

// The speed combo's items by E_DoorCtrlBaudRate, the parity combo's by T_Parity.
extern const char* const DoorCtrlSpeedTexts[14];
extern const char* const DoorCtrlParityTexts[3];
