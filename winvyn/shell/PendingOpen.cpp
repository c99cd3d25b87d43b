#include "winvyn/shell/MainFM.h"

#include <QToolButton>
#include <QWidget>

// Placeholders of the opening code, as far as server mode needs them.

void TMainFM::BeginServerConfiguration()
{
    RemoteDisconnect();
    ResetForServer();
    ApplyServerState(3, false);
}

void TMainFM::CreateDefaultEntities() {}

void TMainFM::SelectSideToolBarItem(int tag)
{
    for (QToolButton* item : m_sideToolBar->findChildren<QToolButton*>())
        if (item->property("Tag").toInt() == tag)
        {
            item->click();
            return;
        }
}

void TMainFM::EnableTopToolBar(bool enable)
{
    m_topToolBar->setEnabled(enable);
}
