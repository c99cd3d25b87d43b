/*
 * Runs the keypad windows against real loopback sockets, with both ends of the link in one
 * process. TCrossLink puts the library's own driver at the far end and checks that text, LEDs and
 * keys survive the trip, while TPanelEnd is a bare socket for the tests that look at raw bytes or
 * need no more than a connection. What crosses the link arrives as events are run, so the tests
 * wait with RunEventsUntil before they read the state of a window or driver. The remaining checks
 * work on a window alone, through its hot spots, its canvas and its window flags.
 */
#include "winvyn/views/VirtualKeypadFM.h"
#include "winvyn/views/VirtualKeypadFMNew.h"
#include "winvyn/views/VirtualKeypadStart.h"

#include "kov/device/drivers/KeypadFrame.h"
#include "kov/device/drivers/MbusKeypad.h"
#include "kov/device/drivers/RemoteSpy.h"
#include "tests/kov/device/BusTestSupport.h"
#include "tests/kov/net/SocketTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace KovLibrary;

namespace
{
// Takes ints so that values above 0x7F need no cast at the call. The bytes are appended one by
// one, so a zero stays in the string: Bytes({1, 3, 0}) has size 3.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// A panel's side on loopback connected to a listening window.
struct TPanelEnd
{
    // Port 0 lets the system pick a free port, which ListenPort then gives for the connection.
    // ASSERT cannot be used in a constructor, so a step that fails is recorded and the test goes
    // on.
    explicit TPanelEnd(TVKGenericFm& window)
    {
        EXPECT_TRUE(window.Listen(0, {"127.0.0.1"}));
        handle = ConnectedSocket(window.ListenPort());
        EXPECT_TRUE(RunEventsUntil([&] { return window.PanelConnected(); }));
    }
    // The struct owns its socket; a copy would close the same descriptor twice.
    ~TPanelEnd() { ::close(handle); }
    void Send(const std::string& payload)
    {
        // Tests pass the bare payload and Encode frames it.
        const auto frame =
            KeypadFrame::Encode(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
        ::send(handle, frame.data(), frame.size(), 0);
    }
    int handle{-1};
};

// The keypad driver of the library mirrored to a keypad window in the same process.
template <typename Window> struct TCrossLink
{
    // The window has to listen before the driver opens its spy, which needs the port. Both ends
    // are then waited for, as one may see the connection before the other does.
    TCrossLink()
    {
        window.show();
        EXPECT_TRUE(window.Listen(0, {"127.0.0.1"}));
        const unsigned char loopback[4] = {127, 0, 0, 1};
        keypad.OpenRemoteSpy(loopback, window.ListenPort());
        EXPECT_TRUE(
            RunEventsUntil([&] { return window.PanelConnected() && keypad.RemoteSpy()->Connected(); }));
        // The version goes in as if the keypad had sent it to the driver, and reaches the window
        // through the mirror: after the leading 1, bytes 3 and 0x10 make 0x0310. Waiting for it
        // proves the whole path before a test starts.
        const std::string version = Bytes({1, 3, 0x10, 0});
        keypad.HandleData(reinterpret_cast<const unsigned char*>(version.data()), 4);
        EXPECT_TRUE(RunEventsUntil([&] { return window.KeypadVersion() == 0x0310; }));
    }
    // The order of these members matters: the keypad is built on the owner's queue, so the owner
    // comes first and is destroyed last.
    TReportDispatcher owner;
    TMbusKeypad keypad{0x03000077, owner.Queue()};
    Window window;
};
} // namespace

TEST(VirtualKeypadCross, DriverAndWindowSpeakTheSameKeysAndDisplay)
{
    TCrossLink<TVirtualKeypadFM> link;
    link.keypad.UpdateDisplay("Blok 1 uit", "Code + F1", -1, -1);
    // The driver's LED bits are not the window's: 0x0001 and 0x0004 arrive as state 0x03. The
    // display is updated before them, so the wait below also stands for the text.
    link.keypad.UpdateLedStatus(0x0001 | 0x0004);
    ASSERT_TRUE(RunEventsUntil([&] { return link.window.StateBits() == 0x03; }));
    // Lines come padded with spaces to 20 characters: 10 of text and 10 of padding here.
    EXPECT_EQ(link.window.Line(1), "Blok 1 uit          ");
    EXPECT_EQ(link.window.Line(2), "Code + F1           ");
    EXPECT_EQ(link.window.findChild<QLineEdit*>("line1")->text().toStdString(), "Blok 1 uit          ");
    EXPECT_EQ(link.window.ShapeFill("LedArmed"), QColor(Qt::red));
    EXPECT_EQ(link.window.ShapeFill("LedTrouble"), QColor(Qt::yellow));
    EXPECT_EQ(link.window.ShapeFill("LedAlarm"), QColor(Qt::white));
    link.keypad.UpdateBuzzer(1, 0, 0);
    ASSERT_TRUE(RunEventsUntil([&] { return link.window.BuzzerOn(); }));

    // Every key of the window reaches the driver as itself.
    const std::uint8_t keys[] = {1,  2,  3,  4,  5,  6,  7,           8,           9,
                                 10, 11, 12, 13, 14, 15, VK_KEY_LEFT, VK_KEY_RIGHT};
    // Emits the button's signal directly, without a mouse, and no release, so that the reports
    // hold presses alone.
    for (std::uint8_t key : keys)
        link.window.Button(key)->pressed();
    ASSERT_TRUE(RunEventsUntil([&] { return link.owner.Count(MSG_KEYPAD_KEY) == std::size(keys); }));
    std::vector<std::uint32_t> posted;
    for (const auto& report : link.owner.Reports())
        if (report.id == MSG_KEYPAD_KEY)
            posted.push_back(report.param);
    // Compares the order as well as the codes; the count above would also accept two keys swapped.
    EXPECT_EQ(posted, std::vector<std::uint32_t>(std::begin(keys), std::end(keys)));
    // The picture is there to be looked at; a save that fails does not fail the test.
    link.window.grab().save(KOV_TEST_BINARY_DIR "/virtual-keypad.png");
}

TEST(VirtualKeypadCross, PictureKeypadShowsTheDriversLedsAndSendsItsKeys)
{
    TCrossLink<TVirtualKeypadFMNew> link;
    link.keypad.UpdateDisplay("Blok 1 ingeschakeld", "01/12 Gereed", -1, -1);
    // The same two bits as in the test above plus 0x0002, which together light items 21, 22 and 23
    // of the picture.
    link.keypad.UpdateLedStatus(0x0001 | 0x0004 | 0x0002);
    ASSERT_TRUE(RunEventsUntil([&] { return link.window.Highlighted(23); }));
    EXPECT_TRUE(link.window.Highlighted(21));
    EXPECT_TRUE(link.window.Highlighted(22));
    EXPECT_EQ(link.window.findChild<QLabel*>("line1")->text().toStdString(), "Blok 1 ingeschakeld ");
    int x = 0;
    int y = 0;
    ASSERT_TRUE(TVirtualKeypadFMNew::KeyCentre(VK_KEY_0, x, y));
    // Goes through the mouse handlers in the order a real click would: move, press, release. The
    // key counts as held between the last two.
    link.window.Image1MouseMove(x, y);
    link.window.Image1MouseDown(x, y);
    EXPECT_TRUE(link.window.Held(VK_KEY_0));
    link.window.Image1MouseUp();
    ASSERT_TRUE(RunEventsUntil([&] { return link.owner.Count(MSG_KEYPAD_KEY) == 1; }));
    // The digit 0 has key code 1, as code 0 means no key.
    EXPECT_EQ(link.owner.Reports().back().param, 1u);
    link.window.Image1MouseMove(x + 3, y - 2);
    link.window.grab().save(KOV_TEST_BINARY_DIR "/virtual-keypad-picture.png");
}

TEST(VirtualKeypadFM, ButtonsCarryTheirKeyCodesAndEveryReleaseIsSent)
{
    TVirtualKeypadFM window;
    // Key codes of the digits run one above the digit: code 1 is the 0 button and code 10 the 9
    // button.
    EXPECT_EQ(window.Button(1)->objectName(), "Button0");
    EXPECT_EQ(window.Button(10)->objectName(), "Button9");
    EXPECT_EQ(window.findChild<QPushButton*>("ButtonStar")->property("Tag").toUInt(), 25u);
    EXPECT_EQ(window.findChild<QPushButton*>("ButtonMedical")->property("Tag").toUInt(), 19u);
    EXPECT_EQ(window.LineLength(), 16);
    EXPECT_EQ(window.ShapeFill("Led"), QColor(0x80, 0, 0)) << "maroon until the panel connects";
    TPanelEnd panel(window);
    panel.Send(Bytes({1, 3, 0}));
    // The version must have arrived before the first key is pressed, since the bytes expected
    // below are those for 0x0300.
    ASSERT_TRUE(RunEventsUntil([&] { return window.KeypadVersion() == 0x0300; }));
    window.Button(1)->pressed();
    window.Button(1)->released();
    window.Button(VK_KEY_FIRE)->pressed();
    window.Button(VK_KEY_FIRE)->released();
    // Four frames of four bytes, one per press or release. The third byte is 0x40 plus an index:
    // key code 1 goes as index 9, so 0x49, and each release as 0x40. The press of Fire therefore
    // looks the same as a release.
    EXPECT_EQ(ReadExactly(panel.handle, 16),
              Bytes({2, 0x0B, 0x49, 3, 2, 0x0B, 0x40, 3, 2, 0x0B, 0x40, 3, 2, 0x0B, 0x40, 3}))
        << "Fire is missing from table B and goes as index 0";
}

TEST(VirtualKeypadFMNew, HotSpotsDraggingAndTheHoverFrame)
{
    TVirtualKeypadFMNew window;
    window.show();
    EXPECT_EQ(window.size(), QSize(233, 232));
    EXPECT_EQ(TVirtualKeypadFMNew::KeyAt(29, 38), VK_KEY_LEFT);
    EXPECT_EQ(TVirtualKeypadFMNew::KeyAt(116, 192), VK_KEY_0);
    EXPECT_EQ(TVirtualKeypadFMNew::KeyAt(203, 194), VK_KEY_FIRE);
    EXPECT_EQ(TVirtualKeypadFMNew::KeyAt(86, 38), 0) << "no key in that cell";
    EXPECT_EQ(TVirtualKeypadFMNew::KeyAt(60, 101), 0);
    EXPECT_TRUE(window.Highlighted(VK_KEY_PANIC));
    EXPECT_TRUE(window.Highlighted(VK_KEY_FIRE));
    // With a panel connected, the zero count below cannot come from a missing connection.
    TPanelEnd panel(window);
    for (std::uint8_t item : {21, 22})
    {
        int x = 0;
        int y = 0;
        ASSERT_TRUE(TVirtualKeypadFMNew::KeyCentre(item, x, y));
        window.Image1MouseMove(x, y);
        window.Image1MouseDown(x, y);
        window.Image1MouseUp();
    }
    EXPECT_EQ(window.KeysSent(), 0u) << "the LED items 21 and 22 cannot be pressed";
    window.Image1MouseDown(100, 10);
    EXPECT_TRUE(window.DragStarted());
    // Lets go before the moves below, so that they are plain hovering and not part of the drag.
    window.Image1MouseUp();
    const QImage before = window.Canvas().toImage();
    window.Image1MouseMove(86, 101);
    EXPECT_EQ(window.HoveredKey(), 2);
    const QImage framed = window.Canvas().toImage();
    // The frame's left edge lies 11 pixels left of the point hovered: 86 - 11 = 75 here, and 116 -
    // 11 = 105 for the next key.
    EXPECT_EQ(framed.pixelColor(75, 101), QColor(192, 192, 192)) << "the silver frame";
    window.Image1MouseMove(116, 101);
    EXPECT_NE(window.Canvas().toImage().pixelColor(75, 101), QColor(192, 192, 192))
        << "moved to the next key";
    EXPECT_EQ(window.Canvas().toImage().pixelColor(105, 101), QColor(192, 192, 192));
    (void)before;
}

TEST(VirtualKeypadFMNew, TheKeypadDialogsWindowGetsTheDropShadow)
{
    TVirtualKeypadFMNew window;
    // Sets the hint first; without it the check below would pass even if SetDropShadow did
    // nothing.
    window.setWindowFlag(Qt::NoDropShadowWindowHint, true);
    SetDropShadow(&window);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    // A null window has to be accepted; the check is that the call returns.
    SetDropShadow(nullptr);
}
