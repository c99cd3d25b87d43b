#pragma once

#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/TextTables.h"

#include <QColor>
#include <QDialog>

#include <cstdint>

class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class TShellPrompter;

// The picker of a panel LED's colour: a slider per channel and a swatch showing the colour as
// the panel renders it. The application makes one at start; its sliders keep their values
// between uses, so every caller sets them first.
class TledColorForm final : public QDialog
{
    Q_OBJECT
public:
    // Shown through the prompter when one is given (not owned), else with exec().
    explicit TledColorForm(TShellPrompter* prompter = nullptr, QWidget* parent = nullptr);
    ~TledColorForm() override;

    // The one made at start, or null while none exists.
    static TledColorForm* Instance();

    // Red bits 0-7, green 8-15, blue 16-23.
    void SetRgb(std::uint32_t word);
    // A screen colour word; the bits above 23 are ignored.
    void SetColor(std::uint32_t colour) { SetRgb(colour & 0xFFFFFF); }
    std::uint32_t GetRgb() const;
    void GetLedColor(T_LedColor& record) const;
    std::uint32_t PanelColor() const;
    // Shows the picker modally with only the channels asked for; a hidden channel is set to 0,
    // so it comes back as 0. True when closed with OK.
    bool Execute(bool showRed, bool showGreen, bool showBlue);

    void tbedRChange();
    void btnOkClick() { accept(); }
    void btnCancelClick() { reject(); }

    QSlider* Slider(int channel) const { return m_sliders[channel]; }
    QColor SwatchColor() const { return m_swatchColour; }

private:
    TShellPrompter* m_prompter;
    QLabel* m_labels[3];
    QSlider* m_sliders[3];
    QFrame* m_shape;
    QColor m_swatchColour;
};

extern const T_CaptionText LedColorFormCaptions[];
