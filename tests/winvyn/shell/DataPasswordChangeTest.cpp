// A data-password change killed at every system call that changes a file, then a start: every
// location file, every good copy, the database and its copy open under the one password the
// database then holds, and each is a version the program wrote (TGoodCopy), so that no open
// offers a copy or keeps a file aside.

#include "winvyn/shell/DataPasswordChange.h"
#include "kov/runtime/FileReplacement.h"
#include "tests/kov/runtime/SyscallRefusal.h"
#include "tests/support/CrashPoints.h"
#include "tests/winvyn/link/FileTestSupport.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/shell/AdapterSecret.h"
#include "winvyn/shell/EncryptedFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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
    explicit TProgram(const std::string& folder, const char* adapter = "eth0",
                      const char* mac = "00:1A:2B:3C:4D:5E")
    {
        names.AddObject(adapter, 0);
        macs.AddObject(mac, 0);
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

    // 0 done, 1 failed, 3 done but for the journal's removal.
    int RunChange()
    {
        TProgram program(folder.Path());
        if (!program.db)
            return 2;
        TDataPasswordChange change = program.Change();
        if (!change.Change(paths, oldPassword, newPassword, "eth0").failed.empty())
            return 1;
        return change.JournalLeft() ? 3 : 0;
    }

    // The change killed at its rename of that number (0 the first): the files put in place
    // before are under the new password, the rest as they were, and the journal is left.
    void CutAtRename(std::size_t at)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            renamesLeft = at;
            TProgram program(folder.Path());
            program.files.SetRename(
                [](const char* from, const char* to)
                {
                    if (renamesLeft-- == 0)
                        ::kill(::getpid(), SIGKILL);
                    return std::rename(from, to);
                });
            // Killed at the rename: it never returns.
            (void)program.Change().Change(paths, oldPassword, newPassword, "eth0");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_TRUE(fs::exists(folder.Path() + "/" + TDataPasswordChange::journalName));
    }

    // Saved under the password: the version the program wrote there.
    void SaveUnder(std::size_t i, const std::string& password)
    {
        const bool hadCopy = fs::exists(TGoodCopy::CopyOf(paths[i]));
        Save(paths[i], SignedFile(password, documents[i]));
        if (!hadCopy)
            fs::remove(TGoodCopy::CopyOf(paths[i]));
    }

    void ExpectUnder(const std::vector<std::size_t>& files, const std::string& password)
    {
        for (const std::size_t i : files)
            EXPECT_TRUE(OpensUnder(paths[i], password, documents[i]))
                << paths[i] << " not under " << password;
    }

    static inline std::size_t renamesLeft = 0;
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

// paths: 0 a.dat, 1 a.dat.bak, 2 b.dat, 3 c.dat, 4 c.dat.bak.

// Wherever the change is cut, the file it passed over keeps its own password after the start.
TEST_F(DataPasswordChange, AKillAtAnyFileChangeLeavesAFilePassedOverAsItWas)
{
    SaveUnder(2, newPassword);
    fs::remove_all(snapshot.Path());
    fs::copy(folder.Path(), snapshot.Path(), fs::copy_options::recursive);
    const std::size_t points = ForEveryCrashPoint(
        folder.Path(), [&] { Restore(); }, [&] { return RunChange(); },
        [&](std::size_t n)
        {
            SCOPED_TRACE("killed at call " + std::to_string(n));
            TGoodCopy::RemoveStaleTemporaries(folder.Path() + "/" + customersDbName);
            TProgram program(folder.Path());
            ASSERT_NE(program.db, nullptr);
            EXPECT_NE(program.Change().Recover(), TDataPasswordChange::T_Recovery::Failed);
            ExpectUnder({0, 1, 3, 4}, program.Password(*program.db));
            ExpectUnder({2}, newPassword);
        });
    if (points == 0)
        GTEST_SKIP() << "no tracing here";
}

TEST_F(DataPasswordChange, TheUndoLeavesAFileThatTheChangePassedOverAsItWas)
{
    // Already under the new password: the change passes it over and says it left it as it was.
    SaveUnder(2, newPassword);
    CutAtRename(1);
    ExpectUnder({0}, newPassword);

    TProgram program(folder.Path());
    EXPECT_EQ(program.Change().Recover(), TDataPasswordChange::T_Recovery::Undone);
    ExpectUnder({0, 1, 3, 4}, oldPassword);
    ExpectUnder({2}, newPassword);
    EXPECT_FALSE(fs::exists(folder.Path() + "/" + TDataPasswordChange::journalName));
}

TEST_F(DataPasswordChange, AListedFileGoneIsDoneWith)
{
    CutAtRename(1);
    fs::remove(paths[3]);
    TProgram program(folder.Path());
    EXPECT_EQ(program.Change().Recover(), TDataPasswordChange::T_Recovery::Undone);
    ExpectUnder({0, 1, 2, 4}, oldPassword);
    EXPECT_FALSE(fs::exists(folder.Path() + "/" + TDataPasswordChange::journalName));
    EXPECT_EQ(program.Password(*program.db), oldPassword);
}

// Where the journal's passwords cannot be unsealed (the network card they are sealed for is
// gone) or the journal cannot be read, the change cannot be undone here: the next start says
// so once, and a new change can be made.
TEST_F(DataPasswordChange, AChangeThatCannotBeUndoneHereBlocksNoNewChange)
{
    struct
    {
        const char* name;
        bool adapterAbsent;
        bool journalDamaged;
    } cases[] = {
        {"the adapter absent", true, false},
        {"the journal damaged", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Restore();
        CutAtRename(1);
        const std::string journal = folder.Path() + "/" + TDataPasswordChange::journalName;
        if (c.journalDamaged)
        {
            std::vector<unsigned char> bytes = ReadBytes(journal);
            bytes[bytes.size() / 2] ^= 0x5a;
            WriteBytes(journal, bytes);
        }
        TProgram program(folder.Path(), c.adapterAbsent ? "wlan0" : "eth0",
                         c.adapterAbsent ? "00:99:88:77:66:55" : "00:1A:2B:3C:4D:5E");
        TDataPasswordChange start = program.Change();
        const std::vector<unsigned char> journalBytes = ReadBytes(journal);
        ASSERT_EQ(start.Recover(paths), TDataPasswordChange::T_Recovery::Impossible);
        // Where each file stands, as far as can be told without the passwords.
        const TDataPasswordChange::T_Standing& standing = start.Standing();
        using Paths = std::vector<std::string>;
        EXPECT_EQ(standing.journalDamaged, c.journalDamaged);
        if (c.adapterAbsent)
        {
            EXPECT_EQ(standing.adapterName, "eth0");
            EXPECT_EQ(standing.underNew, Paths{paths[0]});
            EXPECT_EQ(standing.underOld, (Paths{paths[1], paths[2], paths[3], paths[4]}));
            EXPECT_TRUE(standing.underStored.empty() && standing.underOther.empty());
        }
        else
        {
            // The database holds the old password still.
            EXPECT_EQ(standing.underStored, (Paths{paths[1], paths[2], paths[3], paths[4]}));
            EXPECT_EQ(standing.underOther, Paths{paths[0]});
            EXPECT_TRUE(standing.underOld.empty() && standing.underNew.empty());
        }
        EXPECT_TRUE(standing.underEither.empty());
        // Kept, so that it is told once: the next start finds nothing left.
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(ReadBytes(standing.keptJournal), journalBytes);
        EXPECT_EQ(program.Change().Recover(paths), TDataPasswordChange::T_Recovery::None);
        ExpectUnder({0}, newPassword);
        ExpectUnder({1, 2, 3, 4}, oldPassword);
        fs::remove(standing.keptJournal);

        const T_ReencipherResult result =
            program.Change().Change(paths, oldPassword, newPassword, program.names.Strings(0));
        EXPECT_EQ(result.failed, "");
        EXPECT_EQ(result.skipped, std::vector<std::string>{paths[0]});
        ExpectUnder({0, 1, 2, 3, 4}, newPassword);
    }
}

// A journal the version before wrote names the files only: every one that is under the new
// password goes back, and one gone is done with.
TEST_F(DataPasswordChange, AJournalOfTheVersionBeforeIsUndone)
{
    TProgram program(folder.Path());
    const auto seal = [&](const std::string& password)
    { return EncipherForAdapter(*program.cipher, program.macs.Strings(0), password, program.settings); };
    std::string text =
        "WinVyn data password change 1\neth0\n" + seal(oldPassword) + "\n" + seal(newPassword) + "\n";
    for (const std::size_t i : {0, 1, 2})
        text += paths[i] + "\n";
    text += folder.Path() + "/Data/gone.dat\n";
    TBuffer buffer;
    buffer.Append(reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<std::uint32_t>(text.size()));
    ASSERT_TRUE(
        WriteEncryptedFile(folder.Path() + "/" + TDataPasswordChange::journalName, buffer, *program.cipher));
    // Cut after its first file.
    ASSERT_EQ(program.files.ReencipherFiles({paths[0]}, oldPassword, newPassword).reenciphered.size(), 1u);

    EXPECT_EQ(program.Change().Recover(), TDataPasswordChange::T_Recovery::Undone);
    ExpectUnder({0, 1, 2, 3, 4}, oldPassword);
    EXPECT_FALSE(fs::exists(folder.Path() + "/" + TDataPasswordChange::journalName));
}

// Every kind of call that changes a file failed, with a full disk and with a failing one: a
// change that says it is done is, and one that says it failed leaves, after the next start,
// every file under the one password the database holds.
TEST_F(DataPasswordChange, AFailedCallIsRaisedAndLeavesOnePasswordAfterTheNextStart)
{
    // The filter takes its calls as a list written out.
    const auto refused = [](const std::string& kind, int error, const std::function<void()>& work)
    {
        if (kind == "write")
            return WithRefusedSyscalls({SYS_write, SYS_pwrite64, SYS_writev, SYS_pwritev}, error, work);
        if (kind == "sync")
            return WithRefusedSyscalls({SYS_fsync, SYS_fdatasync}, error, work);
        if (kind == "rename")
            return WithRefusedSyscalls({SYS_rename, SYS_renameat, SYS_renameat2}, error, work);
        if (kind == "link")
            return WithRefusedSyscalls({SYS_link, SYS_linkat}, error, work);
        return WithRefusedSyscalls({SYS_unlink, SYS_unlinkat}, error, work);
    };
    for (const std::string kind : {"write", "sync", "rename", "link", "unlink"})
        for (const int error : {ENOSPC, EIO})
        {
            SCOPED_TRACE(kind + " " + std::strerror(error));
            Restore();
            TProgram program(folder.Path());
            ASSERT_NE(program.db, nullptr);
            T_ReencipherResult result;
            if (!refused(kind, error,
                         [&] { result = program.Change().Change(paths, oldPassword, newPassword, "eth0"); }))
                GTEST_SKIP() << "no system-call filter here";
            ExpectOnePasswordAfterAStart(result.failed.empty() ? newPassword : std::string());
        }
}

// Each file-changing call failing in turn, the change going on: one that is told done has every
// file lastingly in place (a failed sync, a folder's included, is told), and after a start one
// password opens everything. Only the journal's removal may fail under a change done: the
// database and the files agree, and the next start removes it.
TEST_F(DataPasswordChange, EachFailedFileChangeIsToldAndLeavesOnePasswordAfterTheNextStart)
{
    for (const int error : {ENOSPC, EIO})
    {
        const std::size_t points = ForEveryFailurePoint(
            folder.Path(), error, [&] { Restore(); }, [&] { return RunChange(); },
            [&](const TCrashPointRun& run)
            {
                SCOPED_TRACE(Described(run, error));
                if (run.exitCode == 3)
                {
                    EXPECT_TRUE(IsSync(run.failedCall) ||
                                run.failedPath.ends_with(TDataPasswordChange::journalName));
                    ExpectOnePasswordAfterAStart(newPassword);
                    return;
                }
                ExpectSaidSo(run);
                // Told not done, the change is undone: the database on the disk never keeps a
                // password the program no longer holds.
                ExpectOnePasswordAfterAStart(run.exitCode == 0 ? newPassword : oldPassword);
            });
        if (points == 0)
            GTEST_SKIP() << "no tracing here";
    }
}
