#pragma once

#include "winvyn/model/TextTables.h"

#include <cstdint>

class QListWidget;

// Check lists filled from keyed tables: each item keeps its row's key as its object (item
// data of Qt::UserRole).

// Clears the list and adds a checkable item for each row with a text; the OR of their keys
// goes to the mask (may be null). Rows as FillStringsFromTable takes them.
void FillCheckListFromTable(QListWidget* list, const T_KeyedText* table, std::uint32_t* mask = nullptr,
                            std::int32_t endKey = 0);
// Enables or disables the item whose object is the key; nothing when there is none.
void EnableCheckListItem(QListWidget* list, std::int32_t key, bool enabled);
// Enables or disables every item whose key shares a bit with the mask.
void EnableCheckListItems(QListWidget* list, std::uint32_t mask, bool enabled);
