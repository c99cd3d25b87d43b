/*
 * Shows a caption, a gauge without a number and a Cancel button, and passes each cancel on to one
 * handler. The button, Escape and the window's close button all end in Cancel, which calls the
 * handler and leaves the dialog open.
 */
#include "winvyn/shell/ProgressDialog.h"

#include "platform/forms/Text.h"
#include "winvyn/shell/ShellTexts.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TProgressDialog::TProgressDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("ProgressDialog");
    setWindowTitle(Forms::FromBytes(MainText(37)));
    setModal(false);
    resize(360, 110);
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(Forms::FromBytes(MainText(69)), this);
    m_label->setObjectName("Label");
    layout->addWidget(m_label);
    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName("Gauge");
    m_gauge->setRange(0, 100);
    m_gauge->setTextVisible(false);
    layout->addWidget(m_gauge);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setObjectName("BtnCancel");
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, &TProgressDialog::Cancel);
}

void TProgressDialog::SetValue(int value)
{
    m_gauge->setValue(value);
}

void TProgressDialog::Step()
{
    // With the range 0 to 100 the gauge climbs to 99 and then drops to 0, so stepping does not
    // show it full.
    if (m_gauge->value() < m_gauge->maximum() - 1)
        m_gauge->setValue(m_gauge->value() + 1);
    else
        m_gauge->setValue(m_gauge->minimum());
}

void TProgressDialog::Cancel()
{
    // Without a handler a cancel does nothing.
    if (m_onCancel)
        m_onCancel();
}
