#include "winvyn/shell/MainFM.h"

void TMainFM::MenuCloseConnectionClick(QObject*)
{
    // The connection code completes this: hang-up of the routes and the state display.
    if (m_link)
        m_link->CloseConnection();
    m_connected = false;
    m_loggedIn = false;
    EnableUi(true);
}

void TMainFM::MenuOpenConnectionClick(QObject*) {}

bool TMainFM::OpenConnection(bool)
{
    return false;
}

void TMainFM::ShowConnectionState(bool) {}
