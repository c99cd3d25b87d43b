// The radio group: items with objects, the checked index and the click report.

#include "platform/forms/RadioGroup.h"

#include <QRadioButton>

#include <gtest/gtest.h>

namespace
{
// Objects are plain numbers apart from the index: 0, 5 and 9 sit at 0, 1 and 2. Item names join
// the group's name and the index, as in rgMode_1.
TEST(RadioGroup, ItemsKeepTheirObjectsAndOneIsChecked)
{
    Forms::TRadioGroup group;
    group.setObjectName("rgMode");
    group.AddItem("Uit", 0);
    group.AddItem("Aan", 5);
    group.AddItem("Auto", 9);
    group.SetColumns(2);
    EXPECT_EQ(group.Count(), 3);
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_EQ(group.IndexOfObject(9), 2);
    EXPECT_EQ(group.ItemObject(1), 5);
    EXPECT_EQ(group.Item(1)->objectName().toStdString(), "rgMode_1");

    // No item has index -1, so a value that is still -1 proves that no click was reported.
    int clicked = -1;
    group.OnClick = [&](int index) { clicked = index; };
    group.SetItemIndex(1);
    EXPECT_EQ(group.ItemIndex(), 1);
    EXPECT_EQ(clicked, -1) << "setting is no click";
    group.Item(2)->click();
    EXPECT_EQ(clicked, 2);
    EXPECT_EQ(group.ItemIndex(), 2);
    // Setting -1 takes the check off again, back to the state before a choice.
    group.SetItemIndex(-1);
    EXPECT_EQ(group.ItemIndex(), -1);
}
} // namespace
