/*
 * Checks how a terminal display turns a byte stream into numbered lines, colour runs, a cursor
 * position and a scroll-back. Most tests build a fresh display, send it text with escape sequences
 * through Feed or TextOutA, and read the result back with Lines for the plain text or Runs for the
 * text with its colours. Two tables of cases cover layout and colour selection; a third sends the
 * same bytes to two displays, whole and one by one, and expects equal results. Other tests drive a
 * single line directly or check limits, events and flags.
 */
#include "kov/console/Display.h"
#include "kov/runtime/DateTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KovLibrary;
using Platform::RGB;

namespace
{
// Takes the length from the string, so control bytes and zeros pass unchanged. The length is
// narrowed to 16 bits: one call must carry at most 65535 bytes, and longer input has to be split
// by the caller.
void Feed(TDisplay& display, const std::string& bytes)
{
    display.FormattedTextOut(reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<unsigned short>(bytes.size()));
}

// Line numbers start at 1 and run up to and including Count(). Staying in that range matters
// because each result is made into a std::string, which must not be built from a null pointer.
std::vector<std::string> Lines(TScreenBuffer& buffer)
{
    std::vector<std::string> lines;
    for (unsigned n = 1; n <= buffer.Count(); ++n)
        lines.push_back(buffer.Line(n));
    return lines;
}

// A stretch of text in one pair of colours. The defaulted comparison covers the text and both
// colours, so a run with the right text in the wrong colour fails a test.
struct T_Run
{
    std::string text;
    TColor textColor;
    TColor backgroundColor;
    friend bool operator==(const T_Run&, const T_Run&) = default;
};

// GoogleTest uses this operator to print a run when a comparison fails. Colours come out in
// hexadecimal, and std::dec puts the stream back so that later numbers print normally.
std::ostream& operator<<(std::ostream& out, const T_Run& run)
{
    return out << '"' << run.text << "\" " << std::hex << run.textColor << '/' << run.backgroundColor
               << std::dec;
}

// The runs of a line that hold text.
std::vector<T_Run> Runs(TLine* line)
{
    std::vector<T_Run> runs;
    // A null line gives no runs, so a missing line shows up as a failed comparison. Parts without
    // text are skipped, which keeps the expected runs independent of any empty part a line holds.
    for (TLinePart* part = line ? line->FirstPart() : nullptr; part; part = part->Next())
        if (part->Length() > 0)
            runs.push_back(
                {std::string(part->Text(), part->Length()), part->TextColor(), part->BackgroundColor()});
    return runs;
}

// The colours a new display writes with, black text on white, as the colour case "Default"
// confirms.
const TColor black = RGB(0, 0, 0);
const TColor white = RGB(255, 255, 255);
} // namespace

TEST(Display, PaletteHoldsTheSixteenColours)
{
    // In the index 1 adds red, 2 green and 4 blue, and 8 selects the bright form, where 0 becomes
    // 87 and 171 becomes 255. Entry 6 is the exception: its green is 87, not 171.
    const std::uint8_t rgb[16][3] = {{0, 0, 0},     {171, 0, 0},    {0, 171, 0},    {171, 171, 0},
                                     {0, 0, 171},   {171, 0, 171},  {0, 87, 171},   {171, 171, 171},
                                     {87, 87, 87},  {255, 87, 87},  {87, 255, 87},  {255, 255, 87},
                                     {87, 87, 255}, {255, 87, 255}, {87, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(displayPalette[i], RGB(rgb[i][0], rgb[i][1], rgb[i][2])) << i;
        // The reverse lookup must give back the same index, which also requires that no two
        // entries are equal.
        EXPECT_EQ(PaletteIndex(displayPalette[i]), i);
    }
    EXPECT_EQ(displayPalette[1], 0x0000ABu) << "red lives in the low byte";
    // A colour outside the palette has no index and gives -1.
    EXPECT_EQ(PaletteIndex(RGB(1, 2, 3)), -1);
}

// Cursor positions count from 1. The last two fields have defaults, so a case names them only when
// lines reach the scroll-back or a carriage return is to start a new line.
struct T_LayoutCase
{
    const char* name;
    std::string input;
    std::vector<std::string> screen;
    int cursorX;
    int cursorY;
    unsigned scrollBack{0};
    bool translateCr{false};
};

class DisplayLayout : public testing::TestWithParam<T_LayoutCase>
{
};

TEST_P(DisplayLayout, InterpretsTheInput)
{
    const T_LayoutCase& c = GetParam();
    TDisplay display;
    // Set before the input, since it decides how the carriage returns in it are interpreted.
    display.TranslateCR(c.translateCr);
    Feed(display, c.input);
    EXPECT_EQ(Lines(display.Screen()), c.screen);
    EXPECT_EQ(display.WhereX(), c.cursorX);
    EXPECT_EQ(display.WhereY(), c.cursorY);
    EXPECT_EQ(display.ScrollBack().Count(), c.scrollBack);
}

// Gives the first rows and fills up with empty ones to the total. A total smaller than the list
// would cut rows off.
std::vector<std::string> Rows(std::initializer_list<std::string> first, std::size_t total)
{
    std::vector<std::string> rows(first);
    rows.resize(total);
    return rows;
}

// At the default width a line wraps after 79 characters: 100 characters give 79 and 21, with the
// cursor at column 22 of row 2. Tabs run to the next multiple of 4: from column 1 three blanks
// lead to column 4, and from column 4 four lead to column 8. After 77 characters a tab writes two
// blanks, reaches the wrap and leaves an empty second line. Clearing the screen moves a full
// height of 40 lines to the scroll-back, although three were written.
INSTANTIATE_TEST_SUITE_P(
    Vectors, DisplayLayout,
    testing::Values(
        T_LayoutCase{"HundredCharactersWrapAfter79",
                     std::string(100, 'x'),
                     {std::string(79, 'x'), std::string(21, 'x')},
                     22,
                     2},
        T_LayoutCase{"TabAtColumnOneWritesThree", "\tA", {"   A"}, 5, 1},
        T_LayoutCase{"TabAtColumnFourWritesFour", "abc\tA", {"abc    A"}, 9, 1},
        T_LayoutCase{
            "TabReachingTheWidthWraps", std::string(77, 'x') + "\t", {std::string(77, 'x') + "  ", ""}, 1, 2},
        T_LayoutCase{"CursorPosition", "\x1b[5;10HX", Rows({"", "", "", "", "         X"}, 5), 11, 5},
        T_LayoutCase{"HomeWithoutParameters", "ab\ncd\x1b[HX", {"Xb", "cd"}, 2, 1},
        T_LayoutCase{"RowBeyondHeightClampsAndFills", "\x1b[99;1HZ",
                     []
                     {
                         // Row 99 is held at the last row, 40, and the 39 rows above it come into
                         // being empty.
                         std::vector<std::string> rows(40);
                         rows[39] = "Z";
                         return rows;
                     }(),
                     2, 40},
        T_LayoutCase{"EscapeThenLetterShowsTheLetter", "\x1bxy", {"xy"}, 3, 1},
        T_LayoutCase{"CursorBackOverwrites", "abcdef\x1b[3DX", {"abcXef"}, 5, 1},
        T_LayoutCase{"CursorForwardAndUp", "ab\ncd\x1b[A\x1b[2CX", {"ab  X", "cd"}, 6, 1},
        T_LayoutCase{"NextLineAndPreviousLine", "ab\ncd\x1b[FX\x1b[EY", {"Xb", "Yd"}, 2, 2},
        T_LayoutCase{"ColumnAbsolute", "abcdef\x1b[2GX", {"aXcdef"}, 3, 1},
        T_LayoutCase{"EraseToEndOfLine", "abcdef\x1b[3D\x1b[K", {"abc"}, 4, 1},
        T_LayoutCase{"EraseWholeLine", "abc\ndef\x1b[2K", {"abc", ""}, 1, 2},
        T_LayoutCase{"EraseBelow", "a\nb\nc\x1b[2;1H\x1b[J", {"a", ""}, 1, 2},
        T_LayoutCase{"EraseAbove", "a\nb\nc\x1b[1J", {"c"}, 2, 1},
        T_LayoutCase{"InsertLines", "a\nb\x1b[2L", {"a", "", "", "b"}, 1, 2},
        // The cursor lands on the line below, at that line's own write position.
        T_LayoutCase{"DeleteLines", "a\nb\nc\x1b[1;1H\x1b[2M", {"c"}, 2, 1},
        T_LayoutCase{"DeleteCharactersAtTheCursor", "abcdef\x1b[3D\x1b[2P", {"abcf"}, 4, 1},
        T_LayoutCase{"BackspaceRemovesTheLastCharacter", "abc\b", {"ab"}, 3, 1},
        T_LayoutCase{"CarriageReturnGoesToColumnOne", "abc\rX", {"Xbc"}, 2, 1},
        T_LayoutCase{"TranslatedCarriageReturnStartsALine", "abc\rX", {"abc", "X"}, 2, 2, 0, true},
        T_LayoutCase{"WritingPastTheTextLeavesBlanks", "ab\x1b[1;6HX", {"ab   X"}, 7, 1},
        T_LayoutCase{"SaveAndRestoreCursor", "ab\x1b[s\x1b[3;5Hc\x1b[uX", {"abX", "", "    c"}, 4, 1},
        T_LayoutCase{"ModeSequencesChangeNoText", "\x1b[?50lab\x1b[?50h", {"ab"}, 3, 1},
        T_LayoutCase{"ControlCharactersAreIgnored",
                     "a\x07\x01\x0c"
                     "b",
                     {"ab"},
                     3,
                     1},
        T_LayoutCase{"ClearScreenPadsTheScrollBack", "a\nb\nc\x1b[2J", {""}, 1, 1, 40},
        T_LayoutCase{"FortyFirstLineScrolls",
                     []
                     {
                         // Joins 41 lines with 40 line feeds. A feed after the last one would
                         // scroll a second line away.
                         std::string s;
                         for (int i = 1; i <= 41; ++i)
                             s += (i > 1 ? "\nL" : "L") + std::to_string(i);
                         return s;
                     }(),
                     []
                     {
                         // L1 has gone to the scroll-back, so the screen starts at L2. The last
                         // line, "L41", leaves the cursor at column 4.
                         std::vector<std::string> rows;
                         for (int i = 2; i <= 41; ++i)
                             rows.push_back("L" + std::to_string(i));
                         return rows;
                     }(),
                     4, 40, 1}),
    [](const testing::TestParamInfo<T_LayoutCase>& info) { return std::string(info.param.name); });

struct T_ColourCase
{
    const char* name;
    std::string input;
    bool blackWindow;
    TColor text;
    TColor background;
};

class DisplayColours : public testing::TestWithParam<T_ColourCase>
{
};

// Adds an X after the sequence, because a colour can be seen only on a character written with it,
// and then looks at the last run of the last line.
TEST_P(DisplayColours, SelectsThePaletteEntry)
{
    const T_ColourCase& c = GetParam();
    TDisplay display;
    display.SetBlackWindow(c.blackWindow);
    Feed(display, c.input + "X");
    const auto runs = Runs(display.Screen().LineAt(display.Screen().Count()));
    // Must stop the test here: back() on an empty vector is undefined.
    ASSERT_FALSE(runs.empty());
    // The extra parentheses keep the preprocessor from splitting the braces at their commas into
    // separate macro arguments.
    EXPECT_EQ(runs.back(), (T_Run{"X", c.text, c.background}));
}

// Bold adds 8 to the colour index, so "1;31" gives 1 + 8 = 9. In "1;2;3;4;31" the fifth parameter
// is dropped, which leaves bold black, entry 8. While reverse is on, a foreground code colours the
// background, and a second reverse code does not swap back. Black chosen as background under black
// text turns the text grey, so it stays readable.
INSTANTIATE_TEST_SUITE_P(
    Vectors, DisplayColours,
    testing::Values(
        T_ColourCase{"Default", "", false, black, white},
        T_ColourCase{"Red", "\x1b[31m", false, displayPalette[1], white},
        T_ColourCase{"BoldRedIsEntryNine", "\x1b[1;31m", false, displayPalette[9], white},
        T_ColourCase{"BoldOffAgain", "\x1b[1;31m\x1b[22m", false, displayPalette[1], white},
        T_ColourCase{"BlueBackground", "\x1b[44m", false, black, displayPalette[4]},
        T_ColourCase{"ReverseSwapsOnce", "\x1b[7m\x1b[7m", false, white, black},
        T_ColourCase{"ReverseThenForegroundSetsBackground", "\x1b[7;31m", false, white, displayPalette[1]},
        T_ColourCase{"ReverseOff", "\x1b[7m\x1b[27m", false, black, white},
        T_ColourCase{"BlackOnBlackShowsGrey", "\x1b[40m", false, displayPalette[7], black},
        T_ColourCase{"ResetInBlackWindowIsGreyOnBlack", "\x1b[31;44m\x1b[0m", true, displayPalette[7], black},
        T_ColourCase{"EmptyParametersReset", "\x1b[31m\x1b[m", false, black, white},
        T_ColourCase{"OnlyFourParametersCount", "\x1b[1;2;3;4;31m", false, displayPalette[8], white},
        T_ColourCase{"BrightFormsStopAtWhite", "\x1b[1;39m", false, displayPalette[15], white},
        T_ColourCase{"CyanIsTheDarkerBlue", "\x1b[36m", false, RGB(0, 87, 171), white}),
    [](const testing::TestParamInfo<T_ColourCase>& info) { return std::string(info.param.name); });

// Two colour changes inside one line must give three runs, while the line read as text stays in
// one piece.
TEST(Display, ColourChangeMidLineSplitsTheRun)
{
    TDisplay display;
    Feed(display, "ab\x1b[32mcd\x1b[0mef");
    EXPECT_EQ(
        Runs(display.Screen().LineAt(1)),
        (std::vector<T_Run>{{"ab", black, white}, {"cd", displayPalette[2], white}, {"ef", black, white}}));
    EXPECT_STREQ(display.Line(1), "abcdef");
}

// The X lands on column 3, so "cd" is replaced and the run is split around it. The "ef" behind
// keeps both its place and its old colours.
TEST(Display, OverwritingInAnotherColourKeepsTheTextAfter)
{
    TDisplay display;
    Feed(display, "abcdef\x1b[1;3H\x1b[31mXY");
    EXPECT_STREQ(display.Line(1), "abXYef");
    EXPECT_EQ(
        Runs(display.Screen().LineAt(1)),
        (std::vector<T_Run>{{"ab", black, white}, {"XY", displayPalette[1], white}, {"ef", black, white}}));
}

TEST(Display, ScrollBackKeepsItsMaximumAndDropsTheOldest)
{
    TDisplay display;
    for (int i = 1; i <= 10050; ++i)
        display.TextOutA("line %d\n", i);
    // 10,050 line feeds make 10,051 lines: 40 on the screen, the newest 10,000 of the rest behind.
    EXPECT_EQ(display.ScrollBack().Count(), 10000u);
    EXPECT_EQ(display.Screen().Count(), 40u);
    EXPECT_EQ(display.NrOfLines(), 10040u);
    EXPECT_STREQ(display.Line(1), "line 12");
    EXPECT_STREQ(display.Line(10000), "line 10011");
    EXPECT_STREQ(display.Line(10039), "line 10050");
    EXPECT_STREQ(display.Line(10040), "");
    EXPECT_EQ(display.Line(10041), nullptr);
}

// 65535 is the largest value 16 bits hold, so a count that went one further before dropping a line
// would wrap to 0 in such a type.
TEST(Display, LargestBufferSizeStillDropsTheOldest)
{
    TDisplay display;
    display.SetSize(0, 2);
    display.SetBufferSize(65535);
    std::string text;
    // The last number gets no line feed, so the two screen rows hold 65599 and 65600. The other
    // 65598 lines went behind, and 63 too many means that the oldest one kept is 64.
    for (int i = 1; i <= 65600; ++i)
        text += std::to_string(i) + (i < 65600 ? "\n" : "");
    // The whole text is longer than the 16-bit length Feed can pass. A cut may fall inside a
    // number, which the display has to join again.
    for (std::size_t at = 0; at < text.size(); at += 2000)
        Feed(display, text.substr(at, 2000));
    TScreenBuffer& back = display.ScrollBack();
    EXPECT_EQ(back.Count(), 65535u);
    // Walks the chain itself, since Count() could be right while dropped lines were still linked.
    unsigned held = 0;
    for (const TLine* line = back.LineAt(1); line; line = line->Next())
        ++held;
    EXPECT_EQ(held, 65535u) << "the lines the count says, no more";
    EXPECT_STREQ(back.Line(1), "64");
    EXPECT_STREQ(back.Line(65535), "65598");
    EXPECT_EQ(Lines(display.Screen()), (std::vector<std::string>{"65599", "65600"}));
}

// Seven lines with two on the screen send five behind; a limit of three drops "1" and "2".
TEST(Display, SmallerBufferSize)
{
    TDisplay display;
    display.SetSize(0, 2);
    display.SetBufferSize(3);
    Feed(display, "1\n2\n3\n4\n5\n6\n7");
    EXPECT_EQ(Lines(display.ScrollBack()), (std::vector<std::string>{"3", "4", "5"}));
    EXPECT_EQ(Lines(display.Screen()), (std::vector<std::string>{"6", "7"}));
}

// The cursor may stand on column 80 although running text wraps after 79. Moving to row 2 of an
// empty display also creates the two lines.
TEST(Display, GotoXYClampsToTheScreen)
{
    TDisplay display;
    display.GotoXY(0, -3);
    EXPECT_EQ(display.WhereX(), 1);
    EXPECT_EQ(display.WhereY(), 1);
    display.GotoXY(500, 2);
    EXPECT_EQ(display.WhereX(), 80);
    EXPECT_EQ(display.WhereY(), 2);
    EXPECT_EQ(display.Screen().Count(), 2u);
}

// No line exists before the first output, yet the cursor reports 1, 1 and not 0.
TEST(Display, EmptyScreenHasTheCursorAtOneOne)
{
    TDisplay display;
    EXPECT_EQ(display.WhereX(), 1);
    EXPECT_EQ(display.WhereY(), 1);
    EXPECT_EQ(display.NrOfLines(), 0u);
    EXPECT_EQ(display.Line(1), nullptr);
}

TEST(Display, FrozenDisplayDiscardsInput)
{
    TDisplay display;
    display.TextOutA("kept");
    display.Freeze(true);
    EXPECT_EQ(display.TextOutA("lost"), 0);
    Feed(display, "lost too");
    const unsigned char bytes[] = {1, 2, 3};
    display.HexView(true);
    // Freezes again after the change of view, so the hex output meets a frozen display whatever
    // that change did to the state.
    display.Freeze(true);
    display.HexOutput(bytes, 3);
    display.Freeze(false);
    EXPECT_STREQ(display.Line(1), "kept");
    EXPECT_STREQ(display.Line(2), "");
    EXPECT_EQ(display.NrOfLines(), 2u);
}

// The 2048 characters wrap over several lines, so the lengths of all lines are added up to show
// that the cut loses nothing else.
TEST(Display, FormattedTextIsCutAt2048Characters)
{
    TDisplay display;
    const std::string text(3000, 'y');
    EXPECT_EQ(display.TextOutA("%s", text.c_str()), 2048);
    std::size_t shown = 0;
    for (unsigned n = 1; n <= display.NrOfLines(); ++n)
        shown += std::string(display.Line(n)).size();
    EXPECT_EQ(shown, 2048u);
}

// The sequence ESC[31m is cut after the bracket and again between its digits. The parser's state
// must outlive each call, or "3" and "1m" would appear as text.
TEST(Display, IncompleteSequenceWaitsForTheNextCall)
{
    TDisplay display;
    Feed(display, "ab\x1b[");
    Feed(display, "3");
    Feed(display, "1mc");
    EXPECT_STREQ(display.Line(1), "abc");
    EXPECT_EQ(Runs(display.Screen().LineAt(1)).back(), (T_Run{"c", displayPalette[1], white}));
}

// The newest line goes on top, so lines leave at the bottom: with two rows, "\nd" pushes out "a"
// and then "b", and the scroll-back lists the newer one first. Switching the mode drops "old"
// without moving it to the scroll-back.
TEST(Display, AddOnTopPutsNewLinesAboveAndSwitchingClears)
{
    TDisplay display;
    Feed(display, "old");
    display.AddOnTop(true);
    EXPECT_EQ(display.ScrollBack().Count(), 0u);
    Feed(display, "a\nb\nc");
    EXPECT_EQ(Lines(display.Screen()), (std::vector<std::string>{"c", "b", "a"}));
    display.SetSize(0, 2);
    Feed(display, "\nd");
    EXPECT_EQ(Lines(display.Screen()), (std::vector<std::string>{"d", "c"}));
    EXPECT_EQ(Lines(display.ScrollBack()), (std::vector<std::string>{"b", "a"}));
    display.AddOnTop(false);
    EXPECT_FALSE(display.AddOnTopMode());
}

// Wait(0) polls without blocking, and a successful wait uses the signal up, so each later check
// sees only what happened since. The event is declared after the display and destroyed before it,
// hence detached first.
TEST(Display, ChangesSetTheRepaintEvent)
{
    TDisplay display;
    Platform::TEvent event;
    display.SetEventHandle(&event);
    display.TextOutA("x");
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0)) << "auto-reset";
    display.WhereX();
    EXPECT_FALSE(event.Wait(0)) << "queries do not signal";
    display.SetEventHandle(nullptr);
    display.TextOutA("y");
    EXPECT_FALSE(event.Wait(0));
}

// Appending text leaves the flag alone; removing a character or moving the scroll position sets
// it. The flag is cleared first so that its initial value plays no part.
TEST(Display, ChangedFlagFollowsLineChangesNotAppends)
{
    TDisplay display;
    display.SetChanged(false);
    display.TextOutA("abc");
    EXPECT_FALSE(display.Changed());
    display.TextOutA("\b");
    EXPECT_TRUE(display.Changed());
    display.SetChanged(false);
    display.SetScrollPos(3);
    EXPECT_TRUE(display.Changed());
    EXPECT_EQ(display.ScrollPos(), 3u);
}

// Mode 3 is set after mode 1, so its width of 80 proves a real change from 40.
TEST(Display, TextModeSetsTheSize)
{
    TDisplay display;
    display.TextMode(1);
    EXPECT_EQ(display.Width(), 40u);
    EXPECT_EQ(display.Height(), 25u);
    display.TextMode(3);
    EXPECT_EQ(display.Width(), 80u);
    display.TextMode(7);
    EXPECT_EQ(display.Width(), 80u);
    EXPECT_EQ(display.Height(), 25u);
}

// The position is advanced past the digits read, and the last argument is the index where the data
// ends, not a remaining length. From 0 the call takes "12" and stops at 2, since two digits are
// the limit; the next takes "7". At the end it returns 0 and leaves the position.
TEST(Display, GetNrReadsOneOrTwoDigits)
{
    const unsigned char data[] = {'1', '2', '7', 'x', '5'};
    unsigned short position = 0;
    EXPECT_EQ(TDisplay::GetNr(data, position, 5), 12);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(TDisplay::GetNr(data, position, 3), 7);
    EXPECT_EQ(position, 3);
    position = 4;
    EXPECT_EQ(TDisplay::GetNr(data, position, 5), 5);
    EXPECT_EQ(TDisplay::GetNr(data, position, 5), 0) << "at the end";
    EXPECT_EQ(position, 5);
}

// Characters beyond 250 are dropped without an error, and a move past that limit is held at column
// 250.
TEST(Display, LongRunsStopAt250Characters)
{
    TLine line(black, white);
    for (int i = 0; i < 300; ++i)
        line.PutChar('z');
    EXPECT_EQ(line.Length(), 250u);
    line.MoveTo(1000, black, white);
    EXPECT_EQ(line.Column(), 250u);
}

// The stamp stays zero until a character arrives, and the second one, five seconds later, must not
// renew it: the text shows 09.250, not 14.250. The date prints the day before the month.
TEST(Display, LineTimeStampIsTakenAtTheFirstCharacter)
{
    TFakeClock clock(Timeval(T_DateTime{2026, 3, 5, 14, 7, 9, 250}));
    TScopedClock scoped(clock);
    TLine line(black, white);
    EXPECT_EQ(line.TimeStamp(), T_TimeValue{});
    line.PutChar('a');
    clock.Advance(5000);
    line.PutChar('b');
    EXPECT_EQ(line.Text(true), "05-03 14:07:09.250  ab");
}

// PrintTo makes GoogleTest show the name in its messages instead of the raw input with its control
// bytes.
struct T_PieceCase
{
    const char* name;
    std::string input;
    std::uint16_t width;
    friend void PrintTo(const T_PieceCase& c, std::ostream* out) { *out << c.name; }
};

class DisplayInOnePiece : public testing::TestWithParam<T_PieceCase>
{
};

// Text written in one piece lays out as the same bytes written one by one through the
// interpreter: lines, colour runs, cursor and scroll-back.
TEST_P(DisplayInOnePiece, LaysOutAsCharacterByCharacter)
{
    const T_PieceCase& c = GetParam();
    TDisplay whole;
    TDisplay single;
    for (TDisplay* display : {&whole, &single})
    {
        // Both displays get the same small limits, five rows and three lines behind, so that
        // longer cases also overflow the scroll-back: 200 characters at width 20 need at least ten
        // lines.
        display->SetSize(c.width, 5);
        display->SetBufferSize(3);
    }
    Feed(whole, c.input);
    // The cast keeps bytes such as 0xE9 from turning negative where char is signed.
    for (char byte : c.input)
        single.AnsiTextOut(static_cast<unsigned char>(byte));
    EXPECT_EQ(Lines(whole.Screen()), Lines(single.Screen()));
    EXPECT_EQ(Lines(whole.ScrollBack()), Lines(single.ScrollBack()));
    // Compares colours line by line. If the first display has fewer lines, Runs gives an empty
    // list for a null line and the comparison fails.
    for (unsigned n = 1; n <= single.Screen().Count(); ++n)
        EXPECT_EQ(Runs(whole.Screen().LineAt(n)), Runs(single.Screen().LineAt(n))) << "line " << n;
    EXPECT_EQ(whole.WhereX(), single.WhereX());
    EXPECT_EQ(whole.WhereY(), single.WhereY());
}

// The cases aim at places where writing a whole stretch could differ from single characters: a
// wrap, the 250-character limit, a colour change, an overwrite, and a cursor set at the edge. The
// row of c's is a separate string because c is a hex digit and would otherwise extend the escape
// \x7F.
INSTANTIATE_TEST_SUITE_P(
    Vectors, DisplayInOnePiece,
    testing::Values(T_PieceCase{"WrapsAtANarrowWidth", std::string(47, 'w') + "\nab", 10},
                    T_PieceCase{"WidthOfOneWrapsEveryCharacter", "abcdef", 1},
                    T_PieceCase{"ScrollsIntoAFullScrollBack", std::string(200, 's'), 20},
                    T_PieceCase{"ARunStopsAt250OnAWideScreen", std::string(400, 'r') + "\nx", 300},
                    T_PieceCase{"ColourChangesSplitTheText", "ab\x1b[31mcdefghijkl\x1b[0mmn", 8},
                    T_PieceCase{"OverwritesInTheMiddleOfALine", "abcdefgh\x1b[1;3HXYZ\x1b[1;20H12", 30},
                    T_PieceCase{"PastTheWidthAfterACursorMove", "abc\x1b[1;8HXYZ", 8},
                    T_PieceCase{"HighCharactersAndTabs", "a\xE9\xFF\tb\x7F" + std::string(12, 'c'), 9}),
    [](const testing::TestParamInfo<T_PieceCase>& info) { return std::string(info.param.name); });
