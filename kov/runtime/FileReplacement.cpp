#include "kov/runtime/FileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace KovLibrary
{

TFileReplacement::TFileReplacement(std::string path)
    : m_path(std::move(path)), m_temporary(m_path + ".XXXXXX")
{
    m_fd = ::mkstemp(m_temporary.data());
}

TFileReplacement::~TFileReplacement()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        ::unlink(m_temporary.c_str());
    }
}

bool TFileReplacement::WriteAll(int fd, const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0)
    {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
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

bool TFileReplacement::Commit(T_RenameFunction rename)
{
    if (m_fd < 0)
        return false;
    const bool synced = ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!synced || !closed || (rename ? rename : std::rename)(m_temporary.c_str(), m_path.c_str()) != 0)
    {
        ::unlink(m_temporary.c_str());
        return false;
    }
    // The rename reaches the disk with the folder.
    const int folder = ::open(FolderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace KovLibrary
