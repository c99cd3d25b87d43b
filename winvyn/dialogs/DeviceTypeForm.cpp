/*
 * Asks for a device type and a serial number whose top byte must equal that type. The constructor
 * fills the type combo from a table, and each showing selects type 1 again. A change of type
 * rewrites the serial number and decides whether the serial box, the device number combo or
 * neither is visible. OK closes the dialog only when the serial number parses and matches the
 * type.
 */
#include "winvyn/dialogs/DeviceTypeForm.h"

#include "platform/forms/Text.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/shell/ShellPrompter.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <charconv>

namespace
{
QGroupBox* MakeGroupBox(QWidget* parent, const char* name, int key, int top)
{
    auto* box = new QGroupBox(Forms::FromBytes(FindText(DeviceTypeFormTexts, key)), parent);
    box->setObjectName(name);
    box->setGeometry(8, top, 265, 52);
    return box;
}

void FillDeviceNumbers(QComboBox* combo, int count, int firstObject)
{
    combo->clear();
    // The shown number starts at 1 but the stored value at firstObject: with count 2 and
    // firstObject 0, items "1" and "2" carry 0 and 1.
    for (int number = 1; number <= count; ++number)
        combo->addItem(QString::number(number), firstObject + number - 1);
    combo->setMaxVisibleItems(count);
    combo->setCurrentIndex(0);
}
} // namespace

TDeviceTypeForm::TDeviceTypeForm(QWidget* owner, const TVynLocation* location, TShellPrompter& prompter)
    : QDialog(owner), m_prompter(prompter)
{
    setObjectName("DeviceTypeForm");
    setWindowTitle(Forms::FromBytes(FindText(DeviceTypeFormTexts, 1)));
    setFixedSize(281, 160);
    m_groupBoxDeviceType = MakeGroupBox(this, "GroupBoxDeviceType", 1, 4);
    m_comboDeviceType = new QComboBox(m_groupBoxDeviceType);
    m_comboDeviceType->setObjectName("ComboDeviceType");
    m_comboDeviceType->setGeometry(10, 20, 245, 24);
    m_groupBoxSerno = MakeGroupBox(this, "GroupBoxSerno", 2, 60);
    m_editSerialNo = new QLineEdit(m_groupBoxSerno);
    m_editSerialNo->setObjectName("EditSerialNo");
    m_editSerialNo->setGeometry(10, 20, 245, 24);
    // Over the serial number's place: a module of an interface module has a device number
    // instead.
    m_comboDeviceNr = new QComboBox(this);
    m_comboDeviceNr->setObjectName("ComboDeviceNr");
    m_comboDeviceNr->setGeometry(18, 80, 80, 24);
    // Its parent is the dialog and not the serial box, so it can be shown while that box is
    // hidden.
    m_comboDeviceNr->hide();
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("BtnOk");
    ok->setGeometry(112, 124, 75, 25);
    ok->setDefault(true);
    auto* cancel = new QPushButton(Forms::FromBytes(FindText(DeviceTypeFormTexts, 3)), this);
    cancel->setObjectName("BtnCancel");
    cancel->setGeometry(198, 124, 75, 25);
    connect(ok, &QPushButton::clicked, this, &TDeviceTypeForm::BtnOkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    const bool newer = location && location->InModelSet(ModelSetA);
    for (const T_KeyedText* row = DeviceTypeFormTypes; row->key != 255; ++row)
    {
        // The row with key 0 divides the table: without a location in ModelSetA the loop stops
        // here, otherwise it passes on, and the null text keeps the divider out of the combo.
        if (row->key == 0 && !newer)
            break;
        if (row->text)
            m_comboDeviceType->addItem(Forms::FromBytes(row->text), row->key);
    }
    // Connected after the filling, because adding the first item already makes it current.
    // FormShow does the first update.
    connect(m_comboDeviceType, &QComboBox::currentIndexChanged, this,
            &TDeviceTypeForm::ComboDeviceTypeChange);
}

std::uint8_t TDeviceTypeForm::SelectedType() const
{
    const QVariant type = m_comboDeviceType->currentData();
    return type.isValid() ? std::uint8_t(type.toInt()) : 0;
}

bool TDeviceTypeForm::SerialNumber(std::int32_t& serial) const
{
    const std::string text = m_editSerialNo->text().trimmed().toStdString();
    const char* end = text.data() + text.size();
    // from_chars takes a leading minus but no plus sign, and reports a value outside 32 bits as an
    // error. "12a" stops before the end and is refused too.
    const auto [stop, error] = std::from_chars(text.data(), end, serial);
    return !text.empty() && error == std::errc() && stop == end;
}

void TDeviceTypeForm::FormShow()
{
    const int first = m_comboDeviceType->findData(1);
    // Setting the index it already has sends no signal, so the update is called directly to reset
    // the serial number and the visible controls.
    if (m_comboDeviceType->currentIndex() == first)
        ComboDeviceTypeChange();
    else
        m_comboDeviceType->setCurrentIndex(first);
}

void TDeviceTypeForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TDeviceTypeForm::ComboDeviceTypeChange()
{
    // Type 1 gives 16777216; type 134 gives 2248146944, which reads as -2046820352 when signed.
    // Anything typed before is overwritten.
    const std::uint8_t type = SelectedType();
    // The first serial number of the type; the top types come out negative.
    m_editSerialNo->setText(QString::number(std::int32_t(std::uint32_t(type) << 24)));
    switch (type)
    {
    case 128:
    case 134:
        // The hidden edit keeps the serial number just written, which is what BtnOkClick checks
        // for these types.
        m_groupBoxSerno->hide();
        m_comboDeviceNr->hide();
        break;
    case 135:
        FillDeviceNumbers(m_comboDeviceNr, 15, 1);
        m_comboDeviceNr->show();
        m_groupBoxSerno->hide();
        break;
    case 136:
        FillDeviceNumbers(m_comboDeviceNr, 2, 0);
        m_comboDeviceNr->show();
        m_groupBoxSerno->hide();
        break;
    default:
        m_groupBoxSerno->show();
        m_comboDeviceNr->hide();
        break;
    }
}

void TDeviceTypeForm::BtnOkClick()
{
    std::int32_t serial = 0;
    // The shift is done unsigned, so a negative serial number yields its plain top byte:
    // -2046820352 gives 134. A mismatch leaves the dialog open with the input intact.
    if (!SerialNumber(serial) || (std::uint32_t(serial) >> 24) != SelectedType())
    {
        m_prompter.MessageDlg(FindText(DeviceTypeFormTexts, 4), MT_INFORMATION, MB_OK);
        return;
    }
    accept();
}
