/*
 * Ties a module on a panel bus to its driver, its connection and its message queues. Create picks
 * the driver from a locked table, a connection then links device and bus, and the device counts as
 * on the bus once Joined is called. From there a connect sets Program going, and Send passes
 * frames to the connection under the bus lock. On the way out StopMessages cuts these ties before
 * the device's queue is deleted.
 */
#include "kov/device/bus/BusDevice.h"

#include "kov/device/bus/BusType.h"
#include "kov/device/bus/DeviceManager.h"

#include <mutex>
#include <utility>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TBusDevice::className);

struct T_DriverRow
{
    std::uint8_t type;
    const char* driver;
    TDriverFactory factory;
};

// Lock and table are both constant-initialised, so RegisterDriver can run while the globals of
// other files are still being constructed.
std::mutex driversLock;
T_DriverRow drivers[] = {
    {0, "TMbusBandit", nullptr},          {1, "TMbusInputModule", nullptr},
    {2, "TMbusOutputModule", nullptr},    {3, "TMbusKeypad", nullptr},
    {4, "TMbusPowerSupply", nullptr},     {9, "TMbusOutputModule", nullptr},
    {10, "TMbusInput6Output4", nullptr},  {11, "TMbusMifareCardreader", nullptr},
    {12, "TMbusSingleDoorCtrl", nullptr}, {254, "TMbusMegaKeypadKey", nullptr},
};

// The caller holds driversLock for as long as it uses the row. A type without a row, such as 5,
// gives null.
T_DriverRow* Row(std::uint8_t type)
{
    for (T_DriverRow& row : drivers)
        if (row.type == type)
            return &row;
    return nullptr;
}
} // namespace

TMessageScheduler* TBusDevice::pMessageScheduler = nullptr;

TBusConnection::TBusConnection(TBusDevice* device, unsigned char priority)
    : TBaseClass(className), m_device(device), m_pending(std::make_unique<TBuffer>(128)), m_priority(priority)
{
    if (device)
    {
        SetIndex(device->Index());
        device->SetConnection(this);
    }
}

TBusConnection::TBusConnection(unsigned long serial, unsigned char priority)
    : TBaseClass(className), m_pending(std::make_unique<TBuffer>(128)), m_priority(priority)
{
    SetIndex(static_cast<std::uint32_t>(serial));
}

TBusConnection::~TBusConnection()
{
    // The device may have been given a newer connection in the meantime; deleting the old one must
    // not cut that link.
    if (m_device && m_device->Connection() == this)
        m_device->SetConnection(nullptr);
}

void TBusConnection::Send(const unsigned char* data, unsigned short length)
{
    m_pending->Append(data, length);
}

void TBusConnection::SetConnected(bool connected)
{
    // Both connected bits are set before the device's SetConnected runs, because that may call
    // Program, and Send drops whatever Program sends while the connection's bit is still false.
    m_connected = connected;
    if (m_device)
    {
        m_device->Linked(connected);
        m_device->SetConnected(connected);
    }
}

bool TBusDevice::RegisterDriver(std::uint8_t type, TDriverFactory factory)
{
    std::lock_guard guard(driversLock);
    T_DriverRow* row = Row(type);
    if (!row)
        return false;
    // A later call for the same type replaces the driver, and a null factory makes Create return
    // null for it again.
    row->factory = factory;
    return true;
}

const char* TBusDevice::DriverName(std::uint8_t type)
{
    std::lock_guard guard(driversLock);
    const T_DriverRow* row = Row(type);
    return row ? row->driver : nullptr;
}

TBusDevice* TBusDevice::Create(unsigned long serial, TMessageQueue* reportQueue)
{
    TDriverFactory factory = nullptr;
    {
        // Only the lookup is locked. The factory runs after the lock is let go, so a driver's
        // constructor may itself use the table without a deadlock. Serial 0x0A000005 gives type
        // 10, the row of TMbusInput6Output4.
        std::lock_guard guard(driversLock);
        if (const T_DriverRow* row = Row(static_cast<std::uint8_t>(serial >> 24)))
            factory = row->factory;
    }
    return factory ? factory(serial, reportQueue) : nullptr;
}

TBusDevice::TBusDevice(unsigned long serial, TMessageQueue* reportQueue)
    : TBaseClass(className), TEventClient(0, false), m_reportQueue(reportQueue)
{
    SetIndex(static_cast<std::uint32_t>(serial));
    statics.Enter([] { pMessageScheduler = new TMessageScheduler("TBusDevice"); });
    m_ownQueue = pMessageScheduler->AddMessageQueue(&MessageHandler);
    m_ownQueue->SetOwner(this);
}

void TBusDevice::StopMessages()
{
    StopCommand();
    pMessageScheduler->Disable(m_ownQueue);
    {
        // Taken and let go at once: getting the lock means that no handler of this queue is still
        // running, and Disable keeps a new one from starting.
        TLockGuard run(m_ownQueue->RunLock());
    }
    if (TBusType* bus = m_bus.load())
    {
        TLockGuard guard(*bus);
        LeaveConnection();
    }
    else
        // A connection no bus lists may outlive the device too: it must not point back at it.
        LeaveConnection();
    if (m_reportQueue)
    {
        // Holding the run lock keeps the report handler from being in the middle of one of this
        // device's messages while they are deleted.
        TLockGuard run(m_reportQueue->RunLock());
        m_reportQueue->DeleteMessages(this);
    }
}

void TBusDevice::LeaveConnection()
{
    // The connection must forget the device first, as SetConnection(nullptr) overwrites the only
    // pointer to it held here.
    if (m_connection)
        m_connection->DetachDevice();
    SetConnection(nullptr);
}

TBusDevice::~TBusDevice()
{
    // When a driver's destructor has already called it, bus and connection are null by now and
    // there is no link left to undo.
    StopMessages();
    pMessageScheduler->DeleteMessageQueue(m_ownQueue);
    // Leave only takes the pointer out. Retiring waits until the class lock is free, since a
    // handler may want that lock while its thread holds the scheduler's.
    TMessageScheduler* retired = nullptr;
    statics.Leave([&] { retired = std::exchange(pMessageScheduler, nullptr); });
    // The last device may go from a handler of that very scheduler.
    TMessageScheduler::Retire(retired);
}

unsigned TBusDevice::Instances()
{
    return statics.instances();
}

void TBusDevice::SetConnected(bool connected)
{
    if (connected)
        Program();
}

void TBusDevice::HandleMessage(TMessage*) {}

bool TBusDevice::AssignInput(unsigned char, TBaseClass*)
{
    return false;
}

bool TBusDevice::AssignOutput(unsigned char, TBaseClass*)
{
    return false;
}

bool TBusDevice::AssignTamper(unsigned char, TBaseClass*)
{
    return false;
}

bool TBusDevice::AssignKeyfob(unsigned char, TBaseClass*)
{
    return false;
}

bool TBusDevice::AssignCardReader(unsigned char, TBaseClass*)
{
    return false;
}

bool TBusDevice::SetCardReaderType(unsigned char, E_CardReaderType)
{
    return false;
}

bool TBusDevice::SetOutput(unsigned char, T_OutputMode, unsigned char, unsigned char)
{
    return false;
}

bool TBusDevice::SetInputMode(unsigned char, T_InputMode)
{
    return false;
}

unsigned char TBusDevice::GetInputState(unsigned char)
{
    // The default differs from that of GetTamperState, which is 0, so a caller cannot test both
    // results alike.
    return 255;
}

unsigned char TBusDevice::GetTamperState(unsigned char)
{
    return 0;
}

void TBusDevice::Diagnostics(TBuffer* out)
{
    if (!out)
        return;
    out->Printf("<DEVICE id=\"%u\">", Index());
    // Read once, so that both halves come from the same version even if the report thread changes
    // it: 0x010C prints as 01.12.
    const unsigned version = m_version.load();
    out->Printf("<VERSION>%02u.%02u</VERSION>", version >> 8, version & 0xFFu);
    out->Printf("<STATE>%u</STATE>", Connected() ? 1u : 0u);
    out->Printf("</DEVICE>");
}

bool TBusDevice::QueryExtDiagn()
{
    TBusType* bus = Bus();
    if (!bus || !Connected())
        return false;
    if (bus->BusType() == BUS_RS485)
    {
        const unsigned char extendedDiag = 14;
        return Send(&extendedDiag, 1);
    }
    if (bus->BusType() == BUS_TYPE3)
    {
        const unsigned char status = 6;
        return Send(&status, 1);
    }
    return false;
}

void TBusDevice::OpenRemoteSpy(const unsigned char*, unsigned short) {}

bool TBusDevice::Send(const unsigned char* data, unsigned short length)
{
    TBusType* bus = m_bus.load();
    // A connection that no bus has listed yet ends here too, as m_bus is set only by Joined.
    if (!bus)
        return false;
    TLockGuard guard(*bus);
    // The device may have left that bus while the lock was awaited.
    if (m_bus.load() != bus || !m_connection || !m_connection->Connected())
        return false;
    m_connection->Send(data, length);
    return true;
}

void TBusDevice::SetConnection(TBusConnection* connection)
{
    m_connection = connection;
    // On a bus again once the bus lists the connection.
    m_bus = nullptr;
    // Without this the bit of a former connection would let Connected() report a link that Send
    // refuses.
    m_connected = false;
    if (connection)
        connection->SetOwner(this);
}

TBusConnection* TBusDevice::SetPriority(unsigned char priority)
{
    auto* manager = dynamic_cast<TDeviceManager*>(ListPtr());
    return manager ? manager->SetPriority(this, priority) : nullptr;
}

bool TBusDevice::SetSerialNumber(unsigned long serial)
{
    auto* manager = dynamic_cast<TDeviceManager*>(ListPtr());
    return manager && manager->SetSerialNumber(this, serial);
}

void TBusDevice::MessageHandler(TMessage* message)
{
    auto* device = dynamic_cast<TBusDevice*>(message->Owner());
    if (!device)
        return;
    if (message->id == MSG_ENABLE_REQUEST || message->id == MSG_DISABLE_REQUEST)
    {
        if (TBusType* bus = device->Bus())
        {
            if (message->id == MSG_ENABLE_REQUEST)
                bus->Enable(device->Index());
            else
                bus->Disable(device->Index());
        }
        // Both requests end here even without a bus, so a driver's HandleMessage does not get them
        // from this handler.
        return;
    }
    device->HandleMessage(message);
}

} // namespace KovLibrary
