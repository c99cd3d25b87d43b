/*
 * Builds check lists from keyed text tables and switches their items on and off by key. The fill
 * stores each row's key in its item, and the enabling functions find items through that stored
 * key, so they work whatever the order of the rows.
 */
#include "winvyn/shell/CheckListItems.h"

#include "platform/forms/Text.h"

#include <QListWidget>

namespace
{
std::int32_t KeyOf(const QListWidgetItem* item)
{
    return item->data(Qt::UserRole).toInt();
}

void Enable(QListWidgetItem* item, bool enabled)
{
    item->setFlags(enabled ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
}
} // namespace

void FillCheckListFromTable(QListWidget* list, const T_KeyedText* table, std::uint32_t* mask,
                            std::int32_t endKey)
{
    // Without a list the mask is not written either, so the caller's value stands.
    if (!list)
        return;
    TStrings strings;
    FillStringsFromTable(table, strings, mask, endKey);
    list->clear();
    for (int i = 0; i < strings.Count(); ++i)
    {
        // Passing the list as parent appends the item and gives the list ownership of it.
        auto* item = new QListWidgetItem(Forms::FromBytes(strings.Strings(i)), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole, static_cast<int>(strings.Objects(i)));
    }
}

void EnableCheckListItem(QListWidget* list, std::int32_t key, bool enabled)
{
    for (int i = 0; list && i < list->count(); ++i)
    {
        if (KeyOf(list->item(i)) == key)
        {
            Enable(list->item(i), enabled);
            return;
        }
    }
}

void EnableCheckListItems(QListWidget* list, std::uint32_t mask, bool enabled)
{
    for (int i = 0; list && i < list->count(); ++i)
    {
        if ((static_cast<std::uint32_t>(KeyOf(list->item(i))) & mask) != 0)
            Enable(list->item(i), enabled);
    }
}
