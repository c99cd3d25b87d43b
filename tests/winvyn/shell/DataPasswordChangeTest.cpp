// A data-password change killed at every system call that changes a file, then a start: every
// location file, every good copy, the database and its copy open under the one password the
// database then holds.

#include "winvyn/shell/DataPasswordChange.h"
#include "kov/runtime/FileReplacement.h"
#include "tests/support/CrashPoints.h"
#include "tests/winvyn/link/FileTestSupport.h"
#include "winvyn/shell/AdapterSecret.h"
#include "winvyn/shell/EncryptedFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace KovLibrary;
using namespace FileTest;

namespace
{
namespace fs = std::filesystem;

const std::string oldPassword = "oud";
const std::string newPassword = "nieuw";

// What the main window gives the change: its database, its cipher, this machine's adapters and
// the link's file code.
struct TProgram
{
    explicit TProgram(const std::string& folder)
    {
        names.AddObject("eth0", 0);
        macs.AddObject("00:1A:2B:3C:4D:5E", 0);
        if (LoadProgramDatabase(folder, *cipher, db) != T_FileRead::Read)
            db.reset();
    }
    TDataPasswordChange Change() { return {*db, *cipher, settings, names, macs, files}; }
    // The data password the database holds.
    std::string Password(const TWinVynDB& of)
    {
        return DecipherForAdapter(*cipher, macs.Strings(0), of.dataPassword, settings).value_or("");
    }

    std::unique_ptr<TEncryption> cipher = DefaultCipher();
    std::unique_ptr<TEncryption> fileCipher = DefaultCipher();
    T_ProgramSettings settings;
    TStrings names;
    TStrings macs;
    std::unique_ptr<TWinVynDB> db;
    TXmlParser parser{nullptr};
    TMutex lock;
    TFileHost host;
    TConfigurationFile files{*fileCipher, parser, lock, host};
};

// A signed file as the program writes one: the signature, the signature enciphered under the
// password's key, then the document enciphered.
std::vector<unsigned char> SignedFile(const std::string& password, const std::string& document)
{
    auto cipher = DefaultCipher();
    InstallDerivedKey(*cipher, password);
    std::vector<unsigned char> bytes(signedDocumentOffset + document.size());
    std::memcpy(bytes.data(), configurationSignature, signatureLength);
    std::memcpy(bytes.data() + encipheredSignatureOffset, configurationSignature, signatureLength);
    std::memcpy(bytes.data() + signedDocumentOffset, document.data(), document.size());
    cipher->Encrypt(bytes.data() + encipheredSignatureOffset, signatureLength);
    cipher->Encrypt(bytes.data() + signedDocumentOffset, document.size());
    return bytes;
}

// Whether the file is that document signed under the password.
bool OpensUnder(const std::string& path, const std::string& password, const std::string& document)
{
    return ReadBytes(path) == SignedFile(password, document);
}

class DataPasswordChange : public testing::Test
{
protected:
    DataPasswordChange()
    {
        // Two locations (one with a line break and a backslash in its name), files with and
        // without a good copy; the database and its copy.
        const std::string data = folder.Path() + "/Data/Klantgroep 1";
        for (const char* name : {"Kantoor/a.dat", "Kantoor/a.dat.bak", "Kantoor/b.dat", "Mag\\azijn\n2/c.dat",
                                 "Mag\\azijn\n2/c.dat.bak"})
        {
            const std::string path = data + "/" + name;
            paths.push_back(path);
            // Whole cipher blocks, different for every file.
            documents.push_back("<LOCATION>" + std::string(name) + std::string(64, '.'));
            documents.back().resize(80);
        }
        fs::create_directories(data + "/Kantoor");
        fs::create_directories(data + "/Mag\\azijn\n2");
        TProgram program(folder.Path());
        TWinVynDB db(folder.Path());
        db.adapterName = "eth0";
        db.dataPassword = EncipherForAdapter(*program.cipher, program.macs.Strings(0), oldPassword, {});
        for (int save = 0; save < 2; ++save)
            EXPECT_TRUE(SaveProgramDatabase(db, *program.cipher));
        for (std::size_t i = 0; i < paths.size(); ++i)
            WriteBytes(paths[i], SignedFile(oldPassword, documents[i]));
        fs::copy(folder.Path(), snapshot.Path(), fs::copy_options::recursive);
    }

    void Restore()
    {
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            fs::remove_all(entry.path());
        fs::copy(snapshot.Path(), folder.Path(), fs::copy_options::recursive);
    }

    // A start as the main window makes it: what killed writers of the database left goes, the
    // database is read, a change left is undone. Then the password it holds opens everything.
    void ExpectOnePasswordAfterAStart(const std::string& expected = {})
    {
        const std::string db = folder.Path() + "/" + customersDbName;
        const std::string copy = folder.Path() + "/" + customersDbBackupName;
        TFileReplacement::RemoveStaleTemporaries(db);
        TFileReplacement::RemoveStaleTemporaries(copy);
        TProgram program(folder.Path());
        ASSERT_NE(program.db, nullptr);
        EXPECT_NE(program.Change().Recover(), TDataPasswordChange::T_Recovery::Failed);
        const std::string password = program.Password(*program.db);
        if (!expected.empty())
        {
            EXPECT_EQ(password, expected);
        }
        EXPECT_TRUE(password == oldPassword || password == newPassword) << password;
        std::unique_ptr<TWinVynDB> copied;
        ASSERT_EQ(LoadProgramDatabase(folder.Path(), *program.cipher, copied, customersDbBackupName),
                  T_FileRead::Read);
        EXPECT_EQ(program.Password(*copied), password);
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_TRUE(OpensUnder(paths[i], password, documents[i]))
                << paths[i] << " not under " << password;
        // Nothing left beside them.
        for (const auto& entry : fs::recursive_directory_iterator(folder.Path()))
        {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << entry.path();
            EXPECT_NE(name, TDataPasswordChange::journalName);
        }
    }

    int RunChange()
    {
        TProgram program(folder.Path());
        if (!program.db)
            return 2;
        return program.Change().Change(paths, oldPassword, newPassword, "eth0").failed.empty() ? 0 : 1;
    }

    TTempFolder folder{TTempFolder::MemoryBase()};
    TTempFolder snapshot{TTempFolder::MemoryBase()};
    std::vector<std::string> paths;
    std::vector<std::string> documents;
};
} // namespace

TEST_F(DataPasswordChange, RunToItsEndEverythingIsUnderTheNewPassword)
{
    ASSERT_EQ(RunChange(), 0);
    ExpectOnePasswordAfterAStart(newPassword);
}

TEST_F(DataPasswordChange, AKillAtAnyFileChangeLeavesOnePasswordAfterTheNextStart)
{
    const std::size_t points = ForEveryCrashPoint(
        folder.Path(), [&] { Restore(); }, [&] { return RunChange(); },
        [&](std::size_t n)
        {
            SCOPED_TRACE("killed at call " + std::to_string(n));
            ExpectOnePasswordAfterAStart();
        });
    if (points == 0)
        GTEST_SKIP() << "no tracing here";
    RecordProperty("crashPoints", static_cast<int>(points));
    // The journal, five files, the database and its copy at the least.
    EXPECT_GT(points, 20u);
}
