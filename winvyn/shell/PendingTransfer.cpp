#include "winvyn/shell/MainFM.h"

void TMainFM::SetDiagnosedEntity(TVynEntity*, std::uint8_t) {}
