#pragma once
// Temporary folders and whole-file reads and writes, shared by every test binary (one
// definition each, so two helpers of the same name can never stand for each other).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A fresh folder under the temporary folder, removed with what it holds. Open to everyone when
// asked, for peers that drop their privileges (a TFTP server).
class TTempFolder
{
public:
    explicit TTempFolder(bool openToEveryone = false)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kovtest.XXXXXX").string();
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
        if (openToEveryone && !m_path.empty())
            ::chmod(m_path.c_str(), 0777);
    }
    ~TTempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }

private:
    std::string m_path;
};

// Writes the whole file; readable by everyone, as a peer of another user may need to read it.
inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ::chmod(path.c_str(), 0666);
}

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The permission bits of the file or folder; -1 when it is not there.
inline int FileMode(const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// The process's umask is the given one while this lives.
class TScopedUmask
{
public:
    explicit TScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~TScopedUmask() { ::umask(m_old); }
    TScopedUmask(const TScopedUmask&) = delete;
    TScopedUmask& operator=(const TScopedUmask&) = delete;

private:
    mode_t m_old;
};

// The id of a process that has ended and been reaped; 0 when none could be started.
inline pid_t EndedProcessId()
{
    pid_t pid = 0;
    char name[] = "true";
    char* argv[] = {name, nullptr};
    if (::posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0)
        return 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}
