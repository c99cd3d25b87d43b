#include "winvyn/shell/StartupForms.h"

#include "platform/forms/Text.h"
#include "winvyn/shell/ShellPrompter.h"
#include "winvyn/shell/ShellTexts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TServerForm::TServerForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("ServerForm");
    setWindowTitle("Server");
    resize(600, 400);
}
