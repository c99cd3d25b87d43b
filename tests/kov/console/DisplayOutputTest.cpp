/*
 * Feeds bytes to a display and checks where they end up: in its lines, in a log file, on the
 * clipboard or on a printed page. Tests that compare time stamps fix the clock before the display
 * gets its text, and those that need a clipboard, printers or message boxes put the fake in place
 * before the display calls it. Logging is switched off before a log's content is read back.
 * Expected hex rows are built by a helper here and not taken from the display.
 */
#include "DisplayFakes.h"

#include "kov/console/Display.h"
#include "kov/runtime/DateTime.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace KovLibrary;

namespace
{
// The length goes through an unsigned short, so the string must stay below 65536 bytes. Zero bytes
// inside it are passed on.
void Feed(TDisplay& display, const std::string& bytes)
{
    display.FormattedTextOut(reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<unsigned short>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file name in a folder of its own, removed with the fixture.
class DisplayFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("kov-display-" + std::to_string(::getpid()) + "-" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::string File(const char* name) const { return (m_folder / name).string(); }

    std::filesystem::path m_folder;
};

// The row the hex view shows for the bytes, offset first.
std::string HexRow(unsigned offset, std::initializer_list<unsigned char> bytes)
{
    // A row is 77 characters: bars at 0, 7, 57 and 76, the offset at 1 to 6, hex pairs from 9 in
    // steps of 3, and the characters from 59. The sixteenth byte thus lands at 54 and 74. More
    // than 16 bytes would write over the bars, and an offset above FFFFFF would lengthen the row.
    std::string row(77, ' ');
    row[0] = row[7] = row[57] = row[76] = '|';
    char text[8];
    std::snprintf(text, sizeof text, "%06X", offset);
    row.replace(1, 6, text);
    unsigned k = 0;
    for (unsigned char b : bytes)
    {
        std::snprintf(text, sizeof text, "%02X", b);
        row.replace(9 + 3 * k, 2, text);
        row[59 + k] = b >= 0x20 && b <= 0x7E ? char(b) : '.';
        ++k;
    }
    return row;
}
} // namespace

TEST(DisplayHexView, TwentyBytesMakeTwoRows)
{
    TDisplay display;
    display.HexView(true);
    unsigned char bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<unsigned char>(0x41 + i);
    // A line feed is plain data in the hex view: it shows as 0A and a dot and starts no new line.
    bytes[1] = 0x0A;
    EXPECT_EQ(display.FormattedTextOut(bytes, 20), 20);

    ASSERT_EQ(display.Screen().Count(), 3u);
    EXPECT_STREQ(display.Line(1), "");
    EXPECT_EQ(std::string(display.Line(2)), HexRow(0, {0x41, 0x0A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
                                                       0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50}));
    EXPECT_EQ(std::string(display.Line(3)), HexRow(0x10, {0x51, 0x52, 0x53, 0x54}));
    EXPECT_EQ(std::string(display.Line(2)).substr(9, 5), "41 0A");
    EXPECT_EQ(std::string(display.Line(2)).substr(59, 2), "A.");
}

TEST(DisplayHexView, RowsGrowAcrossCalls)
{
    TDisplay display;
    display.HexView(true);
    const unsigned char first[] = {0x30, 0x31};
    const unsigned char second[] = {0x32};
    display.HexOutput(first, 2);
    // Both calls feed the same row, so this byte takes the third place in it and does not open a
    // new one.
    display.RawDataOut(second, 1);
    EXPECT_EQ(std::string(display.Line(2)), HexRow(0, {0x30, 0x31, 0x32}));
    display.HexView(false);
    Feed(display, "text");
    EXPECT_STREQ(display.Line(3), "text");
}

TEST_F(DisplayFiles, TextLogWithTimeStamps)
{
    TFakeClock clock(Timeval(T_DateTime{2026, 3, 5, 14, 7, 9, 250}));
    TScopedClock scoped(clock);
    TDisplay display;
    ASSERT_TRUE(display.SetLogFile(File("text.log").c_str()));
    // The third argument asks for time stamps. A stamp is written after a line feed, so the first
    // line of the log has none.
    ASSERT_TRUE(display.StartLog(true, true, true));
    // The literal is split because a d right after the E9 would be read as one more hex digit.
    Feed(display, "ab\n\tc\xE9"
                  "d\r\x1b[31me");
    display.StartLog(false, true, true);
    EXPECT_FALSE(display.Logging());
    // High characters are shown but not logged; an untranslated CR is not logged.
    EXPECT_EQ(ReadFile(File("text.log")), "ab\n05-03 14:07:09.250  \tcde");
    // The tab fills the first three cells, the carriage return goes back to the first and e
    // overwrites it, so two blanks of the tab remain before c.
    EXPECT_STREQ(display.Line(2), "e  c\xE9"
                                  "d");
}

TEST_F(DisplayFiles, RawLogKeepsTheBytesAndTextLogKeepsHexRows)
{
    TDisplay display;
    ASSERT_TRUE(display.SetLogFile(File("raw.log").c_str()));
    ASSERT_TRUE(display.StartLog(true, false, false));
    const unsigned char bytes[] = {0x00, 0xFF, 0x0A, 0x41};
    display.RawDataOut(bytes, 4);
    Feed(display, "shown, not logged\n");
    display.StartLog(false, false, false);
    EXPECT_EQ(ReadFile(File("raw.log")), std::string("\x00\xFF\x0A\x41", 4));

    ASSERT_TRUE(display.SetLogFile(File("hex.log").c_str()));
    ASSERT_TRUE(display.StartLog(true, true, false));
    display.HexView(true);
    unsigned char row[17];
    for (int i = 0; i < 17; ++i)
        row[i] = static_cast<unsigned char>(i);
    // The seventeenth byte starts a second row that is never filled, so it does not reach the
    // file.
    display.HexOutput(row, 17);
    display.StartLog(false, true, false);
    const std::string expected =
        "\n" + HexRow(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) + std::string(1, '\0');
    EXPECT_EQ(ReadFile(File("hex.log")), expected) << "only complete rows, each with its zero byte";
}

TEST_F(DisplayFiles, LogFileFailures)
{
    TDisplay display;
    EXPECT_FALSE(display.StartLog(true, true, false)) << "no name stored";
    EXPECT_FALSE(display.SetLogFile((m_folder / "missing" / "x.log").string().c_str()));
    EXPECT_FALSE(display.StartLog(true, true, false));
    EXPECT_FALSE(display.Logging());
    EXPECT_FALSE(display.SetLogFile(nullptr));

    std::ofstream(File("old.log")) << "old content";
    EXPECT_TRUE(display.SetLogFile(File("old.log").c_str()));
    EXPECT_EQ(ReadFile(File("old.log")), "") << "proving the file empties it";
    EXPECT_TRUE(display.StartLog(true, true, false));
    Feed(display, "new");
    // Emptying happens in SetLogFile and not here, so a second start keeps what was logged before,
    // and "new" and "er" join to "newer".
    EXPECT_TRUE(display.StartLog(true, true, false)) << "reopening appends";
    Feed(display, "er");
    display.StartLog(false, true, false);
    EXPECT_EQ(ReadFile(File("old.log")), "newer");
}

TEST(DisplayCopy, PlainAndRichText)
{
    TFakeClipboard clipboard;
    TDisplay display;
    display.SetSize(0, 2);
    Feed(display, "back\n\x1b[31mred\x1b[0m {x}\\\ntail\xE9");
    display.Copy(false);

    ASSERT_EQ(clipboard.opened, 1);
    EXPECT_EQ(clipboard.closed, 1);
    EXPECT_EQ(clipboard.data[Platform::CF_TEXT], std::string("back\r\nred {x}\\\r\ntail\xE9\r\n") + '\0');

    const std::string rich = clipboard.data[Platform::RegisterClipboardFormat("Rich Text Format")];
    const std::string prologue =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier "
        "New;}}"
        "\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20\\par{\\colortbl ;"
        "\\red171\\green0\\blue0;\\red0\\green171\\blue0;\\red171\\green171\\blue0;\\red0\\green0\\blue171;"
        "\\red171\\green0\\blue171;\\red0\\green87\\blue171;\\red171\\green171\\blue171;"
        "\\red87\\green87\\blue87;"
        "\\red255\\green87\\blue87;\\red87\\green255\\blue87;\\red255\\green255\\blue87;"
        "\\red87\\green87\\blue255;"
        "\\red255\\green87\\blue255;\\red87\\green255\\blue255;\\red255\\green255\\blue255;}";
    // The numbers after cf and cb are indexes into the colour table, where 0 is the empty first
    // entry, 1 the dark red and 15 white. Braces and the backslash get a backslash in front, and
    // E9 becomes a hex escape. Of the two blanks before the brace, one ends the control word and
    // the other is text.
    const std::string lines = "\\cf0 \\cb15 back\\par\r\n"
                              "\\cf1 \\cb15 red\\cf0 \\cb15  \\{x\\}\\\\\\par\r\n"
                              "\\cf0 \\cb15 tail\\'e9\\par\r\n";
    EXPECT_EQ(rich, prologue + lines + "}" + '\0');
}

TEST(DisplayCopy, TimeStampsAndAddOnTopOrder)
{
    TFakeClock clock(Timeval(T_DateTime{2026, 12, 31, 23, 59, 58, 7}));
    TScopedClock scoped(clock);
    TFakeClipboard clipboard;
    TDisplay display;
    display.AddOnTop(true);
    display.SetSize(0, 1);
    Feed(display, "first\nsecond");
    display.Copy(true);
    EXPECT_EQ(clipboard.data[Platform::CF_TEXT],
              std::string("31-12 23:59:58.007  second\r\n31-12 23:59:58.007  first\r\n") + '\0');
}

TEST(DisplayCopy, NothingToCopyOrNoClipboardChangesNothing)
{
    TFakeClipboard clipboard;
    TDisplay display;
    display.Copy(false);
    EXPECT_EQ(clipboard.opened, 0);

    Feed(display, "text");
    // A clipboard that did not open may be neither emptied nor closed, so the content it had
    // before has to survive the copy.
    clipboard.openable = false;
    clipboard.data[Platform::CF_TEXT] = "before";
    display.Copy(false);
    EXPECT_EQ(clipboard.data[Platform::CF_TEXT], "before");
    EXPECT_EQ(clipboard.closed, 0);
}

TEST(DisplayPrint, PagesFollowTheLines)
{
    TDisplay display;
    for (int i = 1; i <= 99; ++i)
        display.TextOutA("line %d\n", i);
    display.TextOutA("\x1b[32mgreen");
    ASSERT_EQ(display.NrOfLines(), 100u);

    // 30 lines of 13 pixels fit a page; two lines of margin above and below leave 26.
    TRecordingContext dc({0, 0, 640, 390});
    display.Print(&dc, false);
    EXPECT_EQ(dc.document, "Monitor output");
    EXPECT_EQ(dc.documentsEnded, 1);
    EXPECT_EQ(dc.pages, 4);
    EXPECT_EQ(dc.pagesEnded, 4);
    const auto first = dc.PageLines(1);
    ASSERT_EQ(first.size(), 26u);
    EXPECT_EQ(first.front(), "line 1");
    EXPECT_EQ(dc.texts.front().y, 26);
    // Three full pages of 26 hold 78 lines, which leaves 22 for the fourth.
    EXPECT_EQ(dc.PageLines(4).size(), 100u - 3 * 26);
    EXPECT_EQ(dc.PageLines(4).back(), "green");
    EXPECT_EQ(dc.texts.back().textColor, displayPalette[2]);
    for (const auto& text : dc.texts)
        EXPECT_LE(text.y + 13, 390) << "every line stays on its page";
}

TEST(DisplayPrint, ByIndexByNameAndDialog)
{
    TFakePrintService printers;
    TFakeMessageBoxes boxes;
    printers.printers = {"Office", "Lab"};
    TDisplay display;
    display.TextOutA("one line");

    display.Print(2, false);
    EXPECT_TRUE(printers.requested.empty()) << "an index past the list prints nothing";
    display.Print(1, false);
    ASSERT_EQ(printers.requested, std::vector<std::string>{"Lab"});
    EXPECT_TRUE(printers.colour);
    ASSERT_EQ(printers.contexts.size(), 1u);
    EXPECT_EQ(printers.contexts[0]->PageLines(1), std::vector<std::string>{"one line"});

    display.Print(false);
    EXPECT_EQ(printers.dialogs, 1);
    EXPECT_TRUE(boxes.shown.empty()) << "a plain cancel shows nothing";

    // 1008 hex is 4104, the number the box has to show.
    printers.dialogError = 0x1008;
    display.Print(false);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Error 4104 getting printer");
    EXPECT_EQ(boxes.shown[0].caption, "Error!");
    EXPECT_EQ(boxes.shown[0].type, Platform::MB_OK | Platform::MB_ICONWARNING);

    // The error is still set at this point, but a context comes back with it, and that decides:
    // the page is printed.
    printers.dialogChooses = true;
    display.Print(true);
    ASSERT_EQ(printers.contexts.size(), 2u);
    EXPECT_EQ(printers.contexts[1]->PageLines(1).size(), 1u);
    // The stamp is drawn as a text of its own ahead of the line and at the same y, so the page
    // still counts one line.
    EXPECT_EQ(printers.contexts[1]->texts[0].text.size(), lineTimeStampLength);
}

TEST(DisplayDraw, SkipsScrolledColumnsAndLeavesEmptyCellsUndrawn)
{
    TDisplay display;
    // Writes a and b, then moves to row 1, column 6 and puts a blue X there, which leaves three
    // cells never written.
    Feed(display, "ab\x1b[1;6H\x1b[34mX");
    TRecordingContext dc;
    T_DrawParameters parameters;
    parameters.firstColumn = 1;
    display.Screen().Draw(&dc, parameters, 1);
    ASSERT_EQ(dc.texts.size(), 2u);
    EXPECT_EQ(dc.texts[0].text, "b");
    EXPECT_EQ(dc.texts[0].x, 0);
    EXPECT_EQ(dc.texts[1].text, "X");
    // Column 6 has index 5; less the one column scrolled away that is 4 cells of 8 pixels, so x is
    // 32. The empty cells take up room but cause no text call.
    EXPECT_EQ(dc.texts[1].x, 4 * 8);
    EXPECT_EQ(dc.texts[1].textColor, displayPalette[4]);
    EXPECT_EQ(parameters.linesDrawn, 1u);
    EXPECT_EQ(parameters.y, 13);
}

TEST(DisplaySelection, IsRecordedButNeverReturned)
{
    TDisplay display;
    display.StartSelection(3, 2);
    display.UpdateSelection(10, 4);
    EXPECT_TRUE(display.SelectionActive());
    EXPECT_EQ(display.GetSelection(), nullptr);
    display.StopSelection();
    EXPECT_FALSE(display.SelectionActive());
}

TEST_F(DisplayFiles, TextLogOfWrappedTextHoldsEveryCharacterOnce)
{
    TDisplay display;
    display.SetSize(10, 5);
    ASSERT_TRUE(display.SetLogFile(File("wrapped.log").c_str()));
    ASSERT_TRUE(display.StartLog(true, true, false));
    // At a width of 10 the w's take two full rows and half of a third, and the v's run over into
    // one more. The line feed inside the text is the one break the log may hold.
    const std::string text = std::string(25, 'w') + "\xE9x\n" + std::string(12, 'v');
    Feed(display, text);
    display.StartLog(false, true, false);
    // Wrapping adds no line break to the log; high characters are not logged.
    EXPECT_EQ(ReadFile(File("wrapped.log")), std::string(25, 'w') + "x\n" + std::string(12, 'v'));
}
