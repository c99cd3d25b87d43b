#pragma once

#include "kov/net/FileDescriptor.h"
#include "kov/net/ReadBudget.h"
#include "kov/net/SendBudget.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/MessageQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace KovLibrary
{

// The connected half of a TCP socket: reads into 1024-byte messages (103) for the owner's
// queue, and a send buffer that the engine drains. A write to a connected socket that finds
// nothing queued before it is sent at once on the caller's thread, without blocking; what the
// system does not take waits for the engine, and an error met there is reported by the engine
// at its next turn (104, then the close), as if it had met it itself. Events go to the owner
// queue with the socket as sender; without an owner queue nothing is reported.
//
// Reading has a budget: the bytes of 103s that the owner has not handled yet count against a
// mark (TReadBudget), and while they reach it the socket reads nothing more, so a peer that
// sends faster than the owner consumes is held back by TCP and not by our memory.
//
// Sending may have one too (TSendBudget, off unless set; a server sets it on its connections):
// while the bytes queued and not sent reach its mark the socket reads nothing more either, so a
// peer that does not read its answers stops being read; a write that would pass the limit is
// refused, and a link whose peer takes nothing for the time-out while bytes wait is stalled: both
// are reported by the engine (104 with ENOBUFS or ETIMEDOUT), which then closes the socket.
class TSocketClient : public TListElement, public virtual TFileDescriptor
{
public:
    static constexpr const char* className = "TSocketClient";
    static constexpr std::uint16_t readSize = 1024;
    static constexpr int sendAttempts = 10;

    // The queue is not owned.
    explicit TSocketClient(TMessageQueue* owner);
    // Withdraws the socket's messages still queued for the owner; frees the send buffer.
    ~TSocketClient() override;

    // Queues the bytes as one block for the engine to send (nothing for length 0). False,
    // nothing queued, when the socket is closed or the bytes would pass the send budget's limit
    // (the link is then closed); bytes written while connecting wait.
    bool Write(const unsigned char* data, std::uint16_t length);
    // The first block of the buffer, whole; the buffer keeps it.
    bool Write(TBuffer* buffer);
    // Received bytes go to the buffer (not owned), one block per read, and 103 carries only
    // the count; null restores data-carrying messages.
    void SetReceiveBuffer(TBuffer* buffer) { m_receiveBuffer.store(buffer); }
    // The most bytes of unhandled 103s before reading pauses; 0 restores the default.
    void SetReadMark(std::uint32_t bytes) { m_readBudget->SetMark(bytes); }
    std::uint32_t ReadMark() const { return m_readBudget->Mark(); }
    // Bytes of 103s posted and not yet handled or withdrawn.
    std::uint32_t ReadHeld() const { return m_readBudget->Held(); }
    // The bytes queued and not sent at which reading pauses, and the time without a byte sent
    // after which the link is closed; 0 turns either off.
    void SetSendMark(std::uint32_t bytes);
    std::uint32_t SendMark() const { return m_sendBudget.Mark(); }
    void SetSendTimeout(std::uint32_t milliseconds);

    bool ExecuteRead() override;
    bool ExecuteWrite() override;
    bool ExecuteException() override;
    bool ExecuteTimeout() override;
    std::int64_t MillisecondsToTimeout() override;
    // Up to 10 sends from the send buffer; false (after 104) on a send error.
    bool CheckTxBuffer();
    short WaitEvents() override;

    bool Connected() const { return m_connected.load(); }
    // Bytes waiting in the send buffer.
    std::uint32_t Pending() const;
    TMessageQueue* OwnerQueue() const { return m_ownerQueue; }

protected:
    void Post(std::uint16_t id, std::uint32_t param, const void* data = nullptr, std::uint16_t length = 0);
    void ClearSendBuffer();
    // A connection attempt has ended: 100 when it succeeded, 104 and false when not.
    bool ConnectionComplete();

    unsigned char m_readArea[readSize]{};
    std::atomic<TBuffer*> m_receiveBuffer{nullptr};
    std::unique_ptr<TBuffer> m_sendBuffer;
    std::atomic<bool> m_connected{false};
    TMessageQueue* m_ownerQueue;
    // Held while the handle is sent on (by the engine or a writer) and while it is closed.
    std::mutex m_sendLock;
    // The error a send on the caller's thread met, for the engine to report.
    std::atomic<int> m_sendError{0};

private:
    friend class TSocketServer;

    bool Queue(const unsigned char* data, std::uint32_t length);
    // Sends the only queued block at once; false when something is left for the engine.
    bool SendAtOnce();
    // Posts 104 with the error a writer met; false when there was none.
    bool ReportSendError();
    bool PostData(const unsigned char* data, std::uint16_t length);
    // Takes bytes sent off the front of the send buffer.
    void Sent(std::uint32_t bytes, bool whole);
    bool Paused() const { return m_readBudget->Spent() || m_sendBudget.Spent(m_queued.load()); }

    // A server's connection only: the server and every message relayed to its owner with the
    // connection as sender share this, so the connection lives until the last of them goes.
    std::shared_ptr<TSocketClient> m_life;
    std::shared_ptr<TReadBudget> m_readBudget;
    TSendBudget m_sendBudget;
    // The bytes of the send buffer, changed under its lock.
    std::atomic<std::uint64_t> m_queued{0};
    // A write would have passed the send budget's limit.
    std::atomic<bool> m_overLimit{false};
    // What the peer had acknowledged when the send budget's time-out last began.
    std::atomic<std::uint64_t> m_acked{0};
};

} // namespace KovLibrary
