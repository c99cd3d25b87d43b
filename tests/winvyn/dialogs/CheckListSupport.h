#pragma once

// Finding a check list's items by the key or entity they carry.

#include "winvyn/dialogs/Globals.h"

#include <QListWidget>

// The row of the item whose object is the key; -1 when none.
inline int ItemOfKey(const QListWidget* list, std::intptr_t key)
{
    for (int i = 0; i < list->count(); ++i)
        if (CheckListObject(list, i) == key)
            return i;
    return -1;
}

inline bool ItemEnabled(const QListWidget* list, std::intptr_t key)
{
    const int item = ItemOfKey(list, key);
    return item >= 0 && (list->item(item)->flags() & Qt::ItemIsEnabled);
}
