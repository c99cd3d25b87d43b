#pragma once

#include "winvyn/dialogs/ConfigForm.h"

#include <array>

class QCheckBox;
class QGroupBox;
class QSpinBox;

extern const T_CaptionText AreaConfigFormCaptions[];

// The dialog of the areas: delays, timers, transmission limits, PAC connections, account code,
// inactivity time and the option word. The last area of a configuration cannot be deleted.
class TAreaConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    TAreaConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void StoreEntity() override;
    void ShowEntity(TVynEntity* entity) override;
    // Only while the configuration holds more than one area.
    void BtnDeleteClick() override;
    void EntityTreeKeyDown(int key) override;
    // Drops a printable key that is not a decimal digit.
    static void edAccountCodeKeyPress(char& key);

    QListWidget* AreaOptions() const { return m_options; }
    QCheckBox* PacBox(int index) const { return m_pacs.at(std::size_t(index)); }
    QLineEdit* AccountCode() const { return m_accountCode; }

private:
    QSpinBox* AddEdit(class QGridLayout* grid, int row, const char* name, const char* labelName, int labelKey,
                      int maximum, const char* unitName, const char* unit);

    QListWidget* m_options{nullptr};
    std::array<QCheckBox*, 8> m_pacs{};
    QLineEdit* m_accountCode{nullptr};
    QSpinBox* m_exitDelay{nullptr};
    std::array<QSpinBox*, 3> m_entryDelays{};
    QSpinBox* m_sirenTime{nullptr};
    QSpinBox* m_ddtTime{nullptr};
    std::array<QSpinBox*, 2> m_idleAutoArm{};
    QSpinBox* m_idlePreAlert{nullptr};
    std::array<QSpinBox*, 5> m_txLimits{};
    QSpinBox* m_inactivity{nullptr};
    QWidget* m_labInactivity{nullptr};
    QWidget* m_labMin{nullptr};
    QWidget* m_labVersionWarning{nullptr};
    QWidget* m_labAccountCode{nullptr};
};
