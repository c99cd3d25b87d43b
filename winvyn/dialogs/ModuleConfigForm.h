#pragma once

#include "winvyn/dialogs/ConfigForm.h"

#include <cstdint>
#include <memory>

class QComboBox;
class QGroupBox;
class QSpinBox;
class TDeviceTypeForm;
namespace Forms
{
class TRadioGroup;
}

// The connection types (ended by key -1), the charge currents of power supplies and of the
// main board (ended by key -1) and the dialog's messages.
extern const T_KeyedText ModuleConnectionTypes[];
extern const T_KeyedText ChargeCurrentsSupply[];
extern const T_KeyedText ChargeCurrentsMainBoard[];
extern const T_KeyedText ModuleFormTexts[];
extern const T_CaptionText ModuleConfigFormCaptions[];

// The dialog of the modules on the panel's buses: serial number, connection, IP address,
// supervision time and the highest charge current. New asks for the type and serial number
// in the device type dialog and keeps to the count rules of the interface modules; the main
// window adds the new module's sub-entities. A module's areas follow from its entities, so
// there is no area list.
class TModuleConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    TModuleConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);
    ~TModuleConfigForm() override;

    void StoreEntity() override;
    void ShowEntity(TVynEntity* entity) override;
    // The type and serial number from the device type dialog, checked against the count
    // rules, the serial numbers in use and the model's limits, then the base's New.
    void BtnNewClick() override;
    void ComboConnectionTypeChange();
    // A serial number of another module type is refused and the stored one shown again.
    void EditSerialNoMouseLeave();
    static void EditSerialNoKeyPress(char& key);
    static void EditIpAddressKeyPress(char& key);
    // Switches the selected module's tamper of the box's tag as the box is ticked.
    void CheckBoxTamperClick(QCheckBox* box);

    TDeviceTypeForm& DeviceTypeForm() const { return *m_deviceTypeForm; }
    QComboBox* ComboConnectionType() const { return m_connectionType; }
    QComboBox* ComboDeviceNr() const { return m_deviceNr; }
    QLineEdit* EditSerialNo() const { return m_serialNo; }
    QLineEdit* EditIpAddress() const { return m_ip; }
    QLineEdit* EditDeviceType() const { return m_deviceType; }
    QSpinBox* EditSupervisionTime() const { return m_supervisionTime; }
    Forms::TRadioGroup* ChargeCurrent() const { return m_chargeCurrent; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int CountModules(std::uint8_t type, std::uint32_t serial, bool& serialUsed) const;
    void FillChargeCurrents(std::uint8_t type);

    bool m_currentBarred{false};
    std::uint8_t m_shownType{255};
    std::unique_ptr<TDeviceTypeForm> m_deviceTypeForm;
    QLineEdit* m_deviceType{nullptr};
    QComboBox* m_connectionType{nullptr};
    QComboBox* m_deviceNr{nullptr};
    QGroupBox* m_ipBox{nullptr};
    QLineEdit* m_ip{nullptr};
    QGroupBox* m_serialBox{nullptr};
    QLineEdit* m_serialNo{nullptr};
    QGroupBox* m_supervisionBox{nullptr};
    QSpinBox* m_supervisionTime{nullptr};
    Forms::TRadioGroup* m_chargeCurrent{nullptr};
    QGroupBox* m_tampers{nullptr};
};
