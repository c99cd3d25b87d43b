/*
 * Serves the report queue of a device manager: data indications go to the device that sent them,
 * and assign indications create a device and put it on its bus. The scheduler calls the static
 * Handler, which finds the dispatcher through the message's owner and passes the message to
 * Handle. The two callbacks are shared with other threads under one lock.
 */
#include "kov/device/bus/ReportDispatcher.h"

namespace KovLibrary
{

void PlaceOnBus(TDeviceManager& manager, TBusDevice* device, TBusType* bus, unsigned char priority)
{
    if (!device || !bus)
        return;
    manager.ConnectDevice(device, bus, priority);
    // This fallback runs only when ConnectDevice left the device without a bus. Priority 0 becomes
    // level 3, since level 0 has no turn in the polling schedule.
    if (!device->Bus() && TDeviceManager::DeviceType(device->Index()) <= 12)
        bus->Add(device, priority ? priority : 3);
}

TBusReportDispatcher::TBusReportDispatcher(const char* name)
    : TBaseClass(className), m_scheduler(std::make_unique<TMessageScheduler>(name))
{
    m_queue = m_scheduler->AddMessageQueue(&Handler);
    m_queue->SetOwner(this);
}

TBusReportDispatcher::~TBusReportDispatcher()
{
    // Disabling comes first; taking the run lock then waits for a handler still at work, which
    // uses this object, before the scheduler is destroyed.
    m_scheduler->Disable(m_queue);
    {
        TLockGuard run(m_queue->RunLock());
    }
    m_scheduler.reset();
}

void TBusReportDispatcher::SetListener(TListener listener)
{
    std::lock_guard guard(m_listenerLock);
    m_listener = std::move(listener);
}

void TBusReportDispatcher::SetCreated(TCreated created)
{
    std::lock_guard guard(m_listenerLock);
    m_created = std::move(created);
}

void TBusReportDispatcher::Handler(TMessage* message)
{
    if (auto* self = dynamic_cast<TBusReportDispatcher*>(message->Owner()))
        self->Handle(message);
}

void TBusReportDispatcher::Handle(TMessage* message)
{
    if (message->id == MSG_DATA_INDICATION)
    {
        if (auto* device = dynamic_cast<TBusDevice*>(message->sender))
            device->HandleData(message->data.get(), message->length);
    }
    else if (message->id == MSG_ASSIGN_INDICATION && m_manager)
    {
        auto* bus = dynamic_cast<TBusType*>(message->sender);
        if (TBusDevice* device = bus ? m_manager->CreateDevice(message->param, m_queue) : nullptr)
        {
            TCreated created;
            {
                std::lock_guard guard(m_listenerLock);
                // The callback is copied so that it runs without the lock and may itself call
                // SetCreated or SetListener without deadlock.
                created = m_created;
            }
            if (created)
                created(device);
            PlaceOnBus(*m_manager, device, bus, 0);
        }
    }
    TListener listener;
    {
        std::lock_guard guard(m_listenerLock);
        listener = m_listener;
    }
    if (listener)
        listener(*message);
}

} // namespace KovLibrary
