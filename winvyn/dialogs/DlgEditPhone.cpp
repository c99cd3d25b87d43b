/*
 * Builds a small form by hand at fixed pixel positions: a labelled name edit, a labelled number
 * edit, and OK and Cancel. The buttons only accept or reject the dialog and look at neither edit.
 * The object names set here match the keys of DlgEditPhoneCaptions, so TranslateForm runs last,
 * when the controls exist.
 */
#include "winvyn/dialogs/DlgEditPhone.h"

#include "winvyn/shell/TranslateForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

TdlgEditPhone::TdlgEditPhone(QWidget* owner) : QDialog(owner)
{
    setObjectName("dlgEditPhone");
    setFixedSize(290, 150);
    auto* name = new QLabel(this);
    name->setObjectName("labName");
    name->setGeometry(12, 10, 266, 18);
    m_edName = new QLineEdit(this);
    m_edName->setObjectName("edName");
    m_edName->setGeometry(12, 28, 266, 24);
    auto* phone = new QLabel(this);
    phone->setObjectName("labPhoneNr");
    phone->setGeometry(12, 60, 266, 18);
    m_edPhone = new QLineEdit(this);
    m_edPhone->setObjectName("edPhone");
    m_edPhone->setGeometry(12, 78, 266, 24);
    m_edPhone->setMaxLength(20);
    // The pattern also matches an empty string, so OK can close the dialog without a number.
    m_edPhone->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,20}"), m_edPhone));
    auto* ok = new QPushButton(this);
    ok->setObjectName("btnOK");
    ok->setGeometry(118, 114, 75, 25);
    ok->setDefault(true);
    auto* cancel = new QPushButton(this);
    cancel->setObjectName("btnCancel");
    cancel->setGeometry(203, 114, 75, 25);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(this, DlgEditPhoneCaptions);
}
