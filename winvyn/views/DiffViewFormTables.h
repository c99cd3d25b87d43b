#pragma once

#include "winvyn/model/TextTables.h"

#include <cstdint>

// The fields each kind's entity nodes show, in order, and the label table whose labels name
// them (a bit without a label shows nothing). Ended by a row of kind 0.
struct T_DiffKindFields
{
    std::uint8_t kind;
    const T_KeyedText* labels;
    std::int32_t bits[24]; // ended by 0
};
extern const T_DiffKindFields DiffKindFields[];

// The kinds of the ten tabs, in tab order.
extern const std::uint8_t DiffTabKinds[10];

// The chooser's rows: button name, caption key, kind (the button's tag), Custom choice name.
struct T_DiffCategory
{
    const char* button;
    std::int32_t captionKey;
    std::uint8_t kind;
    const char* custom;
    const char* prefix; // of the other choices' names
};
extern const T_DiffCategory DiffCategories[9];
