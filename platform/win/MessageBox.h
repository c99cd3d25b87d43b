#pragma once

// The system's message box. The form library installs the real one; without it (headless)
// a box that only informs answers OK and a question answers Cancel, which changes nothing.

#include "platform/win/WindowMessages.h"

namespace Platform
{

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class TMessageBoxService
{
public:
    virtual ~TMessageBoxService() = default;
    // Texts are code page 1252. Returns the button chosen (IDOK ...).
    virtual int Show(HWND owner, const char* text, const char* caption, UINT type) = 0;
};

// Not owned; null removes the service.
void SetMessageBoxService(TMessageBoxService* service);

// Blocks until the user answers; call it on the GUI thread.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

} // namespace Platform
