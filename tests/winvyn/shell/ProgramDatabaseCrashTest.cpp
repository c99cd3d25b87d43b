#include "tests/support/CrashPoints.h"
#include "tests/winvyn/link/FileTestSupport.h"

#include "winvyn/model/GoodCopy.h"
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/WinVynDB.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace KovLibrary;
namespace fs = std::filesystem;

namespace
{
std::string GroupName(const std::string& folder, const std::string& name, TEncryption& cipher)
{
    std::unique_ptr<TWinVynDB> db;
    const T_FileRead read = LoadProgramDatabase(folder, cipher, db, name);
    EXPECT_EQ(T_FileRead::Read, read) << name;
    return db && db->Groups().First() ? db->Groups().First()->Name() : std::string();
}

// Customers.db saved twice ("eerste", then "oude": the copy and the file), and a save of
// "nieuwe" over it in a child to be stopped or failed.
class ProgramDatabaseCrash : public ::testing::Test
{
protected:
    ProgramDatabaseCrash()
    {
        TCustomer* user = db.Customers().GetOrCreateCustomer(0);
        user->SetUserName("beheer");
        user->SetPassword("hash");
        user->SetKey("sleutel");
    }
    static std::unique_ptr<TEncryption> DefaultCipher()
    {
        T_EncryptionKey key;
        DefaultKeyRecord(key, {});
        return std::unique_ptr<TEncryption>(TEncryption::Create(&key));
    }

    void Prepare()
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const char* name : {"eerste", "oude"})
        {
            group->SetName(name);
            ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
        }
    }
    int SaveNew()
    {
        group->SetName("nieuwe");
        return SaveProgramDatabase(db, *cipher) ? 0 : 1;
    }

    FileTest::TTempFolder temp;
    const std::string folder = temp.Path();
    std::unique_ptr<TEncryption> cipher = DefaultCipher();
    TWinVynDB db{folder};
    TLocationDB* group = db.Groups().GetOrCreateGroup(0);
    const std::vector<std::string> names = {"Customers.db", "Customers.db.bak", "Customers.db.sum"};
};

// A save of Customers.db killed at every call that changes a file: after each, the database
// and its copy read as versions the program saved (the database the old or the new one, the
// copy the one before or the old one), and a restart's clean-up leaves nothing half-made.
TEST_F(ProgramDatabaseCrash, ASaveKilledAnywhereLeavesAGoodDatabaseAndCopy)
{
    const auto check = [&](std::size_t n)
    {
        SCOPED_TRACE("killed at call " + std::to_string(n));
        TGoodCopy::RemoveStaleTemporaries(folder + "/" + customersDbName);
        const std::string now = GroupName(folder, customersDbName, *cipher);
        EXPECT_TRUE(now == "oude" || now == "nieuwe") << now;
        const std::string copy = GroupName(folder, customersDbBackupName, *cipher);
        EXPECT_TRUE(copy == "eerste" || copy == "oude") << copy;
        EXPECT_EQ(names, temp.Names());
    };
    const std::size_t points = ForEveryCrashPoint(
        folder, [&] { Prepare(); }, [&] { return SaveNew(); }, check);
    if (points == 0)
        GTEST_SKIP() << "no tracing allowed here";
    EXPECT_GT(points, 8u);
}

// The same save with each of those calls failing in turn, on a full disk and on a failing one:
// it reports success only with the new database in place and never when a sync failed; the
// database and its copy read as versions the program saved; and the next save, on a sound
// disk, succeeds and leaves nothing of the failed one behind.
TEST_F(ProgramDatabaseCrash, ASaveWhoseCallsFailSaysSoAndLeavesAGoodDatabaseAndCopy)
{
    for (const int error : {ENOSPC, EIO})
    {
        const auto check = [&](const TCrashPointRun& run)
        {
            SCOPED_TRACE(Described(run, error));
            ExpectSaidSo(run);
            EXPECT_EQ(names, temp.Names());
            const std::string now = GroupName(folder, customersDbName, *cipher);
            EXPECT_TRUE(now == "nieuwe" || (run.exitCode == 1 && now == "oude")) << now;
            const std::string copy = GroupName(folder, customersDbBackupName, *cipher);
            EXPECT_TRUE(copy == "eerste" || copy == "oude") << copy;

            group->SetName("nieuwe");
            std::string keptAside;
            EXPECT_TRUE(SaveProgramDatabase(db, *cipher, nullptr, &keptAside));
            EXPECT_EQ("", keptAside);
            EXPECT_EQ("nieuwe", GroupName(folder, customersDbName, *cipher));
            EXPECT_EQ(now, GroupName(folder, customersDbBackupName, *cipher));
            EXPECT_EQ(names, temp.Names());
        };
        const std::size_t points = ForEveryFailurePoint(
            folder, error, [&] { Prepare(); }, [&] { return SaveNew(); }, check);
        if (points == 0)
            GTEST_SKIP() << "no tracing allowed here";
        EXPECT_GT(points, 8u);
    }
}
} // namespace
