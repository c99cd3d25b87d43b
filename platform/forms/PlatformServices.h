#pragma once

// The system services the library reaches through platform/win, done with Qt: the clipboard
// (QClipboard), printers (QPrinter and the print dialog) and message boxes (QMessageBox).

#include "platform/win/Clipboard.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Printing.h"

#include <map>
#include <mutex>
#include <string>

namespace Forms
{

// Collects the formats between Open and Close and publishes them together: CF_TEXT as
// "text/plain", "Rich Text Format" as "text/rtf" and "application/rtf". From a thread other
// than the GUI thread the data is handed to the GUI thread and published there.
class TQtClipboard final : public Platform::TClipboardService
{
public:
    bool Open(Platform::HWND owner) override;
    bool Empty() override;
    bool SetData(Platform::UINT format, const void* data, std::size_t size) override;
    bool Close() override;

private:
    std::mutex m_lock;
    bool m_open{false};
    std::map<Platform::UINT, std::string> m_data;
};

// The system's printers; the print dialog runs modally on the GUI thread.
class TQtPrintService final : public Platform::TPrintService
{
public:
    std::vector<std::string> Printers() override;
    std::unique_ptr<Platform::TDeviceContext> CreatePrinterContext(const std::string& printer,
                                                                   const Platform::DEVMODE* mode) override;
    std::unique_ptr<Platform::TDeviceContext> PrintDialog(Platform::HWND owner, unsigned* error) override;
};

// Modal boxes on the GUI thread, owned by the window of the handle when there is one.
class TQtMessageBoxes final : public Platform::TMessageBoxService
{
public:
    int Show(Platform::HWND owner, const char* text, const char* caption, Platform::UINT type) override;
};

// Installs the three services for the process; call it once the application exists.
void InstallPlatformServices();

} // namespace Forms
