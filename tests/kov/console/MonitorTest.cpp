/*
 * Exercises the registry of consoles behind TMonitor: numbering by name, lookup, deletion,
 * concurrent creation, and the levels read from and saved to the configuration file. The registry
 * is shared by the tests of one process, so they compare numbers relative to each other, or skip
 * when consoles already exist. A test that needs a configuration file points TConfig at a
 * temporary one and puts the previous path back afterwards.
 */
#include "kov/console/Monitor.h"
#include "ConsoleCapture.h"
#include "kov/runtime/Config.h"
#include "kov/runtime/XmlParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace KovLibrary;

namespace
{
// The whole registry is in byte-wise order of names, numbered upwards.
void ExpectOrdered()
{
    TConsoleList* registry = TMonitor::Consoles();
    // Held for the whole walk, because the loop keeps a pointer to the previous console from one
    // step to the next.
    TLockGuard guard(*registry);
    const TConsole* previous = nullptr;
    for (TConsole* c = registry->GetFirst(); c; c = c->Next())
    {
        if (previous)
        {
            // Both comparisons are strict, so a name or a number that occurs twice fails; gaps
            // between numbers are allowed.
            EXPECT_LT(std::strcmp(previous->Name(), c->Name()), 0);
            EXPECT_LT(previous->Index(), c->Index());
        }
        previous = c;
    }
}
// Like the model's per-kind parsers: constant-initialised, so its destructor is registered
// before any console exists, and its parser made later, on first use.
struct T_LateParser
{
    std::unique_ptr<TXmlParser> parser;
};
constinit T_LateParser lateParser;
} // namespace

TEST(ConsoleRegistryDeathTest, AStaticTornDownAfterTheRegistryWasMadeStillReachesItsConsole)
{
    // A process of its own from the start, so that the registry is made after the holder's
    // destructor was registered and exit runs them in that order.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The parser is left for the holder's destructor, which std::exit runs. The child must still
    // end with code 0, so a crash during that teardown fails the test.
    EXPECT_EXIT(
        {
            lateParser.parser = std::make_unique<TXmlParser>(nullptr);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ConsoleRegistry, NumbersFollowAlphabeticalOrder)
{
    // Names no other test sorts between, so the numbers are consecutive however often and in
    // whatever order the tests of this process run.
    TConsole* xml = TMonitor::CreateConsole("TOrderXmlParser");
    TConsole* buffer = TMonitor::CreateConsole("TOrderBuffer");
    TConsole* socket = TMonitor::CreateConsole("TOrderSocket");
    ExpectOrdered();
    // Byte order is Buffer, Socket, XmlParser. The XML console was made first, yet its number has
    // to end up two above that of the buffer.
    EXPECT_EQ(buffer->Index() + 1, socket->Index());
    EXPECT_EQ(socket->Index() + 1, xml->Index());
    EXPECT_EQ(TMonitor::GetConsole(static_cast<std::uint16_t>(buffer->Index())), buffer);
    EXPECT_EQ(TMonitor::GetConsole(0), nullptr);
    EXPECT_EQ(TMonitor::FindConsole("TOrderBuffer"), buffer);
    // Lookup is by exact bytes, so the same name in lower case is not found.
    EXPECT_EQ(TMonitor::FindConsole("torderbuffer"), nullptr);
    EXPECT_EQ(TMonitor::CreateConsole("TOrderBuffer"), buffer);
}

TEST(ConsoleRegistry, FreshRegistryNumbersFromOne)
{
    // Each test runs in a process of its own; a registry that has only these shows
    // the numbers 1, 2, 3 that the menu offers.
    if (TMonitor::Consoles()->Size() != 0)
        GTEST_SKIP() << "registry already in use";
    TMonitor::CreateConsole("TXmlParser");
    TMonitor::CreateConsole("TBuffer");
    TMonitor::CreateConsole("TSocket");
    // The numbers come from the names, not from the order of creation: TBuffer was made second and
    // still gets 1.
    EXPECT_STREQ(TMonitor::GetConsole(1)->Name(), "TBuffer");
    EXPECT_STREQ(TMonitor::GetConsole(2)->Name(), "TSocket");
    EXPECT_STREQ(TMonitor::GetConsole(3)->Name(), "TXmlParser");
}

TEST(ConsoleRegistry, DeletingLeavesAGapAndKeepsOrder)
{
    TConsole* a = TMonitor::CreateConsole("TGapA");
    TConsole* b = TMonitor::CreateConsole("TGapB");
    TConsole* c = TMonitor::CreateConsole("TGapC");
    // Copied before the deletion, since b must not be read once DeleteConsole has been called.
    const std::uint32_t bNumber = b->Index();
    const std::uint32_t cNumber = c->Index();
    TMonitor::DeleteConsole(b);
    EXPECT_EQ(TMonitor::FindConsole("TGapB"), nullptr);
    // Deleting does not move the others up: c keeps its number and b's number finds nothing.
    EXPECT_EQ(c->Index(), cNumber);
    EXPECT_EQ(TMonitor::GetConsole(static_cast<std::uint16_t>(bNumber)), nullptr);
    // A lower-case z (0x7A) sorts behind the T (0x54) of the three names above, so this console
    // has to come after c.
    TConsole* z = TMonitor::CreateConsole("zzz-last");
    ExpectOrdered();
    EXPECT_GT(z->Index(), c->Index());
    EXPECT_LT(a->Index(), c->Index());
}

TEST(ConsoleRegistry, OneNameNeverGetsTwoConsoles)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes a slot of its own and the vector never
    // reallocates; the results are read only after every join.
    std::vector<TConsole*> found(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&found, i] { found[i] = TMonitor::CreateConsole("TRace"); });
    for (auto& t : threads)
        t.join();
    for (TConsole* c : found)
        EXPECT_EQ(c, found[0]);
}

TEST(ConsoleRegistry, ListConsolesWritesOneLinePerConsole)
{
    TConsole* c = TMonitor::CreateConsole("TListed");
    c->SetColor(T_Color::Green, false, false);
    c->SetDebugLevel(2);
    TConsoleCapture capture;
    TMonitor::ListConsoles();
    char line[80];
    // The columns are the number with at least two digits, the name padded to 30, the debug level
    // set above, and the two levels left at 255.
    std::snprintf(line, sizeof line, "%02u. %-30s2\t255\t255\n", c->Index(), "TListed");
    EXPECT_NE(capture.Text().find(line), std::string::npos) << capture.Text();
    EXPECT_NE(capture.Prefixes().find("\33[0;27;32m"), std::string::npos);
}

TEST(ConsoleRegistry, ClassStaticsObtainTheConsoleOfTheClassName)
{
    TClassStatics statics("TSampleClass");
    // The console is not there from construction; the first Enter obtains it.
    EXPECT_EQ(statics.pConsole(), nullptr);
    statics.Enter();
    ASSERT_NE(statics.pConsole(), nullptr);
    EXPECT_EQ(statics.pConsole(), TMonitor::FindConsole("TSampleClass"));
    statics.Leave();
    // Consoles are shared by name and stay with the class.
    EXPECT_EQ(statics.pConsole(), TMonitor::FindConsole("TSampleClass"));
}

TEST(ConsoleRegistry, NewConsoleTakesItsLevelsFromTheConfigurationFile)
{
    const std::string path = testing::TempDir() + "/levels-config.txt";
    {
        std::ofstream out(path);
        // Tabs and blanks both separate fields, and a line may give fewer than three levels.
        // TLevelled has two lines, of which the first one counts, so its debug level is 3 and not
        // 5.
        out << "RMS_PORT 80\n"
            << "DEBUG\tTLevelled\t3\n"
            << "DEBUG\tTLevelled\t5\t5\t5\n"
            << "DEBUG TFull 4 2 1\n";
    }
    const char* previous = TConfig::ConfigFile();
    // Levels are read when a console is created, so the path has to be switched before these three
    // calls and may go back straight after them.
    TConfig::SetConfigFile(path.c_str());
    TConsole* levelled = TMonitor::CreateConsole("TLevelled");
    TConsole* full = TMonitor::CreateConsole("TFull");
    TConsole* absent = TMonitor::CreateConsole("TNotInFile");
    TConfig::SetConfigFile(previous);
    EXPECT_EQ(levelled->DebugLevel(), 3);
    // A line that gives only the debug level leaves the log level at 0, whereas a console without
    // a line gets 255, as the last check shows.
    EXPECT_EQ(levelled->LogLevel(), 0);
    EXPECT_EQ(levelled->SyslogLevel(), 255);
    EXPECT_EQ(full->DebugLevel(), 4);
    EXPECT_EQ(full->LogLevel(), 2);
    EXPECT_EQ(full->SyslogLevel(), 1);
    EXPECT_EQ(absent->DebugLevel(), 0);
    EXPECT_EQ(absent->LogLevel(), 255);
    std::remove(path.c_str());
}

TEST(ConsoleRegistry, SavedLevelsComeBackAndOtherLinesStay)
{
    const std::string path = testing::TempDir() + "/save-levels.txt";
    {
        std::ofstream out(path);
        out << "# comment\n"
            << "DEBUG TOld 1 1 1\n"
            << "  RMS_IP 10.0.0.1\n";
    }
    const char* previous = TConfig::ConfigFile();
    TConfig::SetConfigFile(path.c_str());
    // The second call finds the console made by the first, so both levels land on one object.
    TMonitor::CreateConsole("TSaved")->SetDebugLevel(6);
    TMonitor::CreateConsole("TSaved")->SetLogLevel(4);
    EXPECT_TRUE(TMonitor::SaveDebugLevels());
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Foreign lines are kept ahead of the DEBUG lines and lose their leading blanks, as RMS_IP
    // does here.
    EXPECT_EQ(text.rfind("# comment\nRMS_IP 10.0.0.1\nDEBUG", 0), 0u) << text;
    // The DEBUG lines are written anew from the consoles that exist; TOld is not one of them, so
    // its line goes.
    EXPECT_EQ(text.find("TOld"), std::string::npos);
    char line[80];
    std::snprintf(line, sizeof line, "%-30s\tTSaved\t6\t4\t255\n", "DEBUG");
    EXPECT_NE(text.find(line), std::string::npos) << text;

    // Changed in memory first, so that the 6 checked below can only have come from the file.
    TMonitor::FindConsole("TSaved")->SetDebugLevel(0);
    TConfig::LoadDebugLevels("TSaved", nullptr);
    TConfig::SetConfigFile(previous);
    EXPECT_EQ(TMonitor::FindConsole("TSaved")->DebugLevel(), 6);
    EXPECT_EQ(TMonitor::FindConsole("TSaved")->LogLevel(), 4);
    std::remove(path.c_str());
}

TEST(Monitor, FirstMonitorNamesTheApplication)
{
    EXPECT_STREQ(TMonitor::Application(), "");
    {
        TMonitor monitor("WinVyn");
        TMonitor second("Other");
        EXPECT_EQ(TMonitor::Instances(), 2u);
        EXPECT_STREQ(TMonitor::Application(), "WinVyn");
    }
    // Both monitors have gone at the end of the block, and the application name goes with them.
    EXPECT_EQ(TMonitor::Instances(), 0u);
    EXPECT_STREQ(TMonitor::Application(), "");
}

TEST(Monitor, DebugOutputReachesAttachedOutputsOnly)
{
    TConsole console("TMonitored");
    console.SetDebugLevel(2);
    {
        TConsoleCapture capture;
        console.Print(2, "seen\n");
        EXPECT_EQ(capture.Text(), "seen\n");
    }
    // Attached after the line was printed, so it must not be given earlier output.
    TConsoleCapture later;
    EXPECT_EQ(later.Text(), "");
}

TEST(ConsoleRegistry, ConfigurationFileRoundTrip)
{
    // mkdtemp replaces the six X characters in place, which is why the string is not const and is
    // passed through data().
    std::string folder = testing::TempDir() + "/kovroundXXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/config.txt";
    const char* previous = TConfig::ConfigFile();
    TConfig::SetConfigFile(path.c_str());
    // A console of an earlier run would keep the level it had then instead of reading the file.
    TMonitor::DeleteConsole(TMonitor::FindConsole("TRoundTrip"));

    char server[101] = "127.0.0.1";
    std::uint16_t port = 514;
    // The entries point at server and port, so Save below writes whatever the variables hold then;
    // this is how 1514 gets into the file. The empty entry ends the table.
    const T_Command table[] = {
        {"SYSLOG_SERVER", {TextParameter(1, server)}}, {"SYSLOG_PORT", {{7, &port, 0}}}, {}};
    TConfig::Load(table, nullptr); // creates the file with the defaults
    {
        // Opened for appending, because the two lines that Load has just written must stay.
        std::ofstream out(path, std::ios::app);
        out << "OTHER_TOOL setting\nDEBUG TRoundTrip 2 255 255\n";
    }
    TConsole* console = TMonitor::CreateConsole("TRoundTrip");
    EXPECT_EQ(console->DebugLevel(), 2);
    console->SetDebugLevel(4);
    // This call and TConfig::Save both rewrite the same file, and each has to leave the other's
    // lines and OTHER_TOOL as they are.
    EXPECT_TRUE(TMonitor::SaveDebugLevels());
    port = 1514;
    ASSERT_TRUE(TConfig::Save(table, nullptr));
    TConfig::SetConfigFile(previous);

    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char expected[400];
    // One buffer serves two checks: the part before DEBUG must open the file, while the part from
    // DEBUG on may stand anywhere in it.
    std::snprintf(expected, sizeof expected,
                  "%-30s\t127.0.0.1\n%-30s\t1514\nOTHER_TOOL setting\n%-30s\tTRoundTrip\t4\t255\t255\n",
                  "SYSLOG_SERVER", "SYSLOG_PORT", "DEBUG");
    // Other consoles of this process may have their lines too; ours stand as written.
    EXPECT_EQ(text.rfind(std::string(expected, std::strstr(expected, "DEBUG") - expected), 0), 0u) << text;
    EXPECT_NE(text.find(std::strstr(expected, "DEBUG")), std::string::npos) << text;
    std::remove(path.c_str());
    ::rmdir(folder.c_str());
    TMonitor::DeleteConsole(console);
}
