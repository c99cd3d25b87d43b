/*
 * Holds the door form's Dutch texts: the option names, the question asked before a reader changes
 * doors, and the captions by object name.
 */
#include "winvyn/dialogs/DoorConfigForm.h"

// clang-format off
constinit const T_KeyedText DoorOptionTexts[] = {
    {1, "Deur op slot"},
    {2, "Open tijdens brandalarm"},
    {-1, nullptr},
};

// The first %s receives the reader's name and the second the door's; a reworded text must keep
// that order.
constinit const T_KeyedText DoorFormTexts[] = {
    {1, "Kaartlezer \"%s\" is al toegewezen aan een deur \"%s\". Wilt U de toewijzing veranderen?"},
    {0, nullptr},
};

// The form's own row must stay first, because the constructor takes the window title from row 0.
constinit const T_CaptionText DoorConfigFormCaptions[] = {
    {"TDoorConfigForm", "Deur configuratie"},
    {"labOptions", "Opties"},
    {"labOutputs", "Markeer uitgangen verbonden met de deur"},
    {"grpbLockActivationTime", "Slot activeringstijd [sec]"},
    {"labAllReaders", "Kaart lezers in het systeem"},
    {"labConnectedReaders", "Verbonden kaartlezers"},
    {"btnAddReader", "<-Toevoegen"},
    {"btnRemoveReader", "Verwijderen->"},
    {"btnClearReaders", "Wissen"},
    {nullptr, nullptr},
};
constinit const char* const DoorReaderSheetCaption = "Selecteer kaartlezer";
// clang-format on
