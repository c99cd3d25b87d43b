/*
 * Edits the two fog times and the identifier of a smoke device. ShowEntity and StoreEntity let the
 * base class do its part first and then move the values between the spin boxes and
 * WorkingEntity(), not the entity passed in. The first-free button changes just the spin box, so
 * its number reaches the device with StoreEntity.
 */
#include "winvyn/dialogs/SmokeConfigForm.h"

#include "winvyn/dialogs/DialogControls.h"
#include "winvyn/model/kinds/VynBandit.h"
#include "winvyn/shell/TranslateForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <limits>

namespace
{
constexpr std::uint32_t defaultPanicFogTime = 2;
// A spin box holds an int while the times are unsigned 32-bit, so ShowEntity caps what it shows at
// 2147483647 instead of letting it turn negative.
constexpr int timeLimit = std::numeric_limits<int>::max();
} // namespace

TSmokeConfigForm::TSmokeConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TSmokeConfigForm");
    BtnNew()->hide();
    BtnDelete()->hide();
    QGridLayout* grid = AddFieldsGrid(TabSheetConfiguration());
    QWidget* fields = grid->parentWidget();
    QGroupBox* smokeBox = NewGroupBox(fields, "grpbSmokeTime", "");
    m_smokeTime = NewSpinEdit(smokeBox, "edSmokeTime", 0, timeLimit);
    m_smokeTime->setFixedWidth(120);
    GridOf(smokeBox)->addWidget(m_smokeTime, 0, 0);
    QGroupBox* panicBox = NewGroupBox(fields, "grpbPanicSmokeTime", "");
    m_panicSmokeTime = NewSpinEdit(panicBox, "edPanicSmokeTime", 0, timeLimit);
    m_panicSmokeTime->setFixedWidth(120);
    GridOf(panicBox)->addWidget(m_panicSmokeTime, 0, 0);
    QGroupBox* uidBox = NewGroupBox(fields, "grpbUid", "");
    m_uid = NewSpinEdit(uidBox, "edUid", 0, 255);
    auto* firstFree = new QPushButton(uidBox);
    firstFree->setObjectName("btnFirstFreeUid");
    GridOf(uidBox)->addWidget(m_uid, 0, 0);
    GridOf(uidBox)->addWidget(firstFree, 0, 1);
    grid->addWidget(smokeBox, 0, 0);
    grid->addWidget(panicBox, 1, 0);
    grid->addWidget(uidBox, 2, 0);
    ShowAreaList(true);
    TranslateForm(this, SmokeConfigFormCaptions);
    // Gives the form a smoke device to work on before the first one is shown.
    SetWorkingEntity(new TVynSmoke(0, 0));
    connect(firstFree, &QPushButton::clicked, this, [this] { btnFirstFreeUidClick(); });
}

void TSmokeConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    // With no entity, or one of another kind, the edits show 0, the default panic time of 2 and
    // identifier 0.
    const auto* smoke = entity ? dynamic_cast<const TVynSmokeData*>(WorkingEntity()) : nullptr;
    m_smokeTime->setValue(smoke ? int(std::min<std::uint32_t>(smoke->FogTime, timeLimit)) : 0);
    m_panicSmokeTime->setValue(
        int(smoke ? std::min<std::uint32_t>(smoke->PanicFogTime, timeLimit) : defaultPanicFogTime));
    m_uid->setValue(smoke ? smoke->Uid : 0);
}

void TSmokeConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* smoke = dynamic_cast<TVynSmokeData*>(WorkingEntity());
    if (!smoke)
        return;
    smoke->FogTime = std::uint32_t(m_smokeTime->value());
    smoke->PanicFogTime = std::uint32_t(m_panicSmokeTime->value());
    // The spin box runs from 0 to 255, so the cast loses nothing.
    smoke->Uid = std::uint8_t(m_uid->value());
}

void TSmokeConfigForm::btnFirstFreeUidClick()
{
    // Starts at 1, so 0 is not offered. The counter is wider than a byte on purpose: a byte would
    // wrap from 255 to 0 and the loop would not end when all are taken.
    for (unsigned uid = 1; uid <= 255; ++uid)
        if (IsUidByteFree(std::uint8_t(uid), ShownEntity()))
        {
            m_uid->setValue(int(uid));
            return;
        }
}
