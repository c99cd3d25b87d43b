/*
 * Runs TNtpClient against a fake UDP server on the loopback interface and checks both the packets
 * it sends and what it does with the answers. Poll sends a 48-byte request, the server's callback
 * builds an answer from it, and an accepted answer leads to a call of the clock setter and a
 * MSG_CLOCK_SET message to the attached observers. The setter is passed in through the settings,
 * so an answer reaches a test's function instead of the system clock. Observers are attached
 * before Poll, since the answer is handled asynchronously.
 */
#include "kov/net/NtpClient.h"
#include "kov/runtime/Timer.h"

#include "SocketTestSupport.h"
#include "tests/kov/runtime/SyscallRefusal.h"

#include <gtest/gtest.h>

using namespace KovLibrary;
using namespace std::chrono_literals;

namespace
{
// 2024-01-01 00:00:00 UTC in NTP seconds.
constexpr std::uint32_t newYear2024 = 1704067200u + TNtpClient::secondsFrom1900To1970;

// Writes the value in network byte order, highest byte first: 0x00000800 becomes 00 00 08 00. The
// string must already hold four bytes from the given offset.
void PutLong(std::string& s, std::size_t at, std::uint32_t v)
{
    s[at] = static_cast<char>(v >> 24);
    s[at + 1] = static_cast<char>(v >> 16);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
}

// A server's reply: stratum 1, the request's transmit time as originate, the given transmit.
std::string Reply(const std::string& request, std::uint32_t seconds, std::uint32_t fraction)
{
    std::string r(48, '\0');
    r[0] = 0x1C; // LI 0, VN 3, mode 4
    r[1] = 1;
    r[2] = 4;
    r[3] = static_cast<char>(-20);
    // Root delay and dispersion are 16.16 fixed-point seconds: 0x0800 / 65536 is 0.03125 s and
    // 0x1000 / 65536 is 0.0625 s. The log test below expects them as 31250 and 62500 microseconds.
    PutLong(r, 4, 0x00000800);
    PutLong(r, 8, 0x00001000);
    r.replace(12, 4, "GPS", 4);
    PutLong(r, 16, seconds - 10);
    // Bytes 40 to 47 of the request, its transmit stamp, come back as the originate stamp. This
    // ties an answer to its request; a client that finds another value there ignores the answer.
    r.replace(24, 8, request.substr(40, 8));
    PutLong(r, 32, seconds);
    PutLong(r, 40, seconds);
    PutLong(r, 44, fraction);
    return r;
}

T_NtpSettings Settings(std::uint16_t port)
{
    T_NtpSettings settings;
    settings.serverPort = port;
    // By default any attempt to set the clock fails the test, so tests that expect one must
    // replace this function.
    settings.setClock = [](const T_TimeValue&) -> bool
    {
        ADD_FAILURE() << "the clock was set";
        return false;
    };
    return settings;
}

const unsigned char loopback[4] = {127, 0, 0, 1};
} // namespace

TEST(NtpClient, FractionsAndMicrosecondsConvertBothWays)
{
    struct T_Case
    {
        std::uint32_t fraction;
        std::uint32_t microseconds;
    };
    // A fraction counts units of 1/2^32 s, so 0x50000000 is 5/16 of a second, or 312500
    // microseconds.
    const T_Case cases[] = {{0, 0}, {0x50000000, 312500}, {0x80000000, 500000}, {0x40000000, 250000}};
    for (const T_Case& c : cases)
        EXPECT_EQ(TNtpClient::MicrosecondsFromFraction(c.fraction), c.microseconds) << std::hex << c.fraction;
    // Integer conversion may lose a fraction of a unit each way, so the round trip is allowed to
    // be one microsecond off.
    for (std::uint32_t us : {0u, 1u, 312500u, 500000u, 999999u})
        EXPECT_NEAR(static_cast<double>(
                        TNtpClient::MicrosecondsFromFraction(TNtpClient::FractionFromMicroseconds(us))),
                    us, 1.0);
    // NTP counts from 1900 and T_TimeValue from 1970. The shifted value, 3913056000, still fits in
    // 32 unsigned bits.
    EXPECT_EQ(TNtpClient::ToNtp(T_TimeValue{1704067200, 0}).seconds, newYear2024);
    EXPECT_EQ(TNtpClient::FromNtp(T_NtpTime{newYear2024, 0x50000000}), (T_TimeValue{1704067200, 312500}));
}

TEST(NtpClient, TheRequestCarriesTheClientsTimeAsTransmitStamp)
{
    TFakeClock clock(T_TimeValue{1704067200, 250000});
    TScopedClock installed(clock);
    TFakeUdpServer server([](const std::string&, const sockaddr_in&) { return std::string(); });
    TNtpClient client(loopback, false, Settings(server.Port()));
    EXPECT_TRUE(client.IsOpen());
    // Settings leaves the poll interval alone, so this is the default of 300 seconds. The test
    // calls Poll itself rather than wait for the timer.
    EXPECT_EQ(client.PollTimer()->Value().tv_sec, 300);
    EXPECT_TRUE(client.PollTimer()->Running());
    EXPECT_TRUE(client.Poll());
    // This recorder is attached to nothing; only its WaitFor is used, because the server receives
    // the request asynchronously.
    TRecorder wait;
    ASSERT_TRUE(wait.WaitFor([&] { return server.Requests().size() == 1; }));
    const std::string request = server.Requests()[0];
    ASSERT_EQ(request.size(), 48u);
    // 0x1B is 00 011 011 in bits: leap indicator 0, version 3, mode 3 (client). The last byte,
    // 0xFA, is a precision of -6.
    EXPECT_EQ(request.substr(0, 4), std::string("\x1B\x00\x04\xFA", 4));
    EXPECT_EQ(request.substr(4, 8), std::string("\x00\x01\x00\x00\x00\x01\x00\x00", 8));
    // Reference id and the reference, originate and receive stamps (4 + 8 + 8 + 8 bytes) stay zero
    // in a request.
    EXPECT_EQ(request.substr(12, 28), std::string(28, '\0'));
    std::string stamp(8, '\0');
    PutLong(stamp, 0, newYear2024);
    PutLong(stamp, 4, TNtpClient::FractionFromMicroseconds(250000));
    EXPECT_EQ(request.substr(40, 8), stamp);
    EXPECT_EQ(client.SentTime(), (T_TimeValue{1704067200, 250000}));
}

TEST(NtpClient, TheServersAnswerSetsTheClockAndTellsTheObserversAnHourAhead)
{
    TFakeUdpServer server([](const std::string& request, const sockaddr_in&)
                          { return Reply(request, newYear2024, 0x50000000); });
    // Declared before the client, whose setter writes to it, so that it outlives the client.
    std::vector<T_TimeValue> set;
    T_NtpSettings settings = Settings(server.Port());
    settings.setClock = [&](const T_TimeValue& time)
    {
        set.push_back(time);
        return true;
    };
    TRecorder observer;
    TNtpClient client(loopback, true, settings);
    client.Attach(observer.Queue());
    client.Poll();
    ASSERT_TRUE(observer.WaitFor([&] { return observer.Count(MSG_CLOCK_SET) == 1; }));
    const T_Event e = observer.Events()[0];
    EXPECT_EQ(e.param, 0u);
    EXPECT_EQ(e.sender, static_cast<TBaseClass*>(&client));
    // The message carries two 32-bit numbers in the machine's byte order, seconds and then
    // microseconds; memcpy avoids an unaligned read.
    ASSERT_EQ(e.data.size(), 8u);
    std::uint32_t seconds, microseconds;
    std::memcpy(&seconds, e.data.data(), 4);
    std::memcpy(&microseconds, e.data.data() + 4, 4);
    // 1704067200 + 3600: the hour is added to the UTC seconds themselves, and the setter gets the
    // same shifted time.
    EXPECT_EQ(seconds, 1704070800u); // 01:00:00 UTC
    EXPECT_EQ(microseconds, 312500u);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0], (T_TimeValue{1704070800, 312500}));
    EXPECT_NE(client.ReceivedTime().tv_sec, 0);
}

TEST(NtpClient, ARefusedClockStillTellsTheObservers)
{
    TFakeUdpServer server([](const std::string& request, const sockaddr_in&)
                          { return Reply(request, newYear2024, 0); });
    TMonitorCapture capture;
    T_NtpSettings settings = Settings(server.Port());
    settings.setClock = [](const T_TimeValue&) { return false; };
    TRecorder observer;
    TNtpClient client(loopback, true, settings);
    // The packet's fields are checked through debug output. The console is shared static state, so
    // the level is put back to 0 at the end.
    TNtpClient::statics.pConsole()->SetDebugLevel(1);
    client.Attach(observer.Queue());
    client.Poll();
    ASSERT_TRUE(observer.WaitFor([&] { return observer.Count(MSG_CLOCK_SET) == 1; }));
    // The text may still be incomplete when the message arrives, so the test waits for this line
    // before it takes its copy.
    EXPECT_TRUE(observer.WaitFor([&] { return capture.Text().find("Our recv  ") != std::string::npos; }));
    const std::string text = capture.Text();
    EXPECT_NE(text.find("Error settting new time!\n"), std::string::npos);
    EXPECT_NE(text.find("LI=0  VN=3  Mode=4  Stratum=1  Poll=4  Precision=-20\n"), std::string::npos);
    EXPECT_NE(text.find("Delay=31250.0  Dispersion=62500.0  Refid=71.80.83.0\n"), std::string::npos);
    EXPECT_NE(text.find("Transmit  " + std::to_string(newYear2024) + ".0000000000\n"), std::string::npos);
    TNtpClient::statics.pConsole()->SetDebugLevel(0);
}

TEST(NtpClient, AnswersThatAreNotTheServersReplyToTheRequestAreIgnored)
{
    struct T_Case
    {
        const char* what;
        std::function<void(std::string&)> spoil;
    };
    // Each entry breaks one condition of a valid answer. Byte 31 is the last of the originate
    // stamp, 0xDC sets the leap indicator to 3, and 47 bytes is one short of a full packet.
    const T_Case cases[] = {
        {"another originate", [](std::string& r) { r[31] = static_cast<char>(r[31] ^ 1); }},
        {"client mode", [](std::string& r) { r[0] = 0x1B; }},
        {"stratum 0", [](std::string& r) { r[1] = 0; }},
        {"not synchronised", [](std::string& r) { r[0] = static_cast<char>(0xDC); }},
        {"short", [](std::string& r) { r.resize(47); }},
    };
    for (const T_Case& c : cases)
    {
        TFakeUdpServer server(
            [&](const std::string& request, const sockaddr_in&)
            {
                std::string r = Reply(request, newYear2024, 0);
                c.spoil(r);
                return r;
            });
        TRecorder observer;
        TNtpClient client(loopback, true, Settings(server.Port()));
        client.Attach(observer.Queue());
        client.Poll();
        ASSERT_TRUE(observer.WaitFor([&] { return server.Requests().size() == 1; }));
        // That nothing happens cannot be waited for, so the client gets 60 ms after the request to
        // handle the answer wrongly.
        std::this_thread::sleep_for(60ms);
        EXPECT_EQ(observer.Count(MSG_CLOCK_SET), 0u) << c.what;
    }
    // The right reply from another port is not the server's either.
    TFakeUdpServer stranger([](const std::string&, const sockaddr_in&) { return std::string(); });
    TFakeUdpServer server(
        [&](const std::string& request, const sockaddr_in& from)
        {
            // The content is fully valid and only the sending port differs, so the source is the
            // sole ground for ignoring it.
            stranger.SendTo(from, Reply(request, newYear2024, 0));
            return std::string();
        });
    TRecorder observer;
    TNtpClient client(loopback, true, Settings(server.Port()));
    client.Attach(observer.Queue());
    client.Poll();
    ASSERT_TRUE(observer.WaitFor([&] { return server.Requests().size() == 1; }));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(observer.Count(MSG_CLOCK_SET), 0u);
}

TEST(NtpClient, ASocketThatCannotBeOpenedIsReportedAndNoRequestGoesOut)
{
    std::unique_ptr<TNtpClient> client;
    // The client must be constructed inside the call, since its constructor opens the socket;
    // there socket() fails with EMFILE.
    const bool filtered = WithRefusedSyscalls(
        {SYS_socket}, EMFILE, [&] { client = std::make_unique<TNtpClient>(loopback, false); });
    if (!filtered)
        GTEST_SKIP() << "system call filters are not allowed here";
    EXPECT_FALSE(client->IsOpen());
    EXPECT_FALSE(client->Poll());
}
