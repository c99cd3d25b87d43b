#pragma once

// What the main window asks of the diagnostics window, which lives in the views above it.
class TDiagnosticsView
{
public:
    virtual ~TDiagnosticsView() = default;
    // Refills the list of the active tab; while hidden it only marks a refill as pending.
    virtual void FillEntityList() = 0;
};
