/*
 * Checks how the device manager makes drivers, puts them on buses and takes both away again,
 * mostly with simulated buses and test drivers instead of hardware. The fixture registers
 * factories in static tables, the manager calls them, and the drivers' reports gather in a
 * dispatcher whose queue is handed to manager and drivers. Several tests remove a device while a
 * handler is running, to pin down the order in which device, bus and message scheduler go. Work
 * done on a driver's or bus's own thread is awaited with WaitUntil or a gate, never assumed to be
 * finished.
 */
#include "kov/device/bus/BusRegistration.h"
#include "kov/device/bus/GEbus.h"

#include "../BusTestSupport.h"
#include "../EventAgentSupport.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace KovLibrary;

namespace
{
// Named arrays, since a string literal can't be a template argument of MakeDriver. They are also
// the class names that the drivers report.
constexpr char outputModule[] = "TTestOutputModule";
constexpr char keypad[] = "TTestKeypad";
constexpr char sixInputs[] = "TTestInput6Output4";

// Factories with the signatures the manager expects. It owns what they return and deletes an IP
// bus once its last device has gone.
TBusType* Rs485(TMessageQueue* queue, unsigned char port)
{
    return new TSimulatedBus(BUS_RS485, queue, port, nullptr);
}

TBusType* IpSlave(TMessageQueue* queue, const unsigned char* address)
{
    return new TSimulatedBus(BUS_IP_SLAVE, queue, 0, address);
}

// Where a driver thread that has loaded its bus stands, and which of bus and device goes first.
struct TRemovalGate
{
    // The flag has to be one of this gate's own, as it is written under the gate's lock. Waiters
    // are woken after the lock is released, so they don't run straight into it.
    void Set(bool& flag)
    {
        {
            std::lock_guard guard(lock);
            flag = true;
        }
        changed.notify_all();
    }
    // Returns the condition's last value, so false means that patience ran out. The condition is
    // evaluated under the lock and must not call Set.
    template <typename Condition> bool WaitFor(Condition condition)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, TestSupport::patience, condition);
    }

    std::mutex lock;
    std::condition_variable changed;
    bool driverInBus{false};
    bool busGoing{false};
    bool deviceGoing{false};
    // Set by the driver's thread when it finds the bus going first, which is the order the test
    // forbids.
    bool busWentFirst{false};
};

// A bus over TCP that holds an enable request, with the bus loaded by the driver's thread,
// until the bus or the device starts to go; it is left alone once the bus goes.
class TGatedBus : public TSimulatedBus
{
public:
    // TBaseClass is a virtual base, so the most derived class has to initialise it; the name
    // passed by TSimulatedBus is not used for this object.
    TGatedBus(TMessageQueue* queue, const unsigned char* address, TRemovalGate& gate)
        : TBaseClass("TGatedBus"), TSimulatedBus(BUS_IP_SLAVE, queue, 0, address), m_gate(gate)
    {
    }
    // Runs before the base parts are destroyed and frees a thread held in Enable, which must not
    // use the bus from then on.
    ~TGatedBus() override { m_gate.Set(m_gate.busGoing); }
    // Runs on the driver's thread. It reports its arrival and then holds the thread until one side
    // starts to go. If that is the bus, it notes the fact in the gate and leaves without touching
    // the bus; if it is the device, the bus must still be whole and the request is carried out.
    bool Enable(unsigned long serial) override
    {
        // Not through a member once the bus may be going.
        TRemovalGate& gate = m_gate;
        gate.Set(gate.driverInBus);
        gate.WaitFor([&] { return gate.busGoing || gate.deviceGoing; });
        if (gate.busGoing)
        {
            gate.Set(gate.busWentFirst);
            return false;
        }
        return TSimulatedBus::Enable(serial);
    }

private:
    TRemovalGate& m_gate;
};

class TGatedDriver : public TTestDriver
{
public:
    TGatedDriver(unsigned long serial, TMessageQueue* queue, TRemovalGate& gate)
        : TBaseClass("TGatedDriver"), TTestDriver(serial, queue), m_gate(gate)
    {
    }
    ~TGatedDriver() override
    {
        // The flag goes up before StopMessages, so that the driver's thread, which may be held in
        // TGatedBus::Enable, can finish its handler.
        m_gate.Set(m_gate.deviceGoing);
        StopMessages();
    }

private:
    TRemovalGate& m_gate;
};

// Removes a device through the manager from a handler of the class scheduler the removal may
// leave without users, and counts the schedulers around it.
struct TRemovalFromHandler
{
    // Called from the handler of the very bus or driver that Remove may delete. It works on this
    // separate object, owned by the test body, so it can still store its results after the
    // removal. done is set last: whoever sees it true can read both counts.
    void Run()
    {
        before = TMessageScheduler::statics.instances();
        manager->Remove(serial);
        after = TMessageScheduler::statics.instances();
        done = true;
    }

    // Manager and serial are plain members: the test fills them in before it posts the message.
    // The ones below are atomic because the test's thread reads them while the handler's thread
    // writes.
    TDeviceManager* manager;
    unsigned long serial;
    std::atomic<unsigned> before{0};
    std::atomic<unsigned> after{0};
    std::atomic<bool> done{false};
};

constexpr std::uint16_t msgRemove = 999;

// A bus that runs the removal inside its own handler. Other messages are dropped, as the test
// needs none of them.
class TRemovingBus : public TSimulatedBus
{
public:
    TRemovingBus(TMessageQueue* queue, const unsigned char* address, TRemovalFromHandler& removal)
        : TBaseClass("TRemovingBus"), TSimulatedBus(BUS_IP_SLAVE, queue, 0, address), m_removal(removal)
    {
    }
    void HandleMessage(TMessage* message) override
    {
        if (message->id == msgRemove)
            m_removal.Run();
    }

private:
    TRemovalFromHandler& m_removal;
};

// The same for a driver, except that other messages still go to TTestDriver.
class TRemovingDriver : public TTestDriver
{
public:
    TRemovingDriver(unsigned long serial, TMessageQueue* queue, TRemovalFromHandler& removal)
        : TBaseClass("TRemovingDriver"), TTestDriver(serial, queue), m_removal(removal)
    {
    }
    void HandleMessage(TMessage* message) override
    {
        if (message->id == msgRemove)
            m_removal.Run();
        else
            TTestDriver::HandleMessage(message);
    }

private:
    TRemovalFromHandler& m_removal;
};
} // namespace

class DeviceManagerTest : public EventAgentTest
{
protected:
    void SetUp() override
    {
        Configure(false);
        // Type 1 stands for a known type without a driver here.
        TBusDevice::RegisterDriver(1, nullptr);
        TBusDevice::RegisterDriver(2, &MakeDriver<outputModule>);
        TBusDevice::RegisterDriver(3, &MakeDriver<keypad>);
        TBusDevice::RegisterDriver(10, &MakeDriver<sixInputs>);
        TDeviceManager::SetRs485BusFactory(&Rs485);
        TDeviceManager::SetIpSlaveBusFactory(&IpSlave);
    }
    // The tables are static, so the test factories are taken out first and the real bus is
    // registered last; the other way round the nullptr calls could wipe what it had just
    // registered.
    void TearDown() override
    {
        for (std::uint8_t type : {2, 3, 10})
            TBusDevice::RegisterDriver(type, nullptr);
        TDeviceManager::SetRs485BusFactory(nullptr);
        TDeviceManager::SetIpSlaveBusFactory(nullptr);
        RegisterModuleBus();
    }

    TReportDispatcher reports;
};

TEST_F(DeviceManagerTest, DriversAreMadeBySerialNumber)
{
    TDeviceManager manager(reports.Queue());
    // The top byte selects the driver: 0x05000001 has type 5, for which there is none.
    EXPECT_EQ(manager.CreateDevice(0x05000001, reports.Queue()), nullptr);
    EXPECT_EQ(manager.CreateDevice(0x01000001, reports.Queue()), nullptr); // known type, no driver yet
    TBusDevice* pad = manager.CreateDevice(0x03000007, reports.Queue());
    ASSERT_NE(pad, nullptr);
    EXPECT_STREQ(pad->ClassName(), keypad);
    EXPECT_EQ(pad->Type(), 3);
    // What a driver does not override: no inputs, outputs or readers, no state.
    EXPECT_FALSE(pad->AssignInput(0, nullptr));
    EXPECT_FALSE(pad->SetInputMode(0, IM_5K6_DOUBLE));
    EXPECT_FALSE(pad->SetOutput(0, 1, 0, 0));
    // 255 stands for an input without a state, so it can't be mistaken for 0, which is a real one.
    EXPECT_EQ(pad->GetInputState(0), 255);
    EXPECT_EQ(pad->GetTamperState(0), 0);
    EXPECT_EQ(pad->VersionNr(), 0x0102);
    // The serial number is already taken. The manager refuses with a null pointer and the first
    // device stays where it was, as the next check shows.
    EXPECT_EQ(manager.CreateDevice(0x03000007, reports.Queue()), nullptr);
    EXPECT_EQ(manager.Get(0x03000007), pad);
    EXPECT_FALSE(TBusDevice::RegisterDriver(5, &MakeDriver<keypad>));
    EXPECT_STREQ(TBusDevice::DriverName(11), "TMbusMifareCardreader");
}

TEST_F(DeviceManagerTest, TheCompatibilityTable)
{
    struct T_Case
    {
        std::uint8_t bus;
        std::uint8_t device;
        bool accepted;
    } cases[] = {
        {0, 0, true},   {1, 7, true},    {2, 11, true},   {2, 12, true},     {2, 8, false},
        {2, 9, false},  {2, 10, false},  {2, 128, false}, {3, 128, true},    {3, 2, false},
        {4, 129, true}, {4, 132, true},  {4, 133, false}, {5, 136, true},    {6, 134, true},
        {7, 135, true}, {7, 134, false}, {8, 0, false},   {200, 135, false},
    };
    // The casts to int make the numbers readable in a failure message; a uint8_t would be printed
    // as a character. The rows probe the edges of the accepted types, such as 132 and 133 on bus
    // type 4, and bus type 200, which is refused with a device that type 7 takes.
    for (const T_Case& c : cases)
        EXPECT_EQ(TDeviceManager::Compatible(c.bus, c.device), c.accepted)
            << int(c.bus) << "/" << int(c.device);
}

TEST_F(DeviceManagerTest, DevicesJoinCompatibleBusesWithTheirDefaultPriorities)
{
    TDeviceManager manager(reports.Queue());
    TBusType* rs485 = manager.AddRs485Bus(1);
    ASSERT_NE(rs485, nullptr);
    // Asking for the same port again returns the existing bus rather than a second one on that
    // port.
    EXPECT_EQ(manager.AddRs485Bus(1), rs485);
    TBusType* second = manager.AddRs485Bus(2);
    EXPECT_NE(second, rs485);
    TBusDevice* six = manager.CreateDevice(0x0A000001, reports.Queue());
    TBusDevice* output = manager.CreateDevice(0x02000002, reports.Queue());
    TBusDevice* pad = manager.CreateDevice(0x03000003, reports.Queue());

    // The simulated RS-485 bus does not suit type 0x0A. ConnectDevice has no result to check here,
    // so the device's missing bus shows the refusal.
    manager.ConnectDevice(six, rs485, 0);
    EXPECT_EQ(six->Bus(), nullptr);
    // Priority 0 asks for the default of the device type: 3 for the output module and 2 for the
    // keypad. Another value, such as the 5 further down, is taken as it is.
    manager.ConnectDevice(output, rs485, 0);
    manager.ConnectDevice(pad, rs485, 0);
    ASSERT_EQ(output->Bus(), rs485);
    EXPECT_EQ(output->Connection()->Priority(), 3);
    EXPECT_EQ(pad->Connection()->Priority(), 2);

    // Moving to another bus leaves the first one; the same bus again changes nothing.
    manager.ConnectDevice(output, second, 5);
    EXPECT_EQ(output->Bus(), second);
    EXPECT_EQ(rs485->Get(0x02000002), nullptr);
    EXPECT_EQ(output->Connection()->Priority(), 5);
    // The device is already on this bus, so the 1 is ignored and the priority stays 5; SetPriority
    // is the way to change it.
    manager.ConnectDevice(output, second, 1);
    EXPECT_EQ(output->Connection()->Priority(), 5);
    EXPECT_EQ(manager.SetPriority(output, 4), output->Connection());
    EXPECT_EQ(output->Connection()->Priority(), 4);
    EXPECT_EQ(manager.SetPriority(six, 4), nullptr);
}

TEST_F(DeviceManagerTest, OverASimulatedBusDriversAreProgrammedAndGetTheirData)
{
    TDeviceManager manager(reports.Queue());
    // The cast holds because the fixture's factory made this bus.
    auto* bus = static_cast<TSimulatedBus*>(manager.AddRs485Bus(1));
    auto* output = static_cast<TTestDriver*>(manager.CreateDevice(0x02000002, reports.Queue()));
    manager.ConnectDevice(output, bus, 0);
    EXPECT_FALSE(output->Connected());
    const unsigned char status[] = {6};
    // On the bus but not yet connected, so sending is refused. Nothing is queued either: the list
    // of sent data below starts with the programming.
    EXPECT_FALSE(output->Send(status, 1));
    EXPECT_FALSE(output->QueryExtDiagn());

    bus->Answer(0x02000002);
    EXPECT_TRUE(output->Connected());
    EXPECT_EQ(output->programmed, 1);
    EXPECT_EQ(bus->Sent(0x02000002), std::vector<std::string>{std::string("\x02\x02", 2)});
    EXPECT_TRUE(output->QueryExtDiagn());
    // Sent hands over what has gathered since the last call, so the programming data from the
    // check above is no longer in the list.
    EXPECT_EQ(bus->Sent(0x02000002), std::vector<std::string>{std::string(1, '\x0E')});

    // The length is given because the data ends in a zero byte, which a plain literal would lose.
    bus->Deliver(0x02000002, std::string("\x06\x01\x00", 3));
    ASSERT_TRUE(WaitUntil([&] { return reports.Count(MSG_DATA_INDICATION) == 1; }));
    EXPECT_EQ(output->Data(), std::vector<std::string>{std::string("\x06\x01\x00", 3)});
    const auto r = reports.Reports();
    ASSERT_EQ(r.size(), 3u);
    // Joining the bus already reports a disconnection, before the module has answered; that is why
    // three reports are there and not two.
    EXPECT_EQ(r[0].id, MSG_DISCONNECT_INDICATION);
    EXPECT_EQ(r[1].id, MSG_CONNECT_INDICATION);
    EXPECT_EQ(r[1].param, 0x02000002u);
    EXPECT_EQ(r[1].sender, static_cast<TBaseClass*>(output));

    TBuffer diagnostics(128);
    output->Diagnostics(&diagnostics);
    std::string text;
    // The text may be spread over several pieces, so they are joined and removed one by one until
    // none is left.
    while (diagnostics.Count())
    {
        text.append(reinterpret_cast<const char*>(diagnostics.Data()), diagnostics.Len());
        diagnostics.Remove();
    }
    // The id is the serial 0x02000002 in decimal, version 0x0102 becomes 01.02, and state 1 means
    // connected.
    EXPECT_EQ(text, "<DEVICE id=\"33554434\"><VERSION>01.02</VERSION><STATE>1</STATE></DEVICE>");
}

TEST_F(DeviceManagerTest, EnableRequestsReachTheBusOnlyForConnectedDevices)
{
    TDeviceManager manager(reports.Queue());
    auto* bus = static_cast<TSimulatedBus*>(manager.AddRs485Bus(1));
    auto* loose = static_cast<TTestDriver*>(manager.CreateDevice(0x02000001, reports.Queue()));
    auto* member = static_cast<TTestDriver*>(manager.CreateDevice(0x02000002, reports.Queue()));
    manager.ConnectDevice(member, bus, 0);
    member->MessageQueue()->PostMessageA(MSG_DISABLE_REQUEST, 0, nullptr, 0, nullptr);
    // The bus keeps its connections' bits under its lock.
    auto disabled = [&]
    {
        TLockGuard guard(*bus);
        return member->Connection()->Disabled();
    };
    ASSERT_TRUE(WaitUntil(disabled));
    member->MessageQueue()->PostMessageA(MSG_ENABLE_REQUEST, 0, nullptr, 0, nullptr);
    loose->MessageQueue()->PostMessageA(MSG_ENABLE_REQUEST, 0, nullptr, 0, nullptr);
    // A marker for the queue order: once 999 has been handled, so has the enable request posted
    // before it. The test therefore needs no fixed delay to know that the request did not reach
    // the bus.
    loose->MessageQueue()->PostMessageA(999, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !loose->Own().empty() && !disabled(); }));
    EXPECT_EQ(loose->Own(), std::vector<std::uint16_t>{999});
    // Counts the request of the connected device; the one sent to the device without a bus must
    // not add to it.
    EXPECT_EQ(bus->enables, 1);
}

TEST_F(DeviceManagerTest, EmptyBusesGoExceptRs485)
{
    TDeviceManager manager(reports.Queue());
    const unsigned char address[4] = {10, 0, 0, 9};
    TBusType* ip = manager.AddIpSlaveBus(address);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(manager.AddIpSlaveBus(address), ip);
    TBusType* rs485 = manager.AddRs485Bus(1);
    TBusDevice* a = manager.CreateDevice(0x02000001, reports.Queue());
    TBusDevice* b = manager.CreateDevice(0x02000002, reports.Queue());
    manager.ConnectDevice(a, ip, 0);
    manager.ConnectDevice(b, rs485, 0);
    EXPECT_EQ(manager.Buses()->Size(), 2u);
    // Takes the IP bus along, as this was its last device; the pointer ip must not be used after
    // this.
    EXPECT_TRUE(manager.Remove(0x02000001));
    EXPECT_EQ(manager.Buses()->Size(), 1u);
    EXPECT_EQ(manager.Buses()->GetFirst(), rs485);
    EXPECT_TRUE(manager.Remove(0x02000002));
    EXPECT_EQ(manager.Buses()->Size(), 1u);
    EXPECT_FALSE(manager.Remove(0x02000002));
    // Port 1 already has a bus, and that one is returned, even though it now has no devices.
    EXPECT_EQ(manager.AddKovI2cBus("i2c", 1), rs485);
    EXPECT_EQ(manager.AddPyronixBus("p", 1, 1), nullptr);
    EXPECT_EQ(manager.AddXtenBus("x", 1, 1), nullptr);
}

TEST_F(DeviceManagerTest, TheLastDeviceOfABusGoesBeforeItsBusWhileItsThreadUsesTheBus)
{
    // Declared before the manager, so it is still there when the manager deletes a bus or driver
    // that refers to it.
    TRemovalGate gate;
    TDeviceManager manager(reports.Queue());
    const unsigned char address[4] = {10, 0, 0, 9};
    auto* bus = new TGatedBus(reports.Queue(), address, gate);
    // Added by hand, since the registered factory would make a plain TSimulatedBus. The manager
    // owns it from here on.
    manager.Buses()->Add(bus);
    auto* driver = new TGatedDriver(0x02000001, reports.Queue(), gate);
    manager.Add(driver);
    manager.ConnectDevice(driver, bus, 0);
    ASSERT_EQ(driver->Bus(), bus);

    driver->MessageQueue()->PostMessageA(MSG_ENABLE_REQUEST, 0, nullptr, 0, nullptr);
    // Makes sure that the driver's thread is inside the bus before the removal starts; otherwise
    // the order of the deletions would not be tested.
    ASSERT_TRUE(gate.WaitFor([&] { return gate.driverInBus; }));
    // Deletes the device and then its empty bus. The going device opens the gate and lets the
    // thread finish on a bus that still exists. With the bus first, the thread would see busGoing
    // and set busWentFirst.
    EXPECT_TRUE(manager.Remove(0x02000001));
    EXPECT_FALSE(gate.busWentFirst) << "the driver's thread was left holding a freed bus";
    EXPECT_EQ(manager.Buses()->Size(), 0u);
    EXPECT_EQ(manager.Get(0x02000001), nullptr);
}

// The handler returns into its scheduler: the scheduler goes only after.
TEST_F(DeviceManagerTest, TheLastBusGoingFromItsOwnHandlerLeavesItsSchedulerRunningUntilItReturns)
{
    TRemovalFromHandler removal;
    TDeviceManager manager(reports.Queue());
    removal.manager = &manager;
    removal.serial = 0x02000001;
    const unsigned char address[4] = {10, 0, 0, 9};
    auto* bus = new TRemovingBus(reports.Queue(), address, removal);
    manager.Buses()->Add(bus);
    manager.ConnectDevice(manager.CreateDevice(0x02000001, reports.Queue()), bus, 0);
    // Keeps the devices' scheduler: only the buses' one goes.
    ASSERT_NE(manager.CreateDevice(0x02000002, reports.Queue()), nullptr);

    // Posted to the bus's own queue, so the removal runs in a handler of the scheduler that is
    // about to lose its last user.
    bus->Queue()->PostMessageA(msgRemove, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return removal.done.load(); }));
    // Inside the handler the count must not have dropped yet. It falls by one after the handler
    // has returned, which the last check waits for.
    EXPECT_EQ(removal.after, removal.before);
    EXPECT_EQ(manager.Buses()->Size(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return TMessageScheduler::statics.instances() == removal.before - 1; }));
}

TEST_F(DeviceManagerTest, TheLastDeviceGoingFromItsOwnHandlerLeavesItsSchedulerRunningUntilItReturns)
{
    // Keeps the event agent's manager, and its scheduler, past the device.
    struct TAgentClient : TEventClient
    {
        TAgentClient() : TBaseClass("TAgentClient"), TEventClient(0, false) {}
    } agentClient;
    TRemovalFromHandler removal;
    TDeviceManager manager(reports.Queue());
    removal.manager = &manager;
    removal.serial = 0x02000001;
    // On no bus at all, so the scheduler that loses its last user here is that of the devices.
    auto* device = new TRemovingDriver(0x02000001, reports.Queue(), removal);
    manager.Add(device);

    device->MessageQueue()->PostMessageA(msgRemove, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return removal.done.load(); }));
    EXPECT_EQ(removal.after, removal.before);
    EXPECT_EQ(manager.Get(0x02000001), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return TMessageScheduler::statics.instances() == removal.before - 1; }));
}

TEST_F(DeviceManagerTest, AGeBusRefusesASerialItHoldsAndLeavesItsDeviceAlone)
{
    TDeviceManager manager(reports.Queue());
    TBusType* ge = manager.AddGeBus("COM9", 1, 2);
    // 0x87 is type 135, for which the fixture registers no driver, so the device is made directly
    // and handed to the manager.
    auto* device = new TTestDriver(0x87000001, reports.Queue());
    manager.Add(device);
    manager.ConnectDevice(device, ge, 0);
    TBusConnection* connection = ge->Get(0x87000001);
    ASSERT_NE(connection, nullptr);

    // The refusal has to come before anything is changed: device and connection must still point
    // at each other and the bus must hold one entry.
    EXPECT_FALSE(ge->Add(device, 0));
    EXPECT_EQ(device->Bus(), ge);
    EXPECT_EQ(device->Connection(), connection);
    EXPECT_EQ(connection->Device(), device);
    EXPECT_EQ(ge->Size(), 1u);
    // The device leaves its connection as it goes, so the bus never reaches back into it.
    EXPECT_TRUE(manager.Remove(0x87000001));
    EXPECT_EQ(manager.Buses()->Size(), 0u);
}

TEST_F(DeviceManagerTest, SerialNumbersAreChangedOnTheBusAndInTheManager)
{
    TDeviceManager manager(reports.Queue());
    TBusType* bus = manager.AddRs485Bus(1);
    TBusDevice* device = manager.CreateDevice(0x02000001, reports.Queue());
    // Without a bus the change is refused; after joining one, the same call succeeds.
    EXPECT_FALSE(device->SetSerialNumber(0x02000009));
    manager.ConnectDevice(device, bus, 0);
    // Setting the number it already has counts as success and changes nothing.
    EXPECT_TRUE(device->SetSerialNumber(0x02000001));
    // The number is a key in two places, the bus and the manager, and both have to find the device
    // under the new one; the old one must be free again in the manager.
    EXPECT_TRUE(device->SetSerialNumber(0x02000009));
    EXPECT_EQ(device->Index(), 0x02000009u);
    EXPECT_EQ(manager.Get(0x02000009), device);
    EXPECT_EQ(manager.Get(0x02000001), nullptr);
    EXPECT_EQ(bus->Get(0x02000009), device->Connection());
    EXPECT_EQ(device->SetPriority(7), device->Connection());

    // Another device's serial, though that device is on no bus: the bus and the manager keep
    // agreeing.
    TBusDevice* other = manager.CreateDevice(0x02000005, reports.Queue());
    ASSERT_NE(other, nullptr);
    // The bus does not know this number, but the manager does. Were only the bus asked, it would
    // take the new key while the manager could not.
    EXPECT_FALSE(device->SetSerialNumber(0x02000005));
    EXPECT_EQ(device->Index(), 0x02000009u);
    EXPECT_EQ(bus->Get(0x02000009), device->Connection());
    EXPECT_EQ(bus->Get(0x02000005), nullptr);
    EXPECT_EQ(manager.Get(0x02000005), other);
}

TEST_F(DeviceManagerTest, TheGeBusKeepsItsDevicesAndItsCursor)
{
    TDeviceManager manager(reports.Queue());
    auto* ge = dynamic_cast<TGEbus*>(manager.AddGeBus("COM9", 1, 2));
    ASSERT_NE(ge, nullptr);
    EXPECT_EQ(manager.AddGeBus("COM9", 1, 2), ge);
    auto* first = new TTestDriver(0x87000001, reports.Queue());
    auto* second = new TTestDriver(0x87000002, reports.Queue());
    manager.Add(first);
    manager.Add(second);
    manager.ConnectDevice(first, ge, 0);
    manager.ConnectDevice(second, ge, 0);
    ASSERT_TRUE(WaitUntil([&] { return reports.Count(MSG_DISCONNECT_INDICATION) == 2; }));
    // The indication carries the index of the bus, not the serial number of the device that
    // joined.
    EXPECT_EQ(reports.Reports()[0].param, ge->Index());
    // Stays 0 here, whereas the RS-485 bus puts in the default of the device type.
    EXPECT_EQ(first->Connection()->Priority(), 0);
    EXPECT_TRUE(ge->SetSerialNumber(first, 0x87000005));
    // The call above returned true, yet this bus still finds the connection under its old number,
    // and the rest of the test goes on using that one.
    EXPECT_NE(ge->Get(0x87000001), nullptr);

    ge->SetCursor(static_cast<TGEdevice*>(ge->Get(0x87000001)));
    EXPECT_TRUE(ge->Remove(0x87000001));
    // Removing the connection under the cursor moves the cursor on to the next one, so it never
    // points at a deleted connection.
    EXPECT_EQ(ge->Cursor(), ge->Get(0x87000002));
    EXPECT_FALSE(ge->Remove(0x87000001));
    // The device has left the bus but the manager still holds it, so it is removed there
    // separately.
    manager.Remove(0x87000001);
    EXPECT_TRUE(manager.Remove(0x87000002));
    EXPECT_EQ(manager.Buses()->Size(), 0u);
}

TEST_F(DeviceManagerTest, TheServersStatusQueryGetsTheDevicesStatus)
{
    Configure(true);
    TDeviceManager manager(reports.Queue());
    auto* bus = static_cast<TSimulatedBus*>(manager.AddRs485Bus(1));
    TBusDevice* output = manager.CreateDevice(0x02000002, reports.Queue());
    TBusDevice* pad = manager.CreateDevice(0x03000003, reports.Queue());
    manager.ConnectDevice(output, bus, 0);
    manager.ConnectDevice(pad, bus, 0);
    // One of the two modules answers, so the status below must show state 1 for the keypad and 0
    // for the output module.
    bus->Answer(0x03000003);
    // The query is sent after this greeting has arrived, when the connection to the server is
    // known to be up.
    ASSERT_TRUE(server.WaitForText(0, "<INFO></INFO>"));
    ASSERT_TRUE(server.Send("<QUERY type=\"STATUS\"/>"));
    ASSERT_TRUE(server.WaitForText(
        0, "<STATUS><DEVICE id=\"33554434\"><VERSION>01.02</VERSION><STATE>0</STATE></DEVICE>"
           "<DEVICE id=\"50331651\"><VERSION>01.02</VERSION><STATE>1</STATE></DEVICE></STATUS>"))
        << server.Received(0);
}
