#include "winvyn/shell/MainFM.h"

// Until the form dispatch reopens dialogs, nothing is reopened.
void TMainFM::ReopenConfigForm() {}
