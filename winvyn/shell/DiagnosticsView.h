#pragma once

#include "platform/win/WindowMessages.h"

class TVynEntity;

// What the main window asks of the diagnostics window, which lives in the views above it.
class TDiagnosticsView
{
public:
    virtual ~TDiagnosticsView() = default;
    // Refills the list of the active tab; while hidden it only marks a refill as pending.
    virtual void FillEntityList() = 0;
    // Lets go of an entity that is about to be freed, before any paint can read it; the
    // removal's message comes later.
    virtual void ForgetEntity(const TVynEntity* entity) = 0;
    // The window's handle, which takes the messages posted to every form.
    virtual Platform::HWND Handle() const = 0;
};
