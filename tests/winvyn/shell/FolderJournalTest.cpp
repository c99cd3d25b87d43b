#include "winvyn/shell/FolderJournal.h"
#include "tests/winvyn/link/FileTestSupport.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/WinVynDB.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
namespace fs = std::filesystem;

// A journal left by a stop anywhere in a rename or a deletion: the database on the disk decides
// where the folder (with its file) ends, whichever side of the move it stood on.
TEST(FolderJournal, RecoverPutsTheFolderWhereTheDatabaseNamesIt)
{
    struct T_Case
    {
        const char* name;       // the location's name in the database
        const char* at;         // where the folder stands: "A", "B" or "" (gone)
        const char* to;         // the journal's other folder ("" a removal)
        const char* expectedAt; // where the folder stands after
    };
    const T_Case cases[] = {
        {"A", "A", "B", "A"}, // stopped before the folder moved
        {"A", "B", "B", "A"}, // moved, the database not yet saved: back
        {"B", "B", "B", "B"}, // both done, the journal not yet gone
        {"B", "A", "B", "B"}, // the database saved, the move lost: on
        {"A", "A", "", "A"},  // a removal the database did not take: kept
        {"C", "A", "", ""},   // one it took: finished
        {"C", "", "", ""},    // finished, the journal not yet gone
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " at " + c.at + " to " + c.to);
        FileTest::TTempFolder folder;
        const std::string program = folder.Path();
        const std::string group = program + "/Data/G";
        TWinVynDB db(program);
        TLocationDB* dbGroup = db.Groups().GetOrCreateGroup(0);
        dbGroup->SetName("G");
        dbGroup->GetOrCreateLocation(0)->SetName(c.name);
        if (*c.at)
        {
            fs::create_directories(group + "/" + c.at);
            FileTest::WriteBytes(group + "/" + c.at + "/site.dat", {1, 2, 3});
        }
        else
            fs::create_directories(group);
        TFolderJournal journal(program);
        ASSERT_TRUE(journal.Begin(group + "/A", *c.to ? group + "/" + c.to : std::string()));

        EXPECT_TRUE(TFolderJournal::Recover(program, db));
        EXPECT_FALSE(fs::exists(program + "/" + TFolderJournal::fileName));
        for (const char* name : {"A", "B"})
        {
            EXPECT_EQ(fs::exists(group + "/" + name + "/site.dat"), std::string(name) == c.expectedAt)
                << name;
        }
        // Made whole, a second start finds nothing to do.
        EXPECT_TRUE(TFolderJournal::Recover(program, db));
    }
}

// A journal names only folders under the data folder; one that names any other is no change of
// ours and goes without touching it.
TEST(FolderJournal, RecoverTouchesNothingOutsideTheDataFolder)
{
    FileTest::TTempFolder folder;
    const std::string program = folder.Path();
    fs::create_directories(program + "/Other");
    FileTest::WriteBytes(program + "/Other/keep.dat", {1});
    TWinVynDB db(program);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{program + "/Other", ""},
                                   {program + "/Data/../Other", ""},
                                   {program + "/Data/G/../../Other", program + "/Data/X"}})
    {
        TFolderJournal journal(program);
        ASSERT_TRUE(journal.Begin(from, to));
        EXPECT_TRUE(TFolderJournal::Recover(program, db));
        EXPECT_TRUE(fs::exists(program + "/Other/keep.dat")) << from;
        EXPECT_FALSE(fs::exists(program + "/" + TFolderJournal::fileName));
    }
}
} // namespace
