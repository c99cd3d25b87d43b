#pragma once

// Registers the windows of the live views with the main window's registries: the event
// window (tag 18) and the modal print and comparison windows. Once at start-up.
void RegisterLiveViews();
