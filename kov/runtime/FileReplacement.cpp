/*
 * Replaces a file by writing a temporary beside it, syncing that and renaming it over the path.
 * The temporary's life runs from constructor through Write and Close to Commit, and m_fd and
 * m_closed tell the destructor whether one is still to be removed. Its name carries the writer's
 * process id and its open descriptor a lock, and the cleaning functions read both to tell a left
 * temporary from one in use. The static helpers for descriptors and folders stand on their own and
 * need no replacement object.
 */
#include "kov/runtime/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KovLibrary
{

namespace
{
// The constructor builds names with this mark and TemporaryWriter takes them apart with it, so a
// change to the name's form has to be made in both.
constexpr std::string_view temporaryMark = ".tmp-";
// mkstemp's six letters and digits.
constexpr std::size_t uniqueLength = 6;

bool LetterOrDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The writer's process id when the name is one of the base name's new files, else 0.
pid_t TemporaryWriter(std::string_view name, std::string_view base)
{
    // The size is tested first because substr throws when its start lies past the end. For the
    // base "a.bin", the name "a.bin.tmp-123-AbC9xZ" passes and leaves "123-AbC9xZ".
    if (name.size() <= base.size() + temporaryMark.size() || name.substr(0, base.size()) != base ||
        name.substr(base.size(), temporaryMark.size()) != temporaryMark)
        return 0;
    std::string_view rest = name.substr(base.size() + temporaryMark.size());
    const std::size_t dash = rest.find('-');
    // At most nine digits keep the number within a 32-bit long. With "123-AbC9xZ" the dash is at 3
    // and the size is 3 + 1 + 6 = 10.
    if (dash == 0 || dash > 9 || dash == std::string_view::npos || rest.size() != dash + 1 + uniqueLength)
        return 0;
    long pid = 0;
    for (const char c : rest.substr(0, dash))
    {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    for (const char c : rest.substr(dash + 1))
        if (!LetterOrDigit(c))
            return 0;
    // A written id of 0 also comes out as 0, not a temporary. Passed on to kill, 0 would mean the
    // caller's own process group.
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Whether the file of this process in the folder is held by no replacement: it takes the
// lock a writer keeps while it writes.
bool Abandoned(int folder, const char* name)
{
    // O_NOFOLLOW refuses a symbolic link. A file that cannot be opened counts as held, so it is
    // kept.
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A flock belongs to the open file description, not to the process, so this second open
    // conflicts with a live replacement of the same process. Closing the descriptor gives the lock
    // back.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}
} // namespace

// m_temporary is built from m_path, which therefore has to stay declared before it; the parameter
// has been moved from by then.
TFileReplacement::TFileReplacement(std::string path)
    : m_path(std::move(path)),
      m_temporary(m_path + std::string(temporaryMark) + std::to_string(::getpid()) + "-XXXXXX")
{
    // Cleaning comes before the new file exists, since between its creation and its lock it would
    // look abandoned.
    RemoveStaleTemporaries(m_path);
    // mkostemp writes the chosen letters over the six X in m_temporary, so the later rename and
    // unlink use the real name.
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0)
        return;
    // Held until the file is closed, so that no cleaning takes it while it is written; and
    // private whatever the umask left.
    if (::flock(m_fd, LOCK_EX) != 0 || ::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0)
    {
        ::close(m_fd);
        ::unlink(m_temporary.c_str());
        m_fd = -1;
    }
}

// With no descriptor and m_closed false there is nothing to remove: creation failed, or Close or
// Commit has already removed or renamed the file.
TFileReplacement::~TFileReplacement()
{
    if (m_fd >= 0)
    {
        // Unlinked while still locked, so no cleaning can mistake it for a left one.
        ::unlink(m_temporary.c_str());
        ::close(m_fd);
    }
    else if (m_closed)
        ::unlink(m_temporary.c_str());
}

std::size_t TFileReplacement::RemoveStaleTemporaries(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path that ends in a slash names no file, so there is nothing to match.
    if (base.empty())
        return 0;
    DIR* folder = ::opendir(FolderOf(path).c_str());
    if (!folder)
        return 0;
    const int handle = ::dirfd(folder);
    const pid_t self = ::getpid();
    const uid_t user = ::geteuid();
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(folder))
    {
        const pid_t writer = TemporaryWriter(entry->d_name, base);
        if (writer == 0)
            continue;
        struct stat info
        {
        };
        // The entry is judged as itself and not through a link, so a symbolic link fails the
        // regular file test and stays.
        if (::fstatat(handle, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != user)
            continue;
        // A process of another user that still runs answers EPERM: it is not gone.
        const bool gone =
            writer == self ? Abandoned(handle, entry->d_name) : ::kill(writer, 0) != 0 && errno == ESRCH;
        if (gone && ::unlinkat(handle, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(folder);
    return removed;
}

// Parents are made first, by recursion: for "/a/b/c" the calls go down to "/a", where the slash at
// 0 stops them, and the folders are then made on the way back.
bool TFileReplacement::MakeFolders(const std::string& folder)
{
    if (folder.empty())
        return true;
    struct stat info
    {
    };
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    if (::mkdir(folder.c_str(), S_IRWXU) == 0)
        // The umask may have taken the owner's bits too.
        return ::chmod(folder.c_str(), S_IRWXU) == 0;
    // Another process may have made the folder since the first stat. A trailing slash leads here
    // too: for "a/b/" the recursion makes "a/b", and mkdir then finds it there.
    return errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool TFileReplacement::WriteAll(int fd, const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0)
    {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, since trying again could loop without end.
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// pread leaves the descriptor's own offset alone. A count below length means that the file ended
// there.
long TFileReplacement::ReadAt(int fd, void* data, std::size_t length, std::size_t offset)
{
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < length)
    {
        const ssize_t n = ::pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool TFileReplacement::Write(const void* data, std::size_t length)
{
    return m_fd >= 0 && WriteAll(m_fd, data, length);
}

std::string TFileReplacement::FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool TFileReplacement::Close()
{
    // A second call repeats the first result. After Commit m_closed is false, so another Commit
    // fails here instead of renaming a file that has gone.
    if (m_fd < 0)
        return m_closed;
    const bool synced = ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    // Forgotten even when close failed: the number may soon belong to another file, which the
    // destructor would then close.
    m_fd = -1;
    m_closed = synced && closed;
    if (!m_closed)
        ::unlink(m_temporary.c_str());
    return m_closed;
}

bool TFileReplacement::Commit(T_RenameFunction rename, bool syncFolder)
{
    if (!Close())
        return false;
    // Cleared before the rename, because either outcome leaves no temporary for the destructor to
    // remove.
    m_closed = false;
    if ((rename ? rename : std::rename)(m_temporary.c_str(), m_path.c_str()) != 0)
    {
        ::unlink(m_temporary.c_str());
        return false;
    }
    // Set ahead of the folder's sync, so that WriteFile can tell a failed sync from a file that
    // was not replaced.
    m_placed = true;
    // In place, but not lasting a power cut until the folder is synced.
    return !syncFolder || SyncFolder(FolderOf(m_path));
}

TFileReplacement::T_Written TFileReplacement::WriteFile(const std::string& path, const void* data,
                                                        std::size_t length, T_RenameFunction rename)
{
    TFileReplacement file(path);
    if (file.Write(data, length) && file.Commit(rename))
        return T_Written::Done;
    return file.Placed() ? T_Written::Unsynced : T_Written::Not;
}

// Names are gathered and the listing closed before anything is removed or a subfolder entered, so
// the folder is not changed while it is read and deep trees hold no descriptor per level.
std::size_t TFileReplacement::RemoveStaleTemporariesUnder(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return 0;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    while (const dirent* entry = ::readdir(listing))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info
        {
        };
        // Links are not followed, so a link to a folder is not entered and cannot lead the
        // recursion in a circle.
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            folders.push_back(folder + "/" + name);
        // Each writer's file names the path it was to replace.
        else if (const std::size_t mark = name.rfind(temporaryMark); mark != std::string::npos && mark > 0)
            files.push_back(folder + "/" + name.substr(0, mark));
    }
    ::closedir(listing);
    std::size_t removed = 0;
    // Several temporaries of one file give the same path, which is then cleaned once. The mark
    // alone is a loose match; RemoveStaleTemporaries checks the full name.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const std::string& path : files)
        removed += RemoveStaleTemporaries(path);
    for (const std::string& under : folders)
        removed += RemoveStaleTemporariesUnder(under);
    return removed;
}

bool TFileReplacement::SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace KovLibrary
