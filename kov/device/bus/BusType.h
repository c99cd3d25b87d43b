#pragma once

#include "kov/device/bus/BusDevice.h"
#include "kov/device/bus/MbusMessage.h"
#include "kov/runtime/Mutex.h"

#include <memory>

namespace KovLibrary
{

// A bus: its connections in serial-number order under its recursive lock, its codec, and a
// queue of its own on the shared "TBusType" scheduler. What it learns goes to the report queue.
class TBusType : public TElementList, public TListElement, public TMutex
{
public:
    static constexpr const char* className = "TBusType";

    TBusType(T_BusType type, TMessageQueue* reportQueue);
    // Withdraws the bus's queued messages from the report queue; the connections go with it.
    ~TBusType() override;

    virtual bool Enable(unsigned long serial) = 0;
    virtual bool Disable(unsigned long serial) = 0;
    // Drops (deletes) the device's connection.
    virtual bool Remove(unsigned long serial) = 0;
    virtual bool Add(TBusDevice* device, unsigned char priority) = 0;
    // The device's connection with its new priority, or null.
    virtual TBusConnection* SetPriority(TBusDevice* device, unsigned char priority) = 0;
    // Re-keys the device's connection; false when it has none here or the serial is taken.
    virtual bool SetSerialNumber(TBusDevice* device, unsigned long serial);
    // The 4-byte IPv4 address of a bus over TCP, else null.
    virtual const unsigned char* IpAddress() const { return nullptr; }
    // The serial port number of an RS-485 bus, else 0.
    virtual unsigned char Comport() const { return 0; }
    // Messages of the bus's own queue; none here.
    virtual void HandleMessage(TMessage*) {}

    TBusType* Next() const { return static_cast<TBusType*>(TListElement::Next()); }
    T_BusType BusType() const { return m_type; }
    TBusConnection* Get(unsigned long serial) const;
    // Whether any connection has a device; discovery slots do not count.
    bool HasDevices();
    TMessageQueue* ReportQueue() const { return m_reportQueue; }
    TMessageQueue* Queue() const { return m_queue; }
    TMbusMessage* Codec() const { return m_codec.get(); }

protected:
    // Lists the connection under the bus lock and puts its device on this bus; the id, 0 when
    // the serial is taken. Every bus adds its connections through it.
    std::uint32_t AddConnection(TBusConnection* connection);
    // Stops the own queue, waiting for a message being handled. A bus whose messages reach
    // members of its own calls it first thing in its destructor.
    void StopMessages();
    // Posts to the report queue.
    void Report(std::uint16_t id, std::uint32_t param, TBaseClass* sender,
                const unsigned char* data = nullptr, std::uint16_t length = 0);

private:
    static void MessageHandler(TMessage* message);

    T_BusType m_type;
    TMessageQueue* m_reportQueue;
    std::unique_ptr<TMbusMessage> m_codec;
    TMessageQueue* m_queue{nullptr};
};

// The manager's buses, numbered from 1.
class TBusTypeList : public TElementList
{
public:
    static constexpr const char* className = "TBusTypeList";
    TBusTypeList() : TBaseClass(className), TElementList(true) {}
    TBusType* GetFirst() const { return static_cast<TBusType*>(TElementList::GetFirst()); }
};

} // namespace KovLibrary
