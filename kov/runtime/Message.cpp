/*
 * Copies event data into messages, holds them in locked lists, fans events out to observers and
 * hands messages to windows. Whoever takes a message out of a list must see to its deletion:
 * TakeFirst passes that duty to its caller, while DeleteFrom and ClearMessages collect the
 * messages and delete them on return.
 */
#include "kov/runtime/Message.h"

#include "kov/runtime/Observer.h"

#include <cstring>
#include <memory>
#include <vector>

namespace KovLibrary
{

TMessage::TMessage(std::uint16_t id, std::uint32_t param, const T_MessageData* block, TBaseClass* sender)
    : TBaseClass(className), id(id), param(param), sender(sender)
{
    if (block && block->data)
    {
        // A non-null block of length 0 still gets one byte, so data is non-null and differs from a
        // message made without a block; length stays 0.
        data.reset(new unsigned char[block->length ? block->length : 1]);
        std::memcpy(data.get(), block->data, block->length);
        length = block->length;
    }
}

// The mutex must be recursive: TMessageHandler::PostMessageA calls AppendMessage, and
// TMessageScheduler::Disable calls TakeFirst, with this lock already held.
TMessageList::TMessageList() : TBaseClass(className), TElementList(true), TMutex(true) {}

std::uint32_t TMessageList::AppendMessage(TMessage* message)
{
    TLockGuard lock(*this);
    return Append(message);
}

TMessage* TMessageList::TakeFirst()
{
    TLockGuard lock(*this);
    TMessage* first = GetFirst();
    if (first)
        Disconnect(first);
    return first;
}

std::uint32_t TMessageList::DeleteFrom(const TBaseClass* sender)
{
    // Deleted once the lock is let go: a message may keep its sender alive, and the sender's
    // destructor may wait for a thread that posts here meanwhile.
    std::vector<std::unique_ptr<TMessage>> deleted;
    {
        TLockGuard lock(*this);
        for (TMessage* m = GetFirst(); m;)
        {
            // Read before Disconnect takes m out, since the walk cannot rely on m's links
            // afterwards.
            TMessage* next = m->Next();
            if (m->sender == sender)
            {
                Disconnect(m);
                deleted.emplace_back(m);
            }
            m = next;
        }
    }
    return static_cast<std::uint32_t>(deleted.size());
}

void TMessageList::ClearMessages()
{
    // As in DeleteFrom, the messages go after the lock.
    std::vector<std::unique_ptr<TMessage>> cleared;
    {
        TLockGuard lock(*this);
        while (TMessage* m = GetFirst())
        {
            Disconnect(m);
            cleared.emplace_back(m);
        }
    }
}

std::uint32_t TMessageList::Pending()
{
    TLockGuard lock(*this);
    return Size();
}

TSubject::TSubject() : TBaseClass(className), m_observers(std::make_unique<TElementRefList>()) {}

std::uint32_t TSubject::Attach(TObserver* observer)
{
    return m_observers->Append(observer);
}

bool TSubject::Detach(TObserver* observer)
{
    return m_observers->Delete(observer);
}

void TSubject::Notify(std::uint16_t id, std::uint32_t param, const void* bytes, std::uint16_t length,
                      bool send)
{
    for (TElementRef* node = m_observers->GetFirst(); node; node = node->Next())
    {
        auto* observer = dynamic_cast<TObserver*>(node->Ref());
        // The cast gives null for a null reference or one that is no observer; the rest are still
        // notified.
        if (!observer)
            continue;
        if (send)
            observer->SendMessageA(id, param, bytes, length, this);
        else
            observer->PostMessageA(id, param, bytes, length, this);
    }
}

namespace
{
std::atomic<std::uint32_t>& Timeout()
{
    static std::atomic<std::uint32_t> timeout{3000};
    return timeout;
}
} // namespace

void SetWinMsgTimeout(std::uint32_t milliseconds)
{
    Timeout() = milliseconds;
}

std::uint32_t WinMsgTimeout()
{
    return Timeout();
}

void DeliverToWindow(Platform::HWND window, Platform::UINT windowMessage, TMessage* message)
{
    // Deletion sits in the completion callback because a window that overruns the time-out still
    // reads the message later. The time-out is read for each delivery, so a change affects only
    // later ones.
    Platform::SendMessageTimeoutThen(window, windowMessage, message->param,
                                     reinterpret_cast<Platform::LPARAM>(message),
                                     Platform::SMTO_BLOCK | Platform::SMTO_NOTIMEOUTIFNOTHUNG,
                                     WinMsgTimeout(), nullptr, [message] { delete message; });
}

} // namespace KovLibrary
