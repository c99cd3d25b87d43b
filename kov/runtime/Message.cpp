#include "kov/runtime/Message.h"

#include <cstring>

namespace KovLibrary
{

TMessage::TMessage(std::uint16_t id, std::uint32_t param, const T_MessageData* block, TBaseClass* sender)
    : TBaseClass(className), id(id), param(param), sender(sender)
{
    if (block && block->data)
    {
        data.reset(new unsigned char[block->length ? block->length : 1]);
        std::memcpy(data.get(), block->data, block->length);
        length = block->length;
    }
}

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
    TLockGuard lock(*this);
    std::uint32_t deleted = 0;
    for (TMessage* m = GetFirst(); m;)
    {
        TMessage* next = m->Next();
        if (m->sender == sender)
        {
            Disconnect(m);
            delete m;
            ++deleted;
        }
        m = next;
    }
    return deleted;
}

void TMessageList::ClearMessages()
{
    TLockGuard lock(*this);
    Clear();
}

std::uint32_t TMessageList::Pending()
{
    TLockGuard lock(*this);
    return Size();
}

TObserver::TObserver() : TBaseClass("TObserver") {}

std::uint32_t TObserver::SendMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                                      TBaseClass* sender)
{
    PostMessageA(id, param, data, sender);
    return FlushMessages(sender);
}

std::uint32_t TObserver::SendMessageA(std::uint16_t id, std::uint32_t param, const void* bytes,
                                      std::uint16_t length, TBaseClass* sender)
{
    if (!length)
        return SendMessageA(id, param, static_cast<const T_MessageData*>(nullptr), sender);
    T_MessageData block{static_cast<const unsigned char*>(bytes), length};
    return SendMessageA(id, param, &block, sender);
}

std::uint32_t TObserver::PostMessageA(std::uint16_t id, std::uint32_t param, const void* bytes,
                                      std::uint16_t length, TBaseClass* sender)
{
    if (!length)
        return PostMessageA(id, param, static_cast<const T_MessageData*>(nullptr), sender);
    T_MessageData block{static_cast<const unsigned char*>(bytes), length};
    return PostMessageA(id, param, &block, sender);
}

TMessageThread::TMessageThread(TMessageHandler* handler)
    : TBaseClass(className), TMessageList(), TThread(), m_handler(handler)
{
    SetOwner(handler);
}

TMessageThread::~TMessageThread()
{
    Stop();
}

void TMessageThread::ExecuteThread()
{
    for (;;)
    {
        {
            TLockGuard run(runLock);
            while (m_handler->HandleMessage())
            {
            }
        }
        // A post that found us draining did not start a thread: look once more under the
        // wake lock, so it is either seen here or starts a new thread after we end.
        std::lock_guard guard(m_handler->m_wakeLock);
        if (Pending() == 0)
        {
            m_handler->m_draining = false;
            Cancel();
            return;
        }
    }
}

TClassStatics TMessageHandler::statics(TMessageHandler::className);

TMessageHandler::TMessageHandler() : TBaseClass(className), m_thread(std::make_unique<TMessageThread>(this))
{
    statics.Enter();
}

TMessageHandler::~TMessageHandler()
{
    StopHandling();
    m_thread.reset();
    statics.Leave();
}

void TMessageHandler::StopHandling()
{
    {
        TLockGuard lock(*m_thread);
        m_flags &= ~1;
        m_thread->Clear();
    }
    m_thread->Stop();
}

void TMessageHandler::Wake()
{
    std::lock_guard guard(m_wakeLock);
    if (m_draining)
        return;
    m_draining = true;
    m_thread->Start();
}

std::uint32_t TMessageHandler::PostMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                                            TBaseClass* sender)
{
    std::uint32_t element;
    {
        TLockGuard lock(*m_thread);
        if (!Enabled())
            return 0;
        auto* message = new TMessage(id, param, data, sender);
        message->SetOwner(Owner());
        element = m_thread->AppendMessage(message);
    }
    Wake();
    return element;
}

std::uint32_t TMessageHandler::FlushMessages(const TBaseClass*)
{
    const std::uint32_t pending = m_thread->Pending();
    // Done only under the run lock with nothing pending: a message the thread has just taken
    // out is still being handled while the list already looks empty.
    TLockGuard run(m_thread->runLock);
    while (HandleMessage())
    {
    }
    return pending;
}

std::uint32_t TMessageHandler::DeleteMessages(const TBaseClass* sender)
{
    return m_thread->DeleteFrom(sender);
}

bool TMessageHandler::HandleMessage()
{
    const std::unique_ptr<TMessage> message(m_thread->TakeFirst());
    if (!message)
        return false;
    ++m_handled;
    MessageHandler(message.get());
    return true;
}

void TMessageHandler::Disable()
{
    TLockGuard lock(*m_thread);
    m_flags &= ~1;
    m_thread->DeleteFrom(nullptr);
}

void TMessageHandler::Enable()
{
    TLockGuard lock(*m_thread);
    m_flags |= 1;
}

std::uint32_t TMessageHandler::QueueSize()
{
    return m_thread->Pending();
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
    Platform::SendMessageTimeoutThen(window, windowMessage, message->param,
                                     reinterpret_cast<Platform::LPARAM>(message),
                                     Platform::SMTO_BLOCK | Platform::SMTO_NOTIMEOUTIFNOTHUNG,
                                     WinMsgTimeout(), nullptr, [message] { delete message; });
}

} // namespace KovLibrary
