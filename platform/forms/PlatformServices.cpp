/*
 * Registers three services as function-local statics, since the platform layer is given their
 * addresses and may use them later.
 */
#include "platform/forms/PlatformServices.h"

namespace Forms
{

void InstallPlatformServices()
{
    static TQtClipboard clipboard;
    static TQtPrintService printing;
    static TQtMessageBoxes boxes;
    Platform::SetClipboardService(&clipboard);
    Platform::SetPrintService(&printing);
    Platform::SetMessageBoxService(&boxes);
}

} // namespace Forms
