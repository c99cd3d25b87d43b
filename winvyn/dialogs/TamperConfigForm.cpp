/*
 * Puts a tamper circuit's two settings on check boxes added to the base dialog. ShowEntity ticks
 * them from the working entity and StoreEntity writes them back to it. The mode byte is read
 * through IsActiveMode and written through StoredMode, so the two have to agree on what counts as
 * active.
 */
#include "winvyn/dialogs/TamperConfigForm.h"

#include "platform/forms/Text.h"

#include "winvyn/model/kinds/VynTamper.h"
#include "winvyn/shell/TranslateForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

TTamperConfigForm::TTamperConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TTamperConfigForm");
    BtnNew()->hide();
    BtnDelete()->hide();
    ShowAreaList(false);
    auto* boxes = new QWidget(TabSheetConfiguration());
    auto* column = new QVBoxLayout(boxes);
    m_active = new QCheckBox(boxes);
    m_active->setObjectName("chbTampActive");
    m_cancelAtRestore = new QCheckBox(boxes);
    m_cancelAtRestore->setObjectName("chbCancelAtRestore");
    column->addWidget(m_active);
    column->addWidget(m_cancelAtRestore);
    column->addStretch(1);
    // The cast is unchecked: the base must have given this sheet a QGridLayout. The boxes take
    // column 1 over two rows.
    static_cast<QGridLayout*>(TabSheetConfiguration()->layout())->addWidget(boxes, 0, 1, 2, 1);
    TranslateForm(this, TamperConfigFormCaptions);
    // The caption table's first row names the form, which TranslateForm leaves to windows.
    setWindowTitle(Forms::FromBytes(TamperConfigFormCaptions[0].text));
}

bool TTamperConfigForm::IsActiveMode(std::uint8_t mode)
{
    return !(mode & 0x80) && (mode & 0x0F) != TVynTamper::bypassed;
}

std::uint8_t TTamperConfigForm::StoredMode(std::uint8_t mode, bool active)
{
    // Mode 0x35 with the box clear keeps 0x30 and gets bypassed in its low half; with the box
    // ticked nothing of it is kept.
    return active ? 0 : std::uint8_t((mode & 0xF0) | TVynTamper::bypassed);
}

void TTamperConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    // No entity, or one of another kind, gives null here, and both boxes are then cleared.
    const auto* tamper = entity ? dynamic_cast<const TVynTamper*>(WorkingEntity()) : nullptr;
    m_active->setChecked(tamper && IsActiveMode(tamper->State()));
    m_cancelAtRestore->setChecked(tamper && tamper->CancelAlarmAtRestore != 0);
}

void TTamperConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* tamper = dynamic_cast<TVynTamper*>(WorkingEntity());
    if (!tamper)
        return;
    tamper->SetState(StoredMode(tamper->State(), m_active->isChecked()));
    tamper->CancelAlarmAtRestore = m_cancelAtRestore->isChecked() ? 1 : 0;
}
