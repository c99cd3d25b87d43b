/*
 * Shows, edits and creates the modules of a location. ShowEntity fills the controls from the
 * working entity, ComboConnectionTypeChange adapts them to the chosen connection, and StoreEntity
 * writes them back. The top byte of a serial number is the module's type, which both BtnNewClick
 * and the check on the serial field rely on. A new module passes the type limits and the duplicate
 * check first, and the base dialog takes over once the working entity has been filled.
 */
#include "winvyn/dialogs/ModuleConfigForm.h"

#include "platform/forms/RadioGroup.h"
#include "platform/forms/Text.h"
#include "winvyn/dialogs/DeviceTypeForm.h"
#include "winvyn/dialogs/DialogControls.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynTamper.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/ShellPrompter.h"
#include "winvyn/shell/TranslateForm.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTreeWidget>

#include <cctype>
#include <charconv>
#include <cstdio>

namespace
{
// The bit in the system's Options that makes FillChargeCurrents disable the last current.
constexpr std::uint32_t highestCurrentBarred = 0x10;
constexpr std::uint8_t typePowerSupply = 4;
constexpr std::uint8_t typeMainBoard = 128;
constexpr std::uint8_t typeX10 = 134;
constexpr std::uint8_t typeGe = 135;
constexpr std::uint8_t typePyronix = 136;
constexpr std::uint8_t connectionIp = 3;
constexpr std::uint8_t connectionPyronix = 6;
constexpr std::uint8_t connectionGe = 8;
constexpr int maxGeModules = 15;
constexpr int maxPyronixModules = 2;

// True when the whole text is a decimal number that fits 32 bits. Empty text, trailing characters
// and 4294967296 or more fail. Use serial only on true: "12x" fails yet leaves 12 in it.
bool ParseSerial(const std::string& text, std::uint32_t& serial)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, serial);
    return !text.empty() && error == std::errc() && stop == end;
}

// The connection a new module of the type starts with.
std::uint8_t NewConnectionType(std::uint8_t type)
{
    // Connections 6, 7 and 8 belong to these types; ShowEntity then offers no other connection,
    // and ComboConnectionTypeChange locks the serial number.
    switch (type)
    {
    case typeX10:
        return 7;
    case typeGe:
        return connectionGe;
    case typePyronix:
        return connectionPyronix;
    default:
        return 1;
    }
}
} // namespace

TModuleConfigForm::TModuleConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TModuleConfigForm");
    const TVynDB* configuration = location ? location->Configuration() : nullptr;
    const auto* system =
        configuration ? dynamic_cast<const TVynSystemData*>(configuration->FindEntity(VYN_CLASS_SYSTEM, 0))
                      : nullptr;
    // Read once here, so a later change of the system's Options does not reach an open dialog.
    // Without a location or system entity nothing is barred.
    m_currentBarred = system && (system->Options & highestCurrentBarred);

    int at = TopPanel()->layout()->indexOf(EditName()) + 1;
    m_deviceType =
        AddTopPanelEdit(TopPanel(), at, "LabDeviceType", FindText(DeviceLabels, 2), "EditDeviceType", 180);
    m_deviceType->setEnabled(true);
    m_deviceType->setReadOnly(true);

    QGridLayout* grid = AddFieldsGrid(TabSheetConfiguration());
    QWidget* fields = grid->parentWidget();
    QGroupBox* connectionBox = NewGroupBox(fields, "GroupBoxConnectionType", FindText(DeviceLabels, 4));
    m_connectionType = NewCombo(connectionBox, "ComboConnectionType");
    m_deviceNr = NewCombo(connectionBox, "ComboDeviceNr");
    m_deviceNr->setMinimumWidth(60);
    GridOf(connectionBox)->addWidget(m_connectionType, 0, 0);
    GridOf(connectionBox)->addWidget(m_deviceNr, 0, 1);
    m_ipBox = NewGroupBox(fields, "GroupBoxIpAddress", FindText(DeviceLabels, 8));
    m_ip = MakeIpEdit(m_ipBox, "EditIpAddress");
    GridOf(m_ipBox)->addWidget(m_ip, 0, 0);
    m_serialBox = NewGroupBox(fields, "GroupBoxSerialNo", FindText(DeviceLabels, 1));
    m_serialNo = new QLineEdit(m_serialBox);
    m_serialNo->setObjectName("EditSerialNo");
    m_serialNo->setMaxLength(16);
    // Limits the input to digits, but 16 digits can exceed 32 bits, so ParseSerial still checks
    // the value.
    m_serialNo->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,16}"), m_serialNo));
    // Brings the field's Leave event to eventFilter, which checks the serial.
    m_serialNo->installEventFilter(this);
    GridOf(m_serialBox)->addWidget(m_serialNo, 0, 0);
    m_supervisionBox = NewGroupBox(fields, "GroupBoxSupervisionTime", "");
    m_supervisionTime = NewSpinEdit(m_supervisionBox, "EditSupervisionTime", 0, 99);
    GridOf(m_supervisionBox)->addWidget(m_supervisionTime, 0, 0);
    m_chargeCurrent = new Forms::TRadioGroup(fields);
    m_chargeCurrent->setObjectName("rgChargeCurrent");
    m_chargeCurrent->hide();
    m_tampers = NewGroupBox(fields, "GroupBoxTampers", "");
    for (int tamper = 1; tamper <= 3; ++tamper)
    {
        auto* panel = new QWidget(m_tampers);
        auto* row = new QHBoxLayout(panel);
        for (const char* caption : {"Active", "Cancel alarm at restore"})
        {
            auto* box = new QCheckBox(caption, panel);
            // The tamper's number, by which CheckBoxTamperClick finds the entity. It counts from
            // 1, the grid rows from 0.
            box->setProperty("Tag", tamper);
            row->addWidget(box);
        }
        GridOf(m_tampers)->addWidget(panel, tamper - 1, 0);
    }
    m_tampers->hide();
    grid->addWidget(connectionBox, 0, 0);
    grid->addWidget(m_ipBox, 1, 0);
    grid->addWidget(m_serialBox, 2, 0);
    grid->addWidget(m_supervisionBox, 3, 0);
    grid->addWidget(m_chargeCurrent, 4, 0);
    grid->addWidget(m_tampers, 5, 0);
    grid->setRowStretch(6, 1);

    TranslateForm(this, ModuleConfigFormCaptions);
    m_deviceTypeForm = std::make_unique<TDeviceTypeForm>(this, location, main.Prompter());
    SetWorkingEntity(new TVynDevice(0, 0));
    ShowAreaList(false);
    BtnNew()->show();
    BtnDelete()->show();
    // Connected last, so building the dialog does not trigger it.
    connect(m_connectionType, &QComboBox::currentIndexChanged, this, [this] { ComboConnectionTypeChange(); });
}

TModuleConfigForm::~TModuleConfigForm() = default;

// Offers charge currents for power supplies and main boards, and hides the group for other types.
// Each button carries the row's key, the value stored in the module, so the order of the rows does
// not matter to StoreEntity.
void TModuleConfigForm::FillChargeCurrents(std::uint8_t type)
{
    m_chargeCurrent->Clear();
    const bool charged = type == typePowerSupply || type == typeMainBoard;
    m_chargeCurrent->setVisible(charged);
    if (!charged)
        return;
    const T_KeyedText* currents = type == typePowerSupply ? ChargeCurrentsSupply : ChargeCurrentsMainBoard;
    int count = 0;
    for (const T_KeyedText* row = currents; row->key != -1; ++row, ++count)
        m_chargeCurrent->AddItem(Forms::FromBytes(row->text), row->key);
    // The last row is disabled but stays in the list. With four rows, item 3 is the one barred.
    if (m_currentBarred && count > 0)
        m_chargeCurrent->Item(count - 1)->setEnabled(false);
}

void TModuleConfigForm::ShowEntity(TVynEntity* entity)
{
    const auto* stored = dynamic_cast<const TVynDevice*>(entity);
    // The buttons are rebuilt only when the type changes. This has to come before the stored
    // current is selected below, which looks it up among them.
    if (stored && stored->DeviceType() != m_shownType)
    {
        m_shownType = stored->DeviceType();
        FillChargeCurrents(m_shownType);
    }
    TConfigForm::ShowEntity(entity);
    // The values come from the working entity, but only if the given entity is a module; otherwise
    // the fields are emptied.
    const auto* module = stored ? dynamic_cast<const TVynDevice*>(WorkingEntity()) : nullptr;
    // Blocks the combo's signal until the method returns, so refilling does not run the handler on
    // half-filled controls. That is why ComboConnectionTypeChange is called by hand on both ways
    // out.
    const QSignalBlocker quiet(m_connectionType);
    m_connectionType->clear();
    m_deviceNr->clear();
    m_deviceNr->hide();
    if (!module)
    {
        m_serialNo->clear();
        m_ip->clear();
        m_deviceType->clear();
        m_chargeCurrent->SetItemIndex(-1);
        ComboConnectionTypeChange();
        return;
    }
    m_serialNo->setText(QString::number(module->Sn));
    WriteIpEdit(m_ip, module->Ip);
    const int typeRow = FindTextIndex(DeviceTypeTexts, module->DeviceType(), 255);
    m_deviceType->setText(typeRow < 0 ? QString() : Forms::FromBytes(DeviceTypeTexts[typeRow].text));
    m_supervisionTime->setValue(module->SupervisionTime);
    m_supervisionBox->setVisible(module->DeviceType() == typePyronix);

    // The item's data is the row in ModuleConnectionTypes, not the connection code. Readers must
    // go back through that row's key. A code without a row adds no item.
    auto addConnection = [this](int code)
    {
        const int row = FindTextIndex(ModuleConnectionTypes, code, -1);
        if (row >= 0)
            AddComboItem(m_connectionType, ModuleConnectionTypes[row].text, row);
    };
    const std::uint8_t connection = module->ConnectionType;
    // Connections 1 to 3 can be exchanged for one another, with 2 offered only where the location
    // has a second module bus. Any other connection is listed alone, so it cannot be changed.
    if (connection >= 1 && connection <= 3)
    {
        addConnection(1);
        if (Location() && Location()->HasSecondModuleBus())
            addConnection(2);
        addConnection(connectionIp);
    }
    else
        addConnection(connection);
    if (connection == connectionPyronix || connection == connectionGe)
    {
        // Connection 6 numbers its modules from 0 but shows them from 1: a serial ending in the
        // four bits 0001 selects the item "2". Connection 8 shows 1 to 15 as they are.
        const int first = connection == connectionPyronix ? 0 : 1;
        const int last = connection == connectionPyronix ? 1 : 15;
        for (int number = first; number <= last; ++number)
            AddComboItem(m_deviceNr, std::to_string(connection == connectionPyronix ? number + 1 : number),
                         number);
        m_deviceNr->setCurrentIndex(IndexOfObjectOrDefault(m_deviceNr, std::intptr_t(module->Sn & 0x0F), -1));
        // For display only, as the number is part of the serial.
        m_deviceNr->setEnabled(false);
        m_deviceNr->show();
    }
    // A stored connection the list does not offer leaves no item selected.
    m_connectionType->setCurrentIndex(
        IndexOfObjectOrDefault(m_connectionType, FindTextIndex(ModuleConnectionTypes, connection, -1), -1));
    // Types from 128 up keep their connection and do not show a serial number.
    const bool interfaceModule = module->DeviceType() >= 128;
    m_serialBox->setVisible(!interfaceModule);
    m_connectionType->setEnabled(!interfaceModule);
    m_chargeCurrent->SetItemIndex(m_chargeCurrent->IndexOfObject(module->MaxChargeCurrent));
    ComboConnectionTypeChange();
}

// Sets which fields suit the selected connection. With nothing selected the serial is locked and
// the address hidden.
void TModuleConfigForm::ComboConnectionTypeChange()
{
    const int row = int(ObjectAtOrDefault(m_connectionType, m_connectionType->currentIndex(), -1));
    if (row < 0)
    {
        m_serialNo->setEnabled(false);
        m_ipBox->hide();
        return;
    }
    const int code = ModuleConnectionTypes[row].key;
    // Codes 4 to 8 lock the serial: 7 disables it, while 3 leaves it enabled and also shows the
    // address.
    m_serialNo->setEnabled(code < 4 || code > 8);
    m_ipBox->setVisible(code == connectionIp);
}

void TModuleConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* module = dynamic_cast<TVynDeviceData*>(WorkingEntity());
    if (!module)
        return;
    // Without a selected connection the stored one stays.
    const int row = int(ObjectAtOrDefault(m_connectionType, m_connectionType->currentIndex(), -1));
    if (row >= 0)
        module->ConnectionType = std::uint8_t(ModuleConnectionTypes[row].key);
    // Text that does not parse leaves the stored serial as it is.
    std::uint32_t serial = 0;
    if (ParseSerial(EditText(m_serialNo), serial))
        module->Sn = serial;
    module->SupervisionTime = std::uint8_t(m_supervisionTime->value());
    // No selected current, as for types without the group, keeps the stored value.
    const int current = m_chargeCurrent->ItemIndex();
    if (current >= 0)
        module->MaxChargeCurrent = std::uint8_t(m_chargeCurrent->ItemObject(current));
    // An empty address field keeps the stored address. Otherwise the text is normalised before it
    // is read.
    if (!m_ip->text().isEmpty())
    {
        NormalizeIpEdit(m_ip);
        ReadIpEdit(m_ip, module->Ip, &Main().Prompter());
    }
}

// Counts the top-level modules of the given type, while serialUsed looks at modules of every type.
// It is reset here, so the caller's earlier value is lost.
int TModuleConfigForm::CountModules(std::uint8_t type, std::uint32_t serial, bool& serialUsed) const
{
    int count = 0;
    serialUsed = false;
    for (int i = 0; i < EntityTree()->topLevelItemCount(); ++i)
    {
        const auto* module = dynamic_cast<const TVynDevice*>(
            static_cast<TVynEntity*>(TreeNodeData(EntityTree()->topLevelItem(i))));
        if (!module)
            continue;
        count += module->DeviceType() == type ? 1 : 0;
        serialUsed |= module->Sn == serial;
    }
    return count;
}

void TModuleConfigForm::BtnNewClick()
{
    if (Main().Prompter().ExecModal(*m_deviceTypeForm) != QDialog::Accepted)
        return;
    std::int32_t typed = 0;
    if (!m_deviceTypeForm->SerialNumber(typed))
        return;
    auto serial = std::uint32_t(typed);
    // isHidden() tells whether the combo itself was hidden. The dialog has closed by now, so
    // isVisible() would be false in either case.
    if (!m_deviceTypeForm->ComboDeviceNr()->isHidden())
        serial += std::uint32_t(m_deviceTypeForm->ComboDeviceNr()->currentData().toInt());
    // For example, 0x88000001 gives 0x88, which is 136, typePyronix.
    const auto type = std::uint8_t(serial >> 24);

    bool serialUsed = false;
    const int sameType = CountModules(type, serial, serialUsed);
    bool unused = false;
    // These two calls want the count alone; their serial result goes into a variable nobody reads,
    // so it cannot disturb serialUsed.
    const int geModules = CountModules(typeGe, 0, unused);
    const int pyronixModules = CountModules(typePyronix, 0, unused);
    // Both the verdict and the key of the message in ModuleFormTexts; 0 lets the module through.
    // Types 135 and 136 exclude each other, and that is tested before their limits of 15 and 2.
    int refusal = 0;
    if (type == typeX10)
        refusal = sameType >= 1 ? 1 : 0;
    else if (type == typeGe)
        refusal = pyronixModules > 0 ? 3 : sameType >= maxGeModules ? 2 : 0;
    else if (type == typePyronix)
        refusal = geModules > 0 ? 3 : sameType >= maxPyronixModules ? 4 : 0;
    // A refusal by type takes precedence over the duplicate serial, so one message appears.
    if (refusal == 0 && serialUsed)
        refusal = 5;
    if (refusal != 0)
    {
        Message(FindText(ModuleFormTexts, refusal), MT_WARNING);
        return;
    }
    TStrings report;
    Main().CreateModuleChildren(nullptr, type, serial, &report);
    // Any line in the report stops the creation before the selection or the working entity is
    // touched. The lines are joined and put into text 6.
    if (report.Count() > 0)
    {
        std::string kinds;
        for (int i = 0; i < report.Count(); ++i)
            kinds += (i ? "\r\n" : "") + report.Strings(i);
        std::string text;
        TVynData::AppendFormat(text, FindText(ModuleFormTexts, 6), kinds.c_str());
        Message(text, MT_WARNING);
        return;
    }
    // The selection is cleared before the working entity gets its type, serial and connection. The
    // base's BtnNewClick comes last so that it finds them set.
    SelectEntity(-1);
    if (auto* module = dynamic_cast<TVynDeviceData*>(WorkingEntity()))
    {
        module->Type = type;
        module->Sn = serial;
        module->ConnectionType = NewConnectionType(type);
    }
    TConfigForm::BtnNewClick();
}

void TModuleConfigForm::EditSerialNoMouseLeave()
{
    const auto* module = dynamic_cast<const TVynDevice*>(WorkingEntity());
    if (!module || !ShownEntity())
        return;
    std::uint32_t serial = 0;
    // The serial must keep the module's type in its top byte: type 4 accepts 67108864 to 83886079.
    // Anything else brings a message and the stored serial back.
    if (ParseSerial(EditText(m_serialNo), serial) && (serial >> 24) == module->DeviceType())
        return;
    Message(FindText(ModuleFormTexts, 7), MT_INFORMATION);
    m_serialNo->setText(QString::number(module->Sn));
}

void TModuleConfigForm::EditSerialNoKeyPress(char& key)
{
    DropNonDigit(key);
}

void TModuleConfigForm::EditIpAddressKeyPress(char& key)
{
    // The dot separates the parts of the address, so it skips the digit filter.
    if (key != '.')
        DropNonDigit(key);
}

// Sets the tamper's state at once through the main form, on the selected entity and not the
// working one, so StoreEntity plays no part. A disabled group, no selection or a missing tamper
// makes it do nothing.
void TModuleConfigForm::CheckBoxTamperClick(QCheckBox* box)
{
    TVynEntity* module = SelectedEntity();
    if (!box || !m_tampers->isEnabled() || !module)
        return;
    TVynEntity* tamper = module->ConnectedEntity(VYN_CLASS_TAMPER, box->property("Tag").toUInt());
    if (tamper)
        Main().SetEntityState(tamper, box->isChecked() ? 1 : 0);
}

bool TModuleConfigForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_serialNo && event->type() == QEvent::Leave)
        EditSerialNoMouseLeave();
    // The event still goes to the base, so the check does not swallow it.
    return TConfigForm::eventFilter(watched, event);
}
