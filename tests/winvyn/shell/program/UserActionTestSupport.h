#pragma once
// What the sweeps of whole user actions share: the program folder as it stood before the
// action, put back before each point, and the report a forked child hands back.

#include "ProgramTestSupport.h"

#include "tests/support/CrashPoints.h"
#include "tests/winvyn/link/FileTestSupport.h"
#include "winvyn/shell/MainFMLink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace UserActionTest
{
namespace fs = std::filesystem;

// The files and folders under a folder as they stand, to be put back after each point. A file
// the window holds open (the event logs) is written back into its own inode, so that the
// window forked at the next point writes where the disk has it; every other file is made anew,
// which also parts names that a point left linked to one file.
class TFolderState
{
public:
    explicit TFolderState(std::string folder) : m_folder(std::move(folder))
    {
        std::set<std::uint64_t> held;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        {
            struct stat info
            {
            };
            std::error_code error;
            const std::string path = fs::read_symlink(entry.path(), error).string();
            if (!error && path.starts_with(m_folder + "/") && ::stat(path.c_str(), &info) == 0 &&
                S_ISREG(info.st_mode))
            {
                held.insert(info.st_ino);
                m_held.push_back({std::stoi(entry.path().filename().string()), path});
            }
        }
        for (const auto& entry : fs::recursive_directory_iterator(m_folder))
        {
            struct stat info
            {
            };
            EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0) << entry.path();
            T_Entry& kept = m_entries[entry.path().string()];
            kept.folder = S_ISDIR(info.st_mode);
            kept.mode = info.st_mode & 07777;
            kept.modified = info.st_mtim;
            kept.inode = info.st_ino;
            kept.held = held.contains(info.st_ino);
            if (!kept.folder)
                kept.bytes = FileTest::ReadBytes(entry.path().string());
        }
    }

    void PutBack() const
    {
        std::vector<fs::path> extra;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder))
        {
            const auto kept = m_entries.find(entry.path().string());
            if (kept == m_entries.end() || kept->second.folder != entry.is_directory())
                extra.push_back(entry.path());
        }
        for (const fs::path& path : extra)
            fs::remove_all(path);
        // In name order: a folder before what it holds.
        for (const auto& [path, kept] : m_entries)
        {
            if (kept.folder)
            {
                fs::create_directories(path);
                continue;
            }
            struct stat info
            {
            };
            const bool there = ::stat(path.c_str(), &info) == 0;
            if (kept.held)
            {
                ASSERT_TRUE(there && info.st_ino == kept.inode)
                    << path << ": the window's open file was replaced";
            }
            else if (there)
            {
                ASSERT_EQ(::unlink(path.c_str()), 0) << path;
            }
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kept.mode);
            ASSERT_GE(fd, 0) << path;
            const ssize_t written = ::write(fd, kept.bytes.data(), kept.bytes.size());
            const timespec times[2] = {kept.modified, kept.modified};
            ::futimens(fd, times);
            ::close(fd);
            ASSERT_EQ(written, static_cast<ssize_t>(kept.bytes.size())) << path;
        }
    }

    // The files the window holds are locked by it (flock), which a fork shares: the parent lets
    // go of its locks, and each child opens the files anew under the same descriptors and locks
    // them as its own, so that a lock goes with the child's close of a file, as with the
    // window's own, and a fresh start can read them after the child.
    void LetGo() const
    {
        for (const auto& [fd, path] : m_held)
            ::flock(fd, LOCK_UN);
    }
    void TakeAsOwn() const
    {
        for (const auto& [fd, path] : m_held)
        {
            const int own = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (own < 0 || ::dup3(own, fd, O_CLOEXEC) != fd || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
                ::_exit(123);
            ::close(own);
        }
    }

    bool Had(const std::string& path) const { return m_entries.contains(path); }
    // The files (not folders) there were.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> files;
        for (const auto& [path, kept] : m_entries)
            if (!kept.folder)
                files.push_back(path);
        return files;
    }
    const std::vector<unsigned char>& Bytes(const std::string& path) const
    {
        return m_entries.at(path).bytes;
    }

private:
    struct T_Entry
    {
        bool folder{false};
        mode_t mode{0};
        timespec modified{};
        ino_t inode{0};
        bool held{false};
        std::vector<unsigned char> bytes;
    };
    std::string m_folder;
    std::map<std::string, T_Entry> m_entries;
    std::vector<std::pair<int, std::string>> m_held;
};

// What the child hands back: what it showed and what the window holds after the action.
struct T_Report
{
    std::vector<TScriptedPrompter::T_Shown> shown;
    std::string dataPassword;
    bool locationOpen{false};
    bool closeRequested{false};
    bool modified{false};
    // The action's first try stopped, leaving the window as it was; the child then tried again.
    bool stopped{false};
    std::uint32_t logEntries{0};
    // What the running program holds that a fresh start must read alike (the program database).
    std::string state;

    bool Shown(const std::string& text) const
    {
        return std::any_of(shown.begin(), shown.end(), [&](const auto& entry) { return entry.text == text; });
    }
    bool ShownStarting(const std::string& text) const
    {
        return std::any_of(shown.begin(), shown.end(),
                           [&](const auto& entry) { return entry.text.starts_with(text); });
    }
    // Whether a text shown names the path.
    bool Names(const std::string& path) const
    {
        return std::any_of(shown.begin(), shown.end(),
                           [&](const auto& entry) { return entry.text.find(path) != std::string::npos; });
    }
    std::string Texts() const
    {
        std::string texts;
        for (const auto& entry : shown)
            texts += "[" + entry.text + "]\n";
        return texts;
    }
};

// Memory the child writes its report into and the parent reads after it ended: no system call
// of the child's, so none among those counted.
class TSharedReport
{
public:
    TSharedReport()
        : m_memory(static_cast<char*>(
              ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)))
    {
    }
    ~TSharedReport() { ::munmap(m_memory, size); }
    TSharedReport(const TSharedReport&) = delete;
    TSharedReport& operator=(const TSharedReport&) = delete;

    void Write(const T_Report& report)
    {
        std::string text;
        const auto add = [&](const std::string& part)
        {
            const std::uint32_t length = static_cast<std::uint32_t>(part.size());
            text.append(reinterpret_cast<const char*>(&length), sizeof length);
            text += part;
        };
        add(report.dataPassword);
        add(std::string{char(report.locationOpen), char(report.closeRequested), char(report.modified),
                        char(report.stopped)});
        add(std::to_string(report.logEntries));
        add(report.state);
        for (const auto& entry : report.shown)
        {
            add(entry.text);
            add(std::to_string(int(entry.type)));
        }
        const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), size - 4));
        std::memcpy(m_memory, &length, sizeof length);
        std::memcpy(m_memory + 4, text.data(), length);
    }

    // Nothing written: what a child killed before its report reads as.
    void Clear() { std::memset(m_memory, 0, 4); }

    T_Report Read() const
    {
        std::uint32_t length = 0;
        std::memcpy(&length, m_memory, sizeof length);
        std::vector<std::string> parts;
        for (std::size_t at = 4; at + 4 <= 4 + std::size_t(length);)
        {
            std::uint32_t part = 0;
            std::memcpy(&part, m_memory + at, sizeof part);
            parts.emplace_back(m_memory + at + 4, part);
            at += 4 + part;
        }
        T_Report report;
        if (parts.size() < 4)
            return report;
        report.dataPassword = parts[0];
        report.locationOpen = parts[1][0];
        report.closeRequested = parts[1][1];
        report.modified = parts[1][2];
        report.stopped = parts[1][3];
        report.logEntries = static_cast<std::uint32_t>(std::stoul(parts[2]));
        report.state = parts[3];
        for (std::size_t i = 4; i + 1 < parts.size(); i += 2)
            report.shown.push_back({parts[i], T_MsgDlgType(std::stoi(parts[i + 1])), 0});
        return report;
    }

private:
    static constexpr std::size_t size = 1 << 20;
    char* m_memory;
};

// The location Kantoor in the first group, a 9620 of version range 2, stored and opened, its
// file saved twice at site (so that it has its good copy and digests) under the data password.
inline TLocation* OpenSavedLocation(TMainFM& main, TScriptedPrompter& prompter, const std::string& site)
{
    TLocation* location = main.CreateLocation(main.ProgramDb().Groups().First(), "Kantoor", "10.0.0.5");
    location->SetProduct(9620);
    location->SetVersionRange(2);
    location->SetVersion(T_VynProductVersion{2, 0x41, {}});
    EXPECT_TRUE(main.SaveProgramDb());
    EXPECT_TRUE(main.OpenLocation(location));
    for (int save = 0; save < 2; ++save)
    {
        prompter.modals.push_back(ChooseFile(site));
        main.MenuSaveFileClick();
    }
    return location;
}

// The main window of a sweep, on a program folder in memory (a sync on a disk takes
// milliseconds, and a sweep makes thousands) with the real link, and the location Kantoor.
class TUserActionTest : public TProgramTest
{
protected:
    TUserActionTest()
    {
        makeLink = [](TMainFM& main, KovLibrary::TMessageQueue* queue, const KovLibrary::T_EncryptionKey& key,
                      const T_LinkSettings& settings) -> std::unique_ptr<TMainLink>
        { return std::make_unique<TMainFMLink>(main, queue, key, settings); };
        adjustOptions = [this](T_MainOptions& options)
        {
            options.settings.dataFolder = Program();
            settings = options.settings;
        };
    }

    std::string Program() const { return programFolder.Path(); }
    std::string Location() const { return Program() + "/Data/Klantgroep 1/Kantoor"; }
    std::string Site() const { return Location() + "/site.dat"; }

    // With the window logged in under the data password data1: the location Kantoor in the first
    // group, saved in the database and open, with site.dat saved twice (so that it has its
    // good copy).
    void OpenKantoor()
    {
        location = OpenSavedLocation(*main, prompter, Site());
        ASSERT_TRUE(SignedUnder(Site(), "data1"));
    }

    // The action at each call under the program folder in turn (killed there with error 0,
    // else that call failing with it), each time from the folder as it stands now, then once
    // with nothing failing; check is told which. held runs first, once the folder is held
    // (RunWhole may be used there). The number of calls (an action that makes none is still
    // judged whole); none where nothing can trace.
    std::optional<std::size_t> Sweep(int error, const std::function<void()>& act,
                                     const std::function<void(const TCrashPointRun&, bool whole)>& check,
                                     const std::function<void()>& held = nullptr)
    {
        before = std::make_unique<TFolderState>(Program());
        before->LetGo();
        if (held)
            held();
        const std::size_t calls = ForEveryFailurePoint(
            Program(), error, [this] { PutBack(); }, [&] { return Run(act); },
            [&](const TCrashPointRun& run) { check(run, false); });
        const TCrashPointRun whole = RunWhole(act);
        if (!whole.available)
            return std::nullopt;
        check(whole, true);
        return calls;
    }

    // The action once with nothing failing, from the folder held; the folder is left as the
    // action left it.
    TCrashPointRun RunWhole(const std::function<void()>& act)
    {
        return CrashPoints::RunPrepared([this] { PutBack(); }, Program(), 0, ENOSPC,
                                        [&] { return Run(act); });
    }

private:
    void PutBack()
    {
        before->PutBack();
        shared.Clear();
    }
    int Run(const std::function<void()>& act)
    {
        before->TakeAsOwn();
        act();
        return 0;
    }

protected:
    FileTest::TTempFolder programFolder{FileTest::TTempFolder::MemoryBase()};
    T_ProgramSettings settings;
    std::unique_ptr<KovLibrary::TEncryption> cipher = FileTest::DefaultCipher();
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
    std::unique_ptr<TFolderState> before;
    TSharedReport shared;
};

} // namespace UserActionTest
