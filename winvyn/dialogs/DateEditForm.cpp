/*
 * Builds a small modal-style dialog with two date pickers and routes its keys and clicks. The
 * constructor installs the dialog as event filter on the pickers and group boxes, so Enter and
 * Escape work while a picker has the focus and a click marks its box. Keys that reach the dialog
 * itself take the same path through EditDateKeyPress. The first dialog constructed registers
 * itself as the shared instance.
 */
#include "winvyn/dialogs/DateEditForm.h"

#include "winvyn/shell/TranslateForm.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
TDateEditForm* instance = nullptr;
const QColor skyBlue(166, 202, 240);

QDateEdit* MakePicker(QGroupBox* box, const char* name)
{
    auto* picker = new QDateEdit(box);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat("dd-MM-yyyy");
    picker->setGeometry(12, 22, 169, 24);
    return picker;
}
} // namespace

TDateEditForm::TDateEditForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("DateEditForm");
    resize(201, 190);
    m_gpbStart = new QGroupBox(this);
    m_gpbStart->setObjectName("gpbStart");
    m_gpbStart->setGeometry(4, 4, 193, 56);
    m_gpbStart->setAutoFillBackground(true);
    m_pickStartDate = MakePicker(m_gpbStart, "PickStartDate");
    m_gpbEnd = new QGroupBox(this);
    m_gpbEnd->setObjectName("gpbEnd");
    m_gpbEnd->setGeometry(4, 64, 193, 56);
    // Without this the box would not paint the Window colour that GroupBoxClick sets.
    m_gpbEnd->setAutoFillBackground(true);
    m_pickEndDate = MakePicker(m_gpbEnd, "PickEndDate");
    m_btnOk = new QPushButton(this);
    m_btnOk->setObjectName("btnOk");
    m_btnOk->setGeometry(20, 128, 75, 25);
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(this);
    m_btnCancel->setObjectName("btnCancel");
    m_btnCancel->setGeometry(106, 128, 75, 25);
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QObject* watched : {static_cast<QObject*>(m_pickStartDate), static_cast<QObject*>(m_pickEndDate),
                             static_cast<QObject*>(m_gpbStart), static_cast<QObject*>(m_gpbEnd)})
        watched->installEventFilter(this);
    // The captions are keyed by object name, so every name is set before this call.
    TranslateForm(this, DateEditFormCaptions);
    // A second dialog made while one is registered does not replace it.
    if (!instance)
        instance = this;
}

TDateEditForm::~TDateEditForm()
{
    // Only the registered dialog clears the pointer; destroying another one leaves it in place.
    if (instance == this)
        instance = nullptr;
}

TDateEditForm* TDateEditForm::Instance()
{
    return instance;
}

bool TDateEditForm::EditDateKeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        accept();
    else if (key == Qt::Key_Escape)
        reject();
    else
        return false;
    return true;
}

void TDateEditForm::GroupBoxClick(QGroupBox* box)
{
    for (QGroupBox* each : {m_gpbStart, m_gpbEnd})
    {
        QPalette colours = each->palette();
        // A null box matches neither, so both would get the button colour.
        colours.setColor(QPalette::Window, each == box ? skyBlue : palette().color(QPalette::Button));
        each->setPalette(colours);
    }
}

void TDateEditForm::FormShow()
{
    // bottom() is the last row inside the button, hence the + 1: 128 + 25 - 1 = 152, and 152 + 1 +
    // 4 gives a height of 157.
    setFixedHeight(m_btnOk->geometry().bottom() + 1 + 4);
}

void TDateEditForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TDateEditForm::keyPressEvent(QKeyEvent* event)
{
    if (!EditDateKeyPress(event->key()))
        QDialog::keyPressEvent(event);
}

bool TDateEditForm::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps Enter and Escape from the picker; false lets it handle digits, arrows
    // and the rest itself.
    if (event->type() == QEvent::KeyPress && (watched == m_pickStartDate || watched == m_pickEndDate))
        return EditDateKeyPress(static_cast<QKeyEvent*>(event)->key());
    if (event->type() == QEvent::MouseButtonPress && (watched == m_gpbStart || watched == m_gpbEnd))
        GroupBoxClick(static_cast<QGroupBox*>(watched));
    // A click on a box is not swallowed: it continues to the box after the colours change.
    return QDialog::eventFilter(watched, event);
}
