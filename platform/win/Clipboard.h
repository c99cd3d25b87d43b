#pragma once

// The system clipboard as the library uses it: open, empty, put data in several formats,
// close. The form library installs the real clipboard; without one, the clipboard cannot
// be opened and every call fails.

#include "platform/win/WindowMessages.h"

#include <cstddef>

namespace Platform
{

// Code-page-1252 text ending in a zero byte.
constexpr UINT CF_TEXT = 1;

// A format id for the name, shared with the registered window messages as on the system.
UINT RegisterClipboardFormat(const char* name);

class TClipboardService
{
public:
    virtual ~TClipboardService() = default;
    virtual bool Open(HWND owner) = 0;
    virtual bool Empty() = 0;
    // Copies the data; it is published at Close.
    virtual bool SetData(UINT format, const void* data, std::size_t size) = 0;
    virtual bool Close() = 0;
};

// Not owned; null removes the service. Install it before other threads use the clipboard.
void SetClipboardService(TClipboardService* service);

bool OpenClipboard(HWND owner);
bool EmptyClipboard();
bool SetClipboardData(UINT format, const void* data, std::size_t size);
bool CloseClipboard();

} // namespace Platform
