#pragma once

#include "winvyn/dialogs/ConfigForm.h"

#include <array>

class QComboBox;
class QLabel;
class QListWidget;

// The key fobs: the functions of button I, button II and both together (a type-4 key fob has
// no "I + II"), and the key fob's user. A user who carries another key fob is moved here only
// after a question; the other key fob loses the user at once. Key fobs come with their
// modules: no New or Delete.
class TKeyfobConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    static constexpr int functionCount = 3;
    // The key fob type without the "I + II" function.
    static constexpr std::uint8_t typeWithoutBoth = 4;

    TKeyfobConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;

    void btnSetUserClick();

    TVynEntity* KeyfobUser() const { return m_keyfobUser; }
    // 0 button I, 1 button II, 2 both.
    QComboBox* FunctionCombo(int index) const { return m_functions[index]; }
    QLabel* FunctionLabel(int index) const { return m_functionLabels[index]; }
    QLabel* labDeviceNr() const { return m_deviceNr; }
    QListWidget* lvUsers() const { return m_users; }
    QLabel* labKeyfobUser() const { return m_userLabel; }

private:
    TVynEntity* m_keyfobUser{nullptr};
    std::array<QComboBox*, functionCount> m_functions{};
    std::array<QLabel*, functionCount> m_functionLabels{};
    QLabel* m_deviceNr;
    QListWidget* m_users;
    QLabel* m_userLabel;
};

extern const T_KeyedText KeyfobFunctionTexts[];
extern const T_CaptionText KeyfobConfigFormCaptions[];
