#pragma once

#include "winvyn/model/TextTables.h"

#include <QDialog>

#include <cstdint>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TShellPrompter;
class TVynLocation;

// The device type and serial number of a new module. The module dialog makes one with its
// location and shows it whenever a module is created; after OK the caller reads the type, the
// serial number and, when shown, the device number.
class TDeviceTypeForm final : public QDialog
{
    Q_OBJECT
public:
    // Neither is owned; the location may be null (then only the types every panel has).
    TDeviceTypeForm(QWidget* owner, const TVynLocation* location, TShellPrompter& prompter);

    void FormShow();
    void ComboDeviceTypeChange();
    void BtnOkClick();

    // The chosen type code; 0 when none is chosen.
    std::uint8_t SelectedType() const;
    // The serial number typed, read as a signed decimal; false when it is no number.
    bool SerialNumber(std::int32_t& serial) const;

    QComboBox* ComboDeviceType() const { return m_comboDeviceType; }
    QComboBox* ComboDeviceNr() const { return m_comboDeviceNr; }
    QLineEdit* EditSerialNo() const { return m_editSerialNo; }
    QGroupBox* GroupBoxSerno() const { return m_groupBoxSerno; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TShellPrompter& m_prompter;
    QGroupBox* m_groupBoxDeviceType;
    QComboBox* m_comboDeviceType;
    QComboBox* m_comboDeviceNr;
    QGroupBox* m_groupBoxSerno;
    QLineEdit* m_editSerialNo;
};

// The types offered: every panel's first, then those of the newer generation (after the row
// with key 0). Ended by {255, null}.
extern const T_KeyedText DeviceTypeFormTypes[];
