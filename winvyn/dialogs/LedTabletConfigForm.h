#pragma once

#include "winvyn/dialogs/ConfigForm.h"

#include <QColor>

#include <cstdint>
#include <memory>

class QFrame;
class QGroupBox;
class QPushButton;
class TledColorForm;

// The LED tablets: their ambient colour, chosen in the LED colour picker. Tablets come with
// their modules, so there is no New or Delete and no area list.
class TLedTabletConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    // Panel blue: what a new tablet shows.
    static constexpr std::uint32_t defaultAmbientColor = 0xFF0000;

    TLedTabletConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);
    ~TLedTabletConfigForm() override;

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;

    // A screen colour word; the swatch shows it as the panel renders it.
    void SetAmbientColor(std::uint32_t colour);
    std::uint32_t AmbientColor() const { return m_ambientColor; }
    QColor AmbientSwatchColor() const { return m_swatchColour; }
    void btnColorAmbientClick();
    // The application's picker, or one of this dialog's own when there is none.
    TledColorForm& ColorPicker();

private:
    std::uint32_t m_ambientColor{defaultAmbientColor};
    QColor m_swatchColour;
    QGroupBox* m_group;
    QFrame* m_swatch;
    QPushButton* m_button;
    std::unique_ptr<TledColorForm> m_ownPicker;
};

extern const T_KeyedText LedTabletFormTexts[];
extern const T_CaptionText LedTabletConfigFormCaptions[];
