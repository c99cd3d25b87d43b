/*
 * Translates a message-box type into a QMessageBox, runs it modally and translates the pressed
 * button back into the platform's result. Without a window for the handle, DialogOwner supplies
 * the parent.
 */
#include "platform/forms/PlatformServices.h"
#include "platform/forms/Text.h"
#include "platform/forms/Window.h"
#include "platform/forms/WindowPlacement.h"

#include <QMessageBox>

namespace Forms
{

int TQtMessageBoxes::Show(Platform::HWND owner, const char* text, const char* caption, Platform::UINT type)
{
    QWidget* parent = TWindow::FromHandle(owner);
    TOwnedDialog<QMessageBox> made(parent ? parent : DialogOwner());
    QMessageBox& box = *made.get();
    KeepAboveOwner(box);
    box.setText(FromBytes(text));
    box.setWindowTitle(FromBytes(caption));
    // The type packs two choices: 0x24, for example, splits into 0x20 for the icon here and 0x04
    // for the buttons below.
    switch (type & 0xF0)
    {
    case Platform::MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case Platform::MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case Platform::MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case Platform::MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    switch (type & 0x0F)
    {
    case Platform::MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        // Closing the box or pressing Escape then counts as this button.
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case Platform::MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    const int pressed = box.exec();
    // The event loop inside exec can destroy the owner and the box with it, so the box is tested
    // before its result is used. A vanished box answers IDOK if OK was its sole choice, otherwise
    // IDCANCEL.
    switch (made ? pressed : QMessageBox::Cancel)
    {
    case QMessageBox::Ok:
        return Platform::IDOK;
    case QMessageBox::Yes:
        return Platform::IDYES;
    case QMessageBox::No:
        return Platform::IDNO;
    default:
        return (type & 0x0F) == Platform::MB_OK ? Platform::IDOK : Platform::IDCANCEL;
    }
}

} // namespace Forms
