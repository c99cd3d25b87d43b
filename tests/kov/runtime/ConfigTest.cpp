/*
 * Exercises TConfig against real files in a temporary folder. A test writes config.txt or lets
 * TConfig create it, hands Load, Save or a smaller call a table of T_Command entries, and compares
 * the text on disk or the variables the table points to. The tables hold addresses of the test's
 * own locals, so Load stores straight into them and Save reads from them; the number that opens a
 * T_Parameter decides how its value is read and written. A rename function given to TConfig stays
 * set after a test, which is why the fixture puts it back.
 */
#include "kov/runtime/Config.h"

#include "kov/runtime/FileReplacement.h"
#include "tests/kov/console/ConsoleCapture.h"
#include "tests/support/CrashPoints.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace KovLibrary;

namespace
{
// Gives a test its own empty folder, so that FilesInFolder counts exactly what the code under test
// left there.
class ConfigFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp needs the six X at the end and overwrites them in place, so the pattern is a
        // writable string and is copied to folder only afterwards.
        std::string pattern = testing::TempDir() + "/kovconfigXXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        path = folder + "/config.txt";
    }
    // Runs after a failed ASSERT as well, so a test that stops with FailingRename installed does
    // not break the saves of the next one.
    void TearDown() override
    {
        TConfig::SetRenameFunction(nullptr);
        std::filesystem::remove_all(folder);
    }
    // Binary mode keeps the bytes as they are on disk. A missing file reads as an empty text.
    std::string Read() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces the old content. The stream closes on return, so the text is in the file before
    // TConfig opens it.
    void Write(const std::string& text) const
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    std::size_t FilesInFolder() const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
            ++n;
        return n;
    }
    // Builds a line as Save writes it: the name padded with blanks to 30 columns, the values with
    // a tab before each, and a line end. Line("PORT", "\t8080") is PORT, 26 blanks, a tab, 8080
    // and the line end.
    static std::string Line(const char* name, const std::string& values)
    {
        char padded[64];
        std::snprintf(padded, sizeof padded, "%-30s", name);
        return padded + values + "\n";
    }

    std::string folder;
    std::string path;
};

// Takes the place of rename and fails as a bad disk would, with errno set and both files
// untouched.
int FailingRename(const char*, const char*)
{
    errno = EIO;
    return -1;
}
} // namespace

TEST_F(ConfigFile, LoadCreatesTheFileWithItsDefaultsAndReadsThemBack)
{
    char host[101] = "server.local";
    std::uint16_t port = 4000;
    // The entry with a null name ends the table, as Load is given no count.
    const T_Command table[] = {
        {"RMS_IP", {TextParameter(1, host)}}, {"RMS_PORT", {{7, &port, 0}}}, {nullptr, {}}};
    TConfig::Load(table, path.c_str());
    EXPECT_EQ(Read(), Line("RMS_IP", "\tserver.local") + Line("RMS_PORT", "\t4000"));
    // Both variables are changed between the loads, so the second Load passes only if it takes the
    // values from the file the first one made.
    std::strcpy(host, "changed");
    port = 1;
    TConfig::Load(table, path.c_str());
    EXPECT_STREQ(host, "server.local");
    EXPECT_EQ(port, 4000);
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(ConfigFile, LoadReportsThroughItsConsoleNotTheErrorStream)
{
    std::uint16_t port = 4000;
    const T_Command table[] = {{"RMS_PORT", {{7, &port, 0}}}, {nullptr, {}}};
    // Both captures start before the first Load, as a message written earlier would be missed.
    TConsoleCapture capture;
    testing::internal::CaptureStderr();
    TConfig::Load(table, path.c_str());
    // The folder "missing" does not exist, so the file can be neither read nor created: this call
    // adds a second "Creating" line and then the "Cannot open" line.
    TConfig::Load(table, (folder + "/missing/config.txt").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(capture.Text(), "Creating new configuration file\n"
                              "Creating new configuration file\nCannot open configuration file!!\n");
    EXPECT_NE(TMonitor::FindConsole("TConfig"), nullptr);
}

// Saves one value of each type code from 1 to 14, checks the exact text, then loads that text into
// a second set of variables.
TEST_F(ConfigFile, EveryTypeIsWrittenAndReadBack)
{
    char word[101] = "alpha";
    std::string dynamic = "beta";
    unsigned char ip[4] = {192, 168, 1, 20};
    char printable[256] = "x=1;y=2";
    bool flag = true;
    std::uint8_t u8 = 200;
    std::uint16_t u16 = 65535;
    // Above the largest signed 32-bit number, so a signed conversion on either way would show.
    std::uint32_t u32 = 4000000000u;
    std::uint8_t x8 = 0xAB;
    std::uint16_t x16 = 0xBEEF;
    std::uint32_t x32 = 0xDEADBEEF;
    // The last two bytes are below 0x10: an address is written without leading zeros, so 0x04
    // becomes "4" and 0x00 becomes "0".
    unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0xFF, 0x04, 0x5};
    char longWord[257] = "gamma";
    char rest[100] = "several words  kept";
    // Codes 6 to 8 are decimal numbers of 8, 16 and 32 bits and 9 to 11 the same widths in
    // hexadecimal. Code 14 takes the rest of its line, blanks included, so it must come last in
    // its entry.
    const T_Command table[] = {
        {"A", {TextParameter(1, word), {2, &dynamic, 0}, {3, ip, 0}, TextParameter(4, printable)}},
        {"B", {{5, &flag, 0}, {6, &u8, 0}, {7, &u16, 0}, {8, &u32, 0}}},
        {"C", {{9, &x8, 0}, {10, &x16, 0}, {11, &x32, 0}, {12, mac, 0}}},
        {"D", {TextParameter(13, longWord), TextParameter(14, rest)}},
        {nullptr, {}}};
    ASSERT_TRUE(TConfig::Save(table, path.c_str()));
    EXPECT_EQ(Read(), Line("A", "\talpha\tbeta\t192.168.1.20\tx=1;y=2") +
                          Line("B", "\t1\t200\t65535\t4000000000") +
                          Line("C", "\tab\tbeef\tdeadbeef\t0.1a.2b.ff.4.5") +
                          Line("D", "\tgamma\tseveral words  kept"));

    // These start out different from the saved values, so a parameter that Load skips fails its
    // check below.
    char word2[101] = "", printable2[256] = "", longWord2[257] = "", rest2[100] = "";
    std::string dynamic2;
    unsigned char ip2[4] = {}, mac2[6] = {};
    bool flag2 = false;
    std::uint8_t u8b = 0, x8b = 0;
    std::uint16_t u16b = 0, x16b = 0;
    std::uint32_t u32b = 0, x32b = 0;
    const T_Command back[] = {
        {"A", {TextParameter(1, word2), {2, &dynamic2, 0}, {3, ip2, 0}, TextParameter(4, printable2)}},
        {"B", {{5, &flag2, 0}, {6, &u8b, 0}, {7, &u16b, 0}, {8, &u32b, 0}}},
        {"C", {{9, &x8b, 0}, {10, &x16b, 0}, {11, &x32b, 0}, {12, mac2, 0}}},
        {"D", {TextParameter(13, longWord2), TextParameter(14, rest2)}},
        {nullptr, {}}};
    TConfig::Load(back, path.c_str());
    EXPECT_STREQ(word2, "alpha");
    EXPECT_EQ(dynamic2, "beta");
    EXPECT_EQ(0, std::memcmp(ip, ip2, 4));
    EXPECT_STREQ(printable2, "x=1;y=2");
    EXPECT_TRUE(flag2);
    EXPECT_EQ(u8b, 200);
    EXPECT_EQ(u16b, 65535);
    EXPECT_EQ(u32b, 4000000000u);
    EXPECT_EQ(x8b, 0xAB);
    EXPECT_EQ(x16b, 0xBEEF);
    EXPECT_EQ(x32b, 0xDEADBEEFu);
    EXPECT_EQ(0, std::memcmp(mac, mac2, 6));
    EXPECT_STREQ(longWord2, "gamma");
    EXPECT_STREQ(rest2, "several words  kept");
}

// Loads one value at a time, just inside or outside what its type can hold. A refused value leaves
// the variable as it was: 70000 does not fit 16 bits, so the 5 stays, while 65535 is stored.
TEST_F(ConfigFile, ValuesOutOfRangeAreRefusedOrIgnored)
{
    struct Case
    {
        const char* text;
        std::uint8_t type;
        // Equal numbers mean that the text must change nothing. They are held in 32 bits and
        // narrowed to the variable under test.
        std::uint32_t before, after;
    };
    const Case cases[] = {
        {"70000", 7, 5, 5}, {"65535", 7, 5, 65535}, {"256", 6, 5, 5},        {"255", 6, 5, 255},
        {"1ff", 9, 5, 5},   {"10000", 10, 5, 5},    {"ffff", 10, 5, 0xFFFF}, {"4294967296", 8, 5, 5},
        {"abc", 8, 5, 5},   {"0x1f", 11, 5, 0x1F},  {"300", 5, 1, 1},        {"0", 5, 1, 0},
    };
    for (const Case& c : cases)
    {
        Write(std::string("VALUE ") + c.text + "\n");
        std::uint8_t u8 = static_cast<std::uint8_t>(c.before);
        std::uint16_t u16 = static_cast<std::uint16_t>(c.before);
        std::uint32_t u32 = c.before;
        bool flag = c.before != 0;
        // Load writes through a bare pointer with the width its type code implies, so the code and
        // the variable must match. The casts give the branches one common type.
        void* value = c.type == 6 || c.type == 9    ? static_cast<void*>(&u8)
                      : c.type == 7 || c.type == 10 ? static_cast<void*>(&u16)
                      : c.type == 5                 ? static_cast<void*>(&flag)
                                                    : static_cast<void*>(&u32);
        const T_Command table[] = {{"VALUE", {{c.type, value, 0}}}, {nullptr, {}}};
        TConfig::Load(table, path.c_str());
        const std::uint32_t got = c.type == 6 || c.type == 9    ? u8
                                  : c.type == 7 || c.type == 10 ? u16
                                  : c.type == 5                 ? static_cast<std::uint32_t>(flag)
                                                                : u32;
        EXPECT_EQ(got, c.after) << c.text << " type " << int(c.type);
    }
}

// One number is missing from both addresses. ip[0] stays 1 instead of becoming 10, so a short
// address is dropped whole and not stored up to the gap.
TEST_F(ConfigFile, AddressesNeedAllTheirNumbers)
{
    Write("IP 10.1.2\nMAC 1.2.3.4.5\n");
    unsigned char ip[4] = {1, 1, 1, 1};
    unsigned char mac[6] = {9, 9, 9, 9, 9, 9};
    const T_Command table[] = {{"IP", {{3, ip, 0}}}, {"MAC", {{12, mac, 0}}}, {nullptr, {}}};
    TConfig::Load(table, path.c_str());
    EXPECT_EQ(ip[0], 1);
    EXPECT_EQ(ip[3], 1);
    EXPECT_EQ(mac[0], 9);
}

// The blanks and tabs before "Front" go, the two blanks inside stay, and the value ends with its
// line, so OTHER is still read as a command.
TEST_F(ConfigFile, RestOfLineDropsLeadingTabsAndKeepsInnerBlanks)
{
    Write("NAME \t\t Front door  north\nOTHER 5\n");
    char name[100] = "";
    std::uint8_t other = 0;
    const T_Command table[] = {
        {"NAME", {TextParameter(14, name)}}, {"OTHER", {{6, &other, 0}}}, {nullptr, {}}};
    TConfig::Load(table, path.c_str());
    EXPECT_STREQ(name, "Front door  north");
    EXPECT_EQ(other, 5);
}

TEST_F(ConfigFile, LongValuesAreCutToTheirDestination)
{
    const std::string longWord(300, 'w');
    Write("SHORT " + longWord + " 7\nREST " + longWord + "\nWORD " + longWord + "\n");
    // The guard lies directly behind the value, so a write of even one byte too many changes a G.
    struct
    {
        char value[8];
        char guard[8];
    } shortText{}, restText{}, wordText{};
    std::memset(shortText.guard, 'G', 8);
    std::memset(restText.guard, 'G', 8);
    std::memset(wordText.guard, 'G', 8);
    std::uint8_t after = 0;
    // The third number is the size of the destination with its NUL: 8 leaves room for seven of the
    // 300 characters.
    const T_Command table[] = {{"SHORT", {{1, shortText.value, 8}, {6, &after, 0}}},
                               {"REST", {{14, restText.value, 8}}},
                               {"WORD", {{4, wordText.value, 8}}},
                               {nullptr, {}}};
    TConfig::Load(table, path.c_str());
    EXPECT_STREQ(shortText.value, "wwwwwww");
    EXPECT_STREQ(restText.value, "wwwwwww");
    EXPECT_STREQ(wordText.value, "wwwwwww");
    EXPECT_EQ(std::string(shortText.guard, 8), "GGGGGGGG");
    EXPECT_EQ(std::string(restText.guard, 8), "GGGGGGGG");
    EXPECT_EQ(std::string(wordText.guard, 8), "GGGGGGGG");
    // The rest of a cut word does not become the next value.
    EXPECT_EQ(after, 7);
}

// PAIR has one word for two parameters. If the reader went past the line end, b would become
// "SINGLE" and the next command would be lost.
TEST_F(ConfigFile, AMissingValueIsNotTakenFromTheNextLine)
{
    Write("PAIR first\nSINGLE value\n");
    char a[101] = "", b[101] = "unchanged", single[101] = "";
    const T_Command table[] = {{"PAIR", {TextParameter(1, a), TextParameter(1, b)}},
                               {"SINGLE", {TextParameter(1, single)}},
                               {nullptr, {}}};
    TConfig::Load(table, path.c_str());
    EXPECT_STREQ(a, "first");
    EXPECT_STREQ(b, "unchanged");
    EXPECT_STREQ(single, "value");
}

// Lines are applied in file order, so 1 is stored first and then overwritten by 2.
TEST_F(ConfigFile, TheLastOfSeveralLinesWins)
{
    Write("PORT 1\nPORT 2\n");
    std::uint16_t port = 0;
    const T_Command table[] = {{"PORT", {{7, &port, 0}}}, {nullptr, {}}};
    TConfig::Load(table, path.c_str());
    EXPECT_EQ(port, 2);
}

// Save merges the table into the existing file. Unknown lines stay in their places but lose
// leading blanks, empty lines go, and a last line without a line end gets one. PORT is rewritten
// where it stood, and ADDED, which the file lacks, goes to the end.
TEST_F(ConfigFile, SaveKeepsUnknownLinesAndRewritesKnownOnesInPlace)
{
    Write("# site settings\n\n   OTHER_TOOL  keep me\nPORT 1\nDEBUG TBuffer 1 2 3\nLAST no line end");
    std::uint16_t port = 8080;
    std::uint8_t added = 9;
    const T_Command table[] = {{"PORT", {{7, &port, 0}}}, {"ADDED", {{6, &added, 0}}}, {nullptr, {}}};
    ASSERT_TRUE(TConfig::Save(table, path.c_str()));
    EXPECT_EQ(Read(), "# site settings\nOTHER_TOOL  keep me\n" + Line("PORT", "\t8080") +
                          "DEBUG TBuffer 1 2 3\nLAST no line end\n" + Line("ADDED", "\t9"));
}

// The new text reaches the old name only through the rename. When that fails, Save returns false,
// the old bytes stay and its temporary file is gone; the second Save shows that a later attempt
// still works.
TEST_F(ConfigFile, AFailedRenameLeavesTheOldFileWhole)
{
    const std::string old = "# old\n" + Line("PORT", "\t1");
    Write(old);
    std::uint16_t port = 2;
    const T_Command table[] = {{"PORT", {{7, &port, 0}}}, {nullptr, {}}};
    TConfig::SetRenameFunction(FailingRename);
    EXPECT_FALSE(TConfig::Save(table, path.c_str()));
    EXPECT_EQ(Read(), old);
    EXPECT_EQ(FilesInFolder(), 1u); // no temporary file left behind
    TConfig::SetRenameFunction(nullptr);
    EXPECT_TRUE(TConfig::Save(table, path.c_str()));
    EXPECT_EQ(Read(), "# old\n" + Line("PORT", "\t2"));
}

// A save over the old file with each call in its folder killed before it, or failing with a full
// or a failing disk: the file is the old one or the new one whole, told saved exactly when it is
// the new one, and what a killed save left is taken away by the next save of the file.
TEST_F(ConfigFile, ASaveAtEveryCallLeavesTheOldOrTheNewFileAndNothingElse)
{
    const std::string old = "# old\n" + Line("PORT", "\t1");
    const std::string saved = "# old\n" + Line("PORT", "\t2");
    std::uint16_t port = 2;
    const T_Command table[] = {{"PORT", {{7, &port, 0}}}, {nullptr, {}}};
    // ENOSPC is a full disk and EIO a failing one; 0 is no error number and leaves the killed
    // runs.
    for (const int error : {0, ENOSPC, EIO})
    {
        SCOPED_TRACE(error);
        const auto check = [&](const TCrashPointRun& run)
        {
            SCOPED_TRACE(Described(run, error) + (run.killed ? " (killed)" : ""));
            const std::string text = Read();
            EXPECT_TRUE(text == old || text == saved) << text;
            // A killed run had no chance to report a result, so its exit code says nothing about
            // the file.
            if (!run.killed)
            {
                EXPECT_EQ(run.exitCode == 0, text == saved) << "told saved exactly when it is";
            }
            // Does the cleaning of a next save without writing config.txt again, after which that
            // file must be the only one left.
            TFileReplacement::RemoveStaleTemporaries(path);
            EXPECT_EQ(FilesInFolder(), 1u) << "left behind";
        };
        // The first function puts the old file back, so that a run does not start from the result
        // of an earlier one. The second turns the result of Save into an exit code, 0 for saved.
        const std::size_t calls = ForEveryFailurePoint(
            folder, error, [&] { Write(old); }, [&] { return TConfig::Save(table, path.c_str()) ? 0 : 1; },
            check);
        // With no calls seen, check has proved nothing, so the test is reported as skipped and not
        // as passed.
        if (calls == 0)
            GTEST_SKIP() << "no tracing here";
        RecordProperty("failurePoints", static_cast<int>(calls));
    }
}

TEST_F(ConfigFile, LookupAndFormatting)
{
    std::uint16_t port = 77;
    // The second parameter has a null pointer and adds nothing to the line, so 77 appears once.
    // PORT and Port differ in case alone, which LookupCommand must tell apart.
    const T_Command table[] = {{"PORT", {{7, &port, 0}, {7, nullptr, 0}}}, {"Port", {}}, {nullptr, {}}};
    EXPECT_EQ(TConfig::LookupCommand(table, "PORT"), &table[0]);
    EXPECT_EQ(TConfig::LookupCommand(table, "Port"), &table[1]);
    EXPECT_EQ(TConfig::LookupCommand(table, "port"), nullptr);
    EXPECT_EQ(TConfig::LookupCommand(table, nullptr), nullptr);
    // Room for 15 characters and the NUL: PORT and 11 blanks. The cut line still counts as
    // success; the call without a buffer returns it whole.
    char line[16];
    EXPECT_TRUE(TConfig::GetConfiguration(&table[0], line, sizeof line));
    EXPECT_STREQ(line, "PORT           ");
    EXPECT_EQ(TConfig::GetConfiguration(&table[0]), Line("PORT", "\t77"));
}

// The first call finds blanks and the line end and reports no value. The second one reads 12, so
// the first has already moved past that line end.
TEST_F(ConfigFile, GetParameterReportsAMissingValueAtTheLineEnd)
{
    Write("  \n12\n");
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::uint16_t value = 0;
    const T_Parameter parameter{7, &value, 0};
    EXPECT_FALSE(TConfig::GetParameter(file, &parameter));
    EXPECT_TRUE(TConfig::GetParameter(file, &parameter));
    EXPECT_EQ(value, 12);
    // 15 lies past the codes 1 to 14 used in the tables above, and GetParameter answers false for
    // it.
    const T_Parameter unknown{15, &value, 0};
    EXPECT_FALSE(TConfig::GetParameter(file, &unknown));
    std::fclose(file);
}

// With null for the levels the old DEBUG line goes and no new one comes. Save, in contrast, keeps
// DEBUG lines as unknown ones.
TEST_F(ConfigFile, DebugLinesAreReplacedAndOtherLinesKept)
{
    Write("# comment\nDEBUG TOld 1 1 1\nUNKNOWN_CMD 5\n");
    ASSERT_TRUE(TConfig::SaveDebugLevels(nullptr, path.c_str()));
    EXPECT_EQ(Read(), "# comment\nUNKNOWN_CMD 5\n");
}
