#include "winvyn/model/GoodCopy.h"

#include "kov/runtime/FileReplacement.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
bool WriteCopy(const std::string& copy, const std::vector<unsigned char>& bytes,
               TGoodCopy::T_RenameFunction rename)
{
    TFileReplacement file(copy);
    return file.Write(bytes.data(), bytes.size()) && file.Commit(rename);
}
} // namespace

bool TGoodCopy::ReadFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxBytes)
{
    bool missing = false;
    return ReadFile(path, bytes, maxBytes, missing);
}

bool TGoodCopy::ReadFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxBytes,
                         bool& missing)
{
    bytes.clear();
    // Not blocking: a pipe in the file's place would hold the open until a writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    missing = fd < 0 && errno == ENOENT;
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    bool failed = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
                  static_cast<unsigned long long>(info.st_size) > maxBytes;
    unsigned char chunk[16384];
    while (!failed)
    {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            failed = n < 0;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        // A file that grows while it is read.
        failed = bytes.size() > maxBytes;
    }
    ::close(fd);
    if (failed)
        bytes.clear();
    return !failed;
}

bool TGoodCopy::Replace(const std::string& path, const T_IsGood& isGood, const std::function<bool()>& commit,
                        T_RenameFunction rename)
{
    const std::string copy = CopyOf(path);
    TFileReplacement::RemoveStaleTemporaries(copy);
    std::vector<unsigned char> previous;
    bool kept = false;
    if (ReadFile(path, previous))
    {
        // Judged on a scratch copy: the test may decipher in place.
        std::vector<unsigned char> judged = previous;
        kept = isGood(judged) && WriteCopy(copy, previous, rename);
    }
    if (!commit())
        return false;
    struct stat info
    {
    };
    if (!kept && ::lstat(copy.c_str(), &info) != 0 && errno == ENOENT)
    {
        std::vector<unsigned char> written;
        if (ReadFile(path, written))
            WriteCopy(copy, written, rename);
    }
    return true;
}

std::string TGoodCopy::SavedAt(const std::string& path)
{
    struct stat info
    {
    };
    char text[32] = "?";
    if (::stat(path.c_str(), &info) == 0)
    {
        std::tm local{};
        if (::localtime_r(&info.st_mtime, &local))
            std::strftime(text, sizeof text, "%d-%m-%Y %H:%M", &local);
    }
    return text;
}
