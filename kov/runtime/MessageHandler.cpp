#include "kov/runtime/MessageHandler.h"

#include <memory>

namespace KovLibrary
{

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

} // namespace KovLibrary
