#include "kov/device/bus/BusType.h"

#include <utility>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TBusType::className);
TMessageScheduler* pScheduler = nullptr;
} // namespace

TBusType::TBusType(T_BusType type, TMessageQueue* reportQueue)
    : TBaseClass(className), TElementList(false), TMutex(true), m_type(type), m_reportQueue(reportQueue),
      m_codec(std::make_unique<TMbusMessage>())
{
    statics.Enter([] { pScheduler = new TMessageScheduler("TBusType"); });
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
}

void TBusType::StopMessages()
{
    pScheduler->Disable(m_queue);
    TLockGuard run(m_queue->RunLock());
}

TBusType::~TBusType()
{
    StopMessages();
    pScheduler->DeleteMessageQueue(m_queue);
    m_codec.reset();
    if (m_reportQueue)
        m_reportQueue->DeleteMessages(this);
    {
        TLockGuard guard(*this);
        Clear();
    }
    TMessageScheduler* retired = nullptr;
    statics.Leave([&] { retired = std::exchange(pScheduler, nullptr); });
    // Retired after the class lock is let go: a bus made by a handler takes the class lock
    // while its scheduler's thread holds the scheduler lock, so the two are never taken the
    // other way round. The last bus may go from a handler of that very scheduler.
    TMessageScheduler::Retire(retired);
}

void TBusType::MessageHandler(TMessage* message)
{
    if (auto* bus = dynamic_cast<TBusType*>(message->Owner()))
        bus->HandleMessage(message);
}

TBusConnection* TBusType::Get(unsigned long serial) const
{
    return static_cast<TBusConnection*>(TElementList::Get(static_cast<std::uint32_t>(serial)));
}

std::uint32_t TBusType::AddConnection(TBusConnection* connection)
{
    TLockGuard guard(*this);
    const std::uint32_t id = TElementList::Add(connection);
    if (id && connection->Device())
        connection->Device()->Joined(this);
    return id;
}

bool TBusType::HasDevices()
{
    TLockGuard guard(*this);
    for (auto* c = static_cast<TBusConnection*>(GetFirst()); c; c = c->Next())
        if (c->Device())
            return true;
    return false;
}

bool TBusType::SetSerialNumber(TBusDevice* device, unsigned long serial)
{
    TLockGuard guard(*this);
    return device && Move(device->Index(), static_cast<std::uint32_t>(serial));
}

void TBusType::Report(std::uint16_t id, std::uint32_t param, TBaseClass* sender, const unsigned char* data,
                      std::uint16_t length)
{
    if (m_reportQueue)
        m_reportQueue->PostMessageA(id, param, data, length, sender);
}

} // namespace KovLibrary
