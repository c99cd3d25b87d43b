/*
 * Finds the user's folders and replaces files so that a reader sees either the whole old text or
 * the whole new one. ReplaceFileText writes and syncs a temporary file beside the target, renames
 * it over the target and then syncs the folder; that order is what keeps a crash from leaving half
 * a file.
 */
#include "platform/win/UserFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace Platform
{

namespace
{
// A write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset 4
// with 6 left.
bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    // Closes even after a failed sync, so the descriptor does not leak.
    return ::close(fd) == 0 && synced;
}
} // namespace

std::string XdgFolder(const char* variable, const char* homeFallback)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/" + homeFallback;
}

// Tests each writer with signal 0, which delivers nothing. Only ESRCH proves the process gone; a
// refusal for lack of rights means it still runs, and its file stays.
std::size_t RemoveLeftTemporaries(const std::string& path)
{
    const std::filesystem::path file(path);
    const std::string prefix = file.filename().string() + ".new.";
    std::size_t removed = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error))
    {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size())
            continue;
        const char* digits = name.c_str() + prefix.size();
        char* end = nullptr;
        const long pid = std::strtol(digits, &end, 10);
        // The rest of the name must be a number: "12a" stops at the "a" and is skipped. Zero and
        // negative values must not reach kill, where they mean process groups.
        if (*end != 0 || pid <= 0 || !entry.is_regular_file(error))
            continue;
        // A writer still running may be between its write and its rename.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        if (std::filesystem::remove(entry.path(), error))
            ++removed;
    }
    return removed;
}

bool ReplaceFileText(const std::string& path, const std::string& text)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    RemoveLeftTemporaries(path);
    const std::string temporary = path + ".new." + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // Synced before the rename: a crash after it must find the new text, not an empty file.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // The close stands first so that it runs even when writing failed; the rename is reached only
    // when everything before it succeeded.
    if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        return false;
    }
    // A bare file name has no parent folder, so the current one is synced.
    return SyncFolder(folder.empty() ? "." : folder);
}

} // namespace Platform
