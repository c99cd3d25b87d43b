/*
 * Carries bytes between two processes over a local stream socket that is found by a file name and
 * serves one peer at a time. Open makes either a listening handle (server) or a connected one
 * (client) and starts the worker thread the first time. Each pass of that thread accepts a waiting
 * client, receives once and sends from the queue that Write fills, then sleeps. Received bytes go
 * to the owner's message queue, directly or gathered into a frame that a quiet period ends. The
 * object's lock guards both handles.
 */
#include "kov/net/NamedPipe.h"

#include "kov/console/Console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace KovLibrary
{
namespace
{
// Must be held while using Folder(), which hands out the shared string itself.
std::mutex folderLock;
std::string& Folder()
{
    // Never destroyed, so that a pipe closed by a static at exit still finds its folder.
    static auto* const folder = new std::string;
    return *folder;
}

bool Address(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with the 108 bytes Linux gives sun_path, 107 characters
    // pass and 108 are refused.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int StreamSocket()
{
    // Non-blocking, because the worker receives and sends while holding the object's lock.
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}
} // namespace

TClassStatics TNamedPipe::statics(TNamedPipe::className);

TNamedPipe::TNamedPipe(TMessageQueue* owner) : TBaseClass(className), m_owner(owner)
{
    statics.Enter();
}

TNamedPipe::~TNamedPipe()
{
    // The thread is stopped before Close, so no pass is using the handles when they go.
    m_stop.request_stop();
    Stop();
    Close();
    statics.Leave();
}

void TNamedPipe::SetPipeFolder(const std::string& folder)
{
    std::lock_guard guard(folderLock);
    Folder() = folder;
}

// Both ends must arrive at the same folder to meet: the one set, else XDG_RUNTIME_DIR, else /tmp.
// With neither set, the name "a" gives /tmp/kov-pipe-a.
std::string TNamedPipe::PipePath(const std::string& name)
{
    std::string folder;
    {
        std::lock_guard guard(folderLock);
        folder = Folder();
    }
    if (folder.empty())
    {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        folder = runtime && *runtime ? runtime : "/tmp";
    }
    return folder + "/kov-pipe-" + name;
}

bool TNamedPipe::Open(const char* name, bool server)
{
    TLockGuard lock(*this);
    // A slash is refused because the name becomes the last part of a file path.
    if (m_handle >= 0 || m_listen >= 0 || !name || !*name || std::strchr(name, '/'))
        return false;
    m_name = name;
    m_path = PipePath(m_name);
    sockaddr_un address;
    if (!Address(m_path, address))
        return false;
    const int handle = StreamSocket();
    if (handle < 0)
        return false;
    const auto* a = reinterpret_cast<const sockaddr*>(&address);
    if (server)
    {
        bool bound = ::bind(handle, a, sizeof address) == 0;
        if (!bound && errno == EADDRINUSE)
        {
            // A name left behind by a server that has gone may be taken over; a live one not.
            const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The probe blocks on purpose: with a full backlog a non-blocking connect fails at
            // once, and a busy server would look gone.
            const bool alive = probe >= 0 && ::connect(probe, a, sizeof address) == 0;
            if (probe >= 0)
                ::close(probe);
            if (!alive && ::unlink(m_path.c_str()) == 0)
                bound = ::bind(handle, a, sizeof address) == 0;
        }
        if (!bound || ::listen(handle, 1) != 0)
        {
            ::close(handle);
            return false;
        }
        m_listen = handle;
    }
    else
    {
        if (::connect(handle, a, sizeof address) != 0 && errno != EINPROGRESS)
        {
            ::close(handle);
            return false;
        }
        m_handle = handle;
    }
    m_server = server;
    // Close leaves the thread running, so a later Open uses the same one.
    if (!m_threadStarted)
    {
        m_threadStarted = true;
        Start();
    }
    return true;
}

bool TNamedPipe::Close()
{
    TLockGuard lock(*this);
    if (m_handle >= 0)
        ::close(m_handle);
    m_handle = -1;
    // Only a server removes the file. m_path still names it, since Open changes the path only
    // while both handles are closed.
    if (m_listen >= 0)
    {
        ::close(m_listen);
        ::unlink(m_path.c_str());
    }
    m_listen = -1;
    return true;
}

bool TNamedPipe::IsOpen()
{
    TLockGuard lock(*this);
    return m_handle >= 0 || m_listen >= 0;
}

bool TNamedPipe::Connected()
{
    TLockGuard lock(*this);
    return m_handle >= 0;
}

bool TNamedPipe::Write(const unsigned char* bytes, std::uint16_t length)
{
    if (!IsOpen())
        return false;
    // A server may queue before a client has connected; the bytes wait until CheckTxBuffer has a
    // peer.
    m_transmitBuffer.Append(bytes, length);
    return true;
}

// Sends at once, ahead of what Write has queued. A partial send returns false, with m_written
// holding the number of bytes taken, or -1 on failure.
bool TNamedPipe::WriteDirect(const unsigned char* bytes, std::uint16_t length)
{
    TLockGuard lock(*this);
    if (m_handle < 0)
        return false;
    m_written = static_cast<std::int32_t>(::send(m_handle, bytes, length, MSG_NOSIGNAL));
    return m_written == static_cast<std::int32_t>(length);
}

void TNamedPipe::SetFrameTimeout(std::uint16_t milliseconds)
{
    TLockGuard lock(*this);
    m_frameTimeout.Set(milliseconds);
}

void TNamedPipe::ExecuteThread()
{
    {
        TLockGuard lock(*this);
        ReadThread();
        CheckTxBuffer();
    }
    ++m_passes;
    // Slept outside the lock, so other callers can get in between passes.
    TClock::Sleep(10, m_stop.get_token());
}

void TNamedPipe::Accept()
{
    // While one client is connected, a further one waits in the backlog until DropPeer frees the
    // handle.
    if (m_listen < 0 || m_handle >= 0)
        return;
    m_handle = m_acceptor.Accept(m_listen);
}

void TNamedPipe::DropPeer()
{
    ::close(m_handle);
    m_handle = -1;
}

void TNamedPipe::Deliver(const unsigned char* bytes, std::uint32_t length)
{
    if (m_owner)
        m_owner->PostMessageA(messageData, length, bytes, static_cast<std::uint16_t>(length), this);
}

bool TNamedPipe::ReadThread()
{
    // ExecuteThread already holds this lock when it calls here, so the lock has to be recursive.
    TLockGuard lock(*this);
    Accept();
    if (m_handle < 0)
        return false;
    const bool framing = m_frameTimeout.On();
    const ssize_t n = ::recv(m_handle, m_receiveArea, sizeof m_receiveArea, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
    {
        // The other end has gone: a server waits for the next client, a client is closed.
        DropPeer();
        return false;
    }
    if (n > 0)
    {
        const auto length = static_cast<std::uint32_t>(n);
        if (framing && m_frameBuffer.Count() < maxFrameBlocks)
        {
            // Each block restarts the wait, so the time-out measures silence: at 30 ms, blocks at
            // 0 and 20 ms form one frame, due from 50 ms on.
            m_frameTimeout.Restart();
            m_frameBuffer.Append(m_receiveArea, length);
        }
        else
            Deliver(m_receiveArea, length);
        return true;
    }
    // Checked only on a pass that received nothing. A frame larger than maxFrame goes out then
    // without waiting for the time-out.
    if (framing && m_frameBuffer.Count() > 0 && (m_frameTimeout.Passed() || m_frameBuffer.Total() > maxFrame))
    {
        m_frameBuffer.Collect();
        Deliver(m_frameBuffer.Data(), m_frameBuffer.Len());
        m_frameBuffer.Remove();
    }
    return false;
}

bool TNamedPipe::CheckTxBuffer()
{
    TLockGuard lock(*this);
    if (m_handle < 0)
        return false;
    if (m_transmitBuffer.Count() == 0)
        return true;
    const std::uint32_t length = m_transmitBuffer.Len();
    // Sending 0 bytes returns 0, which the test below takes as a failure, so an empty block would
    // hold up the queue for good.
    if (length == 0)
    {
        m_transmitBuffer.Remove();
        return true;
    }
    m_written = static_cast<std::int32_t>(::send(m_handle, m_transmitBuffer.Data(), length, MSG_NOSIGNAL));
    // The block stays queued, so a full socket buffer just means another try on the next pass.
    if (m_written <= 0)
        return false;
    if (static_cast<std::uint32_t>(m_written) == length)
        m_transmitBuffer.Remove();
    else
        m_transmitBuffer.RemoveBytes(static_cast<std::uint32_t>(m_written));
    // One send is made per pass, and what it did not take stays at the front: if 400 of 1000 bytes
    // go, the next pass starts with the other 600.
    return true;
}

} // namespace KovLibrary
