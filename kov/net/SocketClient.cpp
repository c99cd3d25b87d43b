#include "kov/net/SocketClient.h"

#include <cerrno>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace KovLibrary
{
namespace
{
bool WouldBlock(int code)
{
    return code == 0 || code == EAGAIN || code == EWOULDBLOCK || code == EINTR;
}

// What the peer has acknowledged of the stream; 0 when the system cannot tell.
std::uint64_t BytesAcked(int handle)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (handle < 0 || ::getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return 0;
    return info.tcpi_bytes_acked;
}
} // namespace

TSocketClient::TSocketClient(TMessageQueue* owner)
    : TBaseClass(className), m_sendBuffer(std::make_unique<TBuffer>(128)), m_ownerQueue(owner),
      m_readBudget(std::make_shared<TReadBudget>(this))
{
    m_sendBuffer->SetOwner(this);
}

TSocketClient::~TSocketClient()
{
    m_readBudget->Detach();
    if (m_ownerQueue)
        m_ownerQueue->DeleteMessages(this);
}

void TSocketClient::Post(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length)
{
    if (m_ownerQueue)
        m_ownerQueue->PostMessageA(id, param, data, length, this);
}

bool TSocketClient::PostData(const unsigned char* data, std::uint16_t length)
{
    if (!m_ownerQueue)
        return true;
    const T_MessageData block{data, length};
    m_ownerQueue->PostMessageA(std::make_unique<TChargedMessage>(
        MSG_SOCKET_DATA, length, data ? &block : nullptr, this, TReadCharge(m_readBudget, length)));
    return true;
}

bool TSocketClient::Queue(const unsigned char* data, std::uint32_t length)
{
    if (Handle() == -1 || m_overLimit.load())
        return false;
    if (length == 0 || !data)
        return true;
    bool starts = false;
    {
        TLockGuard lock(*m_sendBuffer);
        const std::uint64_t queued = m_queued.load();
        if (m_sendBudget.Exceeds(queued, length))
        {
            // The peer does not take what it asked for: the engine closes the link.
            m_overLimit.store(true);
            WakeListenThread();
            return false;
        }
        starts = queued == 0;
        if (starts)
            m_sendBudget.Progress();
        m_sendBuffer->Append(data, length);
        m_queued.store(queued + length);
    }
    if (!SendAtOnce())
    {
        // Bytes begin to wait: what the peer takes from now on is progress.
        if (starts)
            m_acked.store(BytesAcked(Handle()));
        WakeListenThread();
    }
    return true;
}

bool TSocketClient::SendAtOnce()
{
    if (!m_connected.load())
        return false;
    // The engine is sending: it may have looked at the buffer before the append, so it is woken.
    std::unique_lock send(m_sendLock, std::try_to_lock);
    if (!send.owns_lock() || m_sendError.load() != 0)
        return false;
    const int handle = Handle();
    TBufferData* block;
    {
        TLockGuard lock(*m_sendBuffer);
        block = m_sendBuffer->First();
        // Only a block with nothing queued before it: the stream keeps its order.
        if (handle == -1 || !block || block->Next())
            return false;
    }
    const std::uint32_t length = block->Length();
    const ssize_t sent = ::send(handle, block->Data(), length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0 && static_cast<std::uint32_t>(sent) == length)
    {
        Sent(length, true);
        return true;
    }
    if (sent > 0)
        Sent(static_cast<std::uint32_t>(sent), false);
    else if (sent < 0 && !WouldBlock(errno))
        m_sendError.store(errno);
    return false;
}

bool TSocketClient::ReportSendError()
{
    const int code = m_sendError.exchange(0);
    if (code == 0)
        return false;
    Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
    return true;
}

bool TSocketClient::Write(const unsigned char* data, std::uint16_t length)
{
    return Queue(data, length);
}

bool TSocketClient::Write(TBuffer* buffer)
{
    if (!buffer)
        return Handle() != -1;
    TLockGuard lock(*buffer);
    return Queue(buffer->Data(), buffer->Len());
}

void TSocketClient::Sent(std::uint32_t bytes, bool whole)
{
    TLockGuard lock(*m_sendBuffer);
    if (whole)
        m_sendBuffer->Remove();
    else
        m_sendBuffer->RemoveBytes(bytes);
    m_queued.store(m_queued.load() - bytes);
}

void TSocketClient::ClearSendBuffer()
{
    TLockGuard lock(*m_sendBuffer);
    m_sendBuffer->Clear();
    m_queued.store(0);
    m_overLimit.store(false);
}

void TSocketClient::SetSendMark(std::uint32_t bytes)
{
    m_sendBudget.SetMark(bytes);
    WakeListenThread();
}

void TSocketClient::SetSendTimeout(std::uint32_t milliseconds)
{
    m_sendBudget.SetTimeout(milliseconds);
    WakeListenThread();
}

std::uint32_t TSocketClient::Pending() const
{
    const std::uint64_t queued = m_queued.load();
    return queued > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(queued);
}

bool TSocketClient::ConnectionComplete()
{
    const int code = SocketError();
    if (code != 0)
    {
        Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
        return false;
    }
    m_connected.store(true);
    Post(MSG_SOCKET_CONNECTED, static_cast<std::uint32_t>(Handle()));
    return true;
}

bool TSocketClient::ExecuteRead()
{
    // Data may come in the same pass as the end of the connection attempt: report that first.
    if (!m_connected.load() && !ConnectionComplete())
        return false;
    // A send on the owner's thread met the error first, and took it from the socket.
    if (ReportSendError())
        return false;
    if (Paused())
    {
        // Left unread; only a reset is reported now, the rest once the owner has caught up and
        // the peer has taken its answers.
        const int code = SocketError();
        if (code == 0)
            return true;
        Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
        return false;
    }
    const ssize_t n = ::recv(Handle(), m_readArea, readSize, 0);
    if (n > 0)
    {
        const auto length = static_cast<std::uint16_t>(n);
        if (TBuffer* buffer = m_receiveBuffer.load())
        {
            buffer->Append(m_readArea, length);
            return PostData(nullptr, length);
        }
        return PostData(m_readArea, length);
    }
    if (n == 0)
        return false; // the peer closed
    const int code = errno;
    if (WouldBlock(code))
        return true;
    Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
    return false;
}

bool TSocketClient::ExecuteWrite()
{
    if (!m_connected.load())
        return ConnectionComplete();
    return CheckTxBuffer();
}

bool TSocketClient::CheckTxBuffer()
{
    const int handle = Handle();
    if (handle == -1)
        return true;
    std::lock_guard send(m_sendLock);
    if (ReportSendError())
        return false;
    for (int attempt = 0; attempt < sendAttempts; ++attempt)
    {
        const unsigned char* data;
        std::uint32_t length;
        {
            TLockGuard lock(*m_sendBuffer);
            TBufferData* first = m_sendBuffer->First();
            if (!first)
                break;
            // Writers only append blocks, so the first one stays put while it is sent.
            data = first->Data();
            length = first->Length();
        }
        const ssize_t sent = ::send(handle, data, length, MSG_NOSIGNAL);
        if (sent >= 0 && static_cast<std::uint32_t>(sent) == length)
        {
            Sent(length, true);
            continue;
        }
        if (sent >= 0)
        {
            Sent(static_cast<std::uint32_t>(sent), false);
            break;
        }
        const int code = errno;
        if (WouldBlock(code))
            continue;
        Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
        return false;
    }
    return true;
}

bool TSocketClient::ExecuteTimeout()
{
    if (ReportSendError())
        return false;
    if (m_overLimit.load())
    {
        Post(MSG_SOCKET_ERROR, ENOBUFS);
        return false;
    }
    if (m_sendBudget.MillisecondsToStall(m_queued.load()) != 0)
        return true;
    // Bytes the system took count only once the peer has them: its buffers may grow for a while.
    const std::uint64_t acked = BytesAcked(Handle());
    if (m_acked.exchange(acked) != acked)
    {
        m_sendBudget.Progress();
        return true;
    }
    Post(MSG_SOCKET_ERROR, ETIMEDOUT);
    return false;
}

std::int64_t TSocketClient::MillisecondsToTimeout()
{
    if (m_overLimit.load())
        return 0;
    return m_sendBudget.MillisecondsToStall(m_queued.load());
}

bool TSocketClient::ExecuteException()
{
    if (ReportSendError())
        return false;
    const int code = SocketError();
    Post(MSG_SOCKET_ERROR, static_cast<std::uint32_t>(code));
    return false;
}

short TSocketClient::WaitEvents()
{
    if (!m_connected.load())
        return POLLIN | POLLOUT;
    // While a budget is spent only the owner's consumption (a wake) or an error ends the wait.
    const short read = Paused() ? POLLPRI : POLLIN;
    return static_cast<short>(m_sendBuffer->Count() > 0 ? read | POLLOUT : read);
}

} // namespace KovLibrary
