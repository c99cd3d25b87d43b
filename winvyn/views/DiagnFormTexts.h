#pragma once

#include "winvyn/model/TextTables.h"

#include <cstdint>

// The diagnostics window's captions, applied when it is made.
extern const T_CaptionText DiagnFormCaptions[];
// The access-control tab's texts, keys 3 to 22.
extern const T_KeyedText DiagnAccessTexts[];
inline const char* AccessText(std::int32_t key)
{
    const char* text = FindText(DiagnAccessTexts, key);
    return text ? text : "";
}
// Arming-state names by the low four bits of an area's state; an empty text for the rest.
extern const T_KeyedText AreaStateNames[];
// Names of the flag bits 0x10 to 0x80 of an area's state.
extern const T_KeyedText AreaFlagNames[];
