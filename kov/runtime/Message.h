#pragma once

#include "kov/runtime/ElementList.h"
#include "kov/runtime/MessageIds.h"
#include "kov/runtime/Mutex.h"
#include "kov/runtime/Thread.h"
#include "platform/win/WindowMessages.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KovLibrary
{

// A data block offered with a message; the receiver copies the bytes.
struct T_MessageData
{
    const unsigned char* data;
    std::uint16_t length;
};

// An event on its way to an observer: id, parameter, a copy of the data and the sender
// (not owned). The observer that queued it deletes it after delivery.
class TMessage : public TListElement
{
public:
    static constexpr const char* className = "TMessage";

    TMessage(std::uint16_t id, std::uint32_t param, const T_MessageData* data, TBaseClass* sender);
    ~TMessage() override = default;

    TMessage* Next() const { return static_cast<TMessage*>(TListElement::Next()); }

    std::uint16_t id;
    std::uint32_t param;
    std::unique_ptr<unsigned char[]> data;
    std::uint16_t length{0};
    TBaseClass* sender;
};

// Pending messages under their own (recursive) lock, in arrival order.
class TMessageList : public TElementList, public TMutex
{
public:
    static constexpr const char* className = "TMessageList";

    TMessageList();

    TMessage* GetFirst() const { return static_cast<TMessage*>(TElementList::GetFirst()); }
    // Appends under the lock; returns the message's id (previous last + 1).
    std::uint32_t AppendMessage(TMessage* message);
    // Takes the first message out under the lock; null when none. The caller owns it.
    TMessage* TakeFirst();
    // Deletes the pending messages of the sender under the lock; returns how many.
    std::uint32_t DeleteFrom(const TBaseClass* sender);
    void ClearMessages();
    std::uint32_t Pending();
};

// The receiver interface for messages.
class TObserver : public virtual TBaseClass
{
public:
    TObserver();
    ~TObserver() override = default;

    // Deletes the pending messages of the sender; returns how many.
    virtual std::uint32_t DeleteMessages(const TBaseClass* sender) = 0;
    // Delivers pending messages in the calling thread; returns a count.
    virtual std::uint32_t FlushMessages(const TBaseClass* sender) = 0;
    // Post, then flush.
    virtual std::uint32_t SendMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                                       TBaseClass* sender);
    // Queues the message; its id in the queue, 0 when refused.
    virtual std::uint32_t PostMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                                       TBaseClass* sender) = 0;
    virtual std::uint32_t SendMessageA(std::uint16_t id, std::uint32_t param, const void* bytes,
                                       std::uint16_t length, TBaseClass* sender);
    virtual std::uint32_t PostMessageA(std::uint16_t id, std::uint32_t param, const void* bytes,
                                       std::uint16_t length, TBaseClass* sender);

    std::uint32_t Handled() const { return m_handled; }
    bool Enabled() const { return m_flags & 1; }

protected:
    std::atomic<std::uint32_t> m_handled{0};
    std::atomic<std::uint8_t> m_flags{1};
};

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

// Broadcasts to attached observers (not owned) in the order of attachment.
class TSubject : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TSubject";

    TSubject();
    ~TSubject() override = default;

    std::uint32_t Attach(TObserver* observer);
    bool Detach(TObserver* observer);
    // Sends (send true) or posts to every observer with the subject as sender.
    void Notify(std::uint16_t id, std::uint32_t param, const void* bytes, std::uint16_t length, bool send);

private:
    std::unique_ptr<TElementRefList> m_observers;
};

// The process-wide time-out of window deliveries, 3000 ms at start.
void SetWinMsgTimeout(std::uint32_t milliseconds);
std::uint32_t WinMsgTimeout();

// Hands the message to a window as windowMessage (param first, the message second) and
// deletes the message once the window is done with it: at once when it was handled in time,
// otherwise after the window has handled it late. The caller gives up the message.
void DeliverToWindow(Platform::HWND window, Platform::UINT windowMessage, TMessage* message);

} // namespace KovLibrary
