/*
 * Fills a check list from a table of texts with bit keys, then switches items on and off by key or
 * by mask.
 */
#include "winvyn/shell/CheckListItems.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace
{
std::vector<bool> EnabledItems(const QListWidget& list)
{
    std::vector<bool> enabled;
    for (int i = 0; i < list.count(); ++i)
        enabled.push_back((list.item(i)->flags() & Qt::ItemIsEnabled) != 0);
    return enabled;
}
} // namespace

TEST(CheckListItems, FilledFromATableAndEnabledByKey)
{
    QListWidget list;
    // An item from before, which filling has to remove: the count is 11, not 12.
    list.addItem("oud");
    std::uint32_t mask = 0;
    FillCheckListFromTable(&list, ProgramRightsTexts, &mask);
    ASSERT_EQ(list.count(), 11);
    // Eleven keys, one bit each, add up to 0x7FF; item 9 has 1 << 9.
    EXPECT_EQ(mask, 0x7FFu);
    EXPECT_EQ(list.item(9)->text(), "Open bestanden van andere gebruikers");
    EXPECT_EQ(list.item(9)->data(Qt::UserRole).toInt(), 0x200);
    EXPECT_EQ(list.item(0)->checkState(), Qt::Unchecked);

    EnableCheckListItem(&list, 0x4, false);
    EnableCheckListItem(&list, 0x3, false); // no item has this key
    // A mask this time: 0x100 and 0x200 are items 8 and 9.
    EnableCheckListItems(&list, 0x300, false);
    const std::vector<bool> expected{true, true, false, true, true, true, true, true, false, false, true};
    EXPECT_EQ(EnabledItems(list), expected);
    EnableCheckListItems(&list, 0xFFFF, true);
    EXPECT_EQ(EnabledItems(list), std::vector<bool>(11, true));
}
