/*
 * Edits one button record through a copy: ShowEntity loads the controls from the base form's
 * working entity and StoreEntity writes them back into it. The combos are filled from key and text
 * tables, so what is stored is the key attached to the current item, not its position. The user
 * takes a path of its own: ShowEntity and the set-user button put it in m_buttonUser, and
 * StoreEntity connects that one. EnableAlarms keeps the function combos in step with the chosen
 * type and clears the surplus ones only when the user picks another type.
 */
#include "winvyn/dialogs/InovonicsBtnCfgForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/DialogLists.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/kinds/VynInovonicsButton.h"
#include "winvyn/shell/TranslateForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{
// Four pairs of characters and the three spaces between them, 8 + 3 = 11, as the input mask of the
// edit lays them out.
constexpr std::size_t uidTextLength = 11;

// Member pointers let ShowEntity and StoreEntity run one loop over the combos; entry i must stay
// the field of combo i.
E_InovonicsFunctionKeys TVynInovonicsButtonData::*const alarmFields[TInovonicsBtnCfgForm::alarmCount] = {
    &TVynInovonicsButtonData::Key1Fnc, &TVynInovonicsButtonData::Key2Fnc, &TVynInovonicsButtonData::Key3Fnc,
    &TVynInovonicsButtonData::Key4Fnc};

// The keys a device type has: one for the single-button types, three for the EE1236D.
int KeyCount(std::intptr_t type)
{
    switch (type)
    {
    case 1:
    case 3:
        return 1;
    case 2:
        return 3;
    // Type 0 and codes outside the type table come here, which leaves all function combos
    // disabled.
    default:
        return 0;
    }
}

} // namespace

TInovonicsBtnCfgForm::TInovonicsBtnCfgForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TInovonicsBtnCfgForm");
    auto* panel = new QWidget(TabSheetConfiguration());
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);

    auto* params = new QGroupBox(panel);
    params->setObjectName("grpButtonParams");
    params->setFixedWidth(300);
    auto* paramGrid = new QGridLayout(params);
    m_uid = new QLineEdit(params);
    m_uid->setObjectName("edUid");
    // The mask turns letters into capitals and takes letters and digits only; the spaces are fixed
    // separators and stay in the text that is read back.
    m_uid->setInputMask(">NN NN NN NN;_");
    m_supervision = new QSpinBox(params);
    m_supervision->setObjectName("edSupervTime");
    m_supervision->setRange(0, maximumSeconds);
    m_type = new QComboBox(params);
    m_type->setObjectName("cbType");
    paramGrid->addWidget(NamedLabel(params, "labUid"), 0, 0);
    paramGrid->addWidget(m_uid, 0, 1);
    paramGrid->addWidget(NamedLabel(params, "labSupervTime"), 1, 0);
    paramGrid->addWidget(m_supervision, 1, 1);
    paramGrid->addWidget(NamedLabel(params, "labType"), 2, 0);
    paramGrid->addWidget(m_type, 2, 1);
    column->addWidget(params);

    auto* alarms = new QGroupBox(panel);
    alarms->setObjectName("grpAlarms");
    alarms->setFixedWidth(300);
    auto* alarmGrid = new QGridLayout(alarms);
    for (int i = 0; i < alarmCount; ++i)
    {
        // Object names count from 1 while the arrays count from 0: index 0 is labAlarm1, the name
        // used in the caption table.
        m_alarmLabels[i] = NamedLabel(alarms, QString("labAlarm%1").arg(i + 1).toLatin1().constData());
        m_alarms[i] = new QComboBox(alarms);
        m_alarms[i]->setObjectName(QString("cbAlarm%1").arg(i + 1));
        m_alarmLabels[i]->setBuddy(m_alarms[i]);
        FillComboFromTable(m_alarms[i], InovonicsButtonFunctionTexts, -1);
        alarmGrid->addWidget(m_alarmLabels[i], i, 0);
        alarmGrid->addWidget(m_alarms[i], i, 1);
    }
    column->addWidget(alarms);
    column->addStretch(1);

    const T_UserChooser chooser = MakeUserChooser(TabSheetConfiguration(), "gpbKeyfobUser", "labKeyfobUser");
    m_users = chooser.users;
    m_userLabel = chooser.userLabel;
    connect(chooser.setUser, &QPushButton::clicked, this, &TInovonicsBtnCfgForm::btnSetUserClick);
    // The cast is unchecked: the base form's configuration sheet has to keep a grid layout, with
    // columns 1 and 2 free for these panels.
    auto* sheet = static_cast<QGridLayout*>(TabSheetConfiguration()->layout());
    sheet->addWidget(panel, 0, 1, 2, 1);
    sheet->addWidget(chooser.panel, 0, 2, 2, 1, Qt::AlignTop);

    TranslateForm(this, InovonicsBtnCfgFormCaptions);
    setWindowTitle(Forms::FromBytes(InovonicsBtnCfgFormCaptions[0].text));
    FillComboFromTable(m_type, InovonicsButtonTypeTexts, -1);
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so loading a
    // record does not run the reset in cbTypeChange.
    connect(m_type, &QComboBox::activated, this, &TInovonicsBtnCfgForm::cbTypeChange);
    ShowAreaList(false);
    FillUserList(m_users, location, FindText(KeyfobFormTexts, 2));
    m_userLabel->clear();
    EnableAlarms(false);
}

// The key count comes from the key attached to the current type item; without one it is 0. Type 2
// gives 3, so combos 0 to 2 are enabled and 3 is greyed; type 1 gives 1, so only combo 0 stays
// enabled.
void TInovonicsBtnCfgForm::EnableAlarms(bool reset)
{
    const int keys = KeyCount(ObjectAtOrDefault(m_type, m_type->currentIndex(), 0));
    for (int i = 0; i < alarmCount; ++i)
    {
        const bool enabled = i < keys;
        // StoreEntity reads disabled combos too, so this reset is what keeps a function chosen
        // under the former type out of the record.
        if (!enabled && reset)
            m_alarms[i]->setCurrentIndex(0);
        m_alarms[i]->setEnabled(enabled);
        QPalette colours = m_alarmLabels[i]->palette();
        colours.setColor(QPalette::WindowText, enabled ? QColor(0, 0, 0) : QColor(128, 128, 128));
        m_alarmLabels[i]->setPalette(colours);
    }
}

void TInovonicsBtnCfgForm::cbTypeChange()
{
    EnableAlarms(true);
}

void TInovonicsBtnCfgForm::btnSetUserClick()
{
    TVynEntity* user = SelectedUser(m_users);
    TVynEntity* working = WorkingEntity();
    // The working copy is in no list, so the old user holds no reference to it and has
    // nothing to send: the button carries its users itself and takes the new one with its
    // save.
    if (user && working)
    {
        if (TVynEntity* old = working->ConnectedEntity(VYN_CLASS_USER, 0); old && old != user)
            working->Disconnect(old);
        working->Connect(user);
    }
    // Null is kept as well: StoreEntity then clears the user references and connects none.
    m_buttonUser = user;
    ShowSelectedUser(m_users, m_userLabel);
}

// The base call comes first and the working entity is read after it. A null entity, or a working
// entity of another class, empties the fields.
void TInovonicsBtnCfgForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    const auto* button = entity ? dynamic_cast<const TVynInovonicsButton*>(WorkingEntity()) : nullptr;
    if (!button)
    {
        m_users->setCurrentRow(0);
        m_buttonUser = nullptr;
        m_userLabel->clear();
        m_supervision->setValue(0);
        m_uid->clear();
        m_type->setCurrentIndex(0);
        for (QComboBox* alarm : m_alarms)
            alarm->setCurrentIndex(0);
        EnableAlarms(false);
        return;
    }
    m_buttonUser = button->ConnectedEntity(VYN_CLASS_USER, 0);
    ShowListUser(m_users, m_userLabel, m_buttonUser);
    // The limit is applied while the value is still unsigned: 4294967295 cast directly would
    // become -1, whereas here it shows as 1000000. A save then writes the value shown.
    m_supervision->setValue(int(std::min<std::uint32_t>(button->SupervisionTime, maximumSeconds)));
    m_uid->setText(Forms::FromBytes(button->Uid));
    SelectComboObject(m_type, button->DeviceType);
    for (int i = 0; i < alarmCount; ++i)
        SelectComboObject(m_alarms[i], button->*alarmFields[i]);
    // Shown as stored: only the user's choice of another type resets the keys it lacks.
    EnableAlarms(false);
}

void TInovonicsBtnCfgForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* button = dynamic_cast<TVynInovonicsButton*>(WorkingEntity());
    if (!button)
        return;
    // Existing user references go first, including one made by btnSetUserClick, so the button ends
    // with the user in m_buttonUser or with none.
    button->ClearReferences(VYN_CLASS_USER);
    if (m_buttonUser)
        button->Connect(m_buttonUser);
    button->SupervisionTime = std::uint32_t(m_supervision->value());
    const std::string uid = Forms::ToBytes(m_uid->text());
    button->SetUid(uid.substr(0, uidTextLength).c_str());
    // A combo without a current item yields the default 0, which the type table lists as unknown
    // and the function table as not used.
    button->DeviceType = E_InovonicsButtonType(ObjectAtOrDefault(m_type, m_type->currentIndex(), 0));
    for (int i = 0; i < alarmCount; ++i)
        button->*alarmFields[i] =
            E_InovonicsFunctionKeys(ObjectAtOrDefault(m_alarms[i], m_alarms[i]->currentIndex(), 0));
}
