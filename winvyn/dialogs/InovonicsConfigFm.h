#pragma once

#include "winvyn/dialogs/ConfigForm.h"

class QSpinBox;

// The Inovonics receiver: the supervision times of its receiver and repeaters. Its name is
// not the panel's, so a save keeps it. It comes with the configuration: no New or Delete.
class TInovonicsConfigFm final : public TConfigForm
{
    Q_OBJECT
public:
    static constexpr int maximumSeconds = 1000000;

    TInovonicsConfigFm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    // The two times only: the base (name, areas) is left out.
    void StoreEntity() override;

    QSpinBox* edReceiverSupervTime() const { return m_receiver; }
    QSpinBox* edRepeaterSupervTime() const { return m_repeater; }

private:
    QSpinBox* m_receiver;
    QSpinBox* m_repeater;
};

extern const T_CaptionText InovonicsConfigFmCaptions[];
// The unit beside both times.
extern const char* const InovonicsSecondsText;
