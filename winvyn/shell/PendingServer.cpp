#include "winvyn/shell/MainFM.h"

bool TMainFM::RmsConnected() const
{
    return false;
}
