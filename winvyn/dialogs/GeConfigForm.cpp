/*
 * Builds and runs the configuration page for a GE device: three hour and minute pairs, a
 * sensitivity choice and a mode choice. The constructor creates and names the controls, then sets
 * the captions and radio items from the text tables. ShowEntity copies the working entity's fields
 * into the controls and StoreEntity copies them back, both after the base class has done its part.
 * The supervision times are handled by index, through parallel arrays of names, member pointers
 * and spin boxes.
 */
#include "winvyn/dialogs/GeConfigForm.h"

#include "platform/forms/RadioGroup.h"
#include "platform/forms/Text.h"
#include "winvyn/model/kinds/VynGeDevice.h"
#include "winvyn/shell/TranslateForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{
// These become part of the object names, such as "grpLongSupervTime", which the caption table uses
// as keys; renaming one here means renaming its caption rows too.
const char* const timeNames[TGeConfigForm::timeCount] = {"Long", "Short", "Smoke"};

// Pointers to members let ShowEntity and StoreEntity share one loop shape. The order must match
// timeNames, or a value lands under the wrong heading.
std::uint8_t TVynGeDeviceData::*const hourFields[TGeConfigForm::timeCount] = {
    &TVynGeDeviceData::LongSupervisionHours, &TVynGeDeviceData::ShortSupervisionHours,
    &TVynGeDeviceData::SmokeSupervisionHours};
std::uint8_t TVynGeDeviceData::*const minuteFields[TGeConfigForm::timeCount] = {
    &TVynGeDeviceData::LongSupervisionMinutes, &TVynGeDeviceData::ShortSupervisionMinutes,
    &TVynGeDeviceData::SmokeSupervisionMinutes};

QSpinBox* MakeSpin(QWidget* parent, const QString& name, int maximum)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(0, maximum);
    return spin;
}

// The end key is -1 because 0 is a real key in both tables. Each key becomes the item's object,
// which is what gets stored, not the row number.
void FillRadioGroup(Forms::TRadioGroup* group, const T_KeyedText* table)
{
    TStrings items;
    FillStringsFromTable(table, items, nullptr, -1);
    group->Clear();
    for (int i = 0; i < items.Count(); ++i)
        group->AddItem(Forms::FromBytes(items.Strings(i)), items.Objects(i));
}
} // namespace

TGeConfigForm::TGeConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TGeConfigForm");
    BtnNew()->hide();
    BtnDelete()->hide();
    auto* column = new QWidget(TabSheetConfiguration());
    auto* groups = new QVBoxLayout(column);
    groups->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < timeCount; ++i)
    {
        auto* group = new QGroupBox(column);
        group->setObjectName(QString("grp%1SupervTime").arg(timeNames[i]));
        group->setFixedWidth(300);
        auto* row = new QGridLayout(group);
        m_hours[i] = MakeSpin(group, QString("sped%1SupervHrs").arg(timeNames[i]), 32);
        m_minutes[i] = MakeSpin(group, QString("sped%1SupervMin").arg(timeNames[i]), 59);
        auto* hours = new QLabel(group);
        hours->setObjectName(QString("lab%1SupervHrs").arg(timeNames[i]));
        auto* minutes = new QLabel(group);
        minutes->setObjectName(QString("lab%1SupervMin").arg(timeNames[i]));
        row->addWidget(m_hours[i], 0, 0);
        row->addWidget(hours, 0, 1);
        row->addWidget(m_minutes[i], 0, 2);
        row->addWidget(minutes, 0, 3);
        groups->addWidget(group);
    }
    m_sensitivity = new Forms::TRadioGroup(column);
    m_sensitivity->setObjectName("rgRxSensivity");
    m_sensitivity->setFixedWidth(300);
    m_mode = new Forms::TRadioGroup(column);
    m_mode->setObjectName("rgMode");
    m_mode->setFixedWidth(300);
    groups->addWidget(m_sensitivity);
    groups->addWidget(m_mode);
    groups->addStretch(1);
    static_cast<QGridLayout*>(TabSheetConfiguration()->layout())->addWidget(column, 0, 1, 2, 1);

    SetWorkingEntity(new TVynGeDevice(0, 0));
    // Runs after the controls have their object names, since the caption rows are keyed by them.
    TranslateForm(this, GeConfigFormCaptions);
    setWindowTitle(Forms::FromBytes(GeConfigFormCaptions[0].text));
    FillRadioGroup(m_sensitivity, GeSensitivityTexts);
    FillRadioGroup(m_mode, GeModeTexts);
    ShowAreaList(false);
}

void TGeConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    // The values come from the working entity after the base call; the argument only decides
    // whether there is something to show. Without a device the controls go to zero and the first
    // choices.
    const auto* device = entity ? dynamic_cast<const TVynGeDevice*>(WorkingEntity()) : nullptr;
    for (int i = 0; i < timeCount; ++i)
    {
        m_hours[i]->setValue(device ? device->*hourFields[i] : 0);
        m_minutes[i]->setValue(device ? device->*minuteFields[i] : 0);
    }
    if (!device)
    {
        m_sensitivity->SetItemIndex(0);
        m_mode->SetItemIndex(0);
        return;
    }
    // The flag is reduced to 0 or 1 to match the table's keys.
    const int sensitivity = m_sensitivity->IndexOfObject(device->Sensitivity ? 1 : 0);
    m_sensitivity->SetItemIndex(sensitivity >= 0 ? sensitivity : 0);
    const int mode = m_mode->IndexOfObject(device->Mode);
    // A mode without a row gives -1 and falls back to the first row, so a device holding mode 3
    // shows row 0.
    m_mode->SetItemIndex(mode >= 0 ? mode : 0);
}

void TGeConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* device = dynamic_cast<TVynGeDevice*>(WorkingEntity());
    if (!device)
        return;
    for (int i = 0; i < timeCount; ++i)
    {
        // The spin boxes limit these to 0-32 and 0-59, so the narrowing to a byte loses nothing.
        device->*hourFields[i] = std::uint8_t(m_hours[i]->value());
        device->*minuteFields[i] = std::uint8_t(m_minutes[i]->value());
    }
    const int sensitivity = m_sensitivity->ItemIndex();
    // The index test comes first so that ItemObject is not asked for row -1; no selection stores
    // false.
    device->Sensitivity = sensitivity >= 0 && m_sensitivity->ItemObject(sensitivity) != 0;
    // The mode list offers one mode, so every save writes mode 0, whatever the device held.
    const int mode = m_mode->ItemIndex();
    device->Mode = E_GeDgpMode(mode >= 0 ? m_mode->ItemObject(mode) : 0);
}
