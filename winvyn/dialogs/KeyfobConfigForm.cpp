/*
 * Edits one key fob through the base dialog's working entity: ShowEntity fills the controls from
 * it and StoreEntity writes them back. The chosen user waits in m_keyfobUser between the two, so
 * btnSetUserClick changes only that pointer and the label on this key fob's side, and the link
 * itself is made when StoreEntity runs.
 */
#include "winvyn/dialogs/KeyfobConfigForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/DialogLists.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/kinds/VynKeyfob.h"
#include "winvyn/shell/TranslateForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
const char* const functionNames[TKeyfobConfigForm::functionCount] = {"Btn1", "Btn2", "Btn1and2"};

// Runs parallel to functionNames, so one index picks label, combo and field: 0 is Key3Fnc, 1 is
// Key4Fnc and 2, both buttons, is Key5Fnc.
E_FncKeyfobKeys TVynKeyfobData::*const functionFields[TKeyfobConfigForm::functionCount] = {
    &TVynKeyfobData::Key3Fnc, &TVynKeyfobData::Key4Fnc, &TVynKeyfobData::Key5Fnc};
} // namespace

TKeyfobConfigForm::TKeyfobConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TKeyfobConfigForm");
    BtnNew()->hide();
    BtnDelete()->hide();
    auto* panel = new QWidget(TabSheetConfiguration());
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* deviceGroup = new QGroupBox(panel);
    deviceGroup->setObjectName("gpbDeviceNr");
    deviceGroup->setFixedWidth(260);
    auto* deviceRow = new QVBoxLayout(deviceGroup);
    m_deviceNr = new QLabel(deviceGroup);
    m_deviceNr->setObjectName("labDeviceNr");
    deviceRow->addWidget(m_deviceNr);
    column->addWidget(deviceGroup);
    auto* functions = new QGroupBox(panel);
    functions->setObjectName("grpbBtnFnct");
    functions->setFixedWidth(260);
    auto* grid = new QGridLayout(functions);
    for (int i = 0; i < functionCount; ++i)
    {
        m_functionLabels[i] = new QLabel(functions);
        m_functionLabels[i]->setObjectName(QString("lab%1Fnct").arg(functionNames[i]));
        m_functions[i] = new QComboBox(functions);
        m_functions[i]->setObjectName(QString("cmb%1Fnct").arg(functionNames[i]));
        FillComboFromTable(m_functions[i], KeyfobFunctionTexts, -1);
        grid->addWidget(m_functionLabels[i], i, 0);
        grid->addWidget(m_functions[i], i, 1);
    }
    column->addWidget(functions);
    column->addStretch(1);

    const T_UserChooser chooser = MakeUserChooser(TabSheetConfiguration(), "gpbKeyfobUser", "labKeyfobUser");
    m_users = chooser.users;
    m_userLabel = chooser.userLabel;
    connect(chooser.setUser, &QPushButton::clicked, this, &TKeyfobConfigForm::btnSetUserClick);
    auto* sheet = static_cast<QGridLayout*>(TabSheetConfiguration()->layout());
    sheet->addWidget(panel, 0, 1, 2, 1);
    sheet->addWidget(chooser.panel, 0, 2, 2, 1, Qt::AlignTop);

    // ShowEntity and StoreEntity cast the working entity to TVynKeyfob and do nothing useful with
    // another kind, so it has to be one from the start.
    SetWorkingEntity(new TVynKeyfob(0, 0));
    TranslateForm(this, KeyfobConfigFormCaptions);
    setWindowTitle(Forms::FromBytes(KeyfobConfigFormCaptions[0].text));
    FillUserList(m_users, location, FindText(KeyfobFormTexts, 2));
    m_userLabel->clear();
    m_deviceNr->clear();
    ShowAreaList(false);
}

void TKeyfobConfigForm::ShowEntity(TVynEntity* entity)
{
    // The fields are read from WorkingEntity(), not from the argument, so the base has to run
    // first. A null argument empties the controls even though a working entity exists.
    TConfigForm::ShowEntity(entity);
    const auto* keyfob = entity ? dynamic_cast<const TVynKeyfob*>(WorkingEntity()) : nullptr;
    if (!keyfob)
    {
        m_users->setCurrentRow(0);
        m_keyfobUser = nullptr;
        m_userLabel->clear();
        m_deviceNr->clear();
        for (QComboBox* function : m_functions)
            function->setCurrentIndex(0);
        return;
    }
    m_keyfobUser = keyfob->ConnectedEntity(VYN_CLASS_USER, 0);
    ShowListUser(m_users, m_userLabel, m_keyfobUser);
    m_deviceNr->setText(QString::number(keyfob->DeviceNr));
    // A stored function that is not in the table selects nothing (index -1). StoreEntity skips
    // such a combo, so the unknown value survives a save.
    for (int i = 0; i < functionCount; ++i)
        m_functions[i]->setCurrentIndex(
            IndexOfObjectOrDefault(m_functions[i], keyfob->*functionFields[i], -1));
    // Only the visibility depends on the type: the third function of a type-4 key fob is still
    // loaded and stored back unchanged.
    const bool both = keyfob->Type() != typeWithoutBoth;
    m_functionLabels[2]->setVisible(both);
    m_functions[2]->setVisible(both);
}

void TKeyfobConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* keyfob = dynamic_cast<TVynKeyfob*>(WorkingEntity());
    if (!keyfob)
        return;
    // Clearing before connecting keeps the key fob at one user at most; with m_keyfobUser null it
    // ends up with none.
    keyfob->ClearReferences(VYN_CLASS_USER);
    if (m_keyfobUser)
        keyfob->Connect(m_keyfobUser);
    for (int i = 0; i < functionCount; ++i)
        if (m_functions[i]->currentIndex() >= 0)
            keyfob->*functionFields[i] =
                E_FncKeyfobKeys(ObjectAtOrDefault(m_functions[i], m_functions[i]->currentIndex(), 0));
}

void TKeyfobConfigForm::btnSetUserClick()
{
    TVynEntity* user = SelectedUser(m_users);
    // On a refusal the earlier user and the label stay as they were.
    if (!TakeUserFromOther(*this, user, VYN_CLASS_KEYFOB, FindText(KeyfobFormTexts, 3)))
        return;
    m_keyfobUser = user;
    ShowSelectedUser(m_users, m_userLabel);
}
