/*
 * Names and titles the date and LED colour dialogs; neither constructor adds any controls.
 */
#include "winvyn/dialogs/StartupDialogs.h"

TDateEditForm::TDateEditForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("DateEditForm");
    setWindowTitle("Datum");
}

TledColorForm::TledColorForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ledColorForm");
    setWindowTitle("Led kleur");
}
