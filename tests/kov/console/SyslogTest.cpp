/*
 * Sends lines through TSyslog outputs and compares the exact text that reaches loopback receivers
 * or, for outputs without a server, the captured monitor text. TSyslog's own console is shared by
 * the tests, so those that raise its debug level set it back to 0 at the end.
 */
#include "kov/console/Syslog.h"
#include "ConsoleCapture.h"
#include "SyslogReceiver.h"
#include "kov/console/Console.h"
#include "kov/console/Monitor.h"
#include "kov/runtime/Clock.h"
#include "tests/support/ScopedZone.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
const unsigned char loopback[4] = {127, 0, 0, 1};
} // namespace

TEST(Syslog, ConsoleLineBecomesOneDatagramPerServer)
{
    TSyslogReceiver first, second;
    TSyslog a(loopback, first.port);
    TSyslog b(loopback, second.port);
    EXPECT_EQ(TSyslog::Instances(), 2u);
    EXPECT_EQ(TSyslog::SyslogDev()->Size(), 2u);
    TConsole console("TSyslogUser");
    console.SetSyslogLevel(2);
    // The result, 15, counts the 14 visible characters and the newline; the prefix is not counted,
    // and the datagram arrives without the newline.
    EXPECT_EQ(console.Print(2, "panel %u online\n", 7u), 15);
    EXPECT_EQ(first.Next(), "<13>panel 7 online");
    EXPECT_EQ(second.Next(), "<13>panel 7 online");
    console.Print(3, "too detailed\n");
    EXPECT_EQ(first.Next(MSG_DONTWAIT), "<none>");
}

TEST(Syslog, ControlBytesAreShownWithACaret)
{
    TSyslogReceiver receiver;
    TSyslog output(loopback, receiver.port);
    TConsole console("TControl");
    console.SetSyslogLevel(1);
    // The tab passes, byte 7 becomes ^G (7 + 64 is 'G') and the carriage return ^M. The newline
    // inside the text turns into a blank and the last one is dropped.
    console.Print(1, "a\tb\007c\r\nd\n");
    EXPECT_EQ(receiver.Next(), "<13>a\tb^Gc^M d");
}

TEST(Syslog, LocalLineCarriesTheStampAndTheSeverity)
{
    TSyslog output(nullptr);
    TConsoleCapture capture;
    TSyslog::pConsole()->SetDebugLevel(3);
    // Priority 11 is 8 + 3, so its severity, 3, just passes debug level 3. 2000 is above 191, the
    // highest syslog priority; that line stays hidden at level 3 and shows at 5.
    char line[] = "<11>disk full\n";
    output.Process(line, sizeof line - 1);
    char detail[] = "<2000>quiet";
    output.Process(detail, sizeof detail - 1);
    const std::string text = capture.Text();
    // A stamp such as "Mar  5 07:08:09" has 15 characters; the day is padded with a blank, not a
    // zero.
    ASSERT_EQ(text.size(), 15u + std::strlen(" disk full \n")) << text;
    EXPECT_EQ(text.substr(15), " disk full \n");
    EXPECT_TRUE(std::isupper(text[0]) && text[3] == ' ' && text[6] == ' ' && text[9] == ':' &&
                text[12] == ':')
        << text;

    capture.Clear();
    TSyslog::pConsole()->SetDebugLevel(5);
    output.Process(detail, sizeof detail - 1);
    EXPECT_NE(capture.Text().find(" quiet\n"), std::string::npos);

    capture.Clear();
    {
        TScopedZone utc;
        TFakeClock clock(T_TimeValue{1772694489, 0}); // 2026-03-05 07:08:09 UTC
        TScopedClock scoped(clock);
        output.Process(detail, sizeof detail - 1);
    }
    EXPECT_EQ(capture.Text(), "Mar  5 07:08:09 quiet\n");

    capture.Clear();
    // A line that already starts with a stamp keeps it and gets no second one.
    char given[] = "<13>Jan  5 10:20:30 relayed";
    output.Process(given, sizeof given - 1);
    EXPECT_EQ(capture.Text(), "Jan  5 10:20:30 relayed\n");
    TSyslog::pConsole()->SetDebugLevel(0);
}

TEST(Syslog, OutputWithoutServerOnlyLogsLocally)
{
    TSyslog output(nullptr);
    TConsoleCapture capture;
    TSyslog::pConsole()->SetDebugLevel(5);
    TConsole console("TLocalOnly");
    // At 255 the console prints nothing to the monitor itself, so whatever the capture holds comes
    // from the syslog output.
    console.SetDebugLevel(255);
    console.SetSyslogLevel(1);
    // Printed inside the print lock: the nested local line is dropped.
    console.Print(1, "through print\n");
    EXPECT_EQ(capture.Text(), "");
    console.TextOutA(1, "direct\n");
    EXPECT_NE(capture.Text().find(" direct\n"), std::string::npos) << capture.Text();
    TSyslog::pConsole()->SetDebugLevel(0);
}

TEST(Syslog, LongLinesAreCutAtAWholeCharacter)
{
    TSyslogReceiver receiver;
    TSyslog output(loopback, receiver.port);
    // Process gets the text directly, so there is no prefix. 509 characters and the first ^A make
    // 511; the second ^A would make 513, so it is left out whole instead of ending in a bare
    // caret.
    std::string text(509, 'x');
    text += "\001\001";
    output.Process(text.c_str(), static_cast<int>(text.size()));
    const std::string datagram = receiver.Next();
    EXPECT_EQ(datagram, std::string(509, 'x') + "^A");
}

TEST(Syslog, NoOutputNoWork)
{
    EXPECT_EQ(TSyslog::SyslogDev(), nullptr);
    TSyslog::Print("nothing happens\n");
    {
        TSyslog output(nullptr);
        EXPECT_NE(TSyslog::SyslogDev(), nullptr);
    }
    EXPECT_EQ(TSyslog::SyslogDev(), nullptr);
    // The shared device goes with the last output, but the console named TSyslog stays registered.
    EXPECT_NE(TMonitor::FindConsole("TSyslog"), nullptr);
}
