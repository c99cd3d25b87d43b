#include "kov/device/bus/ReportDispatcher.h"

namespace KovLibrary
{

TBusReportDispatcher::TBusReportDispatcher(const char* name)
    : TBaseClass(className), m_scheduler(std::make_unique<TMessageScheduler>(name))
{
    m_queue = m_scheduler->AddMessageQueue(&Handler);
    m_queue->SetOwner(this);
}

TBusReportDispatcher::~TBusReportDispatcher()
{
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
                created = m_created;
            }
            if (created)
                created(device);
            m_manager->ConnectDevice(device, bus, 0);
            // The manager's table leaves out module types that this bus discovers all the same
            // (the 6/4 module, the relay output module): the owner puts them on that bus.
            if (!device->Bus())
                bus->Add(device, 3);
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
