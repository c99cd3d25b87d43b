#pragma once

#include "kov/device/bus/DeviceManager.h"

#include <functional>
#include <memory>

namespace KovLibrary
{

// ConnectDevice, and for the module types the manager's table leaves out although the bus
// discovers them (the 6/4 module, the relay output module) the bus's Add, as their owner does.
void PlaceOnBus(TDeviceManager& manager, TBusDevice* device, TBusType* bus, unsigned char priority);

// The owner's side of a device manager's report queue, for the tools and the tests: it hands
// each data indication (439) to the sending device's HandleData, and on an assign indication
// (437) makes the driver and connects it to the bus that found it. Every message is then
// shown to the listener. Runs on a scheduler of its own; the manager must not be used from
// another thread while the dispatcher may create devices.
class TBusReportDispatcher : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TBusReportDispatcher";
    using TListener = std::function<void(const TMessage& message)>;
    using TCreated = std::function<void(TBusDevice* device)>;

    explicit TBusReportDispatcher(const char* name = "TBusReportDispatcher");
    ~TBusReportDispatcher() override;

    TMessageQueue* Queue() const { return m_queue; }
    // The manager whose buses report here; null leaves assign indications to the listener.
    void SetManager(TDeviceManager* manager) { m_manager = manager; }
    // Called on the dispatcher's thread after the message was handled.
    void SetListener(TListener listener);
    // Called for a driver made on an assign indication before it joins its bus, so that the
    // owner can give it its inputs and outputs.
    void SetCreated(TCreated created);

private:
    static void Handler(TMessage* message);
    void Handle(TMessage* message);

    std::unique_ptr<TMessageScheduler> m_scheduler;
    TMessageQueue* m_queue{nullptr};
    TDeviceManager* m_manager{nullptr};
    std::mutex m_listenerLock;
    TListener m_listener;
    TCreated m_created;
};

} // namespace KovLibrary
