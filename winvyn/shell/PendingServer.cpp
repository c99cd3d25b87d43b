#include "winvyn/shell/MainFM.h"

// Until server mode lands, it changes nothing.

void TMainFM::RemoteDisconnect() {}

void TMainFM::ResetForServer() {}

void TMainFM::ApplyServerState(std::int8_t, bool) {}
