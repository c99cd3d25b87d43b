/*
 * Edits the type, speed and parity of a door controller's two interfaces. The constructor builds
 * the same group of controls for each, and index i selects the matching entry in every control
 * array and in the controller's CommInterface. ShowEntity turns the stored values into a checked
 * box and combo positions, and StoreEntity turns them back. Whenever a type box toggles, the RS232
 * parameters are shown or hidden to match.
 */
#include "winvyn/dialogs/DoorCtrlConfigForm.h"

#include "winvyn/model/kinds/VynDoorController.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
// These values are read from and written to the Type of an interface, so they must match what
// controllers store.
constexpr std::uint8_t typeRs232 = 0;
constexpr std::uint8_t typeWiegand = 1;
constexpr std::uint8_t typeClockData = 2;

// The index counts from 0 but the object name from 1: index 0 with kind Wiegand gives
// chrbInt1_Wiegand.
QRadioButton* MakeBox(QWidget* parent, int index, const char* kind, const char* text)
{
    auto* box = new QRadioButton(text, parent);
    box->setObjectName(QString("chrbInt%1_%2").arg(index + 1).arg(kind));
    return box;
}

// The items keep the order of the table, as their positions serve as stored values. The count must
// not exceed the table's length.
QComboBox* MakeCombo(QWidget* parent, const QString& name, const char* const* texts, int count)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    for (int i = 0; i < count; ++i)
        combo->addItem(texts[i]);
    return combo;
}
} // namespace

TDoorCtrlConfigForm::TDoorCtrlConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TDoorCtrlConfigForm");
    setWindowTitle("Deur controllers");
    BtnNew()->hide();
    BtnDelete()->hide();
    static_cast<QFrame*>(TopPanel())->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget(TabSheetConfiguration());
    auto* groups = new QVBoxLayout(column);
    groups->setContentsMargins(0, 0, 0, 0);
    // Each pass builds one interface completely; ShowRsParams comes last because it needs both the
    // RS232 box and the parameter panel.
    for (int i = 0; i < interfaceCount; ++i)
    {
        auto* group = new QGroupBox(QString("Interface %1").arg(i + 1), column);
        group->setObjectName(QString("grpInterface%1").arg(i + 1));
        group->setFixedWidth(300);
        auto* layout = new QVBoxLayout(group);
        m_rs232[i] = MakeBox(group, i, "Rs232", "RS232");
        m_wiegand[i] = MakeBox(group, i, "Wiegand", "Wiegand");
        m_clockData[i] = MakeBox(group, i, "ClockData", "Clock / Data");
        m_types[i] = new QButtonGroup(group);
        for (QRadioButton* box : {m_rs232[i], m_wiegand[i], m_clockData[i]})
        {
            m_types[i]->addButton(box);
            layout->addWidget(box);
            // The signal toggled fires on unchecking too, so the parameters also disappear when
            // another box takes over from RS232. Interface 0 gets the first slot and any other
            // index the second, which fits exactly two interfaces.
            connect(box, &QRadioButton::toggled, this,
                    i == 0 ? &TDoorCtrlConfigForm::chrbInt1_WiegandClick
                           : &TDoorCtrlConfigForm::chrbInt2_Rs232Click);
        }
        m_rsParams[i] = new QWidget(group);
        m_rsParams[i]->setObjectName(QString("pnlInt%1_RsParams").arg(i + 1));
        auto* params = new QGridLayout(m_rsParams[i]);
        m_speed[i] = MakeCombo(m_rsParams[i], QString("cmbInt%1_Speed").arg(i + 1), DoorCtrlSpeedTexts, 14);
        m_parity[i] = MakeCombo(m_rsParams[i], QString("cmbInt%1_Parity").arg(i + 1), DoorCtrlParityTexts, 3);
        params->addWidget(new QLabel("bps", m_rsParams[i]), 0, 0);
        params->addWidget(m_speed[i], 0, 1);
        params->addWidget(new QLabel("parity", m_rsParams[i]), 1, 0);
        params->addWidget(m_parity[i], 1, 1);
        layout->addWidget(m_rsParams[i]);
        groups->addWidget(group);
        // Only Wiegand is offered; the other two boxes stay for the types a panel may hold.
        m_types[i]->setExclusive(false);
        // An exclusive QButtonGroup does not let its checked button be unchecked directly, so
        // exclusivity is off while these boxes are cleared and returns afterwards.
        for (QRadioButton* box : {m_rs232[i], m_clockData[i]})
        {
            box->setChecked(false);
            box->setEnabled(false);
            box->setVisible(false);
        }
        m_types[i]->setExclusive(true);
        ShowRsParams(i);
    }
    groups->addStretch(1);
    static_cast<QGridLayout*>(TabSheetConfiguration()->layout())->addWidget(column, 0, 1, 2, 1);
    SetWorkingEntity(new TVynDoorController(0, 0));
    ShowAreaList(false);
}

// Reads the box's state instead of taking it as an argument, so it can be called at any time after
// the controls exist.
void TDoorCtrlConfigForm::ShowRsParams(int index)
{
    m_rsParams[index]->setVisible(m_rs232[index]->isChecked());
}

void TDoorCtrlConfigForm::chrbInt1_WiegandClick()
{
    ShowRsParams(0);
}

void TDoorCtrlConfigForm::chrbInt2_Rs232Click()
{
    ShowRsParams(1);
}

void TDoorCtrlConfigForm::ShowEntity(TVynEntity* entity)
{
    if (!entity)
        return;
    TConfigForm::ShowEntity(entity);
    const auto* controller = dynamic_cast<const TVynDoorController*>(WorkingEntity());
    if (!controller)
        return;
    for (int i = 0; i < interfaceCount; ++i)
    {
        const T_DoorCtrlInterface& line = controller->CommInterface[i];
        // A type that is neither RS232 nor Clock / Data falls to the Wiegand box, and StoreEntity
        // then writes typeWiegand.
        QRadioButton* box = line.Type == typeRs232       ? m_rs232[i]
                            : line.Type == typeClockData ? m_clockData[i]
                                                         : m_wiegand[i];
        // The group is exclusive, so checking this box unchecks the one left by the previous
        // controller. This works for disabled and hidden boxes as well.
        box->setChecked(true);
        // The stored speed is the item's position: 7 selects 9600. With 14 items, a value of 14 or
        // more gives -1, no current item, which StoreEntity takes as a sign to leave the speed
        // alone.
        m_speed[i]->setCurrentIndex(line.Speed < m_speed[i]->count() ? line.Speed : -1);
        m_parity[i]->setCurrentIndex(line.Parity < m_parity[i]->count() ? line.Parity : -1);
        ShowRsParams(i);
    }
}

void TDoorCtrlConfigForm::StoreEntity()
{
    // The cast comes before the base's StoreEntity, so without a controller not even the base's
    // fields are stored.
    auto* controller = dynamic_cast<TVynDoorController*>(WorkingEntity());
    if (!controller)
        return;
    TConfigForm::StoreEntity();
    for (int i = 0; i < interfaceCount; ++i)
    {
        T_DoorCtrlInterface& line = controller->CommInterface[i];
        // Mirrors the choice in ShowEntity: with neither the RS232 nor the Clock / Data box
        // checked, the type becomes Wiegand.
        line.Type = m_rs232[i]->isChecked()       ? typeRs232
                    : m_clockData[i]->isChecked() ? typeClockData
                                                  : typeWiegand;
        // A combo without a current item (a stored value beyond its list) keeps the value.
        if (m_speed[i]->currentIndex() >= 0)
            line.Speed = E_DoorCtrlBaudRate(m_speed[i]->currentIndex());
        if (m_parity[i]->currentIndex() >= 0)
            line.Parity = T_Parity(m_parity[i]->currentIndex());
    }
}
