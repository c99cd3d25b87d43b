#pragma once

#include "winvyn/dialogs/ConfigForm.h"

#include <array>
#include <cstdint>

class QComboBox;
class QGroupBox;
class QTreeWidget;
namespace Forms
{
class TRadioGroup;
}

// The zone types of the dialog (rows without a text are not offered; ended by key -1).
extern const T_CaptionText InputConfigFormCaptions[];

// What choosing a zone type puts in the option word and the SIA code family its codes take.
struct T_ZoneTypeDefaults
{
    std::uint32_t options;
    char family;
};
T_ZoneTypeDefaults ZoneTypeDefaults(int zoneType);

// The dialog of the inputs (zones): zone type and wiring, options, the SIA codes they report
// with (filled by dragging from the code list), the video server's codes and mode on newer
// panels, the bypass state and the keypads an input of type 25 blocks. Inputs come with their
// modules: there is no New or Delete.
class TInputConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    // The SIA edits in the order alarm, alarm restore, tamper, tamper restore, trouble,
    // trouble restore, bypass, bypass restore, armed anti-mask, restore, disarmed anti-mask,
    // restore.
    static constexpr int codeEditCount = 12;

    TInputConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void StoreEntity() override;
    void ShowEntity(TVynEntity* entity) override;

    // Writes the selected zone type's default codes and options, refills the keypads to
    // block and shows their page for type 25.
    void ComboZoneTypeChange();
    // Drops a printable key that is no letter.
    static void EditSiaKeyPress(char& key);
    // A drag is taken only from the two SIA code lists.
    static bool EditSiaAlarmDragOver(const QObject* source);
    // The selected code of the source list goes into the edit.
    void EditSiaAlarmDragDrop(QLineEdit* target, const QObject* source);
    void EntityTreeChange();
    // The colour a top-level node of the input is drawn in, by the active page.
    QColor NodeColour(const TVynEntity* input, bool selected) const;
    bool NodeBold(const TVynEntity* input) const;
    void PageControlChange();

    QComboBox* ComboZoneType() const { return m_zoneType; }
    QComboBox* ComboZoneMode() const { return m_zoneMode; }
    QListWidget* InputOptions() const { return m_options; }
    QLineEdit* SiaEdit(int index) const { return m_siaEdits.at(std::size_t(index)); }
    QLineEdit* UvsEdit(int index) const { return m_uvsEdits.at(std::size_t(index)); }
    QCheckBox* CheckBoxBypassed() const { return m_bypassed; }
    Forms::TRadioGroup* UvsInputMode() const { return m_uvsMode; }
    QTreeWidget* SiaCodeList() const { return m_siaList; }
    QTreeWidget* UvsCodeList() const { return m_uvsList; }
    QTreeWidget* KeypadsToBlock() const { return m_keypads; }
    QWidget* KeypadsPage() const { return m_keypadsPage; }
    QWidget* UvsPage() const { return m_uvsPage; }
    QGroupBox* GroupBoxZoneType() const { return m_zoneTypeBox; }
    QGroupBox* GroupBoxZoneCfg() const { return m_zoneCfgBox; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildCodeEdits(QGroupBox* box, std::array<QLineEdit*, codeEditCount>& edits, const char* prefix,
                        const char* labelPrefix);
    void FillKeypadsToBlock();
    void SelectZoneType(std::uint8_t code);
    void SelectZoneMode(std::uint8_t code);
    const T_KeyedText* ZoneTypeTable() const;
    const T_KeyedText* ZoneModeTable() const;

    bool m_newer{false};
    QLineEdit* m_deviceName{nullptr};
    QLineEdit* m_pinNr{nullptr};
    QGroupBox* m_zoneTypeBox{nullptr};
    QGroupBox* m_zoneCfgBox{nullptr};
    QComboBox* m_zoneType{nullptr};
    QComboBox* m_zoneMode{nullptr};
    QCheckBox* m_bypassed{nullptr};
    std::array<QLineEdit*, codeEditCount> m_siaEdits{};
    std::array<QLineEdit*, codeEditCount> m_uvsEdits{};
    std::array<QWidget*, 2> m_antimaskLabels{};
    QTreeWidget* m_siaList{nullptr};
    QTreeWidget* m_uvsList{nullptr};
    QListWidget* m_options{nullptr};
    Forms::TRadioGroup* m_uvsMode{nullptr};
    QWidget* m_uvsPage{nullptr};
    QWidget* m_keypadsPage{nullptr};
    QTreeWidget* m_keypads{nullptr};
};
