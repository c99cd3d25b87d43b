#include "winvyn/shell/MainFM.h"

// Placeholder of the transfer code: an upload asked for on a live link starts at once.

void TMainFM::PrepareUpload()
{
    if (m_connected)
        StartUploadChecked();
}
