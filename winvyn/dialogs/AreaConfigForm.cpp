/*
 * Builds the page that edits one area and moves its values between the controls and the form's
 * working entity. The constructor creates the controls in code, ShowEntity fills them from the
 * working entity, and StoreEntity writes them back, each after the base class has done its own
 * part. The position of a control in its array, and the Tag of a PAC box, tie it to its field or
 * reference, so showing and storing must use the same order. Whether the location belongs to model
 * set A decides the option texts and which of the extra fields appear.
 */
#include "winvyn/dialogs/AreaConfigForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/shell/CheckListItems.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/TranslateForm.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace
{
// The Windows virtual-key code of Delete, not Qt::Key_Delete, so callers of EntityTreeKeyDown must
// pass that kind of code.
constexpr int keyDelete = 46;
// Bits 9 and 10 of the option word (together 1536). Their items are disabled when the location is
// not in model set A.
constexpr std::uint32_t olderPanelOnlyA = 512 | 1024;

// Points the caller's grid at the layout of the new group, so the AddEdit calls that follow land
// in the group made last. The group is a child of the parent, which deletes it.
QGroupBox* NewGroup(QWidget* parent, const char* name, const char* caption, QGridLayout*& grid)
{
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    grid = new QGridLayout(group);
    return group;
}

int Value(const QSpinBox* edit)
{
    return edit->value();
}
} // namespace

TAreaConfigForm::TAreaConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TAreaConfigForm");
    // The cast is unchecked, so the base class must have given this sheet a QGridLayout by now.
    auto* sheetLayout = static_cast<QGridLayout*>(TabSheetConfiguration()->layout());
    auto* fields = new QWidget(TabSheetConfiguration());
    auto* columns = new QGridLayout(fields);
    columns->setContentsMargins(0, 0, 0, 0);
    sheetLayout->addWidget(fields, 0, 1, 3, 1, Qt::AlignTop | Qt::AlignLeft);

    QGridLayout* grid = nullptr;
    QGroupBox* delays = NewGroup(fields, "GroupBoxEntryExitDelay", "Entry / Exit delays", grid);
    // The number after the label name is the key of its text in AreaLabels, and the next one is
    // the largest value. No maximum here may exceed 255, because StoreEntity narrows these values
    // to one byte.
    m_exitDelay = AddEdit(grid, 0, "EditExitDelay", "LabExitDelay", 2, 240, "LabSeconds1", "Seconds");
    m_entryDelays[0] =
        AddEdit(grid, 1, "EditEntryDelay1", "LabEntryDelay1", 4, 240, "LabSeconds2", "Seconds");
    m_entryDelays[1] =
        AddEdit(grid, 2, "EditEntryDelay2", "LabEntryDelay2", 8, 240, "LabSeconds3", "Seconds");
    m_entryDelays[2] =
        AddEdit(grid, 3, "EditEntryDelay3", "LabEntryDelay3", 16, 240, "LabSeconds4", "Seconds");
    columns->addWidget(delays, 0, 0);

    QGroupBox* timers = NewGroup(fields, "GroupBoxTimers", "Timers", grid);
    m_sirenTime = AddEdit(grid, 0, "EditSirenTime", "LabSirenTime", 32, 15, "LabMinutes1", "Minutes");
    m_ddtTime = AddEdit(grid, 1, "EditDdtTime", "LabDdtTime", 128, 240, "LabMinutes2", "Minutes");
    m_idleAutoArm[0] =
        AddEdit(grid, 2, "edIdleAutoArmTime1", "labIdleAutoArmTime1", 0x4000, 255, "LabMinutes3", "Minutes");
    m_idleAutoArm[1] =
        AddEdit(grid, 3, "edIdleAutoArmTime2", "labIdleAutoArmTime2", 0x8000, 255, "LabMinutes4", "Minutes");
    m_idlePreAlert = AddEdit(grid, 4, "edIdleAutoArmPreAlertTime", "labIdleAutoArmPreAlertTime", 0x10000, 255,
                             "LabSeconds5", "Seconds");
    columns->addWidget(timers, 1, 0);

    QGroupBox* limits = NewGroup(fields, "GroupBoxTxLimits", "Tx limits", grid);
    // The index fixes the meaning: alarm, tamper, trouble, armed antimask, disarmed antimask. The
    // label keys do not follow the rows at the end, where row 3 uses 4096 and row 4 uses 2048.
    m_txLimits[0] =
        AddEdit(grid, 0, "EditAlarmTxLimit", "LabAlarmTxLimit", 256, 100, "LabTransmissions1", "");
    m_txLimits[1] =
        AddEdit(grid, 1, "EditTamperTxLimit", "LabTamperTxLimit", 512, 100, "LabTransmissions2", "");
    m_txLimits[2] =
        AddEdit(grid, 2, "EditTroubleTxLimit", "LabTroubleTxLimit", 1024, 100, "LabTransmissions3", "");
    m_txLimits[3] = AddEdit(grid, 3, "EditAntimaskArmedTxLimit", "LabAntimaskArmedTxLimit", 4096, 100,
                            "LabTransmissions4", "");
    m_txLimits[4] = AddEdit(grid, 4, "EditAntimaskDisarmedTxLimit", "LabAntimaskDisarmedTxLimit", 2048, 100,
                            "LabTransmissions5", "");
    columns->addWidget(limits, 0, 1);

    QGroupBox* pacs = NewGroup(fields, "GroupBoxPacs", "Pac connections", grid);
    const char* const pacNames[8] = {"CheckBoxPac1",         "CheckBoxPac2",         "CheckBoxPac3",
                                     "CheckBoxPac4",         "bsSkinCheckRadioBox1", "bsSkinCheckRadioBox2",
                                     "bsSkinCheckRadioBox3", "bsSkinCheckRadioBox4"};
    // Read once, while the form is built; a later change in the number of PACs does not alter
    // which boxes are shown.
    const int pacCount = main.EntityCount(VYN_CLASS_PAC);
    for (int i = 0; i < 8; ++i)
    {
        char caption[32];
        std::snprintf(caption, sizeof caption, "%s%u", ClassNames[VYN_CLASS_PAC], unsigned(i + 1));
        m_pacs[std::size_t(i)] = new QCheckBox(Forms::FromBytes(caption), pacs);
        m_pacs[std::size_t(i)]->setObjectName(pacNames[i]);
        // The Tag counts from 1 and is the number by which ShowEntity and StoreEntity look the PAC
        // up, so box 0 stands for PAC 1.
        m_pacs[std::size_t(i)]->setProperty("Tag", i + 1);
        // This explicit hiding is what StoreEntity reads back through isVisibleTo, which still
        // counts a box as visible while the form is hidden or another tab is in front.
        m_pacs[std::size_t(i)]->setVisible(i < pacCount);
        // Fills downwards, four to a column: i = 5 goes to row 1, column 1.
        grid->addWidget(m_pacs[std::size_t(i)], i % 4, i / 4);
    }
    columns->addWidget(pacs, 1, 1);

    auto* other = new QWidget(fields);
    auto* otherGrid = new QGridLayout(other);
    otherGrid->setContentsMargins(0, 0, 0, 0);
    auto* labAccount = new QLabel(Forms::FromBytes(FindText(AreaLabels, 0x20000)), other);
    labAccount->setObjectName("labAccountCode");
    m_labAccountCode = labAccount;
    m_accountCode = new QLineEdit(other);
    m_accountCode->setObjectName("edAccountCode");
    m_accountCode->setMaxLength(6);
    // Typing is held to decimal digits, although the text is a hexadecimal number to ShowEntity
    // and StoreEntity: each digit typed takes four bits of the account.
    m_accountCode->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), m_accountCode));
    m_accountCode->setFixedWidth(80);
    otherGrid->addWidget(labAccount, 0, 0);
    otherGrid->addWidget(m_accountCode, 0, 1);
    auto* labInactivity = new QLabel(Forms::FromBytes(FindText(AreaLabels, 0x40000)), other);
    labInactivity->setObjectName("labInactivityTime");
    m_labInactivity = labInactivity;
    m_inactivity = new QSpinBox(other);
    m_inactivity->setObjectName("edInactivityTime");
    m_inactivity->setRange(0, 65535);
    m_inactivity->setFixedWidth(80);
    auto* labMin = new QLabel("min", other);
    labMin->setObjectName("labMin");
    m_labMin = labMin;
    otherGrid->addWidget(labInactivity, 1, 0);
    otherGrid->addWidget(m_inactivity, 1, 1);
    otherGrid->addWidget(labMin, 1, 2);
    auto* warning = new QLabel(other);
    warning->setObjectName("labVersionWarning1");
    m_labVersionWarning = warning;
    otherGrid->addWidget(warning, 2, 0, 1, 3);
    columns->addWidget(other, 2, 0, 1, 2);

    // Made without a parent, since addTab below hands it to the tab control.
    auto* optionsSheet = new QWidget;
    optionsSheet->setObjectName("TabSheetOptions");
    auto* optionsLayout = new QVBoxLayout(optionsSheet);
    m_options = new QListWidget(optionsSheet);
    m_options->setObjectName("chlbAreaOptions");
    optionsLayout->addWidget(m_options);
    PageControl()->addTab(optionsSheet, Forms::FromBytes(FindText(AreaLabels, 1)));
    // The picture is optional. The style rule names the sheet by its object name, so the list
    // inside does not take the background too.
    const std::string wallpaper = main.ProgramFolder() + "/winvyn.bmp";
    if (QFile::exists(Forms::FromBytes(wallpaper)))
        optionsSheet->setStyleSheet(
            QString("#TabSheetOptions { background-image: url(%1); }").arg(Forms::FromBytes(wallpaper)));

    // Runs after all controls are in place, so that the call can cover them.
    TranslateForm(this, AreaConfigFormCaptions);

    // Without a location the form is built as for a panel outside set A.
    const bool setA = location && location->InModelSet(ModelSetA);
    // The table also sets m_optionMask, by which StoreEntity knows the bits this list may change.
    // The list must be filled before items in it can be disabled.
    FillCheckListFromTable(m_options, setA ? AreaOptionTextsA : AreaOptionTexts, &m_optionMask);
    if (!setA)
        EnableCheckListItems(m_options, olderPanelOnlyA, false);

    // The working entity has to be an area, as ShowEntity and StoreEntity cast it to TVynAreaData
    // and find nothing to show or store otherwise.
    SetWorkingEntity(TVynEntity::Create(VYN_CLASS_AREA, 0, 0));
    ShowAreaList(false);
    BtnNew()->setVisible(true);
    BtnDelete()->setVisible(true);
    // For the account code this choice stands, while ShowEntity decides again on the inactivity
    // time and the warning, which also depend on the panel's version.
    m_accountCode->setVisible(setA);
    m_labAccountCode->setVisible(setA);
    m_inactivity->setVisible(setA);
    m_labInactivity->setVisible(setA);
    m_labMin->setVisible(setA);
    m_labVersionWarning->setVisible(false);
}

// Lays out one row: label, spin box and unit in columns 0, 1 and 2. The parent comes from the
// grid, so the grid must already be installed on its group. The lower bound is always 0.
QSpinBox* TAreaConfigForm::AddEdit(QGridLayout* grid, int row, const char* name, const char* labelName,
                                   int labelKey, int maximum, const char* unitName, const char* unit)
{
    QWidget* parent = grid->parentWidget();
    auto* label = new QLabel(Forms::FromBytes(FindText(AreaLabels, labelKey)), parent);
    label->setObjectName(labelName);
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(name);
    edit->setRange(0, maximum);
    edit->setFixedWidth(70);
    auto* unitLabel = new QLabel(unit, parent);
    unitLabel->setObjectName(unitName);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(unitLabel, row, 2);
    return edit;
}

// The argument only tells whether there is something to show; the values come from the working
// entity, hence the base call first. With null, or an entity that is no area, the numbers become
// 0, the account empty and the boxes unchecked.
void TAreaConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    const auto* area = entity ? dynamic_cast<const TVynAreaData*>(WorkingEntity()) : nullptr;
    const TVynAreaData blank;
    const TVynAreaData& shown = area ? *area : blank;
    // A spin box clamps what it is given: a stored 250 appears as 240 here, and the next
    // StoreEntity writes 240.
    m_exitDelay->setValue(area ? shown.ExitTime : 0);
    m_entryDelays[0]->setValue(area ? shown.Entry1Time : 0);
    m_entryDelays[1]->setValue(area ? shown.Entry2Time : 0);
    m_entryDelays[2]->setValue(area ? shown.Entry3Time : 0);
    m_sirenTime->setValue(area ? shown.SirenTime : 0);
    m_ddtTime->setValue(area ? shown.DdtTime : 0);
    m_idleAutoArm[0]->setValue(area ? shown.AreaIdleAutoArmTime1 : 0);
    m_idleAutoArm[1]->setValue(area ? shown.AreaIdleAutoArmTime2 : 0);
    m_idlePreAlert->setValue(area ? shown.AreaIdleAutoArmPreAlertTime : 0);
    m_txLimits[0]->setValue(area ? shown.LimitAlarm : 0);
    m_txLimits[1]->setValue(area ? shown.LimitTamper : 0);
    m_txLimits[2]->setValue(area ? shown.LimitTrouble : 0);
    m_txLimits[3]->setValue(area ? shown.LimitArmedAntimask : 0);
    m_txLimits[4]->setValue(area ? shown.LimitDisarmedAntimask : 0);
    m_inactivity->setValue(area ? int(shown.InactivityTime) : 0);
    // Six hexadecimal digits with leading zeros: 0x1234 is shown as 001234.
    m_accountCode->setText(area ? QString::asprintf("%06X", shown.Account) : QString());
    MaskToCheckList(m_options, area ? shown.Options : 0);
    // An area may have no PAC list at all, which leaves each box unchecked.
    const TVynElementList* pacs = area ? WorkingEntity()->Connections()->GetList(VYN_CLASS_PAC) : nullptr;
    for (QCheckBox* box : m_pacs)
        box->setChecked(pacs && pacs->Get(box->property("Tag").toUInt()));
    const bool setA = Location() && Location()->InModelSet(ModelSetA);
    // The version counts only while connected; offline, a panel is never treated as old. In set A
    // either the inactivity fields or the warning is visible, not both.
    const bool old = Main().Connected() && Location() && !Location()->VersionAtLeast(2, 0x64);
    m_inactivity->setVisible(setA && !old);
    m_labInactivity->setVisible(setA && !old);
    m_labMin->setVisible(setA && !old);
    m_labVersionWarning->setVisible(setA && old);
}

void TAreaConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* area = dynamic_cast<TVynAreaData*>(WorkingEntity());
    if (!area)
        return;
    area->ExitTime = std::uint8_t(Value(m_exitDelay));
    area->Entry1Time = std::uint8_t(Value(m_entryDelays[0]));
    area->Entry2Time = std::uint8_t(Value(m_entryDelays[1]));
    area->Entry3Time = std::uint8_t(Value(m_entryDelays[2]));
    area->SirenTime = std::uint8_t(Value(m_sirenTime));
    area->DdtTime = std::uint8_t(Value(m_ddtTime));
    area->AreaIdleAutoArmTime1 = std::uint8_t(Value(m_idleAutoArm[0]));
    area->AreaIdleAutoArmTime2 = std::uint8_t(Value(m_idleAutoArm[1]));
    area->AreaIdleAutoArmPreAlertTime = std::uint8_t(Value(m_idlePreAlert));
    area->LimitAlarm = std::uint8_t(Value(m_txLimits[0]));
    area->LimitTamper = std::uint8_t(Value(m_txLimits[1]));
    area->LimitTrouble = std::uint8_t(Value(m_txLimits[2]));
    area->LimitArmedAntimask = std::uint8_t(Value(m_txLimits[3]));
    area->LimitDisarmedAntimask = std::uint8_t(Value(m_txLimits[4]));
    area->InactivityTime = std::uint32_t(Value(m_inactivity));
    // Bits outside the mask survive: with mask 0x0F, options 0xA5 and items giving 0x03, the
    // result is 0xA3.
    area->Options = (area->Options & ~m_optionMask) | (CheckListToMask(m_options) & m_optionMask);
    const std::string account = Forms::ToBytes(m_accountCode->text());
    char* end = nullptr;
    // Base 16 reverses the format of ShowEntity, so 001234 gives 0x1234 again. Empty or not fully
    // readable text leaves the account as it was.
    const unsigned long code = std::strtoul(account.c_str(), &end, 16);
    if (!account.empty() && end && *end == '\0')
        area->Account = std::uint32_t(code);

    TVynEntity* working = WorkingEntity();
    // Cleared first, so that unchecking a box removes its PAC. The boxes checked are then added
    // anew from the configuration's own list, and a number with no PAC there is skipped.
    working->ClearReferences(VYN_CLASS_PAC);
    const TVynDB* configuration = Location() ? Location()->Configuration() : nullptr;
    const TVynList* centres = configuration ? configuration->GetList(VYN_CLASS_PAC) : nullptr;
    if (!centres)
        return;
    // A box beyond the configuration's PAC count is not shown, so its reference is not kept.
    for (QCheckBox* box : m_pacs)
        if (box->isChecked() && box->isVisibleTo(this))
            if (TVynEntity* centre = centres->Get(box->property("Tag").toUInt()))
                working->Connections()->GetOrCreateList(VYN_CLASS_PAC)->Add(centre);
}

// With a single area left the click does nothing, and no message is given here.
void TAreaConfigForm::BtnDeleteClick()
{
    if (Main().EntityCount(VYN_CLASS_AREA) > 1)
        TConfigForm::BtnDeleteClick();
}

// Goes through BtnDeleteClick, so the key obeys the same limit as the button, and it does nothing
// while the button is not visible on screen.
void TAreaConfigForm::EntityTreeKeyDown(int key)
{
    if (key == keyDelete && BtnDelete()->isVisible())
        BtnDeleteClick();
}

// A key set to 0 is swallowed: 'A' becomes 0, '7' stays. Codes below 32 pass, so Backspace (8)
// still works. The cast to unsigned char matters, because isdigit is undefined for negative
// values.
void TAreaConfigForm::edAccountCodeKeyPress(char& key)
{
    const auto c = static_cast<unsigned char>(key);
    if (c >= 32 && !std::isdigit(c))
        key = 0;
}
