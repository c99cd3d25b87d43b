#pragma once

#include "kov/runtime/ElementList.h"
#include "kov/runtime/MessageIds.h"
#include "kov/runtime/Mutex.h"
#include "platform/win/WindowMessages.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Messages and their lists. The receiver interface TObserver is in Observer.h (included at the
// end, for every user of messages), the observer with a thread of its own, TMessageHandler, in
// MessageHandler.h, and the scheduler's queues in MessageQueue.h.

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

class TObserver;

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

// Last: Observer.h needs the declarations above.
#include "kov/runtime/Observer.h"
