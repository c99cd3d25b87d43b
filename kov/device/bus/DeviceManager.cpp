/*
 * Keeps devices in one list keyed by serial number and buses in another, and joins the two. A call
 * that adds a bus first looks for a fitting one already there. A device is created from its serial
 * and then connected, provided its type suits the bus. Removal by serial takes the device first,
 * then its connection, then a bus left empty. The factories are shared by all managers and must be
 * registered before the buses that need them are added.
 */
#include "kov/device/bus/DeviceManager.h"

#include "kov/console/Console.h"
#include "kov/device/bus/GEbus.h"

#include <atomic>
#include <cstring>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TDeviceManager::className);
// Atomic, so that a factory can be registered on one thread while a manager reads it on another.
std::atomic<TRs485BusFactory> rs485Factory{nullptr};
std::atomic<TIpSlaveBusFactory> ipSlaveFactory{nullptr};
} // namespace

TDeviceManager::TDeviceManager(TMessageQueue* reportQueue)
    : TBaseClass(className), TElementList(false), m_reportQueue(reportQueue),
      m_buses(std::make_unique<TBusTypeList>())
{
    statics.Enter();
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
}

TDeviceManager::~TDeviceManager()
{
    // The queue is optional; messages that name this manager are withdrawn while it is still
    // whole.
    if (m_reportQueue)
        m_reportQueue->DeleteMessages(this);
    // The devices first: each leaves its bus under the bus lock while the bus still runs, so
    // that no driver thread reaches for a bus that is gone.
    Clear();
    // Reset here rather than left to the member's own destruction, which would come after
    // statics.Leave().
    m_buses.reset();
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave();
}

void TDeviceManager::SetRs485BusFactory(TRs485BusFactory factory)
{
    rs485Factory = factory;
}

void TDeviceManager::SetIpSlaveBusFactory(TIpSlaveBusFactory factory)
{
    ipSlaveFactory = factory;
}

bool TDeviceManager::Compatible(std::uint8_t busType, std::uint8_t deviceType)
{
    // The byte is read as signed, so 255 is compared as -1 with the bus type values.
    switch (static_cast<std::int8_t>(busType))
    {
    case BUS_IP_SLAVE:
    case BUS_IP_SERVER:
    case BUS_RS485:
        // The three buses take the same devices: type 7 is accepted, 8 to 10 are not, 11 and 12
        // are.
        return deviceType <= 7 || deviceType == 11 || deviceType == 12;
    case BUS_TYPE3:
        return deviceType == 128;
    case BUS_TYPE4:
        return deviceType >= 129 && deviceType <= 132;
    case BUS_PYRONIX:
        return deviceType == 136;
    case BUS_X10:
        return deviceType == 134;
    case BUS_GE:
        return deviceType == 135;
    default:
        return false;
    }
}

TBusDevice* TDeviceManager::CreateDevice(unsigned long serial, TMessageQueue* queue)
{
    statics.Print(2, "Add device with serno %lu\n", serial);
    if (Get(serial))
    {
        statics.Print(2, "Already exists!\n");
        return nullptr;
    }
    TBusDevice* device = TBusDevice::Create(serial, queue);
    if (device)
        Add(device);
    return device;
}

TBusType* TDeviceManager::FirstBus(T_BusType type) const
{
    for (TBusType* bus = m_buses->GetFirst(); bus; bus = bus->Next())
        if (bus->BusType() == type)
            return bus;
    return nullptr;
}

TBusType* TDeviceManager::AddRs485Bus(unsigned char port)
{
    statics.Print(2, "Add rs485 bus on COM%u\n", port);
    for (TBusType* bus = m_buses->GetFirst(); bus; bus = bus->Next())
        if (bus->BusType() == BUS_RS485 && bus->Comport() == port)
            return bus;
    // Loaded once into a local, so that the test and the call use the same pointer even if another
    // is registered in between.
    TRs485BusFactory factory = rs485Factory;
    TBusType* bus = factory ? factory(m_reportQueue, port) : nullptr;
    if (bus)
        m_buses->Add(bus);
    return bus;
}

TBusType* TDeviceManager::AddIpSlaveBus(const unsigned char address[4])
{
    statics.Print(2, "Add Ip slave bus on %u.%u.%u.%u\n", address[0], address[1], address[2], address[3]);
    for (TBusType* bus = m_buses->GetFirst(); bus; bus = bus->Next())
        if (bus->BusType() == BUS_IP_SLAVE && bus->IpAddress() &&
            std::memcmp(bus->IpAddress(), address, 4) == 0)
            return bus;
    TIpSlaveBusFactory factory = ipSlaveFactory;
    TBusType* bus = factory ? factory(m_reportQueue, address) : nullptr;
    if (bus)
        m_buses->Add(bus);
    return bus;
}

TBusType* TDeviceManager::AddPyronixBus(const char* port, unsigned char id, unsigned char type)
{
    statics.Print(2, "Add pyronix bus id %u, type %u on %s\n", id, type, port ? port : "");
    return FirstBus(BUS_PYRONIX);
}

TBusType* TDeviceManager::AddXtenBus(const char* port, unsigned char id, unsigned char type)
{
    statics.Print(2, "Add X10 bus id %u, type %u on %s\n", id, type, port ? port : "");
    return FirstBus(BUS_X10);
}

TBusType* TDeviceManager::AddGeBus(const char* port, unsigned char id, unsigned char type)
{
    statics.Print(2, "Add GE bus id %u, type %u on %s\n", id, type, port ? port : "");
    // One GE bus serves every call: once it exists, port, id and type are only traced.
    if (TBusType* bus = FirstBus(BUS_GE))
        return bus;
    auto* bus = new TGEbus(m_reportQueue, port, id, type);
    m_buses->Add(bus);
    return bus;
}

TBusType* TDeviceManager::AddKovI2cBus(const char* port, unsigned char)
{
    statics.Print(2, "Add KOV-I2c bus on %s\n", port ? port : "");
    return m_buses->GetFirst();
}

void TDeviceManager::ConnectDevice(TBusDevice* device, TBusType* bus, unsigned char priority)
{
    if (!device || !bus)
        return;
    statics.Print(2, "Connect %s to %s\n", device->ClassName(), bus->ClassName());
    // Zero asks for the default: a device of type 3 gets 2, any other gets 3. A nonzero priority
    // is passed on as given.
    if (priority == 0)
        priority = device->Type() == 3 ? 2 : 3;
    // Checked before the device leaves its present bus, so an incompatible request keeps it
    // connected where it was.
    if (!Compatible(bus->BusType(), device->Type()))
        return;
    // A repeated call for the same bus ends here and does not change the priority; SetPriority()
    // is for that.
    if (device->Bus() == bus)
        return;
    Disconnect(device);
    bus->Add(device, priority);
}

void TDeviceManager::Disconnect(TBusDevice* device)
{
    if (TBusType* bus = device ? device->Bus() : nullptr)
        bus->Remove(device->Index());
}

TBusType* TDeviceManager::BusHolding(unsigned long serial) const
{
    for (TBusType* bus = m_buses->GetFirst(); bus; bus = bus->Next())
        if (bus->Get(serial))
            return bus;
    return nullptr;
}

bool TDeviceManager::Remove(unsigned long serial)
{
    statics.Print(2, "Remove device %lu\n", serial);
    TBusType* bus = BusHolding(serial);
    if (bus)
        statics.Print(2, "Device found, bus =  %s\n", bus->ClassName());
    // The device first, its threads stopped: one of them may have loaded the bus and be
    // waiting for its lock, so the bus may go only after.
    const bool removed = TElementList::Remove(static_cast<std::uint32_t>(serial));
    if (bus)
    {
        // Only the serial is used from here on. The caller is told whether the device was removed,
        // not how this call went.
        bus->Remove(serial);
        // A bus keeps its discovery slots: it is empty when no device is left on it.
        if (!bus->HasDevices() && bus->BusType() != BUS_RS485)
        {
            statics.Print(2, "Bus empty, remove bus\n");
            // Unlinked before it is deleted, or later walks over the buses would reach freed
            // memory.
            m_buses->Disconnect(bus);
            delete bus;
        }
    }
    statics.Print(2, "Device removed\n");
    return removed;
}

void TDeviceManager::Enable(unsigned long serial)
{
    // Every bus is asked and the results are ignored, so the serial need not belong to a listed
    // device.
    for (TBusType* bus = m_buses->GetFirst(); bus; bus = bus->Next())
        bus->Enable(serial);
}

void TDeviceManager::Disable(unsigned long serial)
{
    for (TBusType* bus = m_buses->GetFirst(); bus; bus = bus->Next())
        bus->Disable(serial);
}

TBusConnection* TDeviceManager::SetPriority(TBusDevice* device, unsigned char priority)
{
    TBusType* bus = device ? BusHolding(device->Index()) : nullptr;
    return bus ? bus->SetPriority(device, priority) : nullptr;
}

bool TDeviceManager::SetSerialNumber(TBusDevice* device, unsigned long serial)
{
    if (!device)
        return false;
    if (device->Index() == serial)
        return true;
    // A serial another device holds stays its own: nothing changes.
    if (Get(serial))
        return false;
    // The bus has to accept the new number before the list key moves. Without a bus, or when it
    // refuses, the key stays and the caller gets false.
    TBusType* bus = BusHolding(device->Index());
    if (!bus || !bus->SetSerialNumber(device, serial))
        return false;
    Move(device->Index(), static_cast<std::uint32_t>(serial));
    return true;
}

} // namespace KovLibrary
