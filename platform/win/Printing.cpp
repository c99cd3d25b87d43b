/*
 * Passes printer requests to the installed service and remembers, for each thread, how its last
 * print dialog ended.
 */
#include "platform/win/Printing.h"

#include <atomic>
#include <cstring>

namespace Platform
{
namespace
{
std::atomic<TPrintService*> service{nullptr};
thread_local unsigned lastDialogError = 0;
} // namespace

void SetPrintService(TPrintService* printing)
{
    service = printing;
}

std::vector<std::string> EnumPrinters()
{
    auto* printing = service.load();
    return printing ? printing->Printers() : std::vector<std::string>{};
}

std::unique_ptr<TDeviceContext> CreateDC(const char* driver, const char* device, const DEVMODE* mode)
{
    auto* printing = service.load();
    // The null test on the driver must come before strcmp, which also makes the name
    // case-sensitive.
    if (!printing || !driver || std::strcmp(driver, "WINSPOOL") != 0 || !device)
        return nullptr;
    return printing->CreatePrinterContext(device, mode);
}

std::unique_ptr<TDeviceContext> PrintDlg(HWND owner)
{
    // Set first, so the early return without a service already reports a failure.
    lastDialogError = PDERR_NODEFAULTPRN;
    auto* printing = service.load();
    if (!printing)
        return nullptr;
    unsigned error = 0;
    auto context = printing->PrintDialog(owner, &error);
    // A context means success whatever the service wrote; null with the error left at 0 is a
    // cancel.
    lastDialogError = context ? 0 : error;
    return context;
}

unsigned CommDlgExtendedError()
{
    return lastDialogError;
}

} // namespace Platform
