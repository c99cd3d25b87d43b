/*
 * Checks the remote view of a keypad over real loopback sockets, with the test playing the viewer.
 * Keypad messages leave framed between 2 and 3, and frames from the viewer are unescaped, filtered
 * down to key presses and handed to the keypad. The framing is also tested alone, without sockets.
 * Bytes arrive asynchronously, so the tests wait with a bounded poll before they compare, and a
 * viewer has to read the version frame first or its later reads are out of step.
 */
#include "kov/device/drivers/RemoteSpy.h"
#include "kov/device/drivers/KeypadFrame.h"
#include "kov/device/drivers/MbusKeypad.h"

#include "../../net/SocketTestSupport.h"
#include "../BusTestSupport.h"

#include <gtest/gtest.h>

using namespace KovLibrary;

namespace
{
// Appends byte by byte, so zero bytes are kept; a string made from a literal would end at the
// first one.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

std::string Framed(std::initializer_list<int> payload)
{
    const std::string bytes = Bytes(payload);
    const auto frame = KeypadFrame::Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return std::string(frame.begin(), frame.end());
}

// A viewer on a loopback port and a keypad of the tests whose remote view connects to it.
class RemoteSpyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The listener must exist before Open, which connects to its port; the connection can then
        // be accepted afterwards on the same thread.
        listener = ListeningSocket();
        const unsigned char loopback[4] = {127, 0, 0, 1};
        ASSERT_TRUE(spy.Open(loopback, LocalPort(listener)));
        viewer = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(viewer, 0);
        ASSERT_EQ(ReadExactly(viewer, 5), Bytes({2, 1, 0, 0, 3})) << "the version at once";
    }
    void TearDown() override
    {
        ::close(viewer);
        ::close(listener);
    }
    void Write(const std::string& bytes)
    {
        ASSERT_EQ(::send(viewer, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    // Waits until the keypad has been handed n payloads.
    std::vector<std::string> Handed(std::size_t n)
    {
        // Gives up after 4000 sleeps of a millisecond and returns what is there, so a missing
        // payload fails the caller's comparison instead of hanging the test.
        for (int spin = 0; spin < 4000 && keypad.Data().size() < n; ++spin)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return keypad.Data();
    }

    // Declared before the spy, which holds its address, and therefore destroyed after it.
    TTestDriver keypad{0x03000001, nullptr};
    TRemoteSpy spy{&keypad};
    int listener{-1};
    int viewer{-1};
};
} // namespace

TEST(KeypadFrame, EscapesTheFramingBytes)
{
    // 0x02, 0x03 and 0xFF would be mistaken for framing, so each becomes 0xFF and the byte with
    // bit 0x20 flipped: 0x02 gives 0x22, 0xFF gives 0xDF. Five payload bytes thus take ten on the
    // wire.
    const unsigned char payload[] = {7, 0x40, 0x02, 0x03, 0xFF};
    const auto frame = KeypadFrame::Encode(payload, sizeof payload);
    EXPECT_EQ(std::string(frame.begin(), frame.end()),
              Bytes({2, 7, 0x40, 0xFF, 0x22, 0xFF, 0x23, 0xFF, 0xDF, 3}));
    // Unescape expects the bytes without start and end. It works in place and returns the new
    // length; the vector keeps its old size, so only the first five bytes are compared.
    std::vector<std::uint8_t> escaped(frame.begin() + 1, frame.end() - 1);
    ASSERT_EQ(KeypadFrame::Unescape(escaped.data(), escaped.size()), sizeof payload);
    EXPECT_TRUE(std::equal(payload, payload + sizeof payload, escaped.begin()));
    std::vector<std::uint8_t> trailing{0x41, 0xFF};
    EXPECT_EQ(KeypadFrame::Unescape(trailing.data(), trailing.size()), 2u) << "a lone 0xFF at the end stays";
    EXPECT_EQ(trailing[1], 0xFF);
}

TEST(KeypadFrame, NoiseIsDiscardedAndShortFramesWait)
{
    struct T_Case
    {
        std::string received;
        KeypadFrame::E_Extract result;
        std::size_t left;
    };
    // Without a start byte everything is dropped. An unfinished frame is kept at 80 bytes but
    // dropped at 102, which bounds the buffer when no end byte comes.
    const std::string noise(150, 'x');
    const std::string open = Bytes({2}) + std::string(101, 'y');
    const std::string waiting = Bytes({2}) + std::string(79, 'z');
    for (const T_Case& c :
         {T_Case{noise, KeypadFrame::E_Extract::Wait, 0}, T_Case{open, KeypadFrame::E_Extract::Wait, 0},
          T_Case{waiting, KeypadFrame::E_Extract::Wait, 80},
          T_Case{Bytes({2, 3}), KeypadFrame::E_Extract::Wait, 2},
          T_Case{Bytes({9, 3, 2, 0x0B, 0x4A, 3, 2}), KeypadFrame::E_Extract::Frame, 1}})
    {
        std::vector<std::uint8_t> received(c.received.begin(), c.received.end());
        std::vector<std::uint8_t> payload;
        EXPECT_EQ(KeypadFrame::Extract(received, payload), c.result) << c.received.size();
        EXPECT_EQ(received.size(), c.left) << c.received.size();
    }
}

TEST_F(RemoteSpyTest, SendFramesTheKeypadMessage)
{
    const unsigned char leds[] = {7, 0x40, 0x02, 0x03};
    spy.Send(leds, sizeof leds);
    EXPECT_EQ(ReadExactly(viewer, 8), Bytes({0x02, 0x07, 0x40, 0xFF, 0x22, 0xFF, 0x23, 0x03}));
    // A new version is sent at once, high byte first. The high byte 0x03 equals the end byte and
    // goes out as 0xFF 0x23, so the frame has six bytes instead of five.
    spy.SetVersion(0x0310);
    EXPECT_EQ(ReadExactly(viewer, 6), Bytes({2, 1, 0xFF, 0x23, 0x10, 3}));
}

TEST_F(RemoteSpyTest, KeysFromTheViewerReachTheKeypadAndNothingElseDoes)
{
    Write(Bytes({2, 0x0B, 0x4A, 3}));
    EXPECT_EQ(Handed(1), std::vector<std::string>{Bytes({0x0B, 0x4A})});
    // The noise must not swallow the frame behind it, and 0xFF 0x60 has to arrive as the key byte
    // 0x40.
    Write(std::string(150, 'n') + Bytes({2, 0x0B, 0xFF, 0x60, 3}));
    EXPECT_EQ(Handed(2).back(), Bytes({0x0B, 0x40}));
    // A viewer is no keypad: no tamper, card, power or status report of its own.
    Write(Framed({11, 3}) + Framed({6, 2}) + Framed({11, 7, 3, 1, 2, 3}) + Framed({11, 0x41, 0}) +
          Framed({0x0B, 0x41}) + Framed({0x0B, 0x42}));
    const auto handed = Handed(4);
    ASSERT_EQ(handed.size(), 4u) << "two key frames in one piece are both handed on";
    EXPECT_EQ(handed[2], Bytes({0x0B, 0x41}));
    EXPECT_EQ(handed[3], Bytes({0x0B, 0x42}));
    EXPECT_EQ(spy.Refused(), 4u);
}

TEST(RemoteSpyKeypad, AKeyFromTheViewerIsPostedByTheKeypad)
{
    // The keypad posts to this queue, so the owner is declared first and outlives it.
    TReportDispatcher owner;
    TMbusKeypad keypad(0x03000009, owner.Queue());
    const int listener = ListeningSocket();
    const unsigned char loopback[4] = {127, 0, 0, 1};
    keypad.OpenRemoteSpy(loopback, LocalPort(listener));
    const int viewer = ::accept(listener, nullptr, nullptr);
    ASSERT_EQ(ReadExactly(viewer, 5), Bytes({2, 1, 0, 0, 3}));
    keypad.UpdateDisplay("KEYPAD", nullptr, -1, -1);
    // The 6 is the length of the text: start, three header bytes, six characters and the end make
    // eleven bytes.
    EXPECT_EQ(ReadExactly(viewer, 11), Bytes({2, 7, 0x10, 6}) + "KEYPAD" + Bytes({3}))
        << "mirrored though the keypad is not on a bus";
    const std::string key = Bytes({2, 0x0B, 0x45, 3});
    ASSERT_EQ(::send(viewer, key.data(), key.size(), 0), 4);
    // The key comes in over the socket and is posted some time later, so the wait is bounded here
    // as well.
    for (int spin = 0; spin < 4000 && owner.Count(MSG_KEYPAD_KEY) == 0; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(owner.Count(MSG_KEYPAD_KEY), 1u);
    EXPECT_EQ(owner.Reports().back().param, 1u) << "index 5 of an older keypad is 0";
    ::close(viewer);
    ::close(listener);
}
