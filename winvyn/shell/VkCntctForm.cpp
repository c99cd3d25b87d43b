/*
 * Asks for an address, a port and a force flag; Fill puts them in and the getters read them back
 * after the dialog closes. The address is padded on its way in and after editing, and stripped
 * again on its way out.
 */
#include "winvyn/shell/VkCntctForm.h"

#include "platform/forms/Text.h"
#include "winvyn/shell/IpText.h"
#include "winvyn/shell/TranslateForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

// These hints leave a title bar without a close button; Escape still rejects, as in any QDialog.
TVkCntctForm::TVkCntctForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("VkCntctForm");
    auto* layout = new QGridLayout(this);
    auto* labIp = new QLabel(this);
    labIp->setObjectName("labIp");
    m_ip = new QLineEdit(this);
    m_ip->setObjectName("edIpAddress");
    m_ip->setInputMask("000.000.000.000;_");
    m_ip->setMaxLength(15);
    connect(m_ip, &QLineEdit::editingFinished, this, &TVkCntctForm::edIpAddressExit);
    auto* labPort = new QLabel(this);
    labPort->setObjectName("labPort");
    m_port = new QSpinBox(this);
    m_port->setObjectName("edPort");
    // The spin box clamps to this range, so a port of 0 given to Fill becomes 1.
    m_port->setRange(1, 65535);
    m_port->setValue(23456);
    m_force = new QCheckBox(this);
    m_force->setObjectName("chbForce");
    auto* ok = new QPushButton(this);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(labIp, 0, 0);
    layout->addWidget(m_ip, 1, 0);
    layout->addWidget(labPort, 2, 0);
    layout->addWidget(m_port, 3, 0);
    layout->addWidget(m_force, 4, 0);
    layout->addWidget(ok, 5, 0, Qt::AlignRight);
    // Comes last, since captions are matched to the object names of existing children.
    TranslateForm(this, VkCntctFormTexts);
}

void TVkCntctForm::Fill(const std::string& publicIp, bool force, std::uint32_t port)
{
    m_ip->setText(Forms::FromBytes(PadIpOctets(publicIp)));
    m_force->setChecked(force);
    m_port->setValue(static_cast<int>(port));
}

void TVkCntctForm::edIpAddressExit()
{
    m_ip->setText(Forms::FromBytes(PadIpOctets(Forms::ToBytes(m_ip->text()))));
}

std::string TVkCntctForm::PublicIp() const
{
    const std::string address = CleanIpText(Forms::ToBytes(m_ip->text()));
    return address.empty() ? "0.0.0.0" : address;
}

bool TVkCntctForm::Force() const
{
    return m_force->isChecked();
}

std::uint32_t TVkCntctForm::Port() const
{
    return static_cast<std::uint32_t>(m_port->value());
}
