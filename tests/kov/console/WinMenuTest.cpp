/*
 * Drives TWinMenu with key bytes and compares the exact terminal output and the messages that the
 * menus post. Capture is handed to the menus as their print function and gathers the output in one
 * string, TakeOutput reads and empties it, and Keys feeds in bytes as if typed. The fixture adds a
 * fake clock for the escape timers and a queue whose messages stay where they are for inspection.
 * The open menus, the escape state and the timer list are static to TWinMenu, so they are shared
 * by the menus of a test.
 */
#include "kov/console/WinMenu.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>

using namespace KovLibrary;
using namespace std::chrono_literals;

namespace
{
std::mutex outputLock;
std::string output;

int Capture(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the full length even when the text is cut at 1023 characters, so one print
    // call must stay below that for the comparison to hold.
    const int n = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::lock_guard guard(outputLock);
    output += text;
    return n;
}

std::string TakeOutput()
{
    std::lock_guard guard(outputLock);
    // Reads and empties under one lock, so that a piece printed in between cannot get lost.
    return std::exchange(output, std::string());
}

std::string Rep(int n, unsigned char c)
{
    return std::string(std::size_t(n), char(c));
}

std::string At(unsigned row, unsigned column)
{
    // The row comes first, whereas T_WinMenuInfo starts with the column: {5, 2, ...} is drawn from
    // At(2, 5).
    return "\033[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Frame characters are single bytes above 0x7F, not UTF-8, so in the expected strings one byte is
// one column.
const std::string V = "\xB3";
const std::string clear = "\033[0m\033[2J";

void Keys(TWinMenu& menu, const std::string& bytes)
{
    // The length is passed in 16 bits, so bytes must be shorter than 65536.
    menu.HandleData(reinterpret_cast<const unsigned char*>(bytes.data()), std::uint16_t(bytes.size()));
}

void NoHandler(TMessage*) {}

// Menus on a fake clock, their messages kept in a queue that nobody drains.
class WinMenuTest : public testing::Test
{
protected:
    void SetUp() override
    {
        TakeOutput();
        // Process-wide: an escape sequence an earlier test left half read would eat our keys.
        TWinMenu::escapeState = 0;
    }
    void TearDown() override { TWinMenu::Exit(); }

    // The pending messages as (id, param) pairs.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> Messages()
    {
        std::vector<std::pair<std::uint16_t, std::uint32_t>> messages;
        // Held for the whole walk, because an escape timer may post while the list is being read.
        TLockGuard lock(queue);
        for (TMessage* m = queue.GetFirst(); m; m = m->Next())
            messages.emplace_back(m->id, m->param);
        return messages;
    }

    // The list runs one pass as soon as it starts; the ticks that count come after it.
    void WaitForFirstPass()
    {
        // Waits in real time, since the fake clock does not move by itself; after 5000 rounds of
        // at least 100 microseconds it gives up and the assertion reports it.
        for (int wait = 0; wait < 5000 && TWinMenu::pTimerList->Passes() < 1; ++wait)
            std::this_thread::sleep_for(100us);
        ASSERT_GE(TWinMenu::pTimerList->Passes(), 1u);
    }

    // Lets the escape timers' list run n passes of 10 ms.
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // Read before the clock moves. Read afterwards, it might already include the pass
            // being waited for, and the wait would run out.
            const std::uint64_t passes = TWinMenu::pTimerList->Passes();
            // One step of 10 ms for each pass, so that passes cannot merge: Ticks(9) is 90 ms in
            // at least nine passes.
            clock.Advance(10);
            for (int wait = 0; wait < 5000 && TWinMenu::pTimerList->Passes() <= passes; ++wait)
                std::this_thread::sleep_for(100us);
            ASSERT_GT(TWinMenu::pTimerList->Passes(), passes);
        }
    }

    bool WaitForMessages(std::size_t count)
    {
        for (int wait = 0; wait < 2000; ++wait)
        {
            if (queue.Pending() >= count)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Declared ahead of installed because members are destroyed in reverse order, so the clock
    // outlives the object that refers to it.
    TFakeClock clock{T_TimeValue{1700000000, 0}, 5000};
    TScopedClock installed{clock};
    TMessageQueue queue{&NoHandler};
    // A null text ends the array. The entry '2' has an empty text instead, so it takes up a line
    // but cannot be selected.
    const T_WinMenuItem items[4] = {
        {'1', "Status", "on"}, {'2', "", nullptr}, {'3', "Exit", nullptr}, {0, nullptr, nullptr}};
    // Column 5, row 2, 20 columns wide with the frame, and three lines. The number after the title
    // picks the kind of box: 1 is a list to select from, 2 an input box, 3 hidden input, 4 a
    // message and 5 a blinking message. The last two are the kind of input accepted and its
    // greatest length.
    T_WinMenuInfo menuInfo{5, 2, 20, 3, "Main", 1, 0, 0};
};
} // namespace

TEST_F(WinMenuTest, OpenDrawsTheFramedMenu)
{
    TWinMenuManager manager(&queue, &Capture);
    TWinMenu* menu = manager.AddWinMenu(&menuInfo, items);
    menu->Open();
    // Rows 2 to 4 are the top edge, the title and a divider, 5 to 7 the items, and 8 the bottom
    // edge. A value follows its text after four blanks and the line is then filled up to the
    // width: side, blank, "Status" (6), 4 blanks, "on" (2), 4 blanks, blank, side make 20.
    const std::string expected =
        clear + "\033[1;44;33m" + "\033[?50l" + At(2, 5) + "\xDA" + Rep(18, 0xC4) + "\xBF" + At(3, 5) + V +
        "\033[41m Main" + Rep(13, ' ') + "\033[44m" + V + At(4, 5) + "\xC3" + Rep(18, 0xC4) + "\xB4" +
        At(5, 5) + V + " \033[7mStatus\033[27m    \033[37mon\033[33m" + Rep(4, ' ') + " " + V + At(6, 5) + V +
        "     \033[37m\033[33m" + Rep(12, ' ') + " " + V + At(7, 5) + V + " Exit    \033[37m\033[33m" +
        Rep(8, ' ') + " " + V + At(8, 5) + "\xC0 ESC to exit " + Rep(5, 0xC4) + "\xD9" + "\033[21m";
    EXPECT_EQ(TakeOutput(), expected);
    EXPECT_EQ(TWinMenu::ActiveMenu(), menu);
}

TEST_F(WinMenuTest, ArrowKeysMoveOverSelectableItems)
{
    TWinMenu menu(&Capture, &menuInfo, &queue);
    for (const T_WinMenuItem* item = items; item->text; ++item)
        menu.AddItem(item);
    menu.Open();
    TakeOutput();

    Keys(menu, "\x1b[B");
    // Only the two texts concerned are written, not the frame: the old one without its highlight,
    // then the new one with it. The text column is 7, behind the side at 5 and a blank at 6; the
    // third item is in row 5 + 2 = 7.
    EXPECT_EQ(TakeOutput(), At(5, 7) + "\033[27mStatus" + At(7, 7) + "\033[7mExit\033[27m")
        << "the empty line is passed over";
    EXPECT_EQ(menu.CurrentItem()->Key(), '3');
    Keys(menu, "\x1b[B");
    EXPECT_EQ(TakeOutput(), "") << "at the last selectable item it stays";
    Keys(menu, "\x1b[A");
    EXPECT_EQ(TakeOutput(), At(7, 7) + "\033[27mExit" + At(5, 7) + "\033[7mStatus\033[27m");
    // Left and right are read as complete sequences without any effect, so the escape state is
    // back at 0 afterwards.
    Keys(menu, "\x1b[C\x1b[D");
    EXPECT_EQ(TakeOutput(), "");
    EXPECT_EQ(TWinMenu::escapeState, 0);

    Keys(menu, "\x1b[B\r");
    TakeOutput();
    // Return posts message 570 with the key of the current item. In the tests below 571 carries
    // finished input and 572 reports a lone Escape.
    ASSERT_EQ(Messages(), (std::vector<std::pair<std::uint16_t, std::uint32_t>>{{570, '3'}}));
    EXPECT_EQ(queue.GetFirst()->sender, &menu);
    EXPECT_EQ(queue.GetFirst()->length, 0u);
}

TEST_F(WinMenuTest, DigitInputBox)
{
    T_WinMenuInfo info{3, 4, 16, 1, "PIN", 2, 1, 6};
    const T_WinMenuItem prompt{'p', "Code: ", nullptr};
    TWinMenu box(&Capture, &info, &queue);
    box.AddItem(&prompt);
    box.Open();
    // An input box has its title in the top edge and no divider, so the prompt is in row 4 + 1 =
    // 5. Each row again fills the width of 16: for the prompt, side, blank, 6 characters, 6
    // blanks, blank, side.
    const std::string expected = clear + "\033[1;44;33m" + "\033[?50l" + At(4, 3) + "\033[41m\xDA PIN " +
                                 Rep(9, ' ') + "\xBF" + At(5, 3) + V + " Code: " + Rep(6, ' ') + " " + V +
                                 At(6, 3) + "\xC0 ESC to exit " + Rep(1, 0xC4) + "\xD9" + "\033[21m" +
                                 At(5, 5) + "\033[37m\033[?50h";
    EXPECT_EQ(TakeOutput(), expected);

    Keys(box, "\b");
    EXPECT_EQ(TakeOutput(), "") << "backspace in an empty box does nothing";
    Keys(box, "a5");
    EXPECT_EQ(TakeOutput(), "5") << "a letter is no decimal digit";
    Keys(box, "7\x7f");
    // The 7 is echoed and then rubbed out: one step left, a blank over it, one step left again.
    // Byte 0x7F counts as a backspace just as \b does.
    EXPECT_EQ(TakeOutput(), "7\033[1D \033[1D");
    Keys(box, "\r");
    ASSERT_EQ(Messages(), (std::vector<std::pair<std::uint16_t, std::uint32_t>>{{571, 'p'}}));
    const TMessage* message = queue.GetFirst();
    // The length includes the terminating zero, so the one remaining digit makes 2. The parameter
    // is the key of the box's item.
    ASSERT_EQ(message->length, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message->data.get()), 2), std::string("5\0", 2));
}

TEST_F(WinMenuTest, InputKindsAndLimits)
{
    // Each row is typed into a new box and must leave kept both as the stored text and as the
    // echo. Kind 1 takes decimal digits, 2 hexadecimal ones in either case, 3 leaves out the byte
    // 0xE9 and 0 lets it in. A limit of 99 still ends at 31 characters. The literals are split
    // after \xE9 because a following b would be read as part of the escape.
    struct Case
    {
        std::uint8_t inputKind;
        std::int32_t maxInput;
        std::string typed;
        std::string kept;
    } cases[] = {{1, 10, "12ab3", "123"},
                 {2, 10, "0fAgZ9", "0fA9"},
                 {3, 10,
                  "a\xE9"
                  "b",
                  "ab"},
                 {0, 10,
                  "a\xE9"
                  "b",
                  "a\xE9"
                  "b"},
                 {0, 3, "abcdef", "abc"},
                 {0, 99, std::string(40, 'x'), std::string(31, 'x')}};
    for (const Case& c : cases)
    {
        T_WinMenuInfo info{1, 1, 40, 1, "In", 2, c.inputKind, c.maxInput};
        TWinMenu box(&Capture, &info, nullptr);
        Keys(box, c.typed);
        EXPECT_EQ(std::string(box.InputText(), std::size_t(box.InputLength())), c.kept) << c.typed;
        EXPECT_EQ(TakeOutput(), c.kept);
    }
}

TEST_F(WinMenuTest, HiddenInputEchoesStarsAndHasNoItem)
{
    T_WinMenuInfo info{1, 1, 20, 1, "Password", 3, 0, 4};
    TWinMenu box(&Capture, &info, &queue);
    Keys(box, "secret\r");
    EXPECT_EQ(TakeOutput(), "****");
    // Without an item there is no key to send, so the parameter is 0xFFFFFFFF.
    ASSERT_EQ(Messages(), (std::vector<std::pair<std::uint16_t, std::uint32_t>>{{571, 0xFFFFFFFFu}}));
    // Six characters were typed against a limit of 4. Building the string from the bare pointer
    // relies on the zero that ends the message data.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(queue.GetFirst()->data.get())), "secr");
}

TEST_F(WinMenuTest, LoneEscapePostsAfterOneHundredMilliseconds)
{
    TWinMenu menu(&Capture, &menuInfo, &queue);
    WaitForFirstPass();
    menu.Open();
    Keys(menu, "\x1b");
    EXPECT_TRUE(menu.EscapeTimer()->Running());
    // Nine steps make 90 ms, just short of the limit; the tenth reaches 100 ms and the message has
    // to come.
    Ticks(9);
    EXPECT_EQ(queue.Pending(), 0u);
    Ticks(1);
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(Messages(), (std::vector<std::pair<std::uint16_t, std::uint32_t>>{{572, 0}}));
    EXPECT_EQ(queue.GetFirst()->sender, &menu);
    EXPECT_EQ(TWinMenu::escapeState, 1) << "until the next byte";
    Keys(menu, "x");
    EXPECT_EQ(TWinMenu::escapeState, 2);
}

TEST_F(WinMenuTest, EscapeSequenceWithinTheTimePostsNothing)
{
    TWinMenu menu(&Capture, &menuInfo, &queue);
    for (const T_WinMenuItem* item = items; item->text; ++item)
        menu.AddItem(item);
    WaitForFirstPass();
    menu.Open();
    // Moves to the last item first, so that the arrow up sent in two pieces below has a visible
    // effect.
    Keys(menu, "\x1b[B");
    TakeOutput();
    Keys(menu, "\x1b");
    // 50 ms pass between the Escape byte and the rest of the sequence, which still belong together
    // because the limit is 100 ms.
    Ticks(5);
    Keys(menu, "[A");
    EXPECT_EQ(TakeOutput(), At(7, 7) + "\033[27mExit" + At(5, 7) + "\033[7mStatus\033[27m");
    // Another 120 ms, more than the whole limit, so a timer that was still running would have
    // posted by now. The real pause afterwards gives a late message time to arrive.
    Ticks(12);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(queue.Pending(), 0u);
}

TEST_F(WinMenuTest, EditAndDeleteItems)
{
    TWinMenu menu(&Capture, &menuInfo, &queue);
    for (const T_WinMenuItem* item = items; item->text; ++item)
        menu.AddItem(item);
    EXPECT_FALSE(menu.EditItem('9', "nothing"));
    EXPECT_FALSE(menu.EditItemValue('9', "nothing"));
    EXPECT_TRUE(menu.EditItem('1', "Zone %d", 12));
    // The formatted value has 100 characters, of which 79 are kept; the text of an added item is
    // cut at the same length below.
    EXPECT_TRUE(menu.EditItemValue('1', "%s", std::string(100, 'v').c_str()));
    EXPECT_STREQ(menu.GetFirst()->Text(), "Zone 12");
    EXPECT_EQ(std::string(menu.GetFirst()->Value()), std::string(79, 'v'));

    EXPECT_EQ(menu.CurrentItem()->Key(), '1');
    EXPECT_TRUE(menu.DeleteItem('1'));
    EXPECT_EQ(menu.CurrentItem()->Key(), '2') << "the first remaining item";
    EXPECT_FALSE(menu.DeleteItem('1'));
    EXPECT_EQ(menu.Size(), 2u);

    const std::string longText(120, 't');
    const T_WinMenuItem longItem{'x', longText.c_str(), nullptr};
    menu.AddItem(&longItem);
    // After the deletion the list is '2', '3', 'x', so the new item is the third.
    EXPECT_EQ(std::string(menu.GetFirst()->Next()->Next()->Text()).size(), 79u);
}

TEST_F(WinMenuTest, SelectionRowFollowsTheLinesAfterADeletion)
{
    const T_WinMenuItem three[4] = {
        {'a', "One", nullptr}, {'b', "Two", nullptr}, {'c', "Three", nullptr}, {0, nullptr, nullptr}};
    TWinMenu menu(&Capture, &menuInfo, &queue);
    for (const T_WinMenuItem* item = three; item->text; ++item)
        menu.AddItem(item);
    menu.DeleteItem('b');
    menu.Open();
    TakeOutput();
    Keys(menu, "\x1b[B");
    // With "Two" gone, "Three" is drawn in row 6 instead of 7, and the highlight has to follow the
    // line drawn, not the position at which the item was added.
    EXPECT_EQ(TakeOutput(), At(5, 7) + "\033[27mOne" + At(6, 7) + "\033[7mThree\033[27m");
}

TEST_F(WinMenuTest, StackOfOpenMenus)
{
    TWinMenu bottom(&Capture, &menuInfo, &queue);
    T_WinMenuInfo messageInfo{10, 10, 12, 1, "", 4, 0, 0};
    TWinMenu box(&Capture, &messageInfo, &queue);
    const T_WinMenuItem text{'m', "Saved", "!"};
    box.AddItem(&text);

    bottom.Open();
    TakeOutput();
    box.Open();
    // In a message box the value follows the text directly, giving "Saved!" without the four
    // blanks of a list. With an empty title the top edge is a plain line.
    const std::string boxDrawn = "\033[1;44;33m\033[?50l" + At(10, 10) + "\033[41m\xDA" + Rep(10, 0xC4) +
                                 "\xBF" + At(11, 10) + V + " Saved!" + Rep(2, ' ') + " " + V + At(12, 10) +
                                 "\xC0" + Rep(10, 0xC4) + "\xD9" + "\033[21m";
    std::string drawn = TakeOutput();
    EXPECT_EQ(drawn.rfind("\033[0;44;33m", 0), 0u) << "the menu below is drawn again as inactive first";
    // An inactive menu starts with attribute 0 instead of 1, and its title has no background
    // colour of its own.
    EXPECT_NE(drawn.find(V + " Main" + Rep(13, ' ') + V), std::string::npos);
    // Only the end is compared, since the redrawn lower menu comes first in the output.
    EXPECT_EQ(drawn.substr(drawn.size() - boxDrawn.size()), boxDrawn);
    EXPECT_EQ(TWinMenu::ActiveMenu(), &box);

    box.Close(true);
    drawn = TakeOutput();
    EXPECT_EQ(drawn.rfind(clear + "\033[1;44;33m", 0), 0u) << "cleared, then the rest drawn, now active";
    EXPECT_EQ(TWinMenu::ActiveMenu(), &bottom);

    box.Open();
    TakeOutput();
    TWinMenu::Exit();
    // Exit drops both open menus and clears the screen once, without drawing the lower menu again
    // as Close does.
    EXPECT_EQ(TakeOutput(), clear);
    EXPECT_EQ(TWinMenu::ActiveMenu(), nullptr);
}

TEST_F(WinMenuTest, BlinkingMessageBox)
{
    T_WinMenuInfo info{1, 1, 10, 2, "", 5, 0, 0};
    TWinMenu box(&Capture, &info, nullptr);
    const T_WinMenuItem text{'m', "Alarm", nullptr};
    box.AddItem(&text);
    box.Draw();
    // Drawn without being opened, the box is not the active one, so it starts with attribute 0. It
    // has two lines but one item, so row 3 is left blank.
    EXPECT_EQ(TakeOutput(), "\033[0;44;33m\033[?50l" + At(1, 1) + "\033[41m\xDA" + Rep(8, 0xC4) + "\xBF" +
                                At(2, 1) + V + " \033[5mAlarm" + Rep(1, ' ') + "\033[25m " + V + At(3, 1) +
                                V + Rep(8, ' ') + V + At(4, 1) + "\xC0" + Rep(8, 0xC4) + "\xD9");
}

TEST_F(WinMenuTest, DestroyedOpenMenuLeavesTheStackAndItsMessages)
{
    TWinMenu bottom(&Capture, &menuInfo, &queue);
    bottom.Open();
    {
        TWinMenu top(&Capture, &menuInfo, &queue);
        top.AddItem(&items[0]);
        top.Open();
        Keys(top, "\r");
        EXPECT_EQ(queue.Pending(), 1u);
    }
    EXPECT_EQ(TWinMenu::ActiveMenu(), &bottom);
    EXPECT_EQ(queue.Pending(), 0u) << "a destroyed menu withdraws what it posted";
}

TEST_F(WinMenuTest, ManagerOwnsItsMenusAndTheLastMenuTheClassLists)
{
    {
        TWinMenuManager manager(&queue, &Capture);
        TWinMenu* first = manager.AddWinMenu(&menuInfo, items);
        TWinMenu* second = manager.AddWinMenu(&menuInfo, nullptr);
        // The entry with the null text only ends the array and is not added, so the menu has three
        // items.
        EXPECT_EQ(first->Size(), 3u);
        EXPECT_EQ(second->Size(), 0u);
        EXPECT_EQ(manager.Size(), 2u);
        EXPECT_NE(TWinMenu::pTimerList, nullptr);
        manager.DeleteWinMenu(second);
        EXPECT_EQ(manager.Size(), 1u);
        // Declared after the manager and so destroyed before it; the menu the manager still owns
        // is the last to go, and the static lists must go with it.
        TWinMenu stranger(&Capture, &menuInfo, nullptr);
        manager.DeleteWinMenu(&stranger);
        EXPECT_EQ(manager.Size(), 1u) << "a menu of no manager is left alone";
    }
    EXPECT_EQ(TWinMenu::statics.instances(), 0u);
    EXPECT_EQ(TWinMenu::pTimerList, nullptr);
    EXPECT_EQ(TWinMenu::pOpenMenus, nullptr);
}

TEST(LogMessage, WritesThroughItsConsoleToTheMonitor)
{
    TConsoleCapture capture;
    testing::internal::CaptureStdout();
    // The result is the length of "menu 7!", 7 characters.
    EXPECT_EQ(log_message("menu %d%c", 7, '!'), 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing bypasses the console";
    EXPECT_EQ(capture.Text(), "menu 7!");
    const std::string frame(700, '=');
    capture.Clear();
    log_message("%s", frame.c_str());
    EXPECT_EQ(capture.Text(), frame) << "a frame longer than the print buffer arrives whole";
}
