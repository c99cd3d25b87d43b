#pragma once

#include "platform/win/WindowMessages.h"

// Posts the window message to every form of the application that takes window messages (each
// window with a handle, top-level windows first and each one's child forms after it) and
// returns without waiting for any. GUI thread only.
void PostToScreenForms(Platform::UINT message, Platform::WPARAM wParam, Platform::LPARAM lParam);
// A window that takes messages through a handle of its own without being a TWindow is
// posted to as well while it is registered. GUI thread only.
void RegisterFormHandle(Platform::HWND handle);
void UnregisterFormHandle(Platform::HWND handle);

// The form that takes the panel's answers (WM_PANEL_RESULT) and its refusals: the modal
// dialog shown last, from when it is made active until it closes; null when none is. GUI
// thread only.
void ActivateFormHandle(Platform::HWND handle);
void DeactivateFormHandle(Platform::HWND handle);
Platform::HWND ActiveFormHandle();
