/*
 * Runs the bus code against the bussim process, which plays the modules behind a pseudo-terminal.
 * Commands to bussim change a module, its output lines show what reached the modules, and the
 * owner collects the reports that come back through the dispatcher's queue. The same modules are
 * reached directly over RS-485, through a TCP server inside the test, and through a server run by
 * bussim itself. Device path and tunnel settings are static, so they must be set before a bus is
 * made and put back after the test.
 */
#include "kov/device/bus/BusRegistration.h"
#include "kov/device/bus/DeviceManager.h"
#include "kov/device/bus/MbusIpServer.h"
#include "kov/device/bus/MbusIpSlave.h"
#include "kov/device/bus/MbusRs485.h"
#include "kov/device/bus/ReportDispatcher.h"
#include "kov/device/drivers/MbusModule.h"
#include "kov/net/Comport.h"
#include "kov/runtime/Config.h"
#include "kov/runtime/MessageIds.h"
#include "kov/runtime/Timer.h"

#include "../BusOwner.h"
#include "../BusTestSupport.h"
#include "../BussimProcess.h"
#include "../EventAgentSupport.h"

#include <atomic>
#include <map>
#include <optional>

using namespace KovLibrary;

namespace
{
constexpr unsigned char busPort = 232;
// The top byte of a serial number is the module type: 1, 2 or 0x0A here. bussim prints serials in
// decimal, so 0x01000001 appears as 16777217 and 0x010006BE as 16778942.
constexpr std::uint32_t inputA = 0x01000001;
constexpr std::uint32_t inputB = 0x010006BE; // takes PROGRAM_EXT
constexpr std::uint32_t sixFour = 0x0A000001;
constexpr std::uint32_t output = 0x02000001;

// Holds the bussim process, the reporting side and the manager. The order of the members matters:
// they go in reverse, so the manager with its buses goes before the objects, the queue and the
// process that it works with.
class BusOverPty : public EventAgentTest
{
protected:
    void SetUp() override
    {
        Configure(false);
        UseModuleBus();
        ASSERT_FALSE(bussim.pty.empty());
        // Has to come before a bus opens the port, since this is what leads port 232 to the
        // pseudo-terminal.
        TComport::SetDevicePath(busPort, bussim.pty);
        dispatcher.SetManager(&manager);
        // The owner gives every driver it is handed an object per input and output.
        dispatcher.SetCreated([this](TBusDevice* device) { GiveObjects(device); });
    }
    // Both settings are static and would otherwise reach the next test. The members, buses
    // included, still exist at this point and go afterwards.
    void TearDown() override
    {
        TComport::SetDevicePath(busPort, "");
        TMbusTunnel::SetSettings(T_MbusIpSettings{});
    }
    // Inputs 0 to 7 get objects 0 to 7, outputs 0 to 7 get objects 8 to 15 and the tamper contact
    // gets object 16; output 5, for example, has object 13. The drivers share these objects, so a
    // report from objects[2] tells the input but not the module. The results are ignored, as a
    // driver may refuse a number it does not have.
    void GiveObjects(TBusDevice* device)
    {
        for (unsigned char i = 0; i < 8; ++i)
        {
            device->AssignInput(i, &objects[i]);
            device->AssignOutput(i, &objects[8 + i]);
        }
        device->AssignTamper(0, &objects[16]);
    }

    TBussimProcess bussim{{"0x01000001", "0x010006BE", "0x0A000001", "0x02000001"}};
    TBusReportDispatcher dispatcher{"BusOverPty"};
    TOwner owner{dispatcher};
    // The drivers hold pointers to the elements, so the vector must not grow or shrink during a
    // test.
    std::vector<TBaseClass> objects{17, TBaseClass("Entity")};
    TDeviceManager manager{dispatcher.Queue()};
    // Empty except in the test that runs the bus over TCP, since the server takes the port for
    // itself.
    std::optional<TMbusIpServer> server;
    // Last, so that it stops before the buses it watches through the shared timer list go:
    // the last RS-485 bus deletes that list.
    TClockPump pump{clock};
};
} // namespace

TEST_F(BusOverPty, FourModulesAreFoundProgrammedReportedDrivenLostAndFoundAgain)
{
    TBussimProcess& sim = bussim;
    // Opened and confirmed before the bus exists, so that the first status of the module has to
    // carry it.
    sim.Command("open 0x01000001 2");
    ASSERT_TRUE(sim.AwaitLine("ok open 0x01000001 2"));

    TBusType* bus = manager.AddRs485Bus(busPort);
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(static_cast<TMbusRs485*>(bus)->Port()->IsOpen());
    // A type byte followed by FFFFFF is a discovery slot, not a module: 0x01FFFFFF lets both input
    // modules be found.
    for (std::uint32_t slot : {0x01FFFFFFu, 0x02FFFFFFu, 0x0AFFFFFFu})
        manager.Enable(slot);

    for (std::uint32_t serial : {inputA, inputB, sixFour, output})
    {
        ASSERT_TRUE(owner.Await(MSG_ASSIGN_INDICATION, serial)) << serial;
        ASSERT_TRUE(owner.Await(MSG_CONNECT_INDICATION, serial)) << serial;
    }
    // The newer input module gets PROGRAM_EXT, a byte per mode; the older one PROGRAM.
    EXPECT_TRUE(sim.AwaitLine("payload 16778942 0d0004010402040304040405040604070400001000"));
    EXPECT_TRUE(sim.AwaitLine("payload 16777217 02041424344454647400001000"));
    // Its STATUS reports the input that was open before it connected, and the closed ones.
    TBusDevice* moduleA = manager.Get(inputA);
    ASSERT_NE(moduleA, nullptr);
    // The state is added to the message id: MSG_INPUT_STATE itself means open and the next id
    // closed. The second argument is the number of the input.
    EXPECT_TRUE(owner.AwaitFrom(MSG_INPUT_STATE, 2, &objects[2]));
    EXPECT_TRUE(owner.AwaitFrom(MSG_INPUT_STATE + 1, 0, &objects[0]));
    EXPECT_EQ(moduleA->GetInputState(2), 0);
    // TYPE_CHECK follows the programming, so the version may come after the status.
    const auto deadline = std::chrono::steady_clock::now() + TBussimProcess::patience;
    // No report is awaited for the version, so it is polled, with a deadline that keeps a failure
    // from hanging the test.
    while (moduleA->VersionNr() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(moduleA->VersionNr(), 0x0203);

    sim.Command("open 0x0A000001 1");
    EXPECT_TRUE(owner.AwaitFrom(MSG_INPUT_STATE, 1, &objects[1]));
    sim.Command("tamper 0x02000001 on");
    EXPECT_TRUE(owner.AwaitFrom(MSG_TAMPER_ALARM, 0, &objects[16]));

    ASSERT_TRUE(manager.Get(output)->SetOutput(5, 3, 7, 0));
    EXPECT_TRUE(sim.AwaitLine("output 33554433 5 3 7"));

    // Read while the module is still connected, because bussim names the removed module by its
    // address and not by its serial number.
    const std::uint8_t address = static_cast<TMbusRs485*>(bus)->Connection(inputA)->address;
    sim.Command("unplug 0x01000001");
    ASSERT_TRUE(owner.Await(MSG_DISCONNECT_INDICATION, inputA, 2)) << "one on joining, one on being lost";
    EXPECT_TRUE(sim.AwaitLine("wire remove " + std::to_string(address)));
    sim.Command("plug 0x01000001");
    ASSERT_TRUE(sim.AwaitLine("ok plug 0x01000001"));
    // The poll timer's next tick activates it again.
    bus->Queue()->PostMessageA(MSG_TIMER_EXPIRED, 0, static_cast<const T_MessageData*>(nullptr),
                               static_cast<TMbusRs485*>(bus)->PollTimer());
    ASSERT_TRUE(owner.Await(MSG_CONNECT_INDICATION, inputA, 2));
    // Still two: plugging the module in again must not report another loss.
    EXPECT_EQ(owner.Count(MSG_DISCONNECT_INDICATION, inputA), 2u);
    EXPECT_EQ(sim.CountLines("wire remove " + std::to_string(address)), 1u);
    manager.Disable(0x01FFFFFF);
}

TEST_F(BusOverPty, TheSameModulesThroughTheBusOverTcpLoseTheirLinkAndComeBack)
{
    TBussimProcess& sim = bussim;
    T_MbusIpSettings settings;
    // Port 0 lets the system choose a free one. The settings serve both sides, so they are set
    // twice: first for the server, then, with the port it really listens on, for the bus that
    // connects to it.
    settings.port = 0;
    TMbusTunnel::SetSettings(settings);
    server.emplace(nullptr, busPort);
    settings.port = server->ListeningPort();
    ASSERT_NE(settings.port, 0);
    TMbusTunnel::SetSettings(settings);

    const unsigned char loopback[4] = {127, 0, 0, 1};
    TBusType* bus = manager.AddIpSlaveBus(loopback);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->BusType(), BUS_IP_SLAVE);
    const std::uint32_t serials[] = {inputA, inputB, sixFour, output};
    for (std::uint32_t serial : serials)
    {
        TBusDevice* device = manager.CreateDevice(serial, dispatcher.Queue());
        ASSERT_NE(device, nullptr);
        // These drivers are made by hand and not by discovery, so they get their objects here,
        // before the bus can bring in reports.
        GiveObjects(device);
        PlaceOnBus(manager, device, bus, 0);
        EXPECT_EQ(device->Bus(), bus);
    }
    for (std::uint32_t serial : serials)
        ASSERT_TRUE(owner.Await(MSG_CONNECT_INDICATION, serial)) << serial;
    EXPECT_TRUE(sim.AwaitLine("payload 16778942 0d0004010402040304040405040604070400001000"));

    sim.Command("open 0x0A000001 4");
    EXPECT_TRUE(owner.AwaitFrom(MSG_INPUT_STATE, 4, &objects[4]));
    ASSERT_TRUE(manager.Get(output)->SetOutput(6, 4, 9, 0));
    EXPECT_TRUE(sim.AwaitLine("output 33554433 6 4 9"));

    std::map<std::uint32_t, std::size_t> lost;
    // Joining the bus may already have been reported as a disconnection, so the count so far is
    // noted and one more is awaited after the drop.
    for (std::uint32_t serial : serials)
        lost[serial] = owner.Count(MSG_DISCONNECT_INDICATION, serial);
    server->DropClient();
    for (std::uint32_t serial : serials)
        ASSERT_TRUE(owner.Await(MSG_DISCONNECT_INDICATION, serial, lost[serial] + 1)) << serial;
    // Relies on the pause before the device side connects again; without that pause the module
    // could already be back.
    EXPECT_FALSE(manager.Get(inputA)->Connected());
    // The device side connects again after its 3 s and learns from the device list that the
    // modules are still there.
    for (std::uint32_t serial : serials)
        ASSERT_TRUE(owner.Await(MSG_CONNECT_INDICATION, serial, 2)) << serial;
    EXPECT_TRUE(manager.Get(inputA)->Connected());
    EXPECT_TRUE(server->HasClient());
}

// Uses no fixture, so it selects the module bus and resets the tunnel settings itself.
TEST(Bussim, ServesTheBusOverTcpFromItsOwnPty)
{
    UseModuleBus();
    TBussimProcess sim({"0x01000021", "0x0A000021"}, {"--serve", "0"});
    const std::string listening = sim.WaitLine("listening ");
    ASSERT_FALSE(listening.empty());
    T_MbusIpSettings settings;
    // "listening " has 10 characters, and the port that bussim chose follows them.
    settings.port = static_cast<std::uint16_t>(std::stoi(listening.substr(10)));
    TMbusTunnel::SetSettings(settings);
    TBusReportDispatcher dispatcher{"BussimServes"};
    TOwner owner{dispatcher};
    {
        // The inner block makes the manager and its bus go while the dispatcher, the owner and the
        // tunnel settings are still in place.
        TDeviceManager manager{dispatcher.Queue()};
        const unsigned char loopback[4] = {127, 0, 0, 1};
        TBusType* bus = manager.AddIpSlaveBus(loopback);
        for (std::uint32_t serial : {0x01000021u, 0x0A000021u})
            PlaceOnBus(manager, manager.CreateDevice(serial, dispatcher.Queue()), bus, 0);
        EXPECT_TRUE(owner.Await(MSG_CONNECT_INDICATION, 0x01000021));
        EXPECT_TRUE(owner.Await(MSG_CONNECT_INDICATION, 0x0A000021));
        EXPECT_TRUE(sim.AwaitLine("payload 16777249 02041424344454647400001000"));
    }
    TMbusTunnel::SetSettings(T_MbusIpSettings{});
}

// A module plugged into the bus that bussim serves is found by the serving side's discovery
// slot, reported over TCP, made a driver on the device side and connected through the tunnel.
TEST(Bussim, AModulePluggedIntoTheServedBusIsDiscoveredAndConnectedOnTheDeviceSide)
{
    UseModuleBus();
    constexpr std::uint32_t module = 0x01000051;
    TBussimProcess sim({"0x01000051"}, {"--serve", "0"});
    const std::string listening = sim.WaitLine("listening ");
    ASSERT_FALSE(listening.empty());
    // bussim starts with the module on the bus. It is taken off first, so that its discovery can
    // only follow the plug command below.
    sim.Command("unplug 0x01000051");
    ASSERT_TRUE(sim.AwaitLine("ok unplug 0x01000051"));
    T_MbusIpSettings settings;
    settings.port = static_cast<std::uint16_t>(std::stoi(listening.substr(10)));
    TMbusTunnel::SetSettings(settings);
    TBusReportDispatcher dispatcher{"BussimDiscovers"};
    TOwner owner{dispatcher};
    {
        TDeviceManager manager{dispatcher.Queue()};
        // No driver is made by hand in this test; the dispatcher needs the manager to make one for
        // the reported module.
        dispatcher.SetManager(&manager);
        const unsigned char loopback[4] = {127, 0, 0, 1};
        TBusType* bus = manager.AddIpSlaveBus(loopback);
        ASSERT_NE(bus, nullptr);
        manager.Enable(0x01FFFFFF);
        sim.Command("plug 0x01000051");
        ASSERT_TRUE(sim.AwaitLine("ok plug 0x01000051"));

        ASSERT_TRUE(owner.Await(MSG_ASSIGN_INDICATION, module));
        EXPECT_TRUE(sim.AwaitLine("assigned 16777297 16"));
        ASSERT_TRUE(owner.Await(MSG_CONNECT_INDICATION, module));
        TBusDevice* device = manager.Get(module);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->Bus(), bus);
        EXPECT_TRUE(device->Connected());
        EXPECT_EQ(manager.Get(0x01FFFFFF), nullptr) << "a slot is no device";
        // The driver made on the device side programs the module through the tunnel.
        EXPECT_TRUE(device->SetOutput(1, 3, 7, 0));
        EXPECT_TRUE(sim.AwaitLine("output 16777297 1 3 7"));
    }
    TMbusTunnel::SetSettings(T_MbusIpSettings{});
}
