#pragma once

#include "kov/net/Acceptor.h"
#include "kov/net/FrameTimeout.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Mutex.h"
#include "kov/runtime/Thread.h"

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>

namespace KovLibrary
{

// A byte stream between two processes under a name, built like TComport: a thread of its own
// polls it every 10 ms under the object's lock, received bytes reach the owner's queue as
// message 150 (param the count, data the bytes), chunk by chunk or gathered into frames, and
// writes are queued and drained by the thread. The server end takes one client at a time (a
// client that leaves makes room for the next); a server without a client reads nothing and
// sends nothing. The pipe is a local stream socket named after the pipe in a folder that is a
// class-wide setting (default $XDG_RUNTIME_DIR, else /tmp).
class TNamedPipe : public TThread, public TMutex
{
public:
    static constexpr const char* className = "TNamedPipe";
    static TClassStatics statics;
    static constexpr std::uint16_t receiveArea = 256;
    static constexpr std::uint16_t maxFrame = 256;
    static constexpr std::uint32_t maxFrameBlocks = 10;
    static constexpr std::uint16_t messageData = 150;

    // The queue is not owned and must outlive the pipe. The thread starts with Open.
    explicit TNamedPipe(TMessageQueue* owner);
    // Stops the thread and closes the pipe.
    ~TNamedPipe() override;
    TNamedPipe(const TNamedPipe&) = delete;
    TNamedPipe& operator=(const TNamedPipe&) = delete;

    // False when already open, for a name that is empty or holds a '/', when a server of the
    // name runs already (server) or none runs (client).
    bool Open(const char* name, bool server);
    // Always true.
    bool Close();
    // Queues the bytes as one block; false when closed.
    bool Write(const unsigned char* bytes, std::uint16_t length);
    // One write now; false when closed, without a peer or when the system refuses it.
    bool WriteDirect(const unsigned char* bytes, std::uint16_t length);
    // 0 delivers every chunk as it comes.
    void SetFrameTimeout(std::uint16_t milliseconds);
    bool IsOpen();
    // A server with its client, or an open client.
    bool Connected();
    const std::string& Name() const { return m_name; }
    std::uint64_t Passes() const { return m_passes; }

    static void SetPipeFolder(const std::string& folder);
    // Where the pipe of the name lives.
    static std::string PipePath(const std::string& name);

    void ExecuteThread() override;
    // The receive step (a server without a client first takes one that waits); true when bytes
    // were read. Takes the lock.
    bool ReadThread();
    // The transmit step; false when closed or when a write fails. Takes the lock.
    bool CheckTxBuffer();

private:
    void Accept();
    void DropPeer();
    void Deliver(const unsigned char* bytes, std::uint32_t length);

    TBuffer m_frameBuffer{128};
    TBuffer m_transmitBuffer{128};
    unsigned char m_receiveArea[receiveArea]{};
    // The listening socket of a server; -1 for a client.
    int m_listen{-1};
    TAcceptor m_acceptor;
    // The stream to the other end.
    int m_handle{-1};
    bool m_server{false};
    TMessageQueue* m_owner;
    std::int32_t m_written{0};
    std::string m_name;
    std::string m_path;
    TFrameTimeout m_frameTimeout;
    bool m_threadStarted{false};
    std::atomic<std::uint64_t> m_passes{0};
    std::stop_source m_stop;
};

} // namespace KovLibrary
