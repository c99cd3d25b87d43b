/*
 * Changes a descriptor's blocking mode, reads its socket error and ties it to the listen thread
 * that watches it. The thread pointers are atomic, but whoever uses one relies on the thread
 * object still existing.
 */
#include "kov/net/FileDescriptor.h"

#include "kov/net/Listener.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KovLibrary
{
namespace
{
int SetFlag(int handle, bool nonBlocking)
{
    const int flags = ::fcntl(handle, F_GETFL, 0);
    if (flags < 0)
        return -1;
    // The other status flags are kept, and a mode already set costs no second system call.
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags ? 0 : ::fcntl(handle, F_SETFL, wanted);
}
} // namespace

TFileDescriptor::TFileDescriptor() : TBaseClass(className) {}

int TFileDescriptor::SetNonBlocking()
{
    return SetFlag(Handle(), true);
}

int TFileDescriptor::SetBlocking()
{
    return SetFlag(Handle(), false);
}

void TFileDescriptor::WakeListenThread()
{
    if (TListenThread* thread = m_listenThread.load())
        thread->Wake();
}

void TFileDescriptor::WaitForListenThread()
{
    // Taking the lock waits out the running cycle; the guard then lets go at once.
    if (TListenThread* thread = m_lastThread.load())
        TLockGuard cycle(*thread);
}

bool TFileDescriptor::OnListenThread() const
{
    TListenThread* thread = m_listenThread.load();
    return thread && thread->ThreadId() == static_cast<std::uint32_t>(::gettid());
}

int TFileDescriptor::SocketError() const
{
    int code = 0;
    socklen_t size = sizeof code;
    // Reading SO_ERROR also clears it, so the next call does not see the same error.
    if (::getsockopt(Handle(), SOL_SOCKET, SO_ERROR, &code, &size) != 0)
        code = errno;
    return code;
}

} // namespace KovLibrary
