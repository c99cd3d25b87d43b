/*
 * Exercises a keypad window in two ways: most tests hand unframed messages straight to its message
 * handler through a recording subclass, while the link tests send framed bytes over a loopback
 * socket. Window and test code share one thread, so nothing sent over a socket is accepted, read
 * or answered until the test runs the event loop; the helpers therefore poll a condition while
 * events run. Payloads start with a type byte: 1 carries the version, 7 carries a mask byte whose
 * bits say which fields follow. The version governs both line length and key numbering, and one
 * case compares these with the keypad driver's own tables.
 */
#include "winvyn/views/VKGenericFm.h"

#include "kov/device/drivers/KeypadFrame.h"
#include "kov/device/drivers/KeypadKeys.h"
#include "tests/kov/net/SocketTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <sys/socket.h>
#include <thread>

namespace
{
// Taking int lets character literals and values above 127, such as 0xFF, stand in one braced list
// without a narrowing error. Appending byte by byte also keeps zeros inside the string.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

std::string Framed(const std::string& payload)
{
    const auto frame = KovLibrary::KeypadFrame::Encode(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                                       payload.size());
    return std::string(frame.begin(), frame.end());
}

// Whether the window closes the connection, running its events meanwhile.
bool ClosedByWindow(int handle)
{
    // An orderly close makes recv return 0; while nothing has arrived it returns -1, so polling
    // goes on. MSG_DONTWAIT is essential: a blocking read would stop the event loop that has to
    // perform the close.
    return RunEventsUntil(
        [&]
        {
            char byte;
            return ::recv(handle, &byte, 1, MSG_DONTWAIT) == 0;
        });
}

// A keypad window that records what it is asked to show.
class TRecordingKeypad final : public TVKGenericFm
{
public:
    // Starts at 20 characters so that tests sending no version message have a known width: "ABC"
    // is then padded with 17 spaces.
    TRecordingKeypad() : TVKGenericFm(nullptr, Qt::Window) { SetLineLength(20); }
    void Apply(const std::string& payload)
    {
        // Enters behind the framing, so payloads given here carry no STX, ETX or escapes.
        VkHandleMessage(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    }
    std::vector<std::uint32_t> statuses;
    std::vector<std::pair<int, std::string>> lines;
    std::vector<std::uint8_t> leds;
    std::vector<bool> buzzer;

protected:
    void ShowLinkStatus(std::uint32_t colour) override { statuses.push_back(colour); }
    void ShowDisplayLine(int line, const std::string& text) override { lines.emplace_back(line, text); }
    void ShowLeds(std::uint8_t bits) override { leds.push_back(bits); }
    void ShowBuzzer(bool on) override { buzzer.push_back(on); }
};

// A panel connecting to a listening keypad window on loopback.
class KeypadLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, which is why the panel asks for ListenPort
        // afterwards. The list holds the peer addresses to admit.
        ASSERT_TRUE(window.Listen(0, {"127.0.0.1"}));
        panel = ConnectedSocket(window.ListenPort());
        ASSERT_GE(panel, 0);
        // The connect can succeed before the window has accepted the peer, so events must run
        // until the window itself reports the panel.
        ASSERT_TRUE(RunEventsUntil([&] { return window.PanelConnected(); }));
    }
    void TearDown() override { ::close(panel); }
    void Send(const std::string& bytes)
    {
        // A failed ASSERT here leaves only this helper, not the calling test. The send blocks when
        // the socket buffers are full, which matters for large streams.
        ASSERT_EQ(::send(panel, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    // The count is cumulative over the window's life, so callers pass the total expected so far
    // (2, then 3, then 4), not the number just sent.
    bool AwaitHandled(std::uint64_t n)
    {
        return RunEventsUntil([&] { return window.MessagesHandled() >= n; });
    }

    TRecordingKeypad window;
    int panel{-1};
};
} // namespace

TEST(VKGenericFm, TextFieldsByTheirCountByte)
{
    TRecordingKeypad window;
    window.Apply(Bytes({7, 0x10, 3, 'A', 'B', 'C'}));
    EXPECT_EQ(window.Line(1), "ABC" + std::string(17, ' '));
    window.Apply(Bytes({7, 0x20}) + "Twenty characters!!!");
    EXPECT_EQ(window.Line(2), "Twenty characters!!!") << "a first byte above the length is text";
    // The seven bytes are BCD: year 26, century 20, a byte not shown, minute 45, hour 13, day 15,
    // month 12. Bit 7 on the year byte selects the 24-hour form, whose 16 characters are padded to
    // 20.
    window.Apply(Bytes({7, 0x10, 20, 0x26 | 0x80, 0x20, 0, 0x45, 0x13, 0x15, 0x12}));
    EXPECT_EQ(window.Line(1), "15/12/2026 13:45    ") << "a count equal to the length is a date";
    window.Apply(Bytes({7, 0x30, 2, 'O', 'K', 5, 'x'}));
    EXPECT_EQ(window.Line(1), "OK" + std::string(18, ' '));
    EXPECT_EQ(window.Line(2), "Twenty characters!!!") << "a field cut short is not read";
    // Mask bit 0x02 brings a zero-based row and column, and 0x80 draws the star there: row 1,
    // column 3 is the "n" of "Twenty".
    window.Apply(Bytes({7, 0x82, 1, 3}));
    EXPECT_EQ(window.Line(2), "Twe*ty characters!!!") << "the star at the cursor";
    // Without bit 0x02 the character goes to row 0, column 0; the position from the previous
    // message is not carried over.
    window.Apply(Bytes({7, 0x08, '#'}));
    EXPECT_EQ(window.Line(1).substr(0, 3), "#K ") << "a character at the default cursor";
    window.Apply(Bytes({7, 0x0A, 0, 25, '#'}));
    EXPECT_EQ(window.Line(1).substr(0, 3), "#K ") << "a column beyond the line is ignored";
}

TEST(VKGenericFm, TwelveHourClock)
{
    struct T_Case
    {
        std::uint8_t hour;
        const char* shown;
        const char* half;
    };
    for (const T_Case& c : {T_Case{0x20, "08", "PM"}, T_Case{0x00, "12", "AM"}, T_Case{0x12, "12", "PM"},
                            T_Case{0x09, "09", "AM"}})
    {
        // The year byte lacks bit 7, so the hour is shown in 12-hour form: BCD 0x20 is 20, less 12
        // gives "08" and "PM". The hour starts at offset 11, after "dd/mm/yyyy ", and the half at
        // 17.
        const std::uint8_t date[7] = {0x26, 0x20, 0, 0x07, c.hour, 0x01, 0x01};
        const std::string text = TVKGenericFm::DateTimeText(date);
        EXPECT_EQ(text.substr(11, 2), c.shown) << int(c.hour);
        EXPECT_EQ(text.substr(17, 2), c.half) << int(c.hour);
    }
}

TEST(VKGenericFm, KeyIndexByVersion)
{
    struct T_Case
    {
        std::uint16_t version;
        std::uint8_t key;
        std::uint8_t index;
    };
    // The high byte of the version picks the table. Index 0 means the key does not exist there, as
    // for every key tried with 0x0500.
    for (const T_Case& c :
         {T_Case{0x0190, VK_KEY_STAR, 6}, T_Case{0x0190, VK_KEY_0, 5}, T_Case{0x0300, VK_KEY_0, 9},
          T_Case{0x0210, VK_KEY_0, 5}, T_Case{0x0190, VK_KEY_MEDICAL, 7}, T_Case{0x0300, VK_KEY_PANIC, 0},
          T_Case{0x0300, VK_KEY_FIRE, 0}, T_Case{0x0210, VK_KEY_FIRE, 13}, T_Case{0x0210, VK_KEY_MEDICAL, 7},
          T_Case{0x0410, VK_KEY_FIRE, 17}, T_Case{0x0410, VK_KEY_POUND, 22}, T_Case{0x0500, VK_KEY_0, 0}})
        EXPECT_EQ(TVKGenericFm::KeyIndex(c.key, c.version), c.index)
            << std::hex << c.version << " key " << int(c.key);
}

TEST(VKGenericFm, VersionSetsLineLength)
{
    TRecordingKeypad window;
    window.Apply(Bytes({1, 0x01, 0x90}));
    EXPECT_EQ(window.KeypadVersion(), 0x0190);
    EXPECT_EQ(window.LineLength(), 16);
    window.Apply(Bytes({1, 0x02, 0x10}));
    EXPECT_EQ(window.LineLength(), 16);
    window.Apply(Bytes({1, 0x03, 0x00}));
    EXPECT_EQ(window.LineLength(), 20);
    window.Apply(Bytes({1, 0x05}));
    EXPECT_EQ(window.KeypadVersion(), 0x0300) << "a short version message is not read";
}

// For every major version the window sends each of its keys as the index the keypad driver
// reads as that key, and lays out lines as long as the driver writes them.
TEST(VKGenericFm, WindowAndDriverAgreeOnKeysAndLineLengthForEveryVersion)
{
    TRecordingKeypad window;
    for (std::uint8_t major = 0; major <= 5; ++major)
    {
        window.Apply(Bytes({1, major, 0x10}));
        EXPECT_EQ(window.LineLength(), KovLibrary::KeypadLineLength(major)) << int(major);
        for (std::uint8_t key = 1; key <= VK_KEY_RIGHT; ++key)
        {
            const std::uint8_t index =
                TVKGenericFm::KeyIndex(key, static_cast<std::uint16_t>(major << 8 | 0x10));
            // A key travels as 0x40 plus its index, so index 9 is sent as 0x49. Bare 0x40 is the
            // release, which is why index 0 cannot name a key.
            const std::uint8_t arrives =
                KovLibrary::TranslateKeypadKey(static_cast<std::uint8_t>(0x40 + index), major);
            // The driver numbers pound and star 26 and 27, unlike the window's constants; the
            // other keys have the same number on both sides.
            const std::uint8_t meant = key == VK_KEY_POUND ? 26 : key == VK_KEY_STAR ? 27 : key;
            // A key the window cannot send must be unknown to the driver as well, or a real key
            // would silently be lost.
            if (index != 0)
                EXPECT_EQ(arrives, meant) << "major " << int(major) << " key " << int(key);
            else
                EXPECT_EQ(KovLibrary::KeypadKeyIndex(meant, major), 0)
                    << "major " << int(major) << " key " << int(key);
        }
    }
}

TEST(VKGenericFm, BuzzerBlinksItsRepeatsThenStops)
{
    TRecordingKeypad window;
    // Mode 2 blinks, here every 5 ticks for 3 toggles; it starts on, so an odd count ends off.
    window.Apply(Bytes({7, 0x04, 2, 5, 3}));
    EXPECT_TRUE(window.BuzzerOn());
    std::vector<bool> seen;
    for (int tick = 0; tick < 40; ++tick)
    {
        const bool before = window.BuzzerOn();
        window.OutputTimerTimer();
        if (window.BuzzerOn() != before)
            seen.push_back(window.BuzzerOn());
    }
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false})) << "three toggles 500 ms apart";
    EXPECT_EQ(window.Indicator(3).period, 0) << "stopped";
    // 255 is not counted down. Were it a plain count, 255 toggles would end with the buzzer off
    // long before tick 600.
    window.Apply(Bytes({7, 0x04, 2, 1, 255}));
    for (int tick = 0; tick < 600; ++tick)
        window.OutputTimerTimer();
    EXPECT_TRUE(window.BuzzerOn()) << "endless: an even number of toggles";
    EXPECT_EQ(window.Indicator(3).repeats, 255);
    window.Apply(Bytes({7, 0x04, 0x82}));
    EXPECT_EQ(window.Indicator(3).mode, 2) << "a mode with bit 7 changes nothing";
    window.Apply(Bytes({7, 0x04, 4, 3, 1}));
    EXPECT_FALSE(window.BuzzerOn());
    std::vector<bool> flash;
    for (int tick = 0; tick < 20; ++tick)
    {
        window.OutputTimerTimer();
        flash.push_back(window.BuzzerOn());
    }
    // Samples are taken after each tick: ticks 1, 2, 4, 5 and 6 read off, which leaves 15 of 20
    // on.
    EXPECT_EQ(std::count(flash.begin(), flash.end(), true), 15) << "off 3, on 1, off 3, on for good";
}

TEST(VKGenericFm, LedBitsKeepTheBuzzerBit)
{
    TRecordingKeypad window;
    window.Apply(Bytes({7, 0x04, 1}));
    window.Apply(Bytes({7, 0x04, 1, 0, 0}));
    window.Apply(Bytes({7, 0x40, 0x15}));
    // Of 0x15, bits 0x04 and 0x01 enter the state and 0x10 does not; the buzzer's own 0x08 stays,
    // giving 0x0D.
    EXPECT_EQ(window.StateBits(), 0x0D);
    EXPECT_EQ(window.leds.back(), 0x15) << "shown with the received byte";
}

TEST_F(KeypadLink, FramesAreAppliedAndTheStatusTogglesPerFrame)
{
    EXPECT_EQ(window.LinkStatus(), TVKGenericFm::colourConnected);
    // The payloads contain 0x02 and 0x03, the frame delimiters themselves, so they arrive intact
    // only if encoding and decoding agree on escaping.
    Send(Framed(Bytes({7, 0x10, 3, 'A', 0x03, 'C'})) + Framed(Bytes({7, 0x20, 2, 0x02, 0xFF})));
    ASSERT_TRUE(AwaitHandled(2));
    EXPECT_EQ(window.Line(1).substr(0, 3), Bytes({'A', 0x03, 'C'}));
    EXPECT_EQ(window.Line(2).substr(0, 2), Bytes({0x02, 0xFF}));
    EXPECT_EQ(window.statuses,
              (std::vector<std::uint32_t>{TVKGenericFm::colourConnected, TVKGenericFm::colourTraffic,
                                          TVKGenericFm::colourConnected}));
    Send(std::string(150, 'x') + Framed(Bytes({7, 0x40, 1})));
    ASSERT_TRUE(AwaitHandled(3));
    EXPECT_EQ(window.StateBits(), 1);
    Send(Bytes({2}) + std::string(101, 'y') + Framed(Bytes({7, 0x40, 2})));
    ASSERT_TRUE(AwaitHandled(4)) << "an STX left open past 100 bytes is dropped with what came with it";
}

// A panel that puts an empty frame before every frame, as fast as it can: the empty ones are
// dropped and every frame behind them applied, so nothing piles up unframed; the window answers
// within a second meanwhile and its keys still reach the panel.
TEST_F(KeypadLink, EmptyFramesAreDroppedAndTheFramesBehindThemApplied)
{
    const std::string unit = Bytes({2, 3}) + Framed(Bytes({7, 0x40, 1}));
    constexpr std::size_t units = 256 * 1024 / 8;
    std::string stream;
    for (std::size_t i = 0; i < units; ++i)
        stream += unit;
    // Sending needs its own thread: once the socket buffers fill, send blocks until the window
    // reads, and the window reads only while this thread runs events. No ASSERT may return before
    // the join, since destroying a joinable thread terminates the program.
    std::thread flood([&] { Send(stream); });
    std::size_t mostUnframed = 0;
    qint64 longest = 0;
    bool keySent = false;
    QElapsedTimer patience;
    patience.start();
    while (window.MessagesHandled() < units && patience.elapsed() < 20000 * TestSupport::sanitizerSlowdown)
    {
        // Each pass is timed separately, so a handler that kept reading without returning to the
        // event loop would show up as one long pass.
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        longest = std::max(longest, pass.elapsed());
        mostUnframed = std::max(mostUnframed, window.Unframed());
        // Halfway through the stream, so the key has to go out while frames are still coming in.
        if (!keySent && window.MessagesHandled() > units / 2)
        {
            window.VkSendKey(VK_KEY_0);
            keySent = true;
        }
    }
    flood.join();
    EXPECT_EQ(window.MessagesHandled(), units);
    EXPECT_LE(mostUnframed, KovLibrary::KeypadFrame::maxUnframed + 1024);
    EXPECT_LT(longest, 1000);
    ASSERT_TRUE(keySent);
    EXPECT_EQ(ReadExactly(panel, 4).size(), 4u) << "the key went out during the flood";
}

TEST_F(KeypadLink, KeysGoToThePanelByItsVersion)
{
    Send(Framed(Bytes({1, 3, 0})));
    // The version must be handled before the key is sent, because it decides the index: key 0 is 9
    // for major 3, but 5 when no version has come.
    ASSERT_TRUE(AwaitHandled(1));
    window.VkSendKey(VK_KEY_0);
    window.VkSendRelease();
    EXPECT_EQ(ReadExactly(panel, 8), Bytes({2, 0x0B, 0x49, 3, 2, 0x0B, 0x40, 3}));
    ::close(panel);
    // Keeps TearDown from closing the same descriptor number twice if an assertion ends the test
    // before the reconnect.
    panel = -1;
    ASSERT_TRUE(RunEventsUntil([&] { return !window.PanelConnected(); }));
    EXPECT_EQ(window.LinkStatus(), TVKGenericFm::colourClosed);
    panel = ConnectedSocket(window.ListenPort());
    ASSERT_TRUE(RunEventsUntil([&] { return window.PanelConnected(); })) << "the panel may come again";
}

TEST_F(KeypadLink, OnePanelAtATime)
{
    const int second = ConnectedSocket(window.ListenPort());
    ASSERT_GE(second, 0);
    EXPECT_TRUE(ClosedByWindow(second)) << "a second peer is closed";
    window.VkSendKey(VK_KEY_0);
    EXPECT_EQ(ReadExactly(panel, 4), Bytes({2, 0x0B, 0x45, 3})) << "keys only to the first";
    ::close(second);
}

TEST(VKGenericFmAdmission, APeerFromAnotherAddressIsRefused)
{
    TRecordingKeypad window;
    ASSERT_TRUE(window.Listen(0, {"10.1.2.3"}));
    const int stranger = ConnectedSocket(window.ListenPort());
    // The TCP connection itself succeeds; the refusal shows as a close once the window has seen
    // the peer's address.
    ASSERT_TRUE(ClosedByWindow(stranger));
    EXPECT_FALSE(window.PanelConnected());
    ::close(stranger);
}

TEST(VKGenericFmAdmission, APeerFromAnyAdmittedAddressIsTakenAndNoneAdmitsNobody)
{
    {
        TRecordingKeypad window;
        ASSERT_TRUE(window.Listen(0, {"10.1.2.3", "127.0.0.1"}));
        const int panel = ConnectedSocket(window.ListenPort());
        EXPECT_TRUE(RunEventsUntil([&] { return window.PanelConnected(); }));
        ::close(panel);
    }
    TRecordingKeypad window;
    // An empty list means no peer at all, not an open door for every peer.
    ASSERT_TRUE(window.Listen(0, {}));
    const int stranger = ConnectedSocket(window.ListenPort());
    ASSERT_TRUE(ClosedByWindow(stranger));
    EXPECT_FALSE(window.PanelConnected());
    ::close(stranger);
}
