#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/SmallWindows.h"

#include <QMdiArea>
#include <QMdiSubWindow>

bool TMainFM::ConfigurationEditable() const
{
    return m_currentLocation && m_currentLocation->ProductCode() != 0 &&
           m_currentLocation->ProductCode() != PRODUCT_AUTO;
}

void TMainFM::OpenConfigForm(int tag)
{
    m_openedFormTag = tag;
    if (tag != 0)
        return; // the configuration dialogs come with the form dispatch
    CloseAllConfigForms();
    auto* form = new TEditDisabledForm;
    QMdiSubWindow* window = m_mdi->addSubWindow(form, Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->showMaximized();
}

void TMainFM::CloseAllConfigForms()
{
    m_mdi->closeAllSubWindows();
}

void TMainFM::CloseConfigForm(int) {}

void TMainFM::RefreshToolBars(bool) {}
