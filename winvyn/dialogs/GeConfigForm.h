#pragma once

#include "winvyn/dialogs/ConfigForm.h"

#include <array>

class QSpinBox;
namespace Forms
{
class TRadioGroup;
}

// The GE wireless modules: three supervision times, the receiver's sensitivity and the mode.
// They come with their modules: no New or Delete.
class TGeConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    // The supervision times: long, short and smoke.
    static constexpr int timeCount = 3;

    TGeConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;

    QSpinBox* HoursEdit(int time) const { return m_hours[time]; }
    QSpinBox* MinutesEdit(int time) const { return m_minutes[time]; }
    Forms::TRadioGroup* rgRxSensivity() const { return m_sensitivity; }
    Forms::TRadioGroup* rgMode() const { return m_mode; }

private:
    std::array<QSpinBox*, timeCount> m_hours{};
    std::array<QSpinBox*, timeCount> m_minutes{};
    Forms::TRadioGroup* m_sensitivity;
    Forms::TRadioGroup* m_mode;
};

extern const T_KeyedText GeSensitivityTexts[];
extern const T_KeyedText GeModeTexts[];
extern const T_CaptionText GeConfigFormCaptions[];
