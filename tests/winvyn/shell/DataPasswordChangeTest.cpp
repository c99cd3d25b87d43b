// A data-password change killed at every system call that changes a file, then a start: every
// location file, every good copy, the database and its copy open under the one password the
// database then holds, and each is a version the program wrote (TGoodCopy), so that no open
// offers a copy or keeps a file aside.

#include "winvyn/shell/DataPasswordChange.h"
#include "kov/runtime/FileReplacement.h"
#include "tests/support/CrashPoints.h"
#include "tests/winvyn/link/FileTestSupport.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/shell/AdapterSecret.h"
#include "winvyn/shell/EncryptedFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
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

std::string DigestOf(const std::vector<unsigned char>& bytes)
{
    return TFileDigest::Of(bytes.data(), bytes.size());
}

// Saved as the program saves a file: the version replaced becomes its good copy, and the
// digests of both are kept beside.
void Save(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // Never written in place: the copy may be a link to the version replaced.
    const auto commit = [&]
    {
        TFileReplacement file(path);
        return file.Write(bytes.data(), bytes.size()) && file.Commit();
    };
    EXPECT_TRUE(TGoodCopy::Replace(path, DigestOf(bytes), nullptr, commit).committed) << path;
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
        {
            if (paths[i].ends_with(".bak"))
                continue;
            files.push_back(paths[i]);
            const bool hasCopy = i + 1 < paths.size() && paths[i + 1] == TGoodCopy::CopyOf(paths[i]);
            if (hasCopy)
                Save(paths[i], SignedFile(oldPassword, documents[i + 1]));
            Save(paths[i], SignedFile(oldPassword, documents[i]));
            if (!hasCopy)
                fs::remove(TGoodCopy::CopyOf(paths[i]));
        }
        files.push_back(folder.Path() + "/" + customersDbName);
        for (const std::string& file : files)
            for (const std::string& version : {file, TGoodCopy::CopyOf(file)})
                if (fs::exists(version))
                    versionsBefore.emplace_back(file, DigestOf(ReadBytes(version)));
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
        TGoodCopy::RemoveStaleTemporaries(folder.Path() + "/" + customersDbName);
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
        ExpectDigestsTrue();
    }

    // Every file and copy is a version the program wrote; no version that is neither of them
    // any more (one under the password that no longer holds) is still taken for one.
    void ExpectDigestsTrue()
    {
        std::set<std::pair<std::string, std::string>> present;
        for (const std::string& file : files)
            for (const std::string& version : {file, TGoodCopy::CopyOf(file)})
            {
                if (!fs::exists(version))
                    continue;
                const std::string digest = DigestOf(ReadBytes(version));
                present.emplace(file, digest);
                EXPECT_EQ(TGoodCopy::ProvenanceOf(file, digest), T_Provenance::Written)
                    << version << " taken for changed outside the program";
            }
        for (const auto& [file, digest] : versionsBefore)
            if (!present.contains({file, digest}))
            {
                EXPECT_EQ(TGoodCopy::ProvenanceOf(file, digest), T_Provenance::Changed)
                    << file << ": a version gone is still taken for its own";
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
    // The files whose digests are kept beside: the location files and the database.
    std::vector<std::string> files;
    // Each file's versions (file and copy) before the change, by their digests.
    std::vector<std::pair<std::string, std::string>> versionsBefore;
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
