#pragma once

#include "kov/device/agent/EventClient.h"
#include "kov/device/drivers/InputMode.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/MessageQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KovLibrary
{

class TBusConnection;
class TBusDevice;
class TBusType;

// Messages of devices and buses: 430/431 to a device's own queue, the rest to the report
// queue (param the serial number; 439 carries the device's payload, message code first).
enum : std::uint16_t
{
    MSG_ENABLE_REQUEST = 430,
    MSG_DISABLE_REQUEST = 431,
    MSG_CONNECT_INDICATION = 435,
    MSG_DISCONNECT_INDICATION = 436,
    MSG_ASSIGN_INDICATION = 437,
    MSG_CONNECT_ACKNOWLEDGE = 438,
    MSG_DATA_INDICATION = 439,
};

// The kinds of bus, fixed when a bus is made.
enum T_BusType : std::uint8_t
{
    BUS_IP_SLAVE = 0,
    BUS_IP_SERVER = 1,
    BUS_RS485 = 2,
    BUS_TYPE3 = 3,
    BUS_TYPE4 = 4,
    BUS_PYRONIX = 5,
    BUS_X10 = 6,
    BUS_GE = 7,
};

using T_OutputMode = std::uint8_t;
using E_CardReaderType = std::uint8_t;

// A driver maker for one device type; the driver Parts register theirs.
using TDriverFactory = TBusDevice* (*)(unsigned long serial, TMessageQueue* reportQueue);

// A device's membership in a bus, keyed by the device's serial number. A discovery slot (for
// a type not yet seen) has no device.
class TBusConnection : public TListElement
{
public:
    static constexpr const char* className = "TBusConnection";

    TBusConnection(TBusDevice* device, unsigned char priority);
    TBusConnection(unsigned long serial, unsigned char priority);
    // Detaches the device.
    ~TBusConnection() override;

    // Queues the bytes as one frame for the device.
    virtual void Send(const unsigned char* data, unsigned short length);
    // Sets the connected bit and tells the device; the bus calls it under its lock.
    void SetConnected(bool connected);
    // Under the bus lock, by a device that goes.
    void DetachDevice() { m_device = nullptr; }

    bool Connected() const { return m_connected.load(); }
    bool Disabled() const { return m_disabled; }
    void SetDisabled(bool disabled) { m_disabled = disabled; }
    TBusDevice* Device() const { return m_device; }
    TBuffer* Pending() const { return m_pending.get(); }
    unsigned char Priority() const { return m_priority; }
    void SetPriority(unsigned char priority) { m_priority = priority; }
    TBusConnection* Next() const { return static_cast<TBusConnection*>(TListElement::Next()); }

private:
    // Set by the bus's thread under the bus lock, read by watchers without it; nothing else
    // is tied to it, so it is atomic rather than read under the lock.
    std::atomic<bool> m_connected{false};
    TBusDevice* m_device{nullptr};
    bool m_disabled{false};
    std::unique_ptr<TBuffer> m_pending;
    unsigned char m_priority;
};

// A module on a panel bus. Its index is its 32-bit serial number, whose top byte is its type.
// Its own queue (on the shared "TBusDevice" scheduler) takes 430 and 431 and the driver's own
// messages; what it reports goes to the report queue. Nothing in the library hands a driver
// its data: the owner of the report queue passes each 439 payload to HandleData.
class TBusDevice : public TListElement, public TEventClient
{
public:
    static constexpr const char* className = "TBusDevice";

    TBusDevice(unsigned long serial, TMessageQueue* reportQueue);
    ~TBusDevice() override;

    // A new driver chosen by the serial's top byte; null for a type without a registered driver.
    static TBusDevice* Create(unsigned long serial, TMessageQueue* reportQueue);
    // Registers the driver of a type the table knows; false for any other type.
    static bool RegisterDriver(std::uint8_t type, TDriverFactory factory);
    // The driver class the table names for the type, or null.
    static const char* DriverName(std::uint8_t type);

    virtual void SetConnected(bool connected);
    // Sends the device its configuration after it connects.
    virtual void Program() = 0;
    virtual void HandleMessage(TMessage* message);
    // One payload from the device, message code first.
    virtual void HandleData(const unsigned char* data, int length) = 0;
    virtual bool AssignInput(unsigned char index, TBaseClass* entity);
    virtual bool AssignOutput(unsigned char index, TBaseClass* entity);
    virtual bool AssignTamper(unsigned char index, TBaseClass* entity);
    virtual bool AssignKeyfob(unsigned char index, TBaseClass* entity);
    virtual bool AssignCardReader(unsigned char index, TBaseClass* entity);
    virtual bool SetCardReaderType(unsigned char index, E_CardReaderType type);
    virtual bool SetOutput(unsigned char index, T_OutputMode mode, unsigned char a, unsigned char b);
    virtual bool SetInputMode(unsigned char index, T_InputMode mode);
    virtual unsigned char GetInputState(unsigned char index);
    virtual unsigned char GetTamperState(unsigned char index);
    // "<DEVICE id=..><VERSION>..</VERSION><STATE>..</STATE></DEVICE>", one block each.
    void Diagnostics(TBuffer* out) override;
    virtual bool QueryExtDiagn();
    virtual void OpenRemoteSpy(const unsigned char* address, unsigned short port);

    // One frame to the device while it is connected; false, the bytes dropped, otherwise.
    // Takes the bus lock, so a driver never calls it while it holds a lock of its own: the bus
    // calls into its drivers under that lock.
    bool Send(const unsigned char* data, unsigned short length);
    bool Connected() const { return m_connected.load(); }
    std::uint8_t Type() const { return static_cast<std::uint8_t>(Index() >> 24); }
    std::uint16_t VersionNr() const { return m_version.load(); }
    TBusType* Bus() const { return m_bus.load(); }
    TMessageQueue* MessageQueue() const { return m_ownQueue; }
    TMessageQueue* ReportQueue() const { return m_reportQueue; }
    // Changed and dereferenced only under the bus lock: the bus deletes it on Remove.
    TBusConnection* Connection() const { return m_connection; }
    // Also makes the device the connection's owner; null leaves the bus.
    void SetConnection(TBusConnection* connection);
    TBusDevice* Next() const { return static_cast<TBusDevice*>(TListElement::Next()); }
    TBusDevice* Prev() const { return static_cast<TBusDevice*>(TListElement::Prev()); }
    // Forwarded to the device manager that holds the device.
    TBusConnection* SetPriority(unsigned char priority);
    bool SetSerialNumber(unsigned long serial);

    static void MessageHandler(TMessage* message);
    static TMessageScheduler* pMessageScheduler;
    static unsigned Instances();

protected:
    void SetVersion(std::uint16_t version) { m_version = version; }
    // Leaves everything that may call the driver, waiting for a call under way: the event
    // agent and the remote command, the own queue, the bus (the connection stays, without a
    // device) and the report queue (its messages from the device are withdrawn). A driver
    // calls it first thing in its destructor, so that nothing reaches a driver that is half
    // destroyed. Must not be called under the bus lock.
    void StopMessages();

private:
    friend class TBusType;
    friend class TBusConnection;
    // The bus lists the connection: the device is on that bus from now on.
    void Joined(TBusType* bus) { m_bus = bus; }
    void Linked(bool connected) { m_connected = connected; }
    // The connection no longer names the device, nor the device the connection.
    void LeaveConnection();

    TBusConnection* m_connection{nullptr};
    // Set with the connection under the bus lock; read without it, to find the lock.
    std::atomic<TBusType*> m_bus{nullptr};
    // The connection's connected bit, as the bus last set it.
    std::atomic<bool> m_connected{false};
    // Set by the report thread, read by watchers and diagnostics; tied to nothing else.
    std::atomic<std::uint16_t> m_version{0};
    TMessageQueue* m_reportQueue;
    TMessageQueue* m_ownQueue{nullptr};
};

} // namespace KovLibrary
