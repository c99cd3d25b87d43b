/*
 * Lists the printers and makes printer contexts, either for a printer given by name or for the one
 * chosen in the print dialog. Each context takes over its QPrinter, and no document is started
 * here.
 */
#include "platform/forms/PainterContext.h"
#include "platform/forms/PlatformServices.h"
#include "platform/forms/Text.h"
#include "platform/forms/Window.h"
#include "platform/forms/WindowPlacement.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace Forms
{

std::vector<std::string> TQtPrintService::Printers()
{
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        names.push_back(ToBytes(name));
    return names;
}

std::unique_ptr<Platform::TDeviceContext> TQtPrintService::CreatePrinterContext(const std::string& printer,
                                                                                const Platform::DEVMODE* mode)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(FromBytes(printer));
    // An unknown name gives no context instead of falling back on the default printer.
    if (info.isNull())
        return nullptr;
    auto device = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    // Colour must be asked for: without a mode the printer is set to greyscale.
    device->setColorMode(mode && mode->dmColor == Platform::DMCOLOR_COLOR ? QPrinter::Color
                                                                          : QPrinter::GrayScale);
    return std::make_unique<TPrinterContext>(std::move(device));
}

std::unique_ptr<Platform::TDeviceContext> TQtPrintService::PrintDialog(Platform::HWND owner, unsigned* error)
{
    *error = 0;
    auto device = std::make_unique<QPrinter>(QPrinter::HighResolution);
    device->setColorMode(QPrinter::Color);
    QWidget* parent = TWindow::FromHandle(owner);
    TOwnedDialog<QPrintDialog> dialog(device.get(), parent ? parent : DialogOwner());
    KeepAboveOwner(*dialog.get());
    // The dialog writes the user's choices into the device, which must outlive it. Cancelling
    // returns null with the error still 0; the dialog is tested again because it can be destroyed
    // while it runs.
    if (dialog->exec() != QDialog::Accepted || !dialog)
        return nullptr;
    return std::make_unique<TPrinterContext>(std::move(device));
}

} // namespace Forms
