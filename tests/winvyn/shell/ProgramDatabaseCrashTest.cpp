#include "tests/support/CrashPoints.h"

#include "winvyn/model/GoodCopy.h"
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/WinVynDB.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A save of Customers.db killed at every call that changes a file: after each, the database
// and its copy read as versions the program saved (the database the old or the new one, the
// copy the one before or the old one), and a restart's clean-up leaves nothing half-made.
TEST(ProgramDatabaseCrash, ASaveKilledAnywhereLeavesAGoodDatabaseAndCopy)
{
    std::string pattern = (fs::temp_directory_path() / "winvyn-dbcrash-XXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    T_EncryptionKey key;
    DefaultKeyRecord(key, {});
    std::unique_ptr<TEncryption> cipher(TEncryption::Create(&key));
    TWinVynDB db(folder);
    TCustomer* user = db.Customers().GetOrCreateCustomer(0);
    user->SetUserName("beheer");
    user->SetPassword("hash");
    user->SetKey("sleutel");
    TLocationDB* group = db.Groups().GetOrCreateGroup(0);
    const auto prepare = [&]
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const char* name : {"eerste", "oude"})
        {
            group->SetName(name);
            ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
        }
    };
    const auto scenario = [&]
    {
        group->SetName("nieuwe");
        return SaveProgramDatabase(db, *cipher) ? 0 : 1;
    };
    const auto check = [&](std::size_t n)
    {
        SCOPED_TRACE("killed at call " + std::to_string(n));
        TGoodCopy::RemoveStaleTemporaries(folder + "/" + customersDbName);
        const std::string now = GroupName(folder, customersDbName, *cipher);
        EXPECT_TRUE(now == "oude" || now == "nieuwe") << now;
        const std::string copy = GroupName(folder, customersDbBackupName, *cipher);
        EXPECT_TRUE(copy == "eerste" || copy == "oude") << copy;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ((std::vector<std::string>{"Customers.db", "Customers.db.bak", "Customers.db.sum"}), names);
    };
    const std::size_t points = ForEveryCrashPoint(folder, prepare, scenario, check);
    fs::remove_all(folder);
    if (points == 0)
        GTEST_SKIP() << "no tracing allowed here";
    EXPECT_GT(points, 8u);
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The same save with each of those calls failing in turn, on a full disk and on a failing one:
// it reports success only with the new database in place and never when a sync failed; the
// database and its copy read as versions the program saved; and the next save, on a sound
// disk, succeeds and leaves nothing of the failed one behind.
TEST(ProgramDatabaseCrash, ASaveWhoseCallsFailSaysSoAndLeavesAGoodDatabaseAndCopy)
{
    std::string pattern = (fs::temp_directory_path() / "winvyn-dbfail-XXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    T_EncryptionKey key;
    DefaultKeyRecord(key, {});
    std::unique_ptr<TEncryption> cipher(TEncryption::Create(&key));
    TWinVynDB db(folder);
    TCustomer* user = db.Customers().GetOrCreateCustomer(0);
    user->SetUserName("beheer");
    user->SetPassword("hash");
    user->SetKey("sleutel");
    TLocationDB* group = db.Groups().GetOrCreateGroup(0);
    const auto prepare = [&]
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const char* name : {"eerste", "oude"})
        {
            group->SetName(name);
            ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
        }
    };
    const auto scenario = [&]
    {
        group->SetName("nieuwe");
        return SaveProgramDatabase(db, *cipher) ? 0 : 1;
    };
    const std::vector<std::string> names = {"Customers.db", "Customers.db.bak", "Customers.db.sum"};
    std::size_t points = 0;
    for (const int error : {ENOSPC, EIO})
    {
        const auto check = [&](const TCrashPointRun& run)
        {
            SCOPED_TRACE("error " + std::to_string(error) + " at call " + std::to_string(run.calls) + " (" +
                         std::to_string(run.failedCall) + " on " + run.failedPath + ")");
            ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode;
            if (IsSync(run.failedCall))
            {
                EXPECT_EQ(1, run.exitCode) << "a save whose sync failed is not on the disk";
            }
            EXPECT_EQ(names, Names(folder));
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
            EXPECT_EQ(names, Names(folder));
        };
        points = ForEveryFailurePoint(folder, error, prepare, scenario, check);
        if (points == 0)
            break;
        EXPECT_GT(points, 8u);
    }
    fs::remove_all(folder);
    if (points == 0)
        GTEST_SKIP() << "no tracing allowed here";
}
} // namespace
