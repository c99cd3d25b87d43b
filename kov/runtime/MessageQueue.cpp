#include "kov/runtime/MessageQueue.h"

#include "kov/console/Console.h"
#include "kov/runtime/Buffer.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace KovLibrary
{
namespace
{
// Marks the queue whose handler runs on the scheduler's thread, however the handler ends.
class TDelivering
{
public:
    TDelivering(TMessageQueue*& slot, TMessageQueue* queue) : m_slot(slot) { m_slot = queue; }
    ~TDelivering() { m_slot = nullptr; }
    TDelivering(const TDelivering&) = delete;
    TDelivering& operator=(const TDelivering&) = delete;

private:
    TMessageQueue*& m_slot;
};
} // namespace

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
    return PostMessageA(std::make_unique<TMessage>(id, param, data, sender));
}

std::uint32_t TMessageQueue::PostMessageA(std::unique_ptr<TMessage> message)
{
    TMessageScheduler* scheduler = nullptr;
    std::uint32_t element = 0;
    {
        // The scheduler thread may delete this queue the moment the lock is let go (the queue's
        // destructor takes it): nothing of the queue is touched after.
        TLockGuard lock(*this);
        if (!Enabled())
            return 0;
        message->SetOwner(Owner());
        element = Append(message.release());
        scheduler = Scheduler();
        if (scheduler)
            scheduler->m_waking.fetch_add(1);
    }
    // Woken once the lock is let go: the woken thread takes it at once, and would wait for us.
    // The count keeps the scheduler from going before this wake is done.
    if (scheduler)
    {
        scheduler->Wake();
        scheduler->m_waking.fetch_sub(1, std::memory_order_release);
    }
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

bool TMessageQueue::HandleMessage(TMessage* given)
{
    std::unique_ptr<TMessage> message(given ? given : TakeFirst());
    if (!message)
        return false;
    Record(*message);
    if (m_handler)
    {
        m_handler(message.get());
    }
    else if (m_window)
    {
        TUnlockGuard unlocked(m_runLock);
        DeliverToWindow(m_window, m_windowMessage, message.release());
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
    Stop();
    {
        TLockGuard lock(*this);
        TElementList::Clear();
    }
    // Posts that got in before their queue went may still be waking us.
    while (m_waking.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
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
    {
        // A post reads the queue's scheduler under the queue's lock.
        TLockGuard lock(*queue);
        Disconnect(queue);
    }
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
    // Dropped once the lock is let go (see TMessageList::DeleteFrom).
    std::vector<std::unique_ptr<TMessage>> dropped;
    TLockGuard lock(*queue);
    queue->m_flags &= ~1;
    while (TMessage* message = queue->TakeFirst())
        dropped.emplace_back(message);
}

void TMessageScheduler::Enable(TMessageQueue* queue)
{
    if (!queue)
        return;
    TLockGuard lock(*queue);
    queue->m_flags |= 1;
}

void TMessageScheduler::Retire(TMessageScheduler* scheduler)
{
    if (!scheduler)
        return;
    if (scheduler->ThreadId() == static_cast<std::uint32_t>(::gettid()))
        std::thread([scheduler] { delete scheduler; }).detach();
    else
        delete scheduler;
}

void TMessageScheduler::Wake()
{
    {
        std::lock_guard guard(m_wakeLock);
        m_posted = true;
    }
    // Told after the lock is let go, so that the woken thread does not wait for it first.
    m_wake.notify_one();
}

bool TMessageScheduler::Sweep(bool& skipped)
{
    bool delivered = false;
    for (TListElement* element = TElementList::GetFirst(); element;)
    {
        auto* queue = static_cast<TMessageQueue*>(element);
        const std::uint32_t id = queue->Index();
        std::unique_lock run(queue->m_runLock, std::try_to_lock);
        if (!run.owns_lock())
        {
            skipped = true;
            element = FindNext(id);
            continue;
        }
        std::unique_ptr<TMessage> message(queue->Enabled() ? queue->TakeFirst() : nullptr);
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
                run.unlock();
                {
                    TUnlockGuard unlocked(*this);
                    DeliverToWindow(window, windowMessage, message.release());
                }
                element = FindNext(id);
                continue;
            }
            TDelivering delivering(m_delivering, queue);
            if (queue->m_handler)
                queue->m_handler(message.get());
        }
        run.unlock();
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
    if (std::unique_lock lock(static_cast<TMutex&>(*this), std::try_to_lock); lock.owns_lock())
    {
        while (Running() && Sweep(skipped))
        {
        }
    }
    else
    {
        skipped = true;
    }
    // A post that comes while we poll ends the wait below at once.
    if (!skipped)
        m_spin.Spin(
            [this]
            {
                std::lock_guard guard(m_wakeLock);
                return m_posted || !Running();
            });
    std::unique_lock guard(m_wakeLock);
    if (skipped)
    {
        // Something is in the way (a flush, a queue being added): look again soon.
        m_wake.wait_for(guard, std::chrono::milliseconds(1), [this] { return m_posted; });
    }
    else
    {
        // Every post wakes us, and so does every cancel (Interrupt): no bound is needed.
        m_wake.wait(guard, [this] { return m_posted || !Running(); });
        m_spin.Woke();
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
        std::unique_lock queueLock(static_cast<TMutex&>(*queue), std::try_to_lock);
        const bool locked = !queueLock.owns_lock();
        if (locked)
            buffer->CatPrintf("<Locked> ");
        else
            buffer->CatPrintf("[%u] ", queue->Size());
        if (last.id == 0 && !locked)
            buffer->CatPrintf("No message\n");
        else
            buffer->CatPrintf("msg %03u, value %u, sender %s\n", last.id, last.param, last.InstanceName());
    }
}

void TMessageSchedulerDiagnostics::HandleKey(char key)
{
    TLockGuard lock(m_lock);
    m_current = static_cast<std::uint8_t>(
        PageAfterKey(key, m_current, Size(), [this](std::uint32_t id) { return Get(id) != nullptr; }));
}

} // namespace KovLibrary
