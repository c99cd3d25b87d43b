#pragma once

#include "winvyn/dialogs/ConfigForm.h"
#include "winvyn/model/kinds/VynKeypad.h"

#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;
class TSoundSettingsPage;
class TledColorForm;

// The function-key choices by panel generation and the installer options of older panels
// (ended by key -1 and 0).
extern const T_KeyedText KeypadFunctionsA[];
extern const T_KeyedText KeypadFunctions[];
extern const T_KeyedText KeypadInstallerOptions[];
extern const T_KeyedText KeypadDialogTexts[];
extern const T_CaptionText KeypadConfigFormCaptions[];

// The dialog of the keypads: function keys and what they drive, the fire and panic keys' SIA
// codes, the card reader, delays, buzzer areas, options, contrast and colours, and sounds.
// Choosing a card reader makes the keypad module's reader, choosing none removes it; both
// happen only when the keypad's own change has been committed. Keypads come with their
// modules: no New or Delete. The virtual keypad button opens the keypad windows for the
// selected keypad once they are registered (SetVirtualKeypad).
class TKeypadConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    static constexpr int functionKeyCount = 3;
    // The colours in the order key active, ambient active, key inactive, ambient inactive.
    static constexpr int colourCount = 4;

    // Opens the keypad windows for a keypad: the button keypad when asked, else the picture one.
    using T_VirtualKeypad = std::function<void(TMainFM& main, const TVynEntity* keypad, bool buttonKeypad)>;
    static void SetVirtualKeypad(T_VirtualKeypad open);

    TKeypadConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);
    ~TKeypadConfigForm() override;

    void StoreEntity() override;
    void ShowEntity(TVynEntity* entity) override;
    void ShowAreaLinks() override;
    void InitAreaList() override;
    // The base's save; once the keypad is committed, its module's card reader follows its
    // CARDREADER.
    bool SaveEntity() override;

    // The pulse time, outputs and areas of the key, as its function uses them.
    void ComboFncKey1Change(int key);
    static void EditSiaKeyPress(char& key);
    void TrackBarContrastChange();
    void btnColorClick(int colour);
    void chlbAreasClickCheck();
    void ComboCardReaderChange() {}
    void BtnVirtualKeypadClick(bool buttonKeypad);

    QComboBox* FunctionCombo(int key) const { return m_functions.at(std::size_t(key)); }
    QSpinBox* PulseTime(int key) const { return m_pulseTimes.at(std::size_t(key)); }
    QListWidget* KeyOutputs(int key) const { return m_keyOutputs.at(std::size_t(key)); }
    QListWidget* KeyAreas(int key) const { return m_keyAreas.at(std::size_t(key)); }
    QLineEdit* SiaEdit(int index) const { return m_siaEdits.at(std::size_t(index)); }
    QComboBox* ComboCardReader() const { return m_cardReader; }
    QListWidget* BuzzerAreas() const { return m_buzzerAreas; }
    QListWidget* InstallerOptions() const { return m_installerOptions; }
    QListWidget* UserOptions() const { return m_userOptions; }
    QSlider* TrackBarContrast() const { return m_contrast; }
    QSpinBox* BlankDelay() const { return m_blankDelay; }
    QSpinBox* KeyBlockingDelay() const { return m_blockingDelay; }
    TSoundSettingsPage* SoundsPage() const { return m_sounds; }
    const T_Rgb& Colour(int index) const { return m_colours.at(std::size_t(index)); }

private:
    void FillKeyLists();
    void FillBuzzerAreas();
    void SetColour(int index, const T_Rgb& colour);
    const T_KeyedText* FunctionTable() const;
    void ApplyCardReaderRule();

    bool m_newer{false};
    bool m_fillingAreas{false};
    bool m_readerRulePending{false};
    std::array<T_Rgb, colourCount> m_colours{};
    std::array<QComboBox*, functionKeyCount> m_functions{};
    std::array<QSpinBox*, functionKeyCount> m_pulseTimes{};
    std::array<QListWidget*, functionKeyCount> m_keyOutputs{};
    std::array<QListWidget*, functionKeyCount> m_keyAreas{};
    std::array<std::array<QWidget*, 3>, functionKeyCount> m_keyLabels{};
    std::array<QLineEdit*, 4> m_siaEdits{};
    std::array<QFrame*, colourCount> m_shapes{};
    QComboBox* m_cardReader{nullptr};
    QSpinBox* m_blankDelay{nullptr};
    QSpinBox* m_blockingDelay{nullptr};
    QListWidget* m_buzzerAreas{nullptr};
    QListWidget* m_installerOptions{nullptr};
    QListWidget* m_userOptions{nullptr};
    QSlider* m_contrast{nullptr};
    QLabel* m_contrastLabel{nullptr};
    TSoundSettingsPage* m_sounds{nullptr};
    std::unique_ptr<TledColorForm> m_ownPicker;
};
