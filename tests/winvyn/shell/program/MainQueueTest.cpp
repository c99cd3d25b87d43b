/*
 * Drives a main window through the messages its link posts, with a fake link that counts what the
 * window asks of it and a prompter that answers and records the boxes. A test posts a message from
 * another thread, then runs the window's events until a visible effect appears, because a post
 * alone proves nothing about its handling. Since the queue delivers in order, the effect of the
 * last message posted also proves that the earlier ones were handled, which is how messages that
 * must do nothing are checked.
 */
#include "ProgramTestSupport.h"

#include "winvyn/model/PanelModels.h"
#include "winvyn/shell/ShellTexts.h"

#include <QAction>
#include <QProgressBar>

#include <cstring>
#include <thread>

namespace
{
// The fake clock is a member, so it is already in place when SetUp makes the window, and the time
// the window sees moves only when a test advances it. No connection is opened: the tests inject
// what a link would have posted.
class MainQueue : public TProgramTest
{
protected:
    void SetUp() override
    {
        main = MakeMain();
        LogIn(*main);
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "10.0.0.5");
        main->SetCurrentLocation(location);
    }

    void Post(std::uint16_t id, std::uint32_t param, const std::string& data = {})
    {
        PostFromLinkThread(*main, id, param, data);
    }
    // Counts the boxes since prompter.shown was last cleared, with "at least" as the condition, so
    // a box too many doesn't fail here. Tests that care compare the texts afterwards.
    bool Shown(std::size_t count)
    {
        return RunEventsUntil([&] { return prompter.shown.size() >= count; });
    }

    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
    KovLibrary::TFakeClock clock{{}, 5000000};
    KovLibrary::TScopedClock scopedClock{clock};
};

TEST_F(MainQueue, IdentificationMatrix)
{
    for (const T_IdentificationCase& c : identificationCases)
    {
        SCOPED_TRACE(testing::Message() << c.locationCode << " reports " << c.reported);
        // The window and the location are shared by the whole matrix, so product, range, version,
        // link counters and boxes are all put back before each case. A leftover password or close
        // would satisfy the next wait at once.
        location->SetProduct(c.locationCode);
        location->SetVersionRange(c.locationRange);
        location->SetVersion({});
        *link = TFakeLink();
        prompter.shown.clear();
        prompter.passwords = {"1234"};
        Post(MSG_LINK_IDENTIFIED, c.reported, PanelVersion(c.major, 0x50));
        switch (c.outcome)
        {
        case ASK:
            // The wait is on the password reaching the link, not on the prompt, so the whole path
            // from the question to the sending is covered.
            ASSERT_TRUE(RunEventsUntil([&] { return !link->passwordsSent.empty(); }));
            EXPECT_EQ(link->passwordsSent[0], "1234");
            EXPECT_EQ(link->closes, 0);
            EXPECT_TRUE(main->Connected());
            break;
        case PASS:
            ASSERT_TRUE(RunEventsUntil([&] { return link->downloads == 1; }));
            EXPECT_TRUE(link->passwordsSent.empty());
            EXPECT_TRUE(main->LoggedIn());
            break;
        case CLOSE:
            ASSERT_TRUE(RunEventsUntil([&] { return link->closes == 1; }));
            EXPECT_TRUE(link->passwordsSent.empty());
            break;
        }
        // Whatever the outcome, the location must end as the case describes; this runs only after
        // the wait above has shown that the message was handled.
        ExpectIdentified(c, *location);
    }
}

TEST_F(MainQueue, AStoredPanelPasswordIsSentWithoutAPrompt)
{
    location->SetProduct(9100);
    // Both the stored password and automatic login are set here. 9999 differs from the 1234 used
    // elsewhere, so a password from the matrix cannot pass for it.
    main->SetPanelPassword("9999");
    main->SetAutoLogin(true);
    Post(MSG_LINK_IDENTIFIED, 9100, PanelVersion(2, 0x50));
    ASSERT_TRUE(RunEventsUntil([&] { return !link->passwordsSent.empty(); }));
    EXPECT_EQ(link->passwordsSent[0], "9999");
    EXPECT_TRUE(prompter.passwordPrompts.empty());
}

TEST_F(MainQueue, ACancelledPanelPasswordClosesTheConnection)
{
    location->SetProduct(9100);
    // As opening the connection leaves it: Close on the menu.
    main->findChild<QAction*>("MenuCloseConnection")->setEnabled(true);
    // An empty optional stands for Cancel, which is different from an empty string typed as a
    // password.
    prompter.passwords = {std::nullopt};
    Post(MSG_LINK_IDENTIFIED, 9100, PanelVersion(2, 0x50));
    ASSERT_TRUE(RunEventsUntil([&] { return link->closes == 1; }));
    EXPECT_TRUE(link->passwordsSent.empty());
    // The panel refuses anything on a link that did not log in.
    EXPECT_TRUE(link->requests.empty()) << link->requests.front();
}

TEST_F(MainQueue, RepeatedPanelErrorsWithinThreeSecondsShowOnce)
{
    Post(MSG_PANEL_MESSAGE, 1, "Fout 12");
    ASSERT_TRUE(Shown(1));
    // Two seconds after the first "Fout 12" its repeat is still inside the three seconds and is
    // dropped, while "Fout 13" is a new text and shows.
    clock.Advance(2000);
    Post(MSG_PANEL_MESSAGE, 1, "Fout 12");
    Post(MSG_PANEL_MESSAGE, 0, "Een tekst"); // a TEXT never shows
    Post(MSG_PANEL_MESSAGE, 1, "Fout 13");   // different texts always show
    // "Fout 13" was posted last, so once the second box is there the repeat and the TEXT have been
    // handled too.
    ASSERT_TRUE(Shown(2));
    // Now four seconds have passed since "Fout 13" showed, so the same text is shown again.
    clock.Advance(4000);
    Post(MSG_PANEL_MESSAGE, 1, "Fout 13");
    ASSERT_TRUE(Shown(3));
    const std::vector<std::string> expected{"Fout 12", "Fout 13", "Fout 13"};
    std::vector<std::string> texts;
    for (const auto& entry : prompter.shown)
        texts.push_back(entry.text);
    EXPECT_EQ(texts, expected);
}

TEST_F(MainQueue, AModalBoxHoldsTheQueueWithoutDeadlockOrEarlyFree)
{
    // A short window-message time-out: the box stays open longer, and the queue must neither
    // time out the held message nor deliver the next one inside the box.
    const std::uint32_t timeout = KovLibrary::WinMsgTimeout();
    // 20 ms against a box that stays open for more than 100 ms, so the held message certainly
    // outlives the time-out.
    KovLibrary::SetWinMsgTimeout(20);
    bool inside = false;
    // Runs while a box is open. It acts on the first box only; without the check on the text, the
    // second box would post yet another message.
    prompter.whileOpen = [&](const std::string& text)
    {
        if (text != "eerste")
            return;
        inside = true;
        Post(MSG_PANEL_MESSAGE, 1, "tweede");
        QElapsedTimer held;
        held.start();
        EXPECT_TRUE(RunEventsUntil([&] { return held.elapsed() > 100; }));
        EXPECT_EQ(prompter.shown.size(), 1u) << "nothing is delivered while the box is open";
        inside = false;
    };
    Post(MSG_PANEL_MESSAGE, 1, "eerste");
    // The second box can come only after the callback has returned, which the flag then confirms.
    ASSERT_TRUE(Shown(2));
    EXPECT_FALSE(inside);
    EXPECT_EQ(prompter.shown[1].text, "tweede");
    KovLibrary::SetWinMsgTimeout(timeout);
}

TEST_F(MainQueue, QueryProgressCountsAndTheTimerHidesTheWindow)
{
    main->SetLastQueriedKind(7);
    Post(MSG_QUERY_STARTED, 3);
    ASSERT_TRUE(RunEventsUntil([&] { return progress.isVisible(); }));
    EXPECT_EQ(progress.Tag(), 0);
    // A download names itself in the caption alone: no status, no percentage.
    EXPECT_EQ(progress.windowTitle(), "Download voortgang");
    EXPECT_FALSE(progress.ProgressBar()->isTextVisible());
    for (int i = 0; i < 3; ++i)
        Post(MSG_QUERY_STEP, 0);
    Post(MSG_QUERY_DONE, 6); // not the last kind asked: nothing
    Post(MSG_LINK_SENDING, 0);
    // The lamp is the barrier: the queue delivers in order.
    ASSERT_TRUE(RunEventsUntil(
        [&] { return main->findChild<QWidget*>("LedTx")->property("colour").toString() == QString("red"); }));
    // Three steps on a maximum of three fill the bar, and the end of kind 6 has not started the
    // countdown because the last kind asked is 7.
    EXPECT_EQ(progress.ProgressBar()->value(), 3);
    EXPECT_EQ(main->ProgressCountdown(), 0);
    Post(MSG_QUERY_STEP, 0); // wraps after the maximum
    // 0x0107 is accepted as the end of kind 7: the low byte is 7, and the 1 above it does not stop
    // the match.
    Post(MSG_QUERY_DONE, 0x0107);
    ASSERT_TRUE(RunEventsUntil([&] { return main->ProgressCountdown() == 10; }));
    // The bar is full again although the step just before wrapped it, so the end of the download
    // sets the value itself.
    EXPECT_EQ(progress.ProgressBar()->value(), 3);
    EXPECT_EQ(link->queriedKindsCleared, 1);
    main->EnableUi(false);
    // The countdown stands at 10: nine ticks leave 1 and the window still visible, the tenth hides
    // it and enables the interface again.
    for (int tick = 0; tick < 9; ++tick)
        main->TimerTimer();
    EXPECT_TRUE(progress.isVisible());
    main->TimerTimer();
    EXPECT_FALSE(progress.isVisible());
    EXPECT_FALSE(main->UiDisabled());
    EXPECT_TRUE(prompter.shown.empty()) << "its end shows no box";
}

TEST_F(MainQueue, UploadProgressAndItsEnd)
{
    struct
    {
        std::uint32_t result;
        const char* text;
        T_MsgDlgType type;
    } cases[] = {{0, "Upload voltooid!", MT_INFORMATION}, {1, "Upload mislukt!", MT_ERROR}};
    for (const auto& c : cases)
    {
        prompter.shown.clear();
        Post(MSG_UPLOAD_STARTED, 2);
        ASSERT_TRUE(RunEventsUntil([&] { return progress.isVisible(); }));
        EXPECT_EQ(progress.Tag(), 1);
        EXPECT_EQ(progress.windowTitle(), "Upload voortgang");
        EXPECT_EQ(progress.width(), TProgressBarFM::centredWidth);
        // A countdown ending while an upload shows leaves the window alone.
        main->ShortProgressCountdown();
        // Ten ticks are enough to run out even the full countdown of a download, so the window is
        // still there because an upload is showing.
        for (int tick = 0; tick < 10; ++tick)
            main->TimerTimer();
        EXPECT_TRUE(progress.isVisible());
        Post(MSG_UPLOAD_STEP, 0);
        Post(MSG_UPLOAD_DONE, c.result);
        ASSERT_TRUE(Shown(1));
        EXPECT_FALSE(progress.isVisible());
        EXPECT_EQ(prompter.shown[0].text, c.text);
        EXPECT_EQ(prompter.shown[0].type, c.type);
        EXPECT_FALSE(prompter.WasShown("Download voltooid!"));
    }
}

TEST_F(MainQueue, LampsLightForOneTickAndTheLinkClosing)
{
    Post(MSG_SOCKET_DATA, 0);
    Post(MSG_LINK_SENDING, 0);
    // LedTx belongs to the message posted last, so by then the one for LedRx has been handled as
    // well.
    ASSERT_TRUE(RunEventsUntil(
        [&] { return main->findChild<QWidget*>("LedTx")->property("colour").toString() == QString("red"); }));
    EXPECT_EQ(main->findChild<QWidget*>("LedRx")->property("colour").toString(), QString("lime"));
    EXPECT_EQ(main->findChild<QWidget*>("LedTx")->property("colour").toString(), QString("red"));
    main->TimerTimer();
    EXPECT_EQ(main->findChild<QWidget*>("LedRx")->property("colour").toString(), QString("grey"));
    // With product 0 in the location and 0 reported, the login needs no password, which gives the
    // closing below a logged-in state to end.
    location->SetProduct(0);
    Post(MSG_LINK_IDENTIFIED, 0, PanelVersion(2, 0x50));
    ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn(); }));
    Post(MSG_LINK_CLOSED, 0);
    ASSERT_TRUE(RunEventsUntil([&] { return !main->LoggedIn(); }));
    EXPECT_FALSE(main->Connected());
}
} // namespace

namespace
{
TEST_F(MainQueue, ReceivedTextGoesToTheParserInOrder)
{
    for (const char* text : {"<RESULT ", "class=\"6\"/>"})
    {
        const std::size_t length = std::strlen(text);
        // The block has no terminating zero, so its length must travel with the message. It is not
        // freed here: it goes with the message to the window.
        char* block = new char[length];
        std::memcpy(block, text, length);
        ASSERT_TRUE(Platform::PostMessage(main->Handle(), WM_XML_RECEIVED, length, Platform::LPARAM(block)));
    }
    // The two pieces are 8 and 11 characters, 19 together; neither is complete XML by itself, so
    // they must arrive whole and in the order posted.
    ASSERT_TRUE(RunEventsUntil([&] { return link->parsed.size() == 19; }));
    EXPECT_EQ(link->parsed, "<RESULT class=\"6\"/>");
}
} // namespace
