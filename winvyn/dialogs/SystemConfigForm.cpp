/*
 * Edits the panel's system settings: delays, codes, access rights, options, report selection, time
 * zone and UPS. The constructor builds the tabs, fills their lists for the location's model,
 * translates them and then hides what the model lacks, in that order. ShowEntity copies the
 * working system into the controls and StoreEntity copies it back. Table keys tie controls to
 * bits, through m_securityKeys, m_optionMask and the check lists' item objects. The code edits
 * carry the stored code as a property, because a four-digit view may show less than is stored.
 */
#include "winvyn/dialogs/SystemConfigForm.h"

#include "kov/runtime/TimeZones.h"
#include "platform/forms/RadioGroup.h"
#include "platform/forms/Text.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/TranslateForm.h"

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
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
// Both the top of the first access box and the distance between two boxes.
constexpr int securityTop = 24;
// Models outside ModelSetA are offered the report rows with keys up to and including this one.
constexpr std::uint32_t olderAlarmTxKeys = 38;
constexpr std::uint8_t gprsPortFunction = 12;
// Six bytes of eight report bits.
constexpr int alarmTxBits = 48;

std::function<void(TMainFM&)>& DateTimeDialog()
{
    // One handler shared by all forms of this class. As a function-local static it is built at
    // first use, so it can be set before any form exists.
    static std::function<void(TMainFM&)> open;
    return open;
}

QSpinBox* AddSpin(QGridLayout* grid, int row, const char* labelName, const char* name, int maximum,
                  const char* unitName = nullptr)
{
    // The grid must already belong to a widget, which becomes the parent. The labels get no text
    // here; they are named so that translation can fill them.
    QWidget* parent = grid->parentWidget();
    auto* label = new QLabel(parent);
    label->setObjectName(labelName);
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(name);
    edit->setRange(0, maximum);
    edit->setFixedWidth(70);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    if (unitName)
    {
        auto* unit = new QLabel(parent);
        unit->setObjectName(unitName);
        grid->addWidget(unit, row, 2);
    }
    return edit;
}

QLineEdit* AddEdit(QGridLayout* grid, int row, const char* labelName, const char* name)
{
    QWidget* parent = grid->parentWidget();
    auto* label = new QLabel(parent);
    label->setObjectName(labelName);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name)
{
    auto* group = new QGroupBox(parent);
    group->setObjectName(name);
    return group;
}

QWidget* MakeSheet(const char* name, const std::string& wallpaper)
{
    // Has no parent yet: adding it to a tab widget gives it one.
    auto* sheet = new QWidget;
    sheet->setObjectName(name);
    if (!wallpaper.empty())
        sheet->setStyleSheet(QString("#%1 { background-image: url(%2); }")
                                 .arg(QString::fromLatin1(name), Forms::FromBytes(wallpaper)));
    return sheet;
}

std::string EditText(const QLineEdit* edit)
{
    return Forms::ToBytes(edit->text());
}
} // namespace

void TSystemConfigForm::SetDateTimeDialog(std::function<void(TMainFM&)> open)
{
    DateTimeDialog() = std::move(open);
}

TSystemConfigForm::TSystemConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TSystemConfigForm");
    // The tabs come first, because everything after this fills their controls or finds them by
    // name.
    BuildConfigurationTab();
    BuildListTabs();
    BuildCommunicationTab();
    BuildExtAccessTab();
    BuildSmsTab();
    BuildDot1xTab();

    // Timezone is stored as the item's index, so the order of this table, with the extra item
    // after it, gives the stored numbers their meaning.
    for (int i = 0; KovLibrary::_tblTimeZone[i].name; ++i)
        m_timeZone->addItem(QString::fromLatin1(KovLibrary::_tblTimeZone[i].name));
    m_timeZone->addItem(Forms::FromBytes(FindText(SystemFormTexts, 7)));

    const bool newer = ModelA();
    const T_KeyedText* access = newer ? SystemAccessRowsA : SystemAccessRows;
    for (int n = 1; n <= 6; ++n)
    {
        // The key kept here is the box's bit in Security. Showing, storing and the access rules
        // all go by this key and not by the box number, since the rows differ per model.
        m_securityKeys[std::size_t(n - 1)] = std::uint8_t(SetControlFromTable(SecurityBox(n), access, n - 1));
        SecurityBox(n)->setProperty("Tag", n);
    }
    m_flashPassword->clear();
    m_flashPassword->setVisible(newer);
    findChild<QWidget*>("labFlashPassword")->setVisible(newer);
    findChild<QWidget*>("GroupBoxTimeZone")->setVisible(newer);
    const bool range2 = location && location->IsRange2System();
    findChild<QWidget*>("grpbAtpClass")->setVisible(range2);
    findChild<QWidget*>("grpbMobitex")->setVisible(!range2 && InSet(ModelSetC));

    TStrings options;
    // m_optionMask takes the bits this model's list offers; StoreEntity keeps the stored bits
    // outside it.
    FillStringsFromTable(newer ? SystemOptionTextsA : SystemOptionTexts, options, &m_optionMask, -1);
    for (int i = 0; i < options.Count(); ++i)
        AddCheckListItem(m_options, options.Strings(i), options.Objects(i));

    for (int n = 1; n <= 8; ++n)
    {
        char caption[16];
        std::snprintf(caption, sizeof caption, "%s%u", "PAC", unsigned(n));
        PacBox(n)->setText(QString::fromLatin1(caption));
        PacBox(n)->setProperty("Tag", n);
    }

    ShowAreaList(false);
    BtnNew()->hide();
    BtnDelete()->hide();
    // A row's key is its report bit counted from 1, and it becomes the list item's object.
    for (const T_KeyedText* row = AlarmTxTexts; row->text; ++row)
        if (newer || std::uint32_t(row->key) <= olderAlarmTxKeys)
            AddCheckListItem(m_alarmTx, row->text, row->key);
    FillComboFromTable(m_atpClass, AtpClassTexts);
    FillComboFromTable(m_operatorKind, OperatorKindTexts, -1);
    FillComboFromTable(m_operatorCountry, OperatorCountryTexts, -1);
    cbOperatorCountryChange();

    TranslateForm(this, SystemConfigFormCaptions);
    // A tab's text belongs to the QTabWidget and not to the page, so each page's object name is
    // looked up in the caption table here.
    for (QTabWidget* pages : findChildren<QTabWidget*>())
        for (int i = 0; i < pages->count(); ++i)
            for (const T_CaptionText* row = SystemConfigFormCaptions; row->name; ++row)
                if (pages->widget(i)->objectName() == QLatin1String(row->name))
                    pages->setTabText(i, Forms::FromBytes(row->text));
    // Set after translating, so that this text stands: the first delay's unit depends on the
    // model.
    findChild<QLabel*>("LabSeconds1")->setText(newer ? "Minuten" : "Seconden");

    for (int i = 0; KovLibrary::_tblTimeZoneEntries[i].name; ++i)
        m_timeZoneName->addItem(QString::fromLatin1(KovLibrary::_tblTimeZoneEntries[i].name));
    m_timeZoneName->setCurrentIndex(m_timeZoneName->findText(SystemDefaultTimezoneName));
    m_useUps->setCurrentIndex(0);
    ShowMsnList();
    ShowClipList();

    // A blank system, so that there is a working entity before the first one is shown.
    SetWorkingEntity(new TVynSystem(0, 0));
    PageControl()->setCurrentWidget(TabSheetConfiguration());
    findChild<QTabWidget*>("pageCtrlGprs")->setCurrentWidget(findChild<QWidget*>("tbshParams"));
    // These come last: they need the finished tabs, and the access rules also need m_securityKeys.
    ApplyModelRules();
    ApplyAccessRules();
}

bool TSystemConfigForm::InSet(const TModelSet& set) const
{
    // Without a location no set matches, so the form takes the shape for models outside ModelSetA.
    return Location() && Location()->InModelSet(set);
}

bool TSystemConfigForm::ModelA() const
{
    return InSet(ModelSetA);
}

bool TSystemConfigForm::IsTabShown(const QWidget* page)
{
    // Climbs the parents, because QTabWidget keeps its pages in an inner stack and is not their
    // direct parent. The nearest tab widget decides, also for nested tabs; a null page counts as
    // not shown.
    for (QWidget* parent = page ? page->parentWidget() : nullptr; parent; parent = parent->parentWidget())
        if (auto* pages = qobject_cast<QTabWidget*>(parent))
            return pages->indexOf(const_cast<QWidget*>(page)) >= 0 &&
                   pages->isTabVisible(pages->indexOf(const_cast<QWidget*>(page)));
    return false;
}

void TSystemConfigForm::SetTabShown(QWidget* page, bool shown)
{
    for (QWidget* parent = page ? page->parentWidget() : nullptr; parent; parent = parent->parentWidget())
        if (auto* pages = qobject_cast<QTabWidget*>(parent))
        {
            // Hiding the tab leaves the page in place, so its controls can still be found, filled
            // and read.
            if (const int index = pages->indexOf(page); index >= 0)
                pages->setTabVisible(index, shown);
            return;
        }
}

void TSystemConfigForm::BuildConfigurationTab()
{
    QWidget* sheet = TabSheetConfiguration();
    auto* column = new QWidget(sheet);
    auto* groups = new QGridLayout(column);
    groups->setContentsMargins(0, 0, 0, 0);

    QGroupBox* delays = MakeGroup(column, "GroupBoxDelays");
    auto* grid = new QGridLayout(delays);
    // The position in m_delays is the link to the value: ShowEntity and StoreEntity list the
    // fields of the system in this same order. A delay added or moved here must be added or moved
    // in both.
    m_delays[0] = AddSpin(grid, 0, "Lab230vDisplayDelay", "Edit230vDisplayDelay", 10, "LabSeconds1");
    m_delays[1] = AddSpin(grid, 1, "Lab230vTxDelay", "Edit230vTxDelay", 60, "LabMinutes1");
    m_delays[2] = AddSpin(grid, 2, "LabAutoArmDelay", "EditAutoArmDelay", 120, "LabMinutes2");
    m_delays[3] = AddSpin(grid, 3, "LabNextAutoArmDelay", "EditNextAutoArmDelay", 120, "LabMinutes3");
    m_delays[4] = AddSpin(grid, 4, "LabAlarmTxDelay", "EditAlarmTxDelay", 120, "LabSeconds2");
    m_delays[5] = AddSpin(grid, 5, "LabSystemMenuLogoutTime", "EditSystemMenuLogoutTime", 120, "LabMinutes4");

    QGroupBox* lockout = MakeGroup(column, "GroupBoxKeypadLockout");
    grid = new QGridLayout(lockout);
    // Positions 6 and 7 continue the array: the number of tries and the lockout time.
    m_delays[6] = AddSpin(grid, 0, "LabKeypadLockoutNr", "EditKeypadLockoutNr", 10);
    m_delays[7] = AddSpin(grid, 1, "LabKeypadLockoutTime", "EditKeypadLockoutTime", 120, "LabMinutes5");

    QGroupBox* pins = MakeGroup(column, "GroupBoxPinCodes");
    grid = new QGridLayout(pins);
    m_masterPin = AddEdit(grid, 0, "LabMasterPincode", "EditMasterPincode");
    m_installerPin = AddEdit(grid, 1, "LabInstallerPincode", "EditInstallerPincode");
    m_flashPassword = AddEdit(grid, 2, "labFlashPassword", "edFlashPassword");
    for (QLineEdit* edit : {m_masterPin, m_installerPin, m_flashPassword})
    {
        edit->setEchoMode(QLineEdit::Password);
        edit->installEventFilter(this);
    }
    m_flashPassword->setMaxLength(20);
    // textChanged also fires when the program sets the text, so the hints follow a newly shown
    // entity too.
    connect(m_masterPin, &QLineEdit::textChanged, this, [this] { EditMasterPincodeChange(); });
    connect(m_installerPin, &QLineEdit::textChanged, this, [this] { EditMasterPincodeChange(); });

    QGroupBox* access = MakeGroup(column, "GroupBoxExternalAccess");
    // The boxes are placed by hand without a layout, so the group cannot work out its own size.
    // The 24 * 7 + 8 = 176 pixels hold the sixth box, which runs from 144 to 164.
    access->setMinimumHeight(securityTop * 7 + 8);
    access->setMinimumWidth(230);
    for (int n = 1; n <= 6; ++n)
    {
        auto* box = new QCheckBox(access);
        box->setObjectName(QString("CheckBoxSecurity%1").arg(n));
        box->setGeometry(12, securityTop * n, 200, 20);
        m_security[std::size_t(n - 1)] = box;
    }

    QGroupBox* pacs = MakeGroup(column, "GroupBoxPacs");
    grid = new QGridLayout(pacs);
    for (int n = 1; n <= 8; ++n)
    {
        auto* box = new QCheckBox(pacs);
        box->setObjectName(QString("CheckBoxPac%1").arg(n));
        // Fills the columns from top to bottom: boxes 1 to 4 go in the first, and box 5 starts the
        // second at row 0.
        grid->addWidget(box, (n - 1) % 4, (n - 1) / 4);
        m_pacs[std::size_t(n - 1)] = box;
    }

    QGroupBox* zone = MakeGroup(column, "GroupBoxTimeZone");
    auto* zoneLayout = new QVBoxLayout(zone);
    m_timeZoneName = new QComboBox(zone);
    m_timeZoneName->setObjectName("cmbTimeZoneName");
    m_timeZone = new QComboBox(zone);
    m_timeZone->setObjectName("ComboTimeZone");
    // Hidden here, but still in use: ShowEntity and StoreEntity carry Timezone through this combo,
    // and Dst through the hidden check box below.
    m_timeZone->hide();
    m_dst = new QCheckBox(zone);
    m_dst->setObjectName("CheckBoxDst");
    m_dst->hide();
    zoneLayout->addWidget(m_timeZoneName);
    zoneLayout->addWidget(m_timeZone);
    zoneLayout->addWidget(m_dst);

    QGroupBox* tests = MakeGroup(column, "GroupBoxTestTransmissions");
    grid = new QGridLayout(tests);
    auto* hoursLabel = new QLabel(tests);
    hoursLabel->setObjectName("LabTestHours");
    m_testHours = new QListWidget(tests);
    m_testHours->setObjectName("CheckListBoxTestHours");
    m_testHours->setFixedHeight(260);
    // Each item's object is its hour's bit in TestHours, 32 for 05. The row also equals the hour,
    // which ShowEntity relies on when it ticks the items.
    for (int hour = 0; hour < 24; ++hour)
        AddCheckListItem(m_testHours, QString::asprintf("%02d", hour).toStdString(),
                         std::intptr_t(1) << hour);
    grid->addWidget(hoursLabel, 0, 0);
    grid->addWidget(m_testHours, 0, 1, 1, 2);
    m_testMinutes = AddSpin(grid, 1, "LabTestMinutes", "EditTestMinutes", 59);

    QGroupBox* ups = MakeGroup(column, "GroupBoxUps");
    grid = new QGridLayout(ups);
    auto* upsType = new QLabel(ups);
    upsType->setObjectName("labUpsType");
    m_useUps = new QComboBox(ups);
    m_useUps->setObjectName("cbUseUps");
    // What is stored is the index in this list and not the key, so the order of the rows matters.
    FillComboFromTable(m_useUps, UpsTypeTexts, -1);
    grid->addWidget(upsType, 0, 0);
    grid->addWidget(m_useUps, 0, 1);
    auto* upsIp = new QLabel(ups);
    upsIp->setObjectName("labUpsIp");
    m_upsIp = MakeIpEdit(ups, "edUpsIpAddress");
    m_upsIp->installEventFilter(this);
    grid->addWidget(upsIp, 1, 0);
    grid->addWidget(m_upsIp, 1, 1);
    m_upsCommunity = AddEdit(grid, 2, "labUpsCommunityStr", "edUpsCommunityStr");
    m_upsCommunity->setMaxLength(int(TVynSystemData::communityLength));

    m_setVynTime = new QPushButton(column);
    m_setVynTime->setObjectName("btnSetVynTime");
    connect(m_setVynTime, &QPushButton::clicked, this, [this] { btnSetVynTimeClick(); });

    groups->addWidget(delays, 0, 0);
    groups->addWidget(lockout, 1, 0);
    groups->addWidget(pins, 2, 0);
    groups->addWidget(ups, 3, 0);
    groups->addWidget(access, 0, 1);
    groups->addWidget(pacs, 1, 1);
    groups->addWidget(zone, 2, 1);
    groups->addWidget(tests, 0, 2, 2, 1);
    groups->addWidget(m_setVynTime, 2, 2, Qt::AlignTop);
    groups->setRowStretch(4, 1);
    // The sheet must already have a grid layout, as the cast is not checked. Column 0 is left to
    // the base form.
    static_cast<QGridLayout*>(sheet->layout())->addWidget(column, 0, 1, 3, 1);
}

void TSystemConfigForm::BuildListTabs()
{
    const std::string wallpaper = Main().ProgramFolder() + "/winvyn.bmp";
    // Without the picture file the path stays empty, and MakeSheet then sets no style.
    const std::string paper = QFile::exists(Forms::FromBytes(wallpaper)) ? wallpaper : std::string();
    QWidget* alarmTx = MakeSheet("TabSheetAlarmTxSelection", paper);
    auto* layout = new QGridLayout(alarmTx);
    m_alarmTx = new QListWidget(alarmTx);
    m_alarmTx->setObjectName("chlbAlarmTx");
    m_alarmTx->setFixedWidth(320);
    layout->addWidget(m_alarmTx, 0, 0);
    layout->setColumnStretch(1, 1);
    PageControl()->addTab(alarmTx, "Alarm Tx");

    QWidget* options = MakeSheet("TabSheetOptions", paper);
    layout = new QGridLayout(options);
    m_options = new QListWidget(options);
    m_options->setObjectName("chlbSystemOptions");
    m_options->setFixedWidth(360);
    layout->addWidget(m_options, 0, 0);
    layout->setColumnStretch(1, 1);
    PageControl()->addTab(options, "Options");
}

void TSystemConfigForm::ApplyModelRules()
{
    // Many controls are found by object name, so a renamed control drops out of these rules
    // without an error: show tests for null and SetTabShown ignores a null page.
    const bool newer = ModelA();
    const auto show = [this](const char* name, bool shown)
    {
        if (QWidget* control = findChild<QWidget*>(name))
            control->setVisible(shown);
    };
    const auto showTab = [this](const char* name, bool shown)
    { SetTabShown(findChild<QWidget*>(name), shown); };
    showTab("TabSheetExtAccess", !newer);
    show("GroupBoxMsnList", !newer);
    show("GroupBoxClipList", !newer);
    showTab("tbshLan", newer);
    show("labDhcpClient", newer);
    show("CheckBoxDhcpEth0", newer);
    showTab("tbshUpdate", newer);
    showTab("tbshPingServer", newer);
    showTab("tbshUvsServer", newer);
    const bool ethernet = InSet(EthernetModels);
    show("pageCtrlNet", ethernet);
    show("grpbServers", ethernet);
    show("GroupBoxGprs", InSet(GprsModels));
    show("cmbGprsPortNr", !newer);
    show("labGprsPortNr", !newer);
    for (const char* name : {"CheckBoxDhcpEth1", "labDhcpServer", "EditDhcpStartEth1", "labDhcpStart",
                             "EditDhcpEndEth1", "labDhcpEnd"})
        show(name, InSet(DhcpServerModels));
    const bool dot1x = InSet(Ieee8021xModels);
    for (const char* name : {"labUse802_1x_0", "chbUse802_1x_0", "labUse802_1x_1", "chbUse802_1x_1"})
        show(name, dot1x);
    showTab("tbsh802_1x", dot1x);
    // The SMS tab is built but hidden here for every model.
    showTab("tbshSms", false);
    m_setVynTime->setVisible(newer && InSet(SetTimeModels));
}

void TSystemConfigForm::ApplyAccessRules()
{
    const bool newer = ModelA();
    const bool ethernet = InSet(EthernetModels);
    // Goes by the key from the access table, as the same box can stand for another right on
    // another model. A box whose key has no case keeps its state.
    for (int n = 1; n <= 6; ++n)
    {
        QCheckBox* box = SecurityBox(n);
        switch (m_securityKeys[std::size_t(n - 1)])
        {
        case 1:
            ShowCheckBox(box, ethernet);
            break;
        case 2:
            ShowCheckBox(box, ethernet && !newer);
            break;
        case 4:
            ShowCheckBox(box, !newer);
            break;
        case 32:
            // For models outside ModelSetA the box with this key is left as it is.
            if (newer)
                ShowCheckBox(box, ethernet);
            break;
        default:
            break;
        }
    }
    // Closes the gaps that hidden boxes leave: with box 2 hidden, box 3 moves up from 72 to 48.
    // The test is isHidden because isVisible is false for every box while the form itself is not
    // on screen.
    int top = securityTop;
    for (int n = 1; n <= 6; ++n)
        if (!SecurityBox(n)->isHidden())
        {
            SecurityBox(n)->move(SecurityBox(n)->x(), top);
            top += securityTop;
        }
}

void TSystemConfigForm::ShowPins(const std::string& master, const std::string& installer)
{
    const auto* system = dynamic_cast<const TVynSystemData*>(WorkingEntity());
    // Bit 0 of Options selects six-digit codes; without it, or without a system, codes have four.
    const bool six = system && (system->Options & 1);
    const int length = six ? 6 : 4;
    for (auto [edit, pin] : {std::pair{m_masterPin, master}, std::pair{m_installerPin, installer}})
    {
        // The limit is raised first, because a line edit cuts its text to the current limit: a
        // six-digit code set under a limit of 4 would lose two digits.
        edit->setMaxLength(int(TVynSystemData::pinLength));
        edit->setText(Forms::FromBytes(pin.substr(0, std::size_t(length))));
        edit->setMaxLength(length);
        // Keeps the whole code beside the shown part: in four-digit mode "123456" shows as 1234
        // while Stored holds all six. SixDigits records the mode it was shown in. AdjustPinLength
        // and StoreEntity need both to tell a shortened code from a short one.
        edit->setProperty("Stored", Forms::FromBytes(pin));
        edit->setProperty("SixDigits", six);
    }
}

void TSystemConfigForm::EditMasterPincodeChange()
{
    // The hint repeats the code, so only a user who may see codes gets it.
    const bool mayView = Main().HasRight(RIGHT_VIEW_USER_CODES);
    for (QLineEdit* edit : {m_masterPin, m_installerPin})
        edit->setToolTip(mayView ? edit->text() : QString());
}

void TSystemConfigForm::ShowEntity(TVynEntity* entity)
{
    const int pacCount = Main().EntityCount(VYN_CLASS_PAC);
    TConfigForm::ShowEntity(entity);
    // The base class has run by now, so the working entity is the one to read. A null entity leads
    // to the defaults further down.
    auto* system = entity ? dynamic_cast<TVynSystem*>(WorkingEntity()) : nullptr;
    ShowPhonebook(system);
    if (system)
    {
        // The same order as m_delays and as the list in StoreEntity.
        const std::uint8_t values[] = {system->DispDel,     system->RepDel,     system->PreAutoArm,
                                       system->NextAutoArm, system->PacTxDelay, system->MenuLogoutTime,
                                       system->Lock,        system->LockTime};
        for (std::size_t i = 0; i < m_delays.size(); ++i)
            m_delays[i]->setValue(values[i]);
        m_dst->setChecked(system->Dst != 0);
        // A stored number without an item selects nothing, and StoreEntity then leaves the number
        // alone.
        m_timeZone->setCurrentIndex(system->Timezone < m_timeZone->count() ? system->Timezone : -1);
        // A name that is not in the list also selects nothing, but StoreEntity then writes the
        // default name.
        m_timeZoneName->setCurrentIndex(m_timeZoneName->findText(Forms::FromBytes(system->TimezoneName)));
        for (int hour = 0; hour < 24; ++hour)
            SetItemChecked(m_testHours, hour, (system->TestHours >> hour & 1) != 0);
        m_testMinutes->setValue(system->TestMinutes);
        MaskToCheckList(m_options, system->Options);
        for (int n = 1; n <= 6; ++n)
            SecurityBox(n)->setChecked((system->Security & m_securityKeys[std::size_t(n - 1)]) != 0);
        m_flashPassword->setText(Forms::FromBytes(system->Des3Password));
        for (int i = 0; i < m_alarmTx->count(); ++i)
        {
            // Keys count from 1: key 9 is bit 8, which is bit 0 of byte 1.
            const auto bit = unsigned(CheckListObject(m_alarmTx, i) - 1);
            SetItemChecked(m_alarmTx, i, system->SiaReport(bit / 8, bit % 8));
        }
        ShowPins(system->MasterPin, system->InstPin);
        // Item 1 stands for port 1 and item 2 for port 2. Port 1 wins if both carry the function,
        // and item 0 means neither does.
        m_gprsPortNr->setCurrentIndex(system->UserPort1Funct == gprsPortFunction   ? 1
                                      : system->UserPort2Funct == gprsPortFunction ? 2
                                                                                   : 0);
        m_useUps->setCurrentIndex(system->UseUps < m_useUps->count() ? system->UseUps : -1);
        WriteIpEdit(m_upsIp, system->UpsIp);
        m_upsCommunity->setText(Forms::FromBytes(system->UpsComStr));
        m_atpClass->setCurrentIndex(IndexOfObjectOrDefault(m_atpClass, system->AtpClass, -1));
        m_permanentPort->setValue(system->AtpPermanentPort);
        m_nonPermanentPort->setValue(system->AtpNonPermanentPort);
        MaskToCheckList(m_msnMask, system->PppMsnMask);
        MaskToCheckList(m_clipMask, system->PppClipMask);
    }
    else
    {
        // Position 5, the menu logout time, is skipped and keeps what it showed.
        for (std::size_t i = 0; i < m_delays.size(); ++i)
            if (i != 5)
                m_delays[i]->setValue(0);
        m_testMinutes->setValue(0);
        ShowPins("0", "0");
        MaskToCheckList(m_options, 0);
        for (QCheckBox* box : m_security)
            box->setChecked(false);
        MaskToCheckList(m_testHours, 0);
        m_flashPassword->clear();
        m_useUps->setCurrentIndex(0);
        m_upsIp->setText("000.000.000.000");
        m_upsCommunity->clear();
        // The defaults come from a freshly made data object, so they follow the model class and
        // are not repeated here.
        m_atpClass->setCurrentIndex(IndexOfObjectOrDefault(m_atpClass, TVynSystemData().AtpClass, -1));
        m_permanentPort->setValue(TVynSystemData().AtpPermanentPort);
        m_nonPermanentPort->setValue(TVynSystemData().AtpNonPermanentPort);
    }
    for (int n = 1; n <= 8; ++n)
    {
        // Shows as many boxes as there are PACs. The box number is also the PAC's number, so this
        // expects them to be numbered from 1 without gaps.
        PacBox(n)->setVisible(n <= pacCount);
        // There may be no PAC list at all, which is why the pointer is tested before Get.
        const TVynElementList* list = system ? system->Connections()->GetList(VYN_CLASS_PAC) : nullptr;
        PacBox(n)->setChecked(list && list->Get(std::uint32_t(n)));
    }
    ShowMsnList();
    ShowClipList();
    ShowCommunication(nullptr);
}

void TSystemConfigForm::AdjustPinLength()
{
    // Reads the mode from the working entity, not from the option list, so StoreEntity must have
    // written Options before it calls this.
    const auto* system = dynamic_cast<const TVynSystemData*>(WorkingEntity());
    const bool six = system && (system->Options & 1);
    // Going to six digits, an edit that showed the first four of a longer stored code gives
    // that code back whole; only a code shorter than six gets the two zeros.
    const auto whole = [six](const QLineEdit* edit)
    {
        if (!six)
            return edit->text();
        const std::string stored = Forms::ToBytes(edit->property("Stored").toString());
        // An edit shown in six-digit mode already had the whole code, so its text is taken as it
        // stands.
        const bool shownByFour = !edit->property("SixDigits").toBool();
        return Forms::FromBytes(PinToStore(stored, EditText(edit), shownByFour));
    };
    const QString master = whole(m_masterPin);
    const QString installer = whole(m_installerPin);
    const auto inform = [this](int key) { Message(FindText(SystemDialogTexts, key), MT_INFORMATION); };
    // The lengths are judged before anything is padded or cut, and one message covers both codes
    // when both change. Codes that already fit give no message.
    if (six)
    {
        if (master.size() < 6 && installer.size() < 6)
            inform(20);
        else if (master.size() < 6)
            inform(21);
        else if (installer.size() < 6)
            inform(22);
    }
    else
    {
        if (master.size() > 4 && installer.size() > 4)
            inform(23);
        else if (master.size() > 4)
            inform(24);
        else if (installer.size() > 4)
            inform(25);
    }
    for (auto [edit, pin] : {std::pair{m_masterPin, master}, std::pair{m_installerPin, installer}})
    {
        // "1234" becomes "123400" on the way to six digits, and "123456" becomes "1234" on the way
        // back.
        if (six && pin.size() < 6)
            pin += "00";
        else if (!six && pin.size() > 4)
            pin.truncate(4);
        // The limit goes first: with the old limit of 4 still in force, setText would cut the six
        // digits again.
        edit->setMaxLength(six ? 6 : 4);
        edit->setText(pin);
    }
}

void TSystemConfigForm::StoreEntity()
{
    // The base class stores its own part first; a working entity that is not a system then ends
    // the work.
    TConfigForm::StoreEntity();
    auto* system = dynamic_cast<TVynSystem*>(WorkingEntity());
    if (!system)
        return;
    StorePhonebook(system);
    // Pointers in the order of m_delays, so each spin box writes the field it was filled from.
    std::uint8_t* const values[] = {&system->DispDel,     &system->RepDel,     &system->PreAutoArm,
                                    &system->NextAutoArm, &system->PacTxDelay, &system->MenuLogoutTime,
                                    &system->Lock,        &system->LockTime};
    // A stored value beyond a spin's range or without a combo item stays while its control
    // holds what showing put there.
    for (std::size_t i = 0; i < m_delays.size(); ++i)
        if (ControlChanged(m_delays[i]))
            *values[i] = std::uint8_t(m_delays[i]->value());
    system->Dst = m_dst->isChecked() ? 1 : 0;
    if (m_timeZone->currentIndex() >= 0)
        system->Timezone = std::uint8_t(m_timeZone->currentIndex());
    // With nothing selected the default name is stored, so the name does not end up empty.
    system->TimezoneName = m_timeZoneName->currentIndex() >= 0 ? Forms::ToBytes(m_timeZoneName->currentText())
                                                               : std::string(SystemDefaultTimezoneName);
    system->PppMsnMask = std::uint8_t(CheckListToMask(m_msnMask));
    system->PppClipMask = std::uint8_t(CheckListToMask(m_clipMask));
    // Keeps the bits this model's list does not offer. With a mask of 0x0F, a stored 0x31 and 0x02
    // ticked, the result is 0x30 | 0x02 = 0x32.
    system->Options = (system->Options & ~m_optionMask) | CheckListToMask(m_options);

    // Belongs between the options and the codes: it needs the new six-digit bit, and the codes
    // below are read from the edits it leaves behind.
    AdjustPinLength();
    // One bit per hour, so the upper eight bits stay clear.
    system->TestHours = CheckListToMask(m_testHours) & 0xFFFFFFu;
    system->TestMinutes = std::uint8_t(m_testMinutes->value());
    const bool six = system->Options & 1;
    for (auto [edit, setter] : {std::pair{m_masterPin, &TVynSystemData::SetMasterPin},
                                std::pair{m_installerPin, &TVynSystemData::SetInstPin}})
    {
        // The code as it was when shown. PinToStore weighs it against the edit, so an untouched
        // four-digit view need not shorten a longer code.
        const std::string stored = Forms::ToBytes(edit->property("Stored").toString());
        // In six-digit mode the edit holds the whole code (AdjustPinLength gave it back): none
        // is shown by its first four then, whatever it was shown as.
        const bool shownByFour = !six && !edit->property("SixDigits").toBool();
        (system->*setter)(PinToStore(stored, EditText(edit), shownByFour).c_str());
    }

    // Built anew from the boxes: unlike in Options, a bit that has no ticked box comes out as 0.
    std::uint8_t security = 0;
    for (int n = 1; n <= 6; ++n)
        if (SecurityBox(n)->isChecked())
            security |= m_securityKeys[std::size_t(n - 1)];
    system->Security = security;
    system->Des3Password = EditText(m_flashPassword);

    // First turns every report bit on, then lets the listed rows set theirs. A bit this model's
    // list does not offer, such as one for a key above 38 outside ModelSetA, therefore ends up on.
    for (int bit = 0; bit < alarmTxBits; ++bit)
        system->SetSiaReport(unsigned(bit) / 8, unsigned(bit) % 8, true);
    for (int i = 0; i < m_alarmTx->count(); ++i)
    {
        const auto bit = unsigned(CheckListObject(m_alarmTx, i) - 1);
        system->SetSiaReport(bit / 8, bit % 8, IsItemChecked(m_alarmTx, i));
    }

    // Cleared first, so that a PAC whose box is no longer ticked loses its connection.
    system->ClearReferences(VYN_CLASS_PAC);
    const TVynDB* configuration = Location() ? Location()->Configuration() : nullptr;
    for (int n = 1; n <= 8; ++n)
    {
        TVynEntity* pac =
            configuration ? configuration->FindEntity(VYN_CLASS_PAC, std::uint32_t(n)) : nullptr;
        // A ticked box counts just when the configuration has that PAC, and a list is created with
        // the first one added.
        if (PacBox(n)->isChecked() && pac)
            system->Connections()->GetOrCreateList(VYN_CLASS_PAC)->Add(pac);
    }

    // An untouched combo leaves the stored class alone, also when that class has no item. If it
    // did change but has no selection, 9 is stored.
    if (ControlChanged(m_atpClass))
        system->AtpClass = std::uint8_t(ObjectAtOrDefault(m_atpClass, m_atpClass->currentIndex(), 9));
    system->AtpPermanentPort = std::uint16_t(m_permanentPort->value());
    system->AtpNonPermanentPort = std::uint16_t(m_nonPermanentPort->value());

    if (m_gprsPortNr->currentIndex() == 1)
    {
        // Choosing a port moves the function there: the other port is freed if it had it, while
        // any other function on that port stays.
        system->UserPort1Funct = gprsPortFunction;
        if (system->UserPort2Funct == gprsPortFunction)
            system->UserPort2Funct = 0;
    }
    else if (m_gprsPortNr->currentIndex() == 2)
    {
        system->UserPort2Funct = gprsPortFunction;
        if (system->UserPort1Funct == gprsPortFunction)
            system->UserPort1Funct = 0;
    }

    StoreNumbers(false);
    StoreNumbers(true);

    // With nothing selected the index is -1, which the cast alone would turn into 255.
    system->UseUps = std::uint8_t(std::max(0, m_useUps->currentIndex()));
    std::uint8_t ups[4]{};
    if (!ReadIpEdit(m_upsIp, ups, nullptr))
        std::fill(std::begin(ups), std::end(ups), std::uint8_t{0});
    std::copy(std::begin(ups), std::end(ups), system->UpsIp);
    system->SetUpsComStr(EditText(m_upsCommunity).c_str());
}

void TSystemConfigForm::edFlashPasswordKeyPress(char& key)
{
    // A key set to 0 tells eventFilter to drop it, so a space does not get into the password.
    if (key == ' ')
        key = 0;
}

void TSystemConfigForm::btnSetVynTimeClick()
{
    // The time goes to the panel over the link, so without a connection the user gets a message
    // and the dialog stays closed.
    if (!Main().Connected())
    {
        Message(FindText(SystemDialogTexts, 26), MT_CONFIRMATION, MB_OK);
        return;
    }
    // The handler may not have been set, and calling an empty std::function throws.
    if (DateTimeDialog())
        DateTimeDialog()(Main());
}

bool TSystemConfigForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
    {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys that give no character, such as the arrows, skip the filters and go on to the edit.
        if (text.size() == 1)
        {
            // A character above 0xFF does not fit a char; it goes to the filters as 'x', an
            // ordinary letter.
            char key = text[0].unicode() < 256 ? char(text[0].unicode()) : 'x';
            // The edits other than the password and UPS address are recognised by a property. Both
            // properties belong on line edits alone, because the casts below are not checked.
            if (watched == m_flashPassword)
                edFlashPasswordKeyPress(key);
            else if (watched == m_upsIp || watched->property("IpEdit").toBool())
                IpEditKeyPress(static_cast<QLineEdit*>(watched), key);
            else if (watched->property("NumberEdit").toBool())
                EditMsn1KeyPress(static_cast<QLineEdit*>(watched), key);
            // Returning true ends the event here, so the edit does not see the key.
            if (!key)
                return true;
        }
    }
    return TConfigForm::eventFilter(watched, event);
}
