#pragma once

#include "winvyn/model/TextTables.h"

#include <cstdint>

// Captions of the event window by control name.
extern const T_CaptionText EventFormCaptions[];
// The list's column captions, keys 1 to 5 in column order.
extern const T_KeyedText EventFormColumns[];
// The window's messages: 1 and 2 the gauge's texts, 3 to 5 the busy popup, 6 the export's
// failure, 7 the question before the log is cleared.
extern const T_KeyedText EventFormMessages[];

// Built-in actors and victims by type and number; ended by a row without a name.
struct T_SpecialActor
{
    std::uint8_t type;
    std::uint32_t number;
    const char* name;
};
extern const T_SpecialActor SpecialActors[];
