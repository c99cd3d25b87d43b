/*
 * Prints through consoles and reads back what arrives at the monitor capture, in the ring log file
 * and at a local syslog receiver. Each of these outputs has its own level on the console, so a
 * test raises the levels it needs before it prints; a new console admits level 0 to the monitor
 * and has the other two switched off. A capture has to exist before the print it is to see,
 * because it attaches itself to the monitor in its constructor.
 */
#include "kov/console/Console.h"
#include "ConsoleCapture.h"
#include "SyslogReceiver.h"
#include "kov/console/Monitor.h"
#include "kov/console/Syslog.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/SecretMask.h"
#include "tests/support/ScopedZone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

using namespace KovLibrary;

namespace
{
// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison in the test and not as an error here.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(Console, LevelsAdmitMessagesUpToTheirValue)
{
    struct Case
    {
        unsigned debugLevel;
        unsigned printed;
        bool shown;
    };
    // A message passes when its level is not above the console's, so 3 admits 3 and refuses 4. 255
    // is not the highest level but the off switch: it refuses even level 0.
    const Case cases[] = {{3, 1, true},    {3, 2, true}, {3, 3, true},  {3, 4, false}, {255, 0, false},
                          {255, 1, false}, {0, 0, true}, {0, 1, false}, {7, 7, true}};
    TConsoleCapture capture;
    TConsole console("TLevelConsole");
    for (const Case& c : cases)
    {
        capture.Clear();
        console.SetDebugLevel(static_cast<std::uint8_t>(c.debugLevel));
        const int n = console.Print(static_cast<std::uint8_t>(c.printed), "level %u\n", c.printed);
        EXPECT_EQ(capture.Text().empty(), !c.shown) << c.debugLevel << " " << c.printed;
        EXPECT_EQ(n, c.shown ? 8 : 0);
    }
}

TEST(Console, DefaultsAreDebugZeroAndOtherOutputsOff)
{
    TConsole console("TDefaults");
    EXPECT_EQ(console.DebugLevel(), 0);
    EXPECT_EQ(console.LogLevel(), 255);
    EXPECT_EQ(console.SyslogLevel(), 255);
    EXPECT_STREQ(console.InstanceName(), "TDefaults");
    EXPECT_STREQ(console.ClassName(), "TConsole");
    EXPECT_FALSE(console.Admits(1));
    EXPECT_TRUE(console.Admits(0));
}

TEST(Console, ColourPrefixes)
{
    TConsole console("TColour");
    // The three numbers are bold (1 or 0), inverse (7 or 27) and 30 plus the colour number, which
    // gives 31 for red.
    EXPECT_STREQ(console.Color(), "\33[0;27;30m");
    console.SetColor(T_Color::Red, true, false);
    EXPECT_STREQ(console.Color(), "\33[1;27;31m");
    console.SetColor(T_Color::White, false, true);
    EXPECT_STREQ(console.Color(), "\33[0;7;37m");

    TConsoleCapture capture;
    console.SetDebugLevel(1);
    console.Print(1, "x\n");
    EXPECT_EQ(capture.Prefixes(), "\33[0;7;37m");
}

TEST(Console, SyslogConsoleNeverSendsToSyslog)
{
    TConsole syslog("TSyslog");
    syslog.SetSyslogLevel(1);
    EXPECT_EQ(syslog.SyslogLevel(), 255);
    TConsole other("TOther");
    other.SetSyslogLevel(1);
    EXPECT_EQ(other.SyslogLevel(), 1);
}

TEST(Console, HexDumpRowsOfSixteenBytes)
{
    TConsoleCapture capture;
    TConsole console("THex");
    console.SetDebugLevel(3);
    unsigned char data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = static_cast<unsigned char>(0x3E + i); // '>' onwards, then 'A'..
    data[1] = 0x07;
    console.HexOut(3, data, 20);
    const std::string expected =
        "|0000| 3E 07 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D | >.@ABCDEFGHIJKLM |\n"
        "|0010| 4E 4F 50 51                                     | NOPQ             |\n";
    EXPECT_EQ(capture.Text(), expected);
    // 7 characters of offset, 16 times 3 of hex, 2 for the bar, 16 of text and 2 to close make 75.
    // The short second row is padded to the same width.
    EXPECT_EQ(expected.find('\n'), 75u);

    capture.Clear();
    console.HexOut(4, data, 20);
    EXPECT_EQ(capture.Text(), "");
}

TEST(Console, LongTextIsCutToThePrintBuffer)
{
    TConsoleCapture capture;
    TConsole console("TLong");
    const std::string text(700, 'a');
    EXPECT_EQ(console.Print(0, "%s", text.c_str()), 511);
    EXPECT_EQ(capture.Text(), std::string(511, 'a'));
}

TEST(Console, PrintFromInsideAnOutputIsDropped)
{
    TConsoleCapture capture;
    TConsole outer("TOuter");
    TConsole inner("TInner");
    int nested = -1;
    // The capture calls this after releasing its own lock, so a nested print that returns 0 was
    // refused by the console and not by the capture. The check on the text stops the recursion
    // should the inner print get through.
    capture.onText = [&](const char* text)
    {
        if (std::string(text) == "outer\n")
            nested = inner.Print(0, "inner\n");
    };
    EXPECT_EQ(outer.Print(0, "outer\n"), 6);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(capture.Text(), "outer\n");
}

TEST(Console, PrintNeverWaitsForABusyLock)
{
    TConsoleCapture capture;
    TConsole busy("TBusy");
    TConsole other("TOtherThread");
    // The first promise tells that the printer thread stands inside the output, the second lets it
    // go on. Without waiting for the first, the other print could run before the busy one and get
    // through.
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    capture.onText = [&](const char* text)
    {
        // The check also keeps the later print of "now" from setting the promise a second time,
        // which would throw.
        if (std::string(text) == "slow\n")
        {
            inside.set_value();
            released.wait();
        }
    };
    std::thread printer([&] { busy.Print(0, "slow\n"); });
    inside.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    const int n = other.Print(0, "dropped\n");
    const auto waited = std::chrono::steady_clock::now() - start;
    release.set_value();
    printer.join();
    EXPECT_EQ(n, 0);
    EXPECT_LT(waited, std::chrono::seconds(1));
    EXPECT_EQ(capture.Text(), "slow\n");
    EXPECT_EQ(other.Print(0, "now\n"), 4);
}

TEST(Console, RingLogWrapsAndKeepsTheNewestBeforeTheEndMark)
{
    const std::string path = testing::TempDir() + "/ring.log";
    TConsole console("TRing");
    console.SetDebugLevel(255);
    console.SetLogLevel(2);
    ASSERT_TRUE(console.OpenLogFile(path.c_str(), 1));
    for (int i = 0; i < 40; ++i)
    {
        // The space after the number keeps message 1 from matching messages 10 to 19.
        std::string body = "message " + std::to_string(i) + " ";
        // With its line feed a message is 100 characters plus the stamp, so 40 of them fill the
        // 1024 bytes more than three times over.
        body.resize(99, 'x');
        console.Print(2, "%s\n", body.c_str());
        const std::string file = ReadFile(path);
        ASSERT_LE(file.size(), 1024u + 140u) << i;
        const std::size_t mark = file.find(TConsole::endMark);
        ASSERT_NE(mark, std::string::npos) << i;
        // A second mark would be left over from an earlier round, and a reader could not tell
        // where the newest text ends.
        EXPECT_EQ(file.find(TConsole::endMark, mark + 1), std::string::npos);
        // The newest message stands right before the mark.
        const std::string newest = "message " + std::to_string(i) + " ";
        const std::size_t at = file.rfind(newest, mark);
        ASSERT_NE(at, std::string::npos) << i;
        EXPECT_EQ(file.substr(mark - 1, 1), "\n");
        EXPECT_EQ(file.find('\n', at), mark - 1);
    }
    console.Print(3, "not logged\n");
    console.CloseLogFile();
    const std::string file = ReadFile(path);
    EXPECT_EQ(file.find("not logged"), std::string::npos);
    EXPECT_EQ(file.find("message 0 "), std::string::npos); // overwritten by the wrap
    std::remove(path.c_str());
}

TEST(Console, RingLogStampHasDayMonthAndMicroseconds)
{
    TScopedZone utc;
    TFakeClock clock(T_TimeValue{1772694489, 123045}); // 2026-03-05 07:08:09.123045 UTC
    TScopedClock scoped(clock);
    const std::string path = testing::TempDir() + "/stamp.log";
    TConsole console("TStamp");
    console.SetLogLevel(1);
    ASSERT_TRUE(console.OpenLogFile(path.c_str(), 4));
    console.Print(1, "hello\n");
    // The numbers have no leading zeros: 123045 microseconds split into 123 and 45, which reads
    // 123.45. The file is read while still open, so the text must have reached it when Print
    // returns.
    EXPECT_EQ(ReadFile(path), "5.3 7:8:9:123.45 hello\n-----END-----");
    std::remove(path.c_str());
}

TEST(Console, LogFileThatCannotBeCreatedStaysOff)
{
    TConsole console("TNoLog");
    console.SetLogLevel(1);
    EXPECT_FALSE(console.OpenLogFile("/nonexistent-folder/x/ring.log", 1));
    // The monitor level is 0 here, so the log level alone admits this message. Its length comes
    // back as 11 although no file is open to take it.
    EXPECT_EQ(console.Print(1, "still fine\n"), 11);
}

TEST(Console, SecretsAreHidden)
{
    EXPECT_STREQ(TConsole::Hidden("1234"), "********");
    EXPECT_STREQ(TConsole::Hidden(""), "");
    EXPECT_STREQ(TConsole::Hidden(nullptr), "");
}

// The ring file and syslog show what the monitor shows: the texts of secret elements masked,
// also when a tag and its text come in separate prints.
TEST(Console, EveryOutputMasksSecrets)
{
    TSecretMask::HideElement("CONSOLE_PIN");
    const unsigned char loopback[4] = {127, 0, 0, 1};
    TSyslogReceiver receiver;
    TSyslog syslog(loopback, receiver.port);
    TConsoleCapture capture;
    const std::string path = testing::TempDir() + "/secrets.log";
    TConsole console("TSecrets");
    console.SetDebugLevel(2);
    console.SetLogLevel(2);
    console.SetSyslogLevel(2);
    ASSERT_TRUE(console.OpenLogFile(path.c_str(), 4));
    // The mask has to remember between prints that an element is open, since 4711 arrives with no
    // tag around it.
    console.Print(2, "Tx: <CONSOLE_PIN>");
    console.Print(2, "4711");
    console.Print(2, "</CONSOLE_PIN>\n");
    console.TextOutA(1, "Rx: <CONSOLE_PIN>1234</CONSOLE_PIN> <AREA>5</AREA>\n");
    console.CloseLogFile();
    std::string sent;
    for (int i = 0; i < 4; ++i)
        sent += receiver.Next() + "\n";
    for (const std::string& output : {capture.Text(), ReadFile(path), sent})
    {
        EXPECT_EQ(output.find("4711"), std::string::npos) << output;
        EXPECT_EQ(output.find("1234"), std::string::npos) << output;
        // Only the last print can match this, as it holds both elements in one piece. AREA is not
        // hidden and keeps its 5.
        EXPECT_NE(output.find("<CONSOLE_PIN>********</CONSOLE_PIN> <AREA>5</AREA>"), std::string::npos)
            << output;
    }
    std::remove(path.c_str());
}
