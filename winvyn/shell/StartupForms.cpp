/*
 * Lays out two hidden-text edits at fixed positions and accepts only when their texts are equal.
 * The result stays in the edits after acceptance, for the caller to read, and both are emptied at
 * the next showing, so one instance can serve repeatedly.
 */
#include "winvyn/shell/StartupForms.h"

#include "platform/forms/Text.h"
#include "winvyn/shell/ShellPrompter.h"
#include "winvyn/shell/ShellTexts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TPasswordForm::TPasswordForm(TShellPrompter& prompter, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_prompter(prompter)
{
    setObjectName("PasswordForm");
    setWindowTitle(Forms::FromBytes(FindText(PasswordFormTexts, 3)));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(215, 213, 216));
    setPalette(palette);
    m_password = new QLineEdit(this);
    m_password->setObjectName("EditPassword");
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setGeometry(150, 12, 150, 24);
    m_repeat = new QLineEdit(this);
    m_repeat->setObjectName("EditRepeat");
    m_repeat->setEchoMode(QLineEdit::Password);
    m_repeat->setGeometry(150, 44, 150, 24);
    struct
    {
        const char* name;
        int key;
        QLineEdit* edit;
    } labels[] = {{"LabPassWord", 1, m_password}, {"LabRepeat", 2, m_repeat}};
    for (const auto& row : labels)
    {
        auto* label = new QLabel(Forms::FromBytes(FindText(PasswordFormTexts, row.key)), this);
        label->setObjectName(row.name);
        label->adjustSize();
        // Right-aligns the label against its edit, which is why adjustSize comes first: a label 90
        // wide beside the edit at x 150 starts at 150 - 90 - 5 = 55.
        label->move(row.edit->x() - label->width() - 5, row.edit->y() + 4);
    }
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("BtnOk");
    ok->setGeometry(130, 80, 80, 26);
    connect(ok, &QPushButton::clicked, this, &TPasswordForm::BtnOkClick);
    auto* cancel = new QPushButton("Annuleren", this);
    cancel->setObjectName("BtnCancel");
    cancel->setGeometry(220, 80, 80, 26);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TPasswordForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const QWidget* cancel = findChild<QWidget*>("BtnCancel");
    // The size follows from the Cancel button, found by its object name: 220 + 80 + 4 = 304 wide
    // and 80 + 26 + 4 = 110 high.
    resize(cancel->x() + cancel->width() + 4, cancel->y() + cancel->height() + 4);
    m_password->clear();
    m_repeat->clear();
}

void TPasswordForm::BtnOkClick()
{
    // Two empty edits match as well. After a mismatch the window stays open with both texts kept.
    if (m_password->text() == m_repeat->text())
        accept();
    else
        m_prompter.MessageDlg(FindText(PasswordFormTexts, 4), MT_INFORMATION, MB_OK);
}
