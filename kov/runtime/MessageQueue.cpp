#include "kov/runtime/MessageQueue.h"

#include "kov/console/Console.h"
#include "kov/runtime/Buffer.h"

#include <chrono>
#include <thread>

namespace KovLibrary
{

TMessageQueue::TMessageQueue(TQueueHandler handler) : TBaseClass(className), m_handler(handler) {}

TMessageQueue::TMessageQueue(Platform::HWND window, Platform::UINT windowMessage)
    : TBaseClass(className), m_window(window), m_windowMessage(windowMessage)
{
}

TMessageQueue::~TMessageQueue()
{
    ClearMessages();
}

TMessageScheduler* TMessageQueue::Scheduler() const
{
    return dynamic_cast<TMessageScheduler*>(ListPtr());
}

void TMessageQueue::Clear()
{
    ClearMessages();
}

std::uint32_t TMessageQueue::PostMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                                          TBaseClass* sender)
{
    std::uint32_t element;
    {
        TLockGuard lock(*this);
        if (!Enabled())
            return 0;
        auto* message = new TMessage(id, param, data, sender);
        message->SetOwner(Owner());
        element = Append(message);
    }
    if (TMessageScheduler* scheduler = Scheduler())
        scheduler->Wake();
    return element;
}

std::uint32_t TMessageQueue::DeleteMessages(const TBaseClass* sender)
{
    return DeleteFrom(sender);
}

std::uint32_t TMessageQueue::FlushMessages(const TBaseClass*)
{
    if (!Enabled())
        return 0;
    TLockGuard run(m_runLock);
    std::uint32_t delivered = 0;
    while (HandleMessage(nullptr))
        ++delivered;
    return delivered;
}

void TMessageQueue::Record(const TMessage& message)
{
    m_last.id = message.id;
    m_last.param = message.param;
    m_last.sender = message.sender;
    m_last.SetInstanceName(message.InstanceName());
    ++m_handled;
}

bool TMessageQueue::HandleMessage(TMessage* message)
{
    if (!message)
        message = TakeFirst();
    if (!message)
        return false;
    Record(*message);
    if (m_handler)
    {
        m_handler(message);
        delete message;
    }
    else if (m_window)
    {
        m_runLock.Unlock();
        DeliverToWindow(m_window, m_windowMessage, message);
        m_runLock.Lock();
    }
    else
    {
        delete message;
    }
    return true;
}

TClassStatics TMessageScheduler::statics(TMessageScheduler::className);

TMessageSchedulerDiagnostics* TMessageScheduler::pDiagnostics = nullptr;

TMessageScheduler::TMessageScheduler(const char* name)
    : TBaseClass(className), TElementList(true), TThread(), TMutex(true)
{
    statics.EnterWithPage(pDiagnostics);
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    pDiagnostics->AddScheduler(this);
    SetInstanceName(name);
    Start();
}

TMessageScheduler::~TMessageScheduler()
{
    Cancel();
    Wake();
    Stop();
    {
        TLockGuard lock(*this);
        TElementList::Clear();
    }
    pDiagnostics->RemoveScheduler(this);
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.LeaveWithPage(pDiagnostics);
}

TMessageQueue* TMessageScheduler::AddMessageQueue(TQueueHandler handler)
{
    auto* queue = new TMessageQueue(handler);
    TLockGuard lock(*this);
    Append(queue);
    return queue;
}

TMessageQueue* TMessageScheduler::AddMessageQueue(Platform::HWND window, Platform::UINT windowMessage)
{
    auto* queue = new TMessageQueue(window, windowMessage);
    TLockGuard lock(*this);
    Append(queue);
    return queue;
}

void TMessageScheduler::DeleteMessageQueue(TMessageQueue* queue)
{
    TLockGuard lock(*this);
    if (!queue || queue->ListPtr() != this)
        return;
    if (queue == m_delivering)
    {
        // Its own handler is running on our thread: let the delivery finish first.
        queue->m_flags &= ~1;
        m_deleteDelivering = true;
        return;
    }
    DeleteQueue(queue);
}

void TMessageScheduler::DeleteQueue(TMessageQueue* queue)
{
    Disconnect(queue);
    delete queue;
}

void TMessageScheduler::Clear(TMessageQueue* queue)
{
    if (queue)
        queue->Clear();
}

void TMessageScheduler::Disable(TMessageQueue* queue)
{
    if (!queue)
        return;
    TLockGuard lock(*queue);
    queue->m_flags &= ~1;
    queue->TElementList::Clear();
}

void TMessageScheduler::Enable(TMessageQueue* queue)
{
    if (!queue)
        return;
    TLockGuard lock(*queue);
    queue->m_flags |= 1;
}

void TMessageScheduler::Wake()
{
    std::lock_guard guard(m_wakeLock);
    m_posted = true;
    m_wake.notify_one();
}

bool TMessageScheduler::Sweep(bool& skipped)
{
    bool delivered = false;
    for (TListElement* element = TElementList::GetFirst(); element;)
    {
        auto* queue = static_cast<TMessageQueue*>(element);
        const std::uint32_t id = queue->Index();
        if (!queue->m_runLock.TryLock())
        {
            skipped = true;
            element = FindNext(id);
            continue;
        }
        TMessage* message = queue->Enabled() ? queue->TakeFirst() : nullptr;
        if (message)
        {
            delivered = true;
            queue->Record(*message);
            if (queue->m_window)
            {
                // Not holding our lock while the window works: the GUI thread may add or
                // delete queues meanwhile. The queue itself may be gone when we come back.
                const Platform::HWND window = queue->m_window;
                const Platform::UINT windowMessage = queue->m_windowMessage;
                queue->m_runLock.Unlock();
                TMutex::Unlock();
                DeliverToWindow(window, windowMessage, message);
                TMutex::Lock();
                element = FindNext(id);
                continue;
            }
            m_delivering = queue;
            if (queue->m_handler)
                queue->m_handler(message);
            delete message;
            m_delivering = nullptr;
        }
        queue->m_runLock.Unlock();
        element = FindNext(id);
        if (m_deleteDelivering)
        {
            m_deleteDelivering = false;
            DeleteQueue(queue);
        }
    }
    return delivered;
}

void TMessageScheduler::ExecuteThread()
{
    bool skipped = false;
    if (TMutex::TryLock())
    {
        while (Running() && Sweep(skipped))
        {
        }
        TMutex::Unlock();
    }
    else
    {
        skipped = true;
    }
    std::unique_lock guard(m_wakeLock);
    if (skipped)
    {
        // Something is in the way (a flush, a queue being added): look again soon.
        m_wake.wait_for(guard, std::chrono::milliseconds(1), [this] { return m_posted; });
    }
    else
    {
        m_wake.wait_for(guard, std::chrono::milliseconds(idleWaitMs),
                        [this] { return m_posted || !Running(); });
    }
    m_posted = false;
}

TMessageSchedulerDiagnostics::TMessageSchedulerDiagnostics() : TBaseClass(className) {}

void TMessageSchedulerDiagnostics::AddScheduler(TMessageScheduler* scheduler)
{
    TLockGuard lock(m_lock);
    Append(scheduler);
}

void TMessageSchedulerDiagnostics::RemoveScheduler(TMessageScheduler* scheduler)
{
    TLockGuard lock(m_lock);
    Delete(scheduler);
}

void TMessageSchedulerDiagnostics::Show(TBuffer* buffer)
{
    TLockGuard lock(m_lock);
    buffer->CatPrintf("\r\nNumber of message schedulers : %u\n\n", Size());
    auto* node = Get(m_current);
    if (!node)
    {
        node = GetFirst();
        m_current = 1;
    }
    if (!node)
        return;
    auto* scheduler = dynamic_cast<TMessageScheduler*>(node->Ref());
    const std::string dashes(66, '-');
    buffer->CatPrintf("%s\n[%02u] Scheduler %s\n%s\n", dashes.c_str(), m_current, scheduler->InstanceName(),
                      dashes.c_str());
    TLockGuard schedulerLock(*scheduler);
    for (TMessageQueue* queue = scheduler->GetFirst(); queue;
         queue = static_cast<TMessageQueue*>(queue->TListElement::Next()))
    {
        buffer->CatPrintf("Queue %-20s:", queue->InstanceName());
        const TMessage& last = queue->LastMessage();
        const bool locked = !queue->TMutex::TryLock();
        if (locked)
            buffer->CatPrintf("<Locked> ");
        else
            buffer->CatPrintf("[%u] ", queue->Size());
        if (last.id == 0 && !locked)
            buffer->CatPrintf("No message\n");
        else
            buffer->CatPrintf("msg %03u, value %u, sender %s\n", last.id, last.param, last.InstanceName());
        if (!locked)
            queue->TMutex::Unlock();
    }
}

void TMessageSchedulerDiagnostics::HandleKey(char key)
{
    TLockGuard lock(m_lock);
    m_current = static_cast<std::uint8_t>(
        PageAfterKey(key, m_current, Size(), [this](std::uint32_t id) { return Get(id) != nullptr; }));
}

} // namespace KovLibrary
