#pragma once

#include "winvyn/dialogs/ConfigForm.h"

#include <cstdint>
#include <memory>

class QComboBox;
class QFrame;
class QGroupBox;
class QSlider;
class QSpinBox;
class QTreeWidget;
class TledColorForm;

// The output functions of the dialog, by panel generation (ended by key -1), and the X10
// house and device codes (the item's text, the X10 code as key; ended by key -1).
extern const T_KeyedText OutputFunctionsA[];
extern const T_KeyedText OutputFunctions[];
extern const T_KeyedText X10HouseCodes[];
extern const T_KeyedText X10DeviceCodes[];
extern const T_CaptionText OutputConfigFormCaptions[];

// The dialog of the outputs: function with the entities it follows, switch-off delay,
// options, external command and identifier, the X10 codes and dimmer of X10 outputs and the
// on and off colours of LED outputs. Outputs come with their modules: there is no New or
// Delete. The identifiers of all outputs are edited in TOutputUidForm.
class TOutputConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    TOutputConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);
    ~TOutputConfigForm() override;

    void StoreEntity() override;
    void ShowEntity(TVynEntity* entity) override;

    // The kind of the entities the function follows; 0 for a function without sources.
    static std::uint8_t SourceKind(std::uint8_t function);
    // The dim level in percent of a track bar position.
    static int DimPercent(int position) { return position * 100 / 22; }

    void ComboOutputTypeChange();
    void TrackBarDimValueChange();
    void ComboX10TypeChange();
    void btnColorOnClick();
    void btnColorOffClick();
    // The identifier form; the identifiers changed there are committed as a Save commits.
    void bsSkinSpeedButton1Click();
    static void EditSubtypeKeyPress(char& key);

    QComboBox* ComboOutputType() const { return m_function; }
    QListWidget* OutputOptions() const { return m_options; }
    QTreeWidget* ListViewConnections() const { return m_sources; }
    QWidget* PanelConnections() const { return m_sourcePanel; }
    QSpinBox* EditSwitchTime() const { return m_switchTime; }
    QSpinBox* ExtCmdId() const { return m_extCmdId; }
    QSpinBox* Uid() const { return m_uid; }
    QComboBox* ComboX10Type() const { return m_x10Type; }
    QComboBox* ComboX10HouseCode() const { return m_houseCode; }
    QComboBox* ComboX10DeviceCode() const { return m_deviceCode; }
    QSlider* TrackBarDimValue() const { return m_dimValue; }
    QWidget* ColoursPage() const { return m_coloursPage; }
    QSpinBox* TransitionTime() const { return m_transitionTime; }
    std::uint32_t ColourOn() const { return m_colourOn; }
    std::uint32_t ColourOff() const { return m_colourOff; }

private:
    const T_KeyedText* FunctionTable() const;
    std::uint8_t SelectedFunction(int fallback) const;
    void ApplySupervisionRule(const TVynEntity* output);
    void SetColours(std::uint32_t on, std::uint32_t off);
    bool PickColour(std::uint32_t& colour);

    bool m_newer{false};
    std::uint32_t m_colourOn{255};
    std::uint32_t m_colourOff{0x8000};
    QLineEdit* m_pinNr{nullptr};
    QLineEdit* m_deviceName{nullptr};
    QComboBox* m_function{nullptr};
    QGroupBox* m_switchTimeBox{nullptr};
    QSpinBox* m_switchTime{nullptr};
    QGroupBox* m_x10TypeBox{nullptr};
    QGroupBox* m_x10CodeBox{nullptr};
    QGroupBox* m_dimBox{nullptr};
    QComboBox* m_x10Type{nullptr};
    QComboBox* m_houseCode{nullptr};
    QComboBox* m_deviceCode{nullptr};
    QSlider* m_dimValue{nullptr};
    QLabel* m_dimLabel{nullptr};
    QWidget* m_sourcePanel{nullptr};
    QTreeWidget* m_sources{nullptr};
    QGroupBox* m_extCmdBox{nullptr};
    QSpinBox* m_extCmdId{nullptr};
    QSpinBox* m_uid{nullptr};
    QListWidget* m_options{nullptr};
    QWidget* m_coloursPage{nullptr};
    QFrame* m_shapeOn{nullptr};
    QFrame* m_shapeOff{nullptr};
    QSpinBox* m_transitionTime{nullptr};
    std::unique_ptr<TledColorForm> m_ownPicker;
};
