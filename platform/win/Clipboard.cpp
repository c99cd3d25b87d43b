/*
 * Forwards opening, emptying, filling and closing the clipboard to the installed service, and
 * reports failure while there is none.
 */
#include "platform/win/Clipboard.h"

#include <atomic>

namespace Platform
{
namespace
{
std::atomic<TClipboardService*> service{nullptr};
} // namespace

UINT RegisterClipboardFormat(const char* name)
{
    return RegisterWindowMessage(name);
}

void SetClipboardService(TClipboardService* clipboard)
{
    service = clipboard;
}

bool OpenClipboard(HWND owner)
{
    // Loaded once, so the null test and the call use the same service.
    auto* clipboard = service.load();
    return clipboard && clipboard->Open(owner);
}

bool EmptyClipboard()
{
    auto* clipboard = service.load();
    return clipboard && clipboard->Empty();
}

bool SetClipboardData(UINT format, const void* data, std::size_t size)
{
    auto* clipboard = service.load();
    // Null data fails here without reaching the service.
    return clipboard && data && clipboard->SetData(format, data, size);
}

bool CloseClipboard()
{
    auto* clipboard = service.load();
    return clipboard && clipboard->Close();
}

} // namespace Platform
