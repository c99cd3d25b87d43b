#pragma once

#include "winvyn/dialogs/ConfigForm.h"

class QCheckBox;

// The tamper circuits: whether each is active and whether its alarm ends at restore. Tampers
// come with their modules, so there is no New or Delete and no area list.
class TTamperConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    TTamperConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;

    // A mode byte counts as active unless bit 7 is set or its low four bits say bypassed.
    static bool IsActiveMode(std::uint8_t mode);
    // The mode byte stored for the check box: 0 when active, else the high four bits kept and
    // bypassed below them.
    static std::uint8_t StoredMode(std::uint8_t mode, bool active);

    QCheckBox* chbTampActive() const { return m_active; }
    QCheckBox* chbCancelAtRestore() const { return m_cancelAtRestore; }

private:
    QCheckBox* m_active;
    QCheckBox* m_cancelAtRestore;
};

extern const T_CaptionText TamperConfigFormCaptions[];
