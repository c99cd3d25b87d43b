#pragma once

#include "kov/runtime/BaseClass.h"

#include <atomic>
#include <cstdint>

namespace KovLibrary
{

class TListenThread;

// A descriptor that a listen thread of the socket engine watches. The engine calls
// ExecuteRead, ExecuteWrite and ExecuteException on its own thread, under its lock, when the
// system reports the handle readable, writable or exceptional, and ExecuteTimeout when the
// descriptor's own time has come; a false result makes the engine call Close.
class TFileDescriptor : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TFileDescriptor";

    TFileDescriptor();
    ~TFileDescriptor() override = default;
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    virtual bool ExecuteRead() = 0;
    virtual bool ExecuteWrite() = 0;
    virtual bool ExecuteException() = 0;
    virtual bool ExecuteTimeout() { return true; }
    virtual void Close() = 0;

    // The system call's result: 0, or -1 with errno set.
    int SetNonBlocking();
    int SetBlocking();

    // -1 when there is none.
    int Handle() const { return m_handle.load(); }

    // The poll events that end the watching thread's pause between cycles early; 0 leaves
    // the descriptor to the thread's own pace. Called on the listen thread under its lock.
    virtual short WaitEvents() { return 0; }
    // Milliseconds until the descriptor wants ExecuteTimeout whether or not it is ready: 0 now,
    // -1 never. Called on the listen thread under its lock, every cycle.
    virtual std::int64_t MillisecondsToTimeout() { return -1; }
    // Ends the pause of the thread that watches the descriptor, so queued work goes out now.
    void WakeListenThread();
    // True when called on the thread that watches the descriptor.
    bool OnListenThread() const;
    TListenThread* ListenThread() const { return m_listenThread.load(); }

protected:
    void SetHandle(int handle) { m_handle.store(handle); }
    // Sets the handle to -1 and returns what it was: of two racing closers only one gets it.
    int TakeHandle() { return m_handle.exchange(-1); }
    // The socket's pending error (SO_ERROR), or errno when it cannot be read; 0 for none.
    int SocketError() const;
    // Waits for the cycle in progress on the last thread that watched the descriptor, which may
    // be closing it right now; that thread must still exist.
    void WaitForListenThread();

private:
    friend class TListenThread;

    std::atomic<int> m_handle{-1};
    std::atomic<TListenThread*> m_listenThread{nullptr};
    std::atomic<TListenThread*> m_lastThread{nullptr};
};

} // namespace KovLibrary
