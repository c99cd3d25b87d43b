/*
 * Shows a box through the installed service, or answers from its button type without one.
 */
#include "platform/win/MessageBox.h"

#include <atomic>

namespace Platform
{
namespace
{
std::atomic<TMessageBoxService*> service{nullptr};
} // namespace

void SetMessageBoxService(TMessageBoxService* boxes)
{
    service = boxes;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    if (auto* boxes = service.load())
        return boxes->Show(owner, text ? text : "", caption ? caption : "", type);
    // The low four bits select the buttons: MB_YESNO | MB_ICONQUESTION is 0x24, masks to 4 and
    // answers IDNO.
    switch (type & 0x0F)
    {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

} // namespace Platform
