/*
 * Builds the PAC dialog, shows a PAC in its controls and writes the controls back into the working
 * entity. The constructor creates both pages before it fills the combos and sets the captions,
 * because these steps look for existing controls. ShowEntity then runs ShowPac or ShowDefaults and
 * updates the visibility last, with m_handlersAttached off meanwhile. StoreEntity lets the base
 * class store first and then calls StorePac. Several stored values that a control cannot show are
 * kept until the user picks something else, so showing and storing must be changed together.
 */
#include "winvyn/dialogs/PacConfigForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynPac.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/TranslateForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
// FillDialers offers only modules of this type.
constexpr std::uint8_t moduleTypePstnDialer = 14;
// The status list starts with this many items. The constructor removes those beyond the PAC count,
// and btnAddPacsClick appends the ones added later.
constexpr int designStatusItems = 8;
constexpr int msnCount = 8;
constexpr int accountDigits = 6;
constexpr int pacAddressLength = 16;

QGroupBox* NewGroup(QWidget* parent, const char* name, const char* title)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    return box;
}

template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

// These properties keep the range an edit was made with, because ShowSpin changes the actual range
// and must be able to return to it.
constexpr const char* minimumProperty = "DesignMinimum";
constexpr const char* maximumProperty = "DesignMaximum";

QSpinBox* NewSpin(const char* name, int minimum, int maximum)
{
    auto* spin = Named(new QSpinBox, name);
    spin->setRange(minimum, maximum);
    spin->setProperty(minimumProperty, minimum);
    spin->setProperty(maximumProperty, maximum);
    return spin;
}

// A stored value outside the edit's range widens the range to take it for as long as the
// entity is shown: the edit shows what is stored, so that looking at a PAC does not change
// it and what the user then sets is stored, the edit's own minimum included.
void ShowSpin(QSpinBox* edit, int value)
{
    const int minimum = edit->property(minimumProperty).toInt();
    const int maximum = edit->property(maximumProperty).toInt();
    // The range comes first, since a spin box clamps a value outside it. A 0 shown in a 1 to 69
    // edit makes the range 0 to 69, and a 5 shown next restores 1 to 69.
    edit->setRange(std::min(minimum, value), std::max(maximum, value));
    edit->setValue(value);
}

QLabel* NewLabel(const char* name, const char* text, QWidget* buddy)
{
    auto* label = Named(new QLabel(text), name);
    label->setBuddy(buddy);
    return label;
}

// Keys are as wide as a pointer because the dialer combo keeps entity pointers in them.
std::intptr_t ComboKey(const QComboBox* combo, std::intptr_t fallback)
{
    return ObjectAtOrDefault(combo, combo->currentIndex(), fallback);
}

// A key that no item carries clears the selection, so the combo does not pretend that the first
// item is stored.
void SelectKey(QComboBox* combo, std::intptr_t key)
{
    combo->setCurrentIndex(IndexOfObjectOrDefault(combo, key, -1));
}

// The cast loses nothing: the edits stored through here are made with ranges between 1 and 120,
// and ShowSpin widens them only for values read from byte fields.
void StoreSpin(const QSpinBox* edit, std::uint8_t& field)
{
    field = std::uint8_t(edit->value());
}
} // namespace

TPacConfigForm::TPacConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TPacConfigForm");
    setWindowTitle("PAC");
    BtnNew()->hide();
    BtnDelete()->hide();
    BuildSheet();
    BuildMsnSheet();
    m_groupStatus->hide();
    m_checkPollWithTest->hide();
    // The lower bound of 0 keeps the loop finite: an empty list would still count more items than
    // a negative number.
    while (m_statusList->count() > std::max(0, main.EntityCount(VYN_CLASS_PAC)))
        delete m_statusList->takeItem(m_statusList->count() - 1);
    PageControl()->setCurrentIndex(1);
    PageControl()->setCurrentIndex(0);
    FillLists();
    TranslateForm(this, PacConfigFormCaptions);
    // The labels read as the PAC's text report names its fields.
    for (const auto& [name, key] : {std::pair{"LabPacAddress", 0x200},
                                    {"LabPacIpAddress", 0x1},
                                    {"LabAccountCode", 0x2},
                                    {"labManNumber", 0x200000},
                                    {"GroupBoxConnectionType", 0x8},
                                    {"GroupBoxConnectionMode", 0x10},
                                    {"grpbInterfaceType", 0x400000},
                                    {"LabCallAttempts", 0x20},
                                    {"LabActivePollTime", 0x80},
                                    {"LabDeactivePollTime", 0x40}})
        SetControlCaption(findChild<QObject*>(name), FindText(PacLabels, key, 0));
    ShowAreaList(false);
    OfferAddPacs();
    SetWorkingEntity(new TVynPac(0, 0));
    NormalizeIpEdit(m_editPacIpAddress);
    FillDialers();
    // A type key no interface case uses: the interface group shows only where its rules say.
    m_labSystemAtpClass->hide();
    // StorePac writes the interface under the same condition, so a hidden combo does not overwrite
    // the stored value.
    m_groupInterfaceType->setVisible(PanelKind() == PANEL_RANGE2);
}

// Puts two fixed-width columns beside what the base form already has on its sheet. Most controls
// are made without a parent and get one when they join the layout of their group. Object names
// must match those used by the constructor and by the caption table, which refer to the controls
// by name.
void TPacConfigForm::BuildSheet()
{
    QWidget* sheet = TabSheetConfiguration();
    auto* left = new QWidget(sheet);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    left->setFixedWidth(320);

    m_groupConnectionType = NewGroup(left, "GroupBoxConnectionType", "Connection type");
    auto* typeLayout = new QVBoxLayout(m_groupConnectionType);
    m_comboConnectionType = Named(new QComboBox, "ComboConnectionType");
    m_labSystemAtpClass = Named(new QLabel, "labSystemAtpClass");
    m_checkGprs = Named(new QCheckBox("Gprs"), "CheckBoxGprs");
    typeLayout->addWidget(m_comboConnectionType);
    typeLayout->addWidget(m_labSystemAtpClass);
    typeLayout->addWidget(m_checkGprs);

    m_groupConnectionMode = NewGroup(left, "GroupBoxConnectionMode", "Connection mode");
    m_comboConnectionMode = Named(new QComboBox, "ComboConnectionMode");
    (new QVBoxLayout(m_groupConnectionMode))->addWidget(m_comboConnectionMode);

    m_groupInterfaceType = NewGroup(left, "grpbInterfaceType", "Interface type");
    m_comboInterfaceType = Named(new QComboBox, "cbInterfaceType");
    (new QVBoxLayout(m_groupInterfaceType))->addWidget(m_comboInterfaceType);

    m_groupSia = NewGroup(left, "GroupBoxSiaWithText", "");
    auto* siaLayout = new QVBoxLayout(m_groupSia);
    m_checkSiaWithText = Named(new QCheckBox("SIA with text"), "CheckBoxSiaWithText");
    m_checkPollWithTest = Named(new QCheckBox("Poll with test"), "CheckBoxPollWithTest");
    siaLayout->addWidget(m_checkSiaWithText);
    siaLayout->addWidget(m_checkPollWithTest);

    m_groupAccount = NewGroup(left, "GroupBoxAccountInfo", "Account info");
    auto* account = new QGridLayout(m_groupAccount);
    m_editPacAddress = Named(new QLineEdit, "EditPacAddress");
    m_editPacAddress->setMaxLength(pacAddressLength);
    m_editPacIpAddress = MakeIpEdit(m_groupAccount, "EditPacIpAddress");
    m_editAccountCode = Named(new QLineEdit, "EditAccountCode");
    // The code is shown as six hexadecimal digits, see ShowPac.
    m_editAccountCode->setMaxLength(accountDigits);
    m_editManNumber = Named(new QLineEdit, "edManNumber");
    int row = 0;
    for (const auto& [name, text, edit] : {std::tuple{"LabPacAddress", "PAC address", m_editPacAddress},
                                           {"LabPacIpAddress", "PAC IP address", m_editPacIpAddress},
                                           {"LabAccountCode", "Account code", m_editAccountCode},
                                           {"labManNumber", "Man nr", m_editManNumber}})
    {
        account->addWidget(NewLabel(name, text, edit), row, 0);
        account->addWidget(edit, row++, 1);
    }

    m_btnAddPacs = Named(new QPushButton("Add PAC's"), "btnAddPacs");
    m_btnAddPacs->setFixedSize(300, 25);
    connect(m_btnAddPacs, &QPushButton::clicked, this, [this] { btnAddPacsClick(); });
    m_labAddPacs = Named(new QLabel, "labAddPacs");
    m_labAddPacs->setWordWrap(true);

    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_groupConnectionType, m_groupConnectionMode, m_groupInterfaceType,
                                         m_groupSia, m_groupAccount, m_btnAddPacs, m_labAddPacs})
        leftColumn->addWidget(widget);
    leftColumn->addStretch(1);

    auto* right = new QWidget(sheet);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    right->setFixedWidth(340);

    m_groupDial = NewGroup(right, "GroupBoxDialParameters", "Dial parameters");
    auto* dial = new QGridLayout(m_groupDial);
    m_editActivePollTime = NewSpin("EditActivePolltime", 1, 99);
    m_comboActivePollUnit = Named(new QComboBox, "ComboActivePollUnit");
    m_editDeactivePollTime = NewSpin("EditDeactivePolltime", 1, 99);
    m_comboDeactivePollUnit = Named(new QComboBox, "ComboDeactivePollUnit");
    m_editCallAttempts = NewSpin("EditCallAttempts", 1, 120);
    dial->addWidget(NewLabel("LabActivePollTime", "Active poll time", m_editActivePollTime), 0, 0);
    dial->addWidget(m_editActivePollTime, 0, 1);
    dial->addWidget(m_comboActivePollUnit, 0, 2);
    dial->addWidget(NewLabel("LabDeactivePollTime", "Backup poll time", m_editDeactivePollTime), 1, 0);
    dial->addWidget(m_editDeactivePollTime, 1, 1);
    dial->addWidget(m_comboDeactivePollUnit, 1, 2);
    dial->addWidget(NewLabel("LabCallAttempts", "Call attempts", m_editCallAttempts), 2, 0);
    dial->addWidget(m_editCallAttempts, 2, 1);

    m_groupPstn = NewGroup(right, "grpbPstn", "PSTN parameters");
    auto* pstn = new QGridLayout(m_groupPstn);
    m_editDialNumber = Named(new QLineEdit, "edPstnDialNr");
    // StorePac cuts the number to this same length, so both places must change together.
    m_editDialNumber->setMaxLength(int(TVynPacData::dialNumberLength) + 1);
    m_editRetryDelay = NewSpin("edPstnRetryDelay", 1, 99);
    m_editMaxRetry = NewSpin("edPstnMaxRetry", 1, 120);
    m_comboDialer = Named(new QComboBox, "cmbDialer");
    pstn->addWidget(NewLabel("labPstnDialNr", "Dial number", m_editDialNumber), 0, 0);
    pstn->addWidget(m_editDialNumber, 0, 1);
    pstn->addWidget(NewLabel("labRetryDelay", "Retry delay", m_editRetryDelay), 1, 0);
    pstn->addWidget(m_editRetryDelay, 1, 1);
    pstn->addWidget(NewLabel("labMaxRetry", "Max retries", m_editMaxRetry), 2, 0);
    pstn->addWidget(m_editMaxRetry, 2, 1);
    pstn->addWidget(Named(new QLabel("PSTN dialer"), "labPstnDialer"), 3, 0, 1, 2);
    pstn->addWidget(m_comboDialer, 4, 0, 1, 2);

    m_groupIsdn = NewGroup(right, "GroupBoxIsdnSettings", "ISDN settings");
    auto* isdn = new QGridLayout(m_groupIsdn);
    m_editTei = NewSpin("EditTei", 1, 69);
    // The number is stored as two decimal digits of four bits each, which is why 99 is the limit.
    m_editCug = NewSpin("EditCug", 0, 99);
    m_comboLtc = Named(new QComboBox, "ComboLtc");
    m_comboHtc = Named(new QComboBox, "ComboHtc");
    row = 0;
    for (const auto& [name, text, control] :
         {std::tuple<const char*, const char*, QWidget*>{"LabTei", "Tei", m_editTei},
          {"LabCug", "Cug", m_editCug},
          {"LabLtc", "Ltc", m_comboLtc},
          {"LabHtc", "Htc", m_comboHtc}})
    {
        isdn->addWidget(NewLabel(name, text, control), row, 0);
        isdn->addWidget(control, row++, 1);
    }

    m_groupStatus = NewGroup(right, "GroupBoxStatusToOtherPacs", "Status to other PACs");
    m_statusList = Named(new QListWidget, "CheckListBoxStatusToOtherPacs");
    m_statusList->setFlow(QListView::TopToBottom);
    m_statusList->setWrapping(true);
    m_statusList->setFixedHeight(100);
    (new QVBoxLayout(m_groupStatus))->addWidget(m_statusList);
    for (int item = 1; item <= designStatusItems; ++item)
        AddCheckListItem(m_statusList, "PAC" + std::to_string(item), 0);

    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_groupDial, m_groupPstn, m_groupIsdn, m_groupStatus})
        rightColumn->addWidget(widget);
    rightColumn->addStretch(1);

    // The cast is unchecked and needs the base form to lay out this sheet with a QGridLayout.
    auto* grid = static_cast<QGridLayout*>(sheet->layout());
    grid->addWidget(left, 0, 1, 3, 1, Qt::AlignTop);
    grid->addWidget(right, 0, 2, 3, 1, Qt::AlignTop);
    grid->setColumnStretch(2, 0);
    // The empty last column takes the spare width, so the two columns stay together on the left.
    grid->setColumnStretch(3, 1);

    // Only these three edits go through eventFilter, which checks each typed character.
    for (QLineEdit* edit : {m_editPacAddress, m_editAccountCode, m_editDialNumber})
        edit->installEventFilter(this);
    // activated comes from a choice by the user and not from setCurrentIndex, so filling and
    // showing do not run the handler. The flag covers the time while an entity is being shown.
    connect(m_comboConnectionType, &QComboBox::activated, this,
            [this]
            {
                if (m_handlersAttached)
                    ComboConnectionTypeChange();
            });
    connect(m_comboConnectionMode, &QComboBox::activated, this,
            [this]
            {
                if (m_handlersAttached)
                    ComboConnectionModeChange();
            });
    connect(m_comboInterfaceType, &QComboBox::activated, this, [this] { UpdateVisibility(); });
    connect(m_checkGprs, &QCheckBox::clicked, this, [this] { CheckBoxGprsClick(); });
    connect(m_editPacIpAddress, &QLineEdit::editingFinished, this,
            [this] { NormalizeIpEdit(m_editPacIpAddress); });
}

void TPacConfigForm::BuildMsnSheet()
{
    m_msnSheet = Named(new QWidget, "TabSheetMsn");
    auto* layout = new QGridLayout(m_msnSheet);
    m_groupMsn = NewGroup(m_msnSheet, "GroupBoxMsnSelection", "PAC MSN nr");
    auto* radios = new QVBoxLayout(m_groupMsn);
    // The order of creation is the bit number: MsnSelection and SetMsnSelection find the buttons
    // as children of the group and count them in that order.
    for (int item = 0; item < msnCount; ++item)
    {
        auto* radio = new QRadioButton(QString("MSN%1").arg(item + 1), m_groupMsn);
        radio->setObjectName(QString("MSN%1").arg(item + 1));
        radios->addWidget(radio);
    }
    m_groupMsn->setFixedWidth(200);
    layout->addWidget(m_groupMsn, 0, 0, Qt::AlignTop);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);
    const QString wallpaper = Forms::FromBytes(Main().ProgramFolder() + "/winvyn.bmp");
    // The selector names the sheet, so the controls on it do not take over the picture. Without
    // the file the sheet keeps its plain background.
    if (QFile::exists(wallpaper))
        m_msnSheet->setStyleSheet(QString("#TabSheetMsn { background-image: url(%1); }").arg(wallpaper));
    PageControl()->addTab(m_msnSheet, "MSN");
}

void TPacConfigForm::FillLists()
{
    m_comboConnectionMode->clear();
    // Only the first two rows of the table are offered.
    for (int row = 0; row < 2; ++row)
        AddComboItem(m_comboConnectionMode, PacModeTexts[row].text, PacModeTexts[row].key);
    FillComboFromTable(m_comboConnectionType, PacConnectionTypeTexts(), 0);
    FillComboFromTable(m_comboInterfaceType, PacInterfaceTexts, -1);
    // ShowPac and StorePac use the item's index, not its key, as the stored unit, so the order of
    // the table's rows matters.
    for (QComboBox* units : {m_comboActivePollUnit, m_comboDeactivePollUnit})
        FillComboFromTable(units, PacIntervalUnitTexts, -1);
    // Level n stands at index n - 1, which ShowPac and StorePac rely on when they convert between
    // the two.
    for (QComboBox* levels : {m_comboLtc, m_comboHtc})
        for (int level = 1; level <= 8; ++level)
            AddComboItem(levels, std::to_string(level), level);
}

void TPacConfigForm::FillDialers()
{
    m_comboDialer->clear();
    // Key 0 is the choice of no dialer: StorePac then connects nothing.
    AddComboItem(m_comboDialer, IndexedTexts[141], 0);
    if (const TVynList* modules = Main().EntityList(VYN_CLASS_MODULE))
        for (const TVynEntity* module = modules->First(); module; module = module->Next())
            if (const auto* device = dynamic_cast<const TVynDeviceData*>(module);
                device && device->Type == moduleTypePstnDialer)
                AddComboItem(m_comboDialer, module->Name(), std::intptr_t(module));
}

void TPacConfigForm::OfferAddPacs()
{
    const int present = Main().EntityCount(VYN_CLASS_PAC);
    // The offer needs a location of ModelSetA that still has room for more PACs. In the other
    // cases the button and its text are hidden.
    const bool offer = Location() && Location()->InModelSet(ModelSetA) && present < Location()->MaxPacCount();
    if (offer)
    {
        char text[512];
        // The text from the table is the format, so it must take two unsigned numbers, first the
        // maximum and then the present count. With 2 of 8 PACs it gets 8 and 2. A longer result is
        // cut to the buffer.
        std::snprintf(text, sizeof text, FindText(PacFormTexts, PAC_TEXT_ADD_OFFER, 0),
                      unsigned(Location()->MaxPacCount()), unsigned(present));
        m_labAddPacs->setText(Forms::FromBytes(text));
    }
    m_btnAddPacs->setVisible(offer);
    m_labAddPacs->setVisible(offer);
    if (offer)
        QCoreApplication::processEvents();
}

void TPacConfigForm::btnAddPacsClick()
{
    if (Message(FindText(PacFormTexts, PAC_TEXT_ADD_QUESTION, 0), MT_CONFIRMATION, MB_OK | MB_CANCEL) !=
        MR_OK)
        return;
    Main().AddMissingPacs();
    // Starting at the present item count keeps the ticks already set and continues the numbering:
    // with three items, the next one is PAC4.
    for (int item = m_statusList->count(); item < Main().EntityCount(VYN_CLASS_PAC); ++item)
        AddCheckListItem(m_statusList, "PAC" + std::to_string(item + 1), 0);
    Message(FindText(PacFormTexts, PAC_TEXT_ADDED, 0), MT_CONFIRMATION, MB_OK | MB_CANCEL);
    m_btnAddPacs->hide();
    m_labAddPacs->hide();
}

// Without a location the panel counts as an older one. IsRange2Pac is asked only for locations in
// ModelSetA.
TPacConfigForm::E_PacPanel TPacConfigForm::PanelKind() const
{
    if (!Location() || !Location()->InModelSet(ModelSetA))
        return PANEL_OLDER;
    return Location()->IsRange2Pac() ? PANEL_RANGE2 : PANEL_NEWER;
}

std::int32_t TPacConfigForm::SelectedType(std::int32_t fallback) const
{
    return std::int32_t(ComboKey(m_comboConnectionType, fallback));
}

std::int32_t TPacConfigForm::SelectedMode(std::int32_t fallback) const
{
    return std::int32_t(ComboKey(m_comboConnectionMode, fallback));
}

std::int32_t TPacConfigForm::SelectedInterface(std::int32_t fallback) const
{
    return std::int32_t(ComboKey(m_comboInterfaceType, fallback));
}

void TPacConfigForm::SelectType(std::int32_t key)
{
    SelectKey(m_comboConnectionType, key);
}

void TPacConfigForm::SelectMode(std::int32_t key)
{
    SelectKey(m_comboConnectionMode, key);
}

bool TPacConfigForm::MsnTabVisible() const
{
    return PageControl()->isTabVisible(PageControl()->indexOf(m_msnSheet));
}

// The tab is hidden and not removed, so its page keeps its radio buttons and their state. It is
// looked up by its widget, so the code does not depend on its position.
void TPacConfigForm::SetMsnTabVisible(bool visible)
{
    PageControl()->setTabVisible(PageControl()->indexOf(m_msnSheet), visible);
}

void TPacConfigForm::SetMsnSelection(std::uint8_t bits)
{
    const QList<QRadioButton*> radios = m_groupMsn->findChildren<QRadioButton*>();
    // Unticking a radio button needs its group's exclusivity off for a moment.
    for (QRadioButton* radio : radios)
        radio->setAutoExclusive(false);
    for (int item = 0; item < radios.size(); ++item)
        radios[item]->setChecked(false);
    // The lowest set bit wins, since only one button can be ticked: 0x06 ticks MSN2. With no bit
    // set, all buttons stay unticked.
    for (int bit = 0; bit < msnCount && bit < radios.size(); ++bit)
        if (bits & (1u << bit))
        {
            radios[bit]->setChecked(true);
            break;
        }
    for (QRadioButton* radio : radios)
        radio->setAutoExclusive(true);
}

// The inverse of SetMsnSelection: MSN3 gives 0x04, and no ticked button gives 0.
std::uint8_t TPacConfigForm::MsnSelection() const
{
    const QList<QRadioButton*> radios = m_groupMsn->findChildren<QRadioButton*>();
    for (int item = 0; item < radios.size(); ++item)
        if (radios[item]->isChecked())
            return std::uint8_t(1u << item);
    return 0;
}

// Gives null when there is no PAC list or when the entry found is not a PAC.
TVynPac* TPacConfigForm::StoredPac(std::uint32_t number) const
{
    const TVynList* pacs = Main().EntityList(VYN_CLASS_PAC);
    return pacs ? dynamic_cast<TVynPac*>(pacs->Get(number)) : nullptr;
}

void TPacConfigForm::ShowEntity(TVynEntity* entity)
{
    // The combo handlers check this flag and stay out until all controls have their values.
    m_handlersAttached = false;
    TConfigForm::ShowEntity(entity);
    // ShowDefaults does not touch these two, so they are cleared here for both paths.
    m_checkSiaWithText->setChecked(false);
    SetMsnSelection(0);
    // Without an entity the defaults are shown, even if a working entity exists.
    const auto* pac = entity ? dynamic_cast<const TVynPac*>(WorkingEntity()) : nullptr;
    if (pac)
        ShowPac(*pac);
    else
        ShowDefaults();
    UpdateVisibility();
    m_handlersAttached = true;
}

void TPacConfigForm::ShowDefaults()
{
    m_editAccountCode->clear();
    m_editPacAddress->clear();
    m_editPacIpAddress->setText("0.0.0.0");
    NormalizeIpEdit(m_editPacIpAddress);
    ShowSpin(m_editCallAttempts, 5);
    m_editCug->setValue(1);
    ShowSpin(m_editTei, 3);
    ShowSpin(m_editActivePollTime, 15);
    ShowSpin(m_editDeactivePollTime, 15);
    // Index 0 is level 1 and index 7 below is level 8.
    m_comboLtc->setCurrentIndex(0);
    m_comboHtc->setCurrentIndex(7);
    m_comboActivePollUnit->setCurrentIndex(1);
    m_comboDeactivePollUnit->setCurrentIndex(1);
    m_comboConnectionType->setCurrentIndex(0);
    m_comboConnectionMode->setCurrentIndex(0);
    m_editManNumber->setText("0");
    m_editDialNumber->clear();
    ShowSpin(m_editRetryDelay, 15);
    ShowSpin(m_editMaxRetry, 3);
}

void TPacConfigForm::ShowPac(const TVynPac& pac)
{
    // The mode of PAC 1 is shown but cannot be chosen by the user.
    m_comboConnectionMode->setEnabled(pac.Index() != 1);
    char account[16];
    // Leading zeros fill the code to six digits, so 0x1234 shows as 001234. The buffer also has
    // room for the eight digits of a full 32-bit value.
    std::snprintf(account, sizeof account, "%06X", unsigned(pac.Account));
    m_editAccountCode->setText(account);
    // The other PACs in ascending number take the bits in turn; the PAC's own item takes none.
    unsigned bit = 0;
    // For PAC 2 with status 0x05, bit 0 ticks PAC1, PAC2 is skipped without using a bit, bit 1
    // leaves PAC3 unticked and bit 2 ticks PAC4. StorePac must count in the same way.
    for (int item = 0; item < m_statusList->count(); ++item)
    {
        if (std::uint32_t(item + 1) == pac.Index())
        {
            SetItemChecked(m_statusList, item, false);
            continue;
        }
        // The status byte has room for eight other PACs; items after those show unticked.
        SetItemChecked(m_statusList, item, bit < 8 && (pac.StatusToOtherPac & (1u << bit)));
        ++bit;
    }
    ShowSpin(m_editActivePollTime, pac.ActivePollTime);
    ShowSpin(m_editDeactivePollTime, pac.DeactivePollTime);
    m_checkGprs->setChecked(pac.Options & 0x80);
    m_editPacAddress->setText(Forms::FromBytes(pac.Nui.value_or("")));
    ShowSpin(m_editCallAttempts, pac.Attempts);
    // Each half of the byte is one decimal digit, so 0x42 shows as 42.
    m_editCug->setValue((pac.Cug >> 4) * 10 + (pac.Cug & 0x0F));
    ShowSpin(m_editTei, pac.Tei);
    // A level above 8 wraps around, so 9 shows as level 1, and 0 shows as level 1 too. StorePac
    // writes the level only if the combo was changed, so the stored number survives.
    m_comboLtc->setCurrentIndex(pac.Ltc ? (pac.Ltc - 1) % 8 : 0);
    m_comboHtc->setCurrentIndex(pac.Htc ? (pac.Htc - 1) % 8 : 0);
    // A unit outside 0 to 3 leaves the combo empty, and StorePac then keeps the stored unit.
    m_comboActivePollUnit->setCurrentIndex(pac.ActivePollType < 4 ? pac.ActivePollType : -1);
    m_comboDeactivePollUnit->setCurrentIndex(pac.DeactivePollType < 4 ? pac.DeactivePollType : -1);
    m_comboConnectionType->setCurrentIndex(0);
    WriteIpEdit(m_editPacIpAddress, pac.Ip);
    NormalizeIpEdit(m_editPacIpAddress);
    SelectType(pac.ConnectionType());
    if (PanelKind() == PANEL_RANGE2)
    {
        // An interface that no item carries shows as the first item.
        const int index = IndexOfObjectOrDefault(m_comboInterfaceType, pac.Interface, 0);
        m_comboInterfaceType->setCurrentIndex(index);
    }
    // A type no item carries is kept: undoing a refused change returns to it.
    m_lastConnectionType = std::uint8_t(SelectedType(pac.ConnectionType()));
    SelectMode(pac.Mode);
    m_checkSiaWithText->setChecked(pac.Options & 0x01);
    m_checkPollWithTest->setChecked(pac.Options & 0x02);
    SetMsnSelection(pac.MsnSelection);
    m_editManNumber->setText(QString::number(pac.ManNr));
    m_editDialNumber->setText(Forms::FromBytes(pac.DialNumber));
    ShowSpin(m_editRetryDelay, pac.DialRetryDelay);
    ShowSpin(m_editMaxRetry, pac.DialRetryNumber);
    const TVynEntity* dialer = pac.ConnectedEntity(VYN_CLASS_MODULE, 0);
    // The first item is selected both when no module is connected and when the connected one is
    // not offered as a dialer. StorePac tells a real change apart by ControlChanged.
    m_comboDialer->setCurrentIndex(IndexOfObjectOrDefault(m_comboDialer, std::intptr_t(dialer), 0));
}

void TPacConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    if (auto* pac = dynamic_cast<TVynPac*>(WorkingEntity()))
        StorePac(*pac);
}

void TPacConfigForm::StorePac(TVynPac& pac)
{
    const std::string nui = Forms::ToBytes(m_editPacAddress->text());
    // An empty address is stored as no value at all, which ShowPac shows as an empty edit again.
    pac.Nui = nui.empty() ? std::nullopt : std::optional<std::string>(nui);
    unsigned account = 0;
    // Text that does not start with a hexadecimal number keeps the stored account.
    if (std::sscanf(Forms::ToBytes(m_editAccountCode->text()).c_str(), "%X", &account) == 1)
        pac.Account = account;
    StoreSpin(m_editActivePollTime, pac.ActivePollTime);
    StoreSpin(m_editDeactivePollTime, pac.DeactivePollTime);
    if (m_comboActivePollUnit->currentIndex() >= 0)
        pac.ActivePollType = std::uint8_t(m_comboActivePollUnit->currentIndex());
    if (m_comboDeactivePollUnit->currentIndex() >= 0)
        pac.DeactivePollType = std::uint8_t(m_comboDeactivePollUnit->currentIndex());
    std::uint8_t status = 0;
    unsigned bit = 0;
    // Mirrors the loop in ShowPac: the PAC's own item uses no bit, and the others take the bits in
    // turn.
    for (int item = 0; item < m_statusList->count(); ++item)
    {
        if (std::uint32_t(item + 1) == pac.Index())
            continue;
        if (bit < 8 && IsItemChecked(m_statusList, item))
            status |= std::uint8_t(1u << bit);
        ++bit;
    }
    pac.StatusToOtherPac = status;
    unsigned ip[4];
    const std::string ipText = Forms::ToBytes(m_editPacIpAddress->text());
    const bool address = std::sscanf(ipText.c_str(), "%u.%u.%u.%u", &ip[0], &ip[1], &ip[2], &ip[3]) == 4 &&
                         ip[0] < 256 && ip[1] < 256 && ip[2] < 256 && ip[3] < 256;
    for (int i = 0; i < 4; ++i)
        pac.Ip[i] = address ? std::uint8_t(ip[i]) : 0;
    StoreSpin(m_editCallAttempts, pac.Attempts);
    const int cug = m_editCug->value();
    // Packs the two decimal digits into one byte: 42 becomes 4 * 16 + 2, which is 0x42.
    pac.Cug = std::uint8_t((cug / 10) * 16 + cug % 10);
    StoreSpin(m_editTei, pac.Tei);
    // A level beyond the eight items and a module that is no dialer stay while their combo
    // holds what showing put there.
    if (ControlChanged(m_comboLtc))
        pac.Ltc = std::uint8_t(m_comboLtc->currentIndex() + 1);
    if (ControlChanged(m_comboHtc))
        pac.Htc = std::uint8_t(m_comboHtc->currentIndex() + 1);

    std::int32_t type = SelectedType();
    // Type 10 is accepted only with a backup PAC of type 128. Otherwise the user is told, and both
    // the combo and the stored value go to type 2. This must come before the type is written
    // below.
    if (type == 10)
    {
        const TVynPac* backup = FindBackupPac();
        if (!backup || backup->ConnectionType() != 128)
        {
            Message(FindText(PacFormTexts, PAC_TEXT_STORED_AS_ATS5, 0), MT_CONFIRMATION, MB_OK);
            SelectType(2);
            type = 2;
        }
    }
    // A negative type stands for no usable choice and leaves the stored one alone.
    if (type >= 0)
        pac.TVynPacData::Type = std::uint8_t(type);
    if (PanelKind() == PANEL_RANGE2)
        pac.Interface = std::uint8_t(SelectedInterface(0));
    if (const std::int32_t mode = SelectedMode(); mode >= 0)
        pac.Mode = std::uint8_t(mode);
    pac.MsnSelection = MsnSelection();
    // Clears only the three bits that have a check box here and keeps the others: 0x93 becomes
    // 0x10, and with only the SIA box ticked the result is 0x11.
    std::uint8_t options = pac.Options & ~std::uint8_t(0x83);
    if (m_checkSiaWithText->isChecked())
        options |= 0x01;
    // isHidden tells whether the box itself was hidden. isVisible would also be false while
    // another tab is in front, and the option would be lost.
    if (!m_checkPollWithTest->isHidden() && m_checkPollWithTest->isChecked())
        options |= 0x02;
    if (m_checkGprs->isChecked())
        options |= 0x80;
    pac.Options = options;
    const std::string manNumber = Forms::ToBytes(m_editManNumber->text());
    char* end = nullptr;
    const unsigned long man = std::strtoul(manNumber.c_str(), &end, 10);
    // The whole text must be a number that fits 32 bits. Empty text, or digits followed by
    // anything else, keeps the stored number.
    if (!manNumber.empty() && end && *end == '\0' && man <= 0xFFFFFFFFul)
        pac.ManNr = std::uint32_t(man);
    // The edit limits characters while this limits the bytes after conversion, so the cut is
    // needed here too.
    pac.DialNumber = Forms::ToBytes(m_editDialNumber->text()).substr(0, TVynPacData::dialNumberLength + 1);
    StoreSpin(m_editRetryDelay, pac.DialRetryDelay);
    StoreSpin(m_editMaxRetry, pac.DialRetryNumber);
    // An untouched combo keeps the stored reference, even one it could not show. Because of this
    // early return, new fields must be stored above it.
    if (!ControlChanged(m_comboDialer))
        return;
    // The old reference goes first, so that the new dialer does not join it. With key 0 the PAC
    // ends up without a module.
    pac.ClearReferences(VYN_CLASS_MODULE);
    if (auto* dialer = reinterpret_cast<TVynEntity*>(ComboKey(m_comboDialer, 0)))
        pac.Connect(dialer);
}

// A key set to 0 is refused. Codes below 32, such as backspace, pass, and from 32 on only digits
// do. The unsigned cast keeps characters above 127 from counting as negative and passing as
// control codes.
void TPacConfigForm::EditPacAddressKeyPress(char& key)
{
    if (static_cast<unsigned char>(key) >= 32 && (key < '0' || key > '9'))
        key = 0;
}

// Small letters are raised before the test, so "t" is accepted as "T" while "a" is still refused.
void TPacConfigForm::edPstnDialNrKeyPress(char& key)
{
    if (key >= 'a' && key <= 'z')
        key = char(key - 'a' + 'A');
    const bool allowed = (key >= '0' && key <= '9') || key == 'T' || key == 'P' || key == '\b';
    if (!allowed)
        key = 0;
}

bool TPacConfigForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress &&
        (watched == m_editPacAddress || watched == m_editAccountCode || watched == m_editDialNumber))
    {
        auto* press = static_cast<QKeyEvent*>(event);
        const QString text = press->text();
        // Only a single printable character is checked. Keys without text and control codes go on
        // to the edit unchanged.
        if (text.size() == 1 && text[0].unicode() >= 32)
        {
            // A character outside ASCII is replaced by code 127, which both key handlers refuse,
            // instead of being cut to a byte that might look like a digit.
            const char typed = text[0].unicode() < 128 ? char(text[0].unicode()) : '\x7f';
            char key = typed;
            if (watched == m_editDialNumber)
                edPstnDialNrKeyPress(key);
            else
                EditPacAddressKeyPress(key);
            // Returning true drops the key press before the edit sees it.
            if (!key)
                return true;
            if (key != typed)
            {
                // The edit would insert the character as typed, so the changed one is inserted
                // here and the original press is dropped.
                static_cast<QLineEdit*>(watched)->insert(QString(QChar(key)));
                return true;
            }
        }
    }
    return TConfigForm::eventFilter(watched, event);
}
