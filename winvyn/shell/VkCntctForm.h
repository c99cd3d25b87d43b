#pragma once

#include "winvyn/model/TextTables.h"

#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class QLineEdit;
class QSpinBox;

extern const T_CaptionText VkCntctFormTexts[];

// "Virtueel bediendeel connectie": the public address and forwarded port a panel outside the
// PC's subnet connects its virtual keypad to, and whether to use them always.
class TVkCntctForm final : public QDialog
{
    Q_OBJECT
public:
    explicit TVkCntctForm(QWidget* parent = nullptr);

    // The address is shown padded to three digits a group, as the masked edit holds it.
    void Fill(const std::string& publicIp, bool force, std::uint32_t port);
    // The address without leading zeros.
    std::string PublicIp() const;
    bool Force() const;
    std::uint32_t Port() const;
    void edIpAddressExit();

    QLineEdit* edIpAddress() const { return m_ip; }
    QSpinBox* edPort() const { return m_port; }
    QCheckBox* chbForce() const { return m_force; }

private:
    QLineEdit* m_ip{nullptr};
    QSpinBox* m_port{nullptr};
    QCheckBox* m_force{nullptr};
};
