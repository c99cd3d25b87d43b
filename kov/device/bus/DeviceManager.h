#pragma once

#include "kov/device/bus/BusType.h"

#include <memory>

namespace KovLibrary
{

// Bus makers for the transports of later parts; null while none is registered.
using TRs485BusFactory = TBusType* (*)(TMessageQueue* reportQueue, unsigned char port);
using TIpSlaveBusFactory = TBusType* (*)(TMessageQueue* reportQueue, const unsigned char* address);

// Owns the devices (by serial number) and the buses: makes the driver of a serial number,
// connects devices to compatible buses and removes them. No lock of its own: its callers
// serialise CreateDevice, ConnectDevice, Remove and the Add operations.
class TDeviceManager : public TElementList, public TListElement
{
public:
    static constexpr const char* className = "TDeviceManager";

    explicit TDeviceManager(TMessageQueue* reportQueue);
    // Withdraws its messages, deletes the devices, then the buses.
    ~TDeviceManager() override;

    static void SetRs485BusFactory(TRs485BusFactory factory);
    static void SetIpSlaveBusFactory(TIpSlaveBusFactory factory);
    // Whether a bus of that type accepts a device of that type.
    static bool Compatible(std::uint8_t busType, std::uint8_t deviceType);

    TBusDevice* Get(unsigned long serial) const
    {
        return static_cast<TBusDevice*>(TElementList::Get(serial));
    }
    TBusDevice* GetFirst() const { return static_cast<TBusDevice*>(TElementList::GetFirst()); }
    static std::uint8_t DeviceType(unsigned long serial) { return static_cast<std::uint8_t>(serial >> 24); }

    // Null for a serial already present or a type without a driver.
    TBusDevice* CreateDevice(unsigned long serial, TMessageQueue* queue);
    TBusType* AddRs485Bus(unsigned char port);
    TBusType* AddIpSlaveBus(const unsigned char address[4]);
    // Looked up only: no such buses are made here.
    TBusType* AddPyronixBus(const char* port, unsigned char id, unsigned char type);
    TBusType* AddXtenBus(const char* port, unsigned char id, unsigned char type);
    TBusType* AddGeBus(const char* port, unsigned char id, unsigned char type);
    // The first bus, whatever its type: there is no I2C bus here.
    TBusType* AddKovI2cBus(const char* port, unsigned char id);

    void ConnectDevice(TBusDevice* device, TBusType* bus, unsigned char priority);
    void Disconnect(TBusDevice* device);
    // Deletes the device, then its bus when no device is left on it (RS-485 buses stay).
    bool Remove(unsigned long serial);
    void Enable(unsigned long serial);
    void Disable(unsigned long serial);
    TBusConnection* SetPriority(TBusDevice* device, unsigned char priority);
    bool SetSerialNumber(TBusDevice* device, unsigned long serial);

    TBusTypeList* Buses() const { return m_buses.get(); }
    TMessageQueue* ReportQueue() const { return m_reportQueue; }

private:
    TBusType* FirstBus(T_BusType type) const;
    TBusType* BusHolding(unsigned long serial) const;

    TMessageQueue* m_reportQueue;
    std::unique_ptr<TBusTypeList> m_buses;
};

} // namespace KovLibrary
