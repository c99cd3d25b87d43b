/*
 * Edits the two supervision times of the receiver record. Both spin boxes are made from one table
 * of rows, loaded from the working entity by ShowEntity and written back by StoreEntity, which
 * does not call the base.
 */
#include "winvyn/dialogs/InovonicsConfigFm.h"

#include "platform/forms/Text.h"
#include "winvyn/model/kinds/VynInovonics.h"
#include "winvyn/shell/TranslateForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

TInovonicsConfigFm::TInovonicsConfigFm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TInovonicsConfigFm");
    BtnNew()->hide();
    BtnDelete()->hide();
    auto* group = new QGroupBox(TabSheetConfiguration());
    group->setObjectName("grpSupervisionTime");
    group->setFixedWidth(360);
    auto* grid = new QGridLayout(group);
    // Each row holds the address of the member that receives its spin box, so the loop creates
    // both fields and sets both pointers.
    const struct
    {
        const char* label;
        const char* edit;
        const char* unit;
        QSpinBox** field;
    } rows[] = {{"labReceiverSupervTime", "edReceiverSupervTime", "LabSeconds1", &m_receiver},
                {"labRepeaterSupervTime", "edRepeaterSupervTime", "LabSeconds2", &m_repeater}};
    int line = 0;
    for (const auto& row : rows)
    {
        auto* label = new QLabel(group);
        label->setObjectName(row.label);
        *row.field = new QSpinBox(group);
        (*row.field)->setObjectName(row.edit);
        (*row.field)->setRange(0, maximumSeconds);
        // The unit gets its text here because the caption table has no row for these labels.
        auto* unit = new QLabel(Forms::FromBytes(InovonicsSecondsText), group);
        unit->setObjectName(row.unit);
        grid->addWidget(label, line, 0);
        grid->addWidget(*row.field, line, 1);
        grid->addWidget(unit, line, 2);
        ++line;
    }
    static_cast<QGridLayout*>(TabSheetConfiguration()->layout())->addWidget(group, 0, 1, 2, 1, Qt::AlignTop);
    TranslateForm(this, InovonicsConfigFmCaptions);
    setWindowTitle(Forms::FromBytes(InovonicsConfigFmCaptions[0].text));
    ShowAreaList(false);
}

// Without an entity, or with a working entity of another class, both times show 0.
void TInovonicsConfigFm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    const auto* receiver = entity ? dynamic_cast<const TVynInovonics*>(WorkingEntity()) : nullptr;
    // Limited before the cast to int, so a large unsigned value shows as 1000000 and cannot turn
    // negative.
    m_receiver->setValue(
        receiver ? int(std::min<std::uint32_t>(receiver->XmlSupervisionReceiver, maximumSeconds)) : 0);
    m_repeater->setValue(
        receiver ? int(std::min<std::uint32_t>(receiver->XmlSupervisionRepeater, maximumSeconds)) : 0);
}

void TInovonicsConfigFm::StoreEntity()
{
    // A working entity of another class, or none, is left untouched.
    auto* receiver = dynamic_cast<TVynInovonics*>(WorkingEntity());
    if (!receiver)
        return;
    receiver->XmlSupervisionReceiver = std::uint32_t(m_receiver->value());
    receiver->XmlSupervisionRepeater = std::uint32_t(m_repeater->value());
}
