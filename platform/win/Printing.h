#pragma once

// Printers as the library uses them: the system's list of printers, a device context for a
// printer by name (the spooler driver "WINSPOOL"), and the print dialog. The form library
// installs the real service; without one there are no printers and the dialog fails.

#include "platform/win/DeviceContext.h"
#include "platform/win/WindowMessages.h"

#include <memory>
#include <string>
#include <vector>

namespace Platform
{

constexpr short DMCOLOR_MONOCHROME = 1;
constexpr short DMCOLOR_COLOR = 2;

// The part of a printer's device mode the library changes.
struct DEVMODE
{
    short dmColor{DMCOLOR_MONOCHROME};
};

// The dialog library's error for a print dialog that could not be shown.
constexpr unsigned PDERR_NODEFAULTPRN = 0x1008;

class TPrintService
{
public:
    virtual ~TPrintService() = default;
    virtual std::vector<std::string> Printers() = 0;
    // Null when there is no such printer.
    virtual std::unique_ptr<TDeviceContext> CreatePrinterContext(const std::string& printer,
                                                                 const DEVMODE* mode) = 0;
    // Null when the user cancels (error 0) or the dialog fails (error set).
    virtual std::unique_ptr<TDeviceContext> PrintDialog(HWND owner, unsigned* error) = 0;
};

// Not owned; null removes the service.
void SetPrintService(TPrintService* service);

// The local printers' names, in the system's order.
std::vector<std::string> EnumPrinters();
// A context for the named printer through the driver (only "WINSPOOL" is known); null on failure.
std::unique_ptr<TDeviceContext> CreateDC(const char* driver, const char* device, const DEVMODE* mode);
// Shows the print dialog; a context for the chosen printer, or null (see CommDlgExtendedError).
std::unique_ptr<TDeviceContext> PrintDlg(HWND owner);
// The error of the calling thread's last print dialog, 0 for a plain cancel.
unsigned CommDlgExtendedError();

} // namespace Platform
