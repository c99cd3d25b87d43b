#include "winvyn/views/DiagnForm.h"

TDiagnForm::TDiagnForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("DiagnForm");
    setWindowTitle("Diagnose");
    resize(600, 400);
}

void TDiagnForm::FillEntityList()
{
    m_refreshPending = !isVisible();
}
