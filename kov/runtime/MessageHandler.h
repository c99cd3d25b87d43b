#pragma once

#include "kov/runtime/Observer.h"
#include "kov/runtime/Thread.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace KovLibrary
{

class TMessageHandler;

// The thread of a TMessageHandler: runs while messages are pending.
class TMessageThread : public TMessageList, public TThread
{
public:
    static constexpr const char* className = "TMessageThread";

    explicit TMessageThread(TMessageHandler* handler);
    ~TMessageThread() override;

    void ExecuteThread() override;
    TMutex runLock{true};

private:
    TMessageHandler* m_handler;
};

// An observer with a thread of its own that calls MessageHandler for each message, one at
// a time, in posting order.
//
// Lock order: the run lock (held while handling), the message list's lock, the wake lock.
class TMessageHandler : public TObserver
{
public:
    static constexpr const char* className = "TMessageHandler";
    static TClassStatics statics;

    TMessageHandler();
    ~TMessageHandler() override;

    std::uint32_t DeleteMessages(const TBaseClass* sender) override;
    std::uint32_t FlushMessages(const TBaseClass* sender) override;
    std::uint32_t PostMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                               TBaseClass* sender) override;
    using TObserver::PostMessageA;
    using TObserver::SendMessageA;

    // The user's handler; it reads the message during the call and does not keep it.
    virtual void MessageHandler(TMessage* message) = 0;
    // Delivers the first pending message in the calling thread; false when none.
    bool HandleMessage();
    void Disable();
    void Enable();
    std::uint32_t QueueSize();

protected:
    // Refuses further posts, drops what is pending and waits for the message thread to end.
    // A derived class calls it first thing in its destructor, so MessageHandler is never
    // called on a half-destroyed object.
    void StopHandling();

private:
    friend class TMessageThread;
    // Starts the message thread unless it is already running its drain.
    void Wake();

    std::unique_ptr<TMessageThread> m_thread;
    std::mutex m_wakeLock;
    bool m_draining{false};
};

} // namespace KovLibrary
