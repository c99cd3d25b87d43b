#pragma once

#include <cstdint>

// The configuration windows of the main window, one a tag: the tag is the kind the window
// edits (0 the "Editing disabled" placeholder, 18 the event window).
struct T_ConfigFormRow
{
    std::uint8_t tag;
    const char* className;
    // The side tool bar's item that opens it (1 to 23); 0 for none.
    std::uint8_t sideItem;
    // A dialog of the configuration dialogs, which edit the entities of one kind.
    bool configForm;
};

inline constexpr unsigned configFormRows = 25;
extern const T_ConfigFormRow ConfigFormRows[configFormRows];

// The row of the tag; -1 for a tag without a window.
int ConfigFormRowIndex(int tag);
// Cards, card readers, doors, door groups and user groups.
bool IsAccessControlKind(std::uint8_t kind);
