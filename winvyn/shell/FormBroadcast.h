#pragma once

#include "platform/win/WindowMessages.h"

// Posts the window message to every form of the application that takes window messages (each
// window with a handle, top-level windows first and each one's child forms after it) and
// returns without waiting for any. GUI thread only.
void PostToScreenForms(Platform::UINT message, Platform::WPARAM wParam, Platform::LPARAM lParam);
