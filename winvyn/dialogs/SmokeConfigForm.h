#pragma once

#include "winvyn/dialogs/ConfigForm.h"

class QSpinBox;

extern const T_CaptionText SmokeConfigFormCaptions[];

// The dialog of the smoke (fog) devices: fog emission times and the one-byte identifier,
// unique among the smoke devices. Devices come with their modules: no New or Delete.
class TSmokeConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    TSmokeConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void StoreEntity() override;
    void ShowEntity(TVynEntity* entity) override;
    // The first identifier from 1 to 255 no other smoke device uses; nothing when all are.
    void btnFirstFreeUidClick();

    QSpinBox* SmokeTime() const { return m_smokeTime; }
    QSpinBox* PanicSmokeTime() const { return m_panicSmokeTime; }
    QSpinBox* Uid() const { return m_uid; }

private:
    QSpinBox* m_smokeTime{nullptr};
    QSpinBox* m_panicSmokeTime{nullptr};
    QSpinBox* m_uid{nullptr};
};
