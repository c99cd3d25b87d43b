#pragma once

#include "winvyn/model/TextTables.h"

#include <cstdint>

// The category boxes in the order the preview writes them, with their places on the form.
struct T_PrintCategory
{
    const char* name;
    std::uint8_t column; // 1 to 3
    std::uint8_t row;    // 1 to 7
    std::uint8_t kind;
    bool visible;
};
inline constexpr unsigned printCategoryCount = 18;
extern const T_PrintCategory PrintCategories[printCategoryCount];
extern const T_CaptionText PrintConfigFormCaptions[];
