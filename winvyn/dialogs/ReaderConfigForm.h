#pragma once

#include "winvyn/dialogs/ConfigForm.h"
#include "winvyn/model/kinds/VynCardReader.h"

#include <memory>

class QFrame;
class QGroupBox;
class QSpinBox;
class TSoundSettingsPage;
class TledColorForm;

extern const T_KeyedText ReaderOptionTexts[];
extern const T_CaptionText ReaderConfigFormCaptions[];

// The dialog of the card readers: options, and on a Mifare reader module its ambient colour,
// blank delay and sounds. A reader built into a keypad module takes those from its keypad,
// which the dialog offers to open. Readers come with their modules: no New or Delete.
class TReaderConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    TReaderConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);
    ~TReaderConfigForm() override;

    void StoreEntity() override;
    void ShowEntity(TVynEntity* entity) override;

    // "Kan uitschakelen" only while the classic mode is off.
    void chlbOptionsClickCheck();
    void btnColorAmbientActiveClick();
    void btnGotoKeypadClick();

    QListWidget* Options() const { return m_options; }
    TSoundSettingsPage* SoundsPage() const { return m_sounds; }
    QGroupBox* BlankDelayBox() const { return m_blankDelayBox; }
    QSpinBox* BlankDelay() const { return m_blankDelay; }
    QWidget* GotoKeypad() const { return m_gotoKeypad; }
    QWidget* OtherOptions() const { return m_otherOptions; }
    QWidget* VersionWarning2() const { return m_versionWarning2; }
    QFrame* ColourShape() const { return m_shape; }
    const TVynCardReaderData::T_Colour& Colour() const { return m_colour; }
    TVynEntity* KeypadToOpen() const { return m_keypad; }

private:
    void SetColour(const TVynCardReaderData::T_Colour& colour);
    void ShowColourControls(bool shown);
    bool SoundsShown() const;

    TVynCardReaderData::T_Colour m_colour{};
    TVynEntity* m_keypad{nullptr};
    int m_disableItem{-1};
    int m_classicItem{-1};
    QListWidget* m_options{nullptr};
    QFrame* m_shape{nullptr};
    QWidget* m_colourButton{nullptr};
    QGroupBox* m_blankDelayBox{nullptr};
    QSpinBox* m_blankDelay{nullptr};
    QWidget* m_otherOptions{nullptr};
    QWidget* m_gotoKeypad{nullptr};
    QWidget* m_versionWarning2{nullptr};
    TSoundSettingsPage* m_sounds{nullptr};
    std::unique_ptr<TledColorForm> m_ownPicker;
};
