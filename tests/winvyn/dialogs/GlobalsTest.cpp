// The shared dialog helpers: masks in check lists, colour words, texts, IP edits, grid rows
// and the adapter list.

#include "winvyn/dialogs/Globals.h"
#include "tests/winvyn/shell/program/ProgramTestSupport.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

#include <cstring>

namespace
{
// Calls the helpers directly on widgets and buffers made in each test, without a main window.
// Besides the results it checks what must stay untouched, such as items past the 32nd, the bytes
// of a refused address and the last row of a grid. Prompter and adapters are fakes handed in as
// arguments, so the test decides what they hold.
TEST(Globals, MasksCoverTheFirst32ItemsOnly)
{
    QListWidget list;
    for (int i = 0; i < 34; ++i)
        AddCheckListItem(&list, "item", std::intptr_t(1) << (i % 32));
    SetItemChecked(&list, 32, true); // key 1 again, beyond the 32nd item
    SetItemChecked(&list, 3, true);
    EXPECT_EQ(CheckListToMask(&list), 8u);
    MaskToCheckList(&list, 0x5);
    EXPECT_TRUE(IsItemChecked(&list, 0));
    EXPECT_FALSE(IsItemChecked(&list, 3));
    EXPECT_TRUE(IsItemChecked(&list, 2));
    EXPECT_TRUE(IsItemChecked(&list, 32)) << "left as it was";
    EXPECT_FALSE(IsItemChecked(&list, 33));
}

TEST(Globals, ColourWords)
{
    // A zero stays 0 and the other values used here become 128 + v / 2 in whole numbers: 1 gives
    // 128, 2 and 3 give 129, 128 gives 192 and 255 stays 255. Red is the low byte, so (0, 1, 255)
    // becomes 0x00FF8000.
    EXPECT_EQ(PanelColorWord(0, 1, 255), 0x00FF8000u);
    EXPECT_EQ(PanelColorWord(0, 0, 0), 0u);
    EXPECT_EQ(PanelColorWord(2, 3, 128), std::uint32_t(129 | 129 << 8 | 192 << 16));
    // PackRgb only places the bytes, red lowest; the scaling happens in ColorToPanelWord.
    EXPECT_EQ(ColorToPanelWord(PackRgb(0, 1, 255)), 0x00FF8000u);
    EXPECT_EQ(PackRgb(1, 2, 3), 0x030201u);
    T_LedColor colour;
    EXPECT_EQ(&MakeLedColor(colour, 1, 2, 3), &colour);
    EXPECT_EQ(colour.red | colour.green << 8 | colour.blue << 16, 0x030201);
}

TEST(Globals, CopyTextEndsAtByteNMinusOne)
{
    char destination[16];
    std::memset(destination, 'x', sizeof destination);
    // The size counts the terminator: 8 leaves seven characters and a zero at byte 7. The buffer
    // was filled with x, so a missing zero would show as extra text.
    CopyText(destination, "0123456789", 8);
    EXPECT_STREQ(destination, "0123456");
    CopyText(destination, "abc", 8);
    EXPECT_STREQ(destination, "abc");
}

TEST(Globals, HeapTexts)
{
    std::string field = "alpha";
    // The result tells whether the text differed from what the field held.
    EXPECT_FALSE(SetHeapText(field, "alpha"));
    EXPECT_TRUE(SetHeapText(field, "beta"));
    EXPECT_TRUE(SetHeapText(field, "")) << "clearing is a change";
    EXPECT_TRUE(field.empty());
    EXPECT_FALSE(SetHeapText(field, ""));
}

TEST(Globals, IpTextsLoseTheirLeadingZeros)
{
    // A group of zeros shrinks to a single 0, never to nothing, and zeros after another digit
    // stay, as in 100.
    EXPECT_EQ(StripIpLeadingZeros("192.168.000.001"), "192.168.0.1");
    EXPECT_EQ(StripIpLeadingZeros("010.001.000.005"), "10.1.0.5");
    EXPECT_EQ(StripIpLeadingZeros("000.000.000.000"), "0.0.0.0");
    EXPECT_EQ(StripIpLeadingZeros("10.100.0.10"), "10.100.0.10");
}

TEST(Globals, IpEditsNormaliseAndRefuseAGroupAbove255)
{
    QLineEdit* edit = MakeIpEdit(nullptr, "EditIp");
    // The edit has no parent widget to delete it, so the test owns it.
    std::unique_ptr<QLineEdit> owner(edit);
    edit->setText("192.168.0.1");
    NormalizeIpEdit(edit);
    EXPECT_EQ(edit->text().toStdString(), "192.168.000.001");
    std::uint8_t address[4]{};
    TScriptedPrompter prompter;
    ASSERT_TRUE(ReadIpEdit(edit, address, &prompter));
    EXPECT_EQ(address[0], 192);
    EXPECT_EQ(address[3], 1);

    edit->setText("300.1.2.3");
    // Copied after a good read, so the comparison can tell a refused read from a partly stored
    // one.
    const std::uint8_t before[4] = {address[0], address[1], address[2], address[3]};
    EXPECT_FALSE(ReadIpEdit(edit, address, &prompter));
    EXPECT_EQ(std::memcmp(address, before, 4), 0) << "nothing stored into the bytes";
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text.rfind("Ongeldig IP adres", 0), 0u);

    const std::uint8_t written[4] = {10, 0, 20, 5};
    WriteIpEdit(edit, written);
    EXPECT_EQ(edit->text().toStdString(), "010.000.020.005");
}

TEST(Globals, ADotCannotCloseAnEmptyGroup)
{
    QLineEdit edit;
    edit.setText("192..");
    // At 3 the dot follows the 2 and closes a group with digits. At 0 nothing stands before the
    // cursor, and at 4 and 5 a dot does, so the group is empty and the key comes back altered.
    struct
    {
        int cursor;
        bool kept;
    } cases[] = {{0, false}, {3, true}, {4, false}, {5, false}};
    for (const auto& c : cases)
    {
        edit.setCursorPosition(c.cursor);
        char key = '.';
        IpEditKeyPress(&edit, key);
        EXPECT_EQ(key == '.', c.kept) << c.cursor;
    }
}

TEST(Globals, GridRows)
{
    QTableWidget grid(1, 2);
    EXPECT_TRUE(IsGridEmpty(&grid));
    grid.setItem(0, 0, new QTableWidgetItem("x"));
    EXPECT_FALSE(IsGridEmpty(&grid));
    DeleteGridRow(&grid, 0);
    EXPECT_EQ(grid.rowCount(), 1) << "the only row is kept, emptied";
    EXPECT_TRUE(IsGridEmpty(&grid));
    AddGridRow(&grid);
    EXPECT_EQ(grid.rowCount(), 1) << "an empty grid takes no second row";
    // Relies on the cell still having an item after the row was emptied, since item() gives null
    // for a cell without one.
    grid.item(0, 0)->setText("y");
    AddGridRow(&grid);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.currentRow(), 1);
    grid.item(0, 0)->setText("");
    EXPECT_FALSE(IsGridEmpty(&grid)) << "two rows are never empty";
    DeleteGridRow(&grid, 0);
    EXPECT_EQ(grid.rowCount(), 1);
}

TEST(Globals, NetworkAdaptersAsTheMainWindowReadsThem)
{
    TFakeAdapters adapters;
    adapters.adapters.push_back({"wlan0", "10.0.0.5", "00:11:22:33:44:55"});
    TStrings addresses;
    TStrings macs;
    TStrings names;
    GetNetworkAdapters(addresses, &macs, &names, &adapters);
    // The fake already holds one adapter, so the added one has index 1 in all three lists, which
    // run in parallel.
    ASSERT_EQ(addresses.Count(), 2);
    EXPECT_EQ(addresses.Strings(0), "|192.168.1.10");
    EXPECT_EQ(macs.Strings(1), "00:11:22:33:44:55");
    EXPECT_EQ(names.Strings(1), "wlan0");
}
} // namespace
