#include "winvyn/shell/MainFM.h"

bool TMainFM::StartUploadChecked()
{
    // The upload checks belong to the transfer commands; until they land nothing is sent.
    return false;
}

void TMainFM::ReportUnsupportedEntities()
{
    m_unsupportedEntities.Clear();
}

bool TMainFM::CheckEntityLimits(TLocation*, std::int16_t)
{
    return true;
}
