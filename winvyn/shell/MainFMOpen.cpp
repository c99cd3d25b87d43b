#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/ShellTexts.h"

#include <QMdiArea>
#include <QWidget>

bool TMainFM::CloseLocation()
{
    // Saving and the rest of closing come with the opening and saving code.
    CloseAllConfigForms();
    SetCurrentLocation(nullptr);
    BuildLocationTree();
    return true;
}

void TMainFM::OpenLocation(TLocation* location)
{
    // Opening a location's files comes with the opening and saving code; here the window
    // only switches to the open-location state.
    if (!location)
        return;
    if (location->ProductCode() == 0)
    {
        Message(MainText(112), MT_ERROR);
        return;
    }
    SetCurrentLocation(location);
    m_locationInfoPanel->hide();
    m_mdi->show();
    ShowConfigurationView();
}

bool TMainFM::ResetConfiguration(bool)
{
    return true;
}

void TMainFM::MenuCloseLocationClick()
{
    CloseLocation();
}
