// The drivers against bussim's devices on a pty, through the RS-485 master: each is found,
// programmed (its bytes as bussim received them), reports to its owner and to the event agent
// and answers its owner's commands.
#include "kov/device/bus/DeviceManager.h"
#include "kov/device/bus/MbusRs485.h"
#include "kov/device/bus/ReportDispatcher.h"
#include "kov/device/drivers/MbusBandit.h"
#include "kov/device/drivers/MbusMegaKeypadKey.h"
#include "kov/device/drivers/MbusMifareCardreader.h"
#include "kov/device/drivers/MbusPowerSupply.h"
#include "kov/device/drivers/MbusSingleDoorCtrl.h"
#include "kov/net/Comport.h"

#include "../BusOwner.h"
#include "DriverFixture.h"

using namespace KovLibrary;

namespace
{
constexpr unsigned char busPort = 233;
// Commands to bussim give a serial in hex, while its output lines print it in decimal: 0x04000001
// appears as 67108865, 0x0C000001 as 201326593, 0x0B000001 as 184549377, 0xFE000001 as 4261412865
// and 0x00000101 as 257.
constexpr std::uint32_t powerSupply = 0x04000001;
constexpr std::uint32_t doorController = 0x0C000001;
constexpr std::uint32_t cardReader = 0x0B000001;
constexpr std::uint32_t keyModule = 0xFE000001;
constexpr std::uint32_t fogGenerator = 0x00000101;

class DriversOverPty : public EventAgentTest
{
protected:
    void SetUp() override
    {
        Configure(false);
        UseModuleBus();
        ASSERT_FALSE(bussim.pty.empty());
        // The port number is tied to the pty's path before the bus is added on that port. The
        // mapping is static, so TearDown sets it back to an empty path.
        TComport::SetDevicePath(busPort, bussim.pty);
        dispatcher.SetManager(&manager);
        bus = manager.AddRs485Bus(busPort);
        ASSERT_NE(bus, nullptr);
    }
    void TearDown() override { TComport::SetDevicePath(busPort, ""); }

    // The driver of the serial, made by the manager, given its objects and placed on the bus;
    // null when it did not connect.
    TBusDevice* Place(std::uint32_t serial)
    {
        TBusDevice* device = manager.CreateDevice(serial, dispatcher.Queue());
        if (!device)
            return nullptr;
        // One vector holds all the contacts: 0 to 8 are inputs, 9 to 17 outputs, 18 to 20 tampers,
        // and 21 and 22 card readers. Input, Output, Tamper and Reader repeat these offsets, so
        // Tamper(1) is objects[19]; change both together, along with the size of 23.
        for (unsigned char i = 0; i < 9; ++i)
        {
            device->AssignInput(i, &objects[i]);
            device->AssignOutput(i, &objects[9 + i]);
        }
        for (unsigned char n = 0; n < 3; ++n)
            device->AssignTamper(n, &objects[18 + n]);
        for (unsigned char r = 0; r < 2; ++r)
            device->AssignCardReader(r, &objects[21 + r]);
        // Device types up to 12 are placed through the manager, the others are added to the bus
        // directly. Either way the contacts are assigned beforehand, so the first status already
        // finds its objects.
        if (TDeviceManager::DeviceType(serial) <= 12)
            PlaceOnBus(manager, device, bus, 0);
        else
            bus->Add(device, 3);
        // The tests put the result through a dynamic_cast, so their null check covers a device
        // that did not connect as well as a manager that made another driver class.
        return owner.Await(MSG_CONNECT_INDICATION, serial) ? device : nullptr;
    }
    TBaseClass* Input(unsigned i) { return &objects[i]; }
    TBaseClass* Output(unsigned j) { return &objects[9 + j]; }
    TBaseClass* Tamper(unsigned n) { return &objects[18 + n]; }
    TBaseClass* Reader(unsigned r) { return &objects[21 + r]; }
    // Waits for the event to have been raised by the client.
    bool AwaitEvent(TEventClient* client, std::int16_t number)
    {
        const auto deadline = std::chrono::steady_clock::now() + TBussimProcess::patience;
        for (;;)
        {
            // The recorder is searched before the deadline is looked at, so there is at least one
            // search, and an event raised before the call counts too.
            for (const auto& raised : events.Raised(client))
                if (raised.number == number)
                    return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Members are built in this order and destroyed in reverse: bussim has its pty before SetUp
    // asks for the path, and the dispatcher exists before the owner and the manager that use it.
    TBussimProcess bussim{{"0x04000001", "0x0C000001", "0x0B000001", "0xFE000001", "0x00000101"}};
    TEventRecorder events;
    TBusReportDispatcher dispatcher{"DriversOverPty"};
    TOwner owner{dispatcher};
    std::vector<TBaseClass> objects{23, TBaseClass("Entity")};
    TDeviceManager manager{dispatcher.Queue()};
    TBusType* bus{nullptr};
    // Last, so that it stops before the bus it watches through the shared timer list goes:
    // the last RS-485 bus deletes that list.
    TClockPump pump{clock};
};
} // namespace

TEST_F(DriversOverPty, PowerSupplyIsProgrammedReportsAndRunsItsBatteryTest)
{
    auto* supply = dynamic_cast<TMbusPowerSupply*>(Place(powerSupply));
    ASSERT_NE(supply, nullptr);
    EXPECT_TRUE(bussim.AwaitLine("payload 67108865 024444444400001000a000b0000b"));
    // The state is in the message id and the input's index in the parameter: input 7 arrives here
    // as MSG_INPUT_STATE + 1, while the opened input 3 below arrives as plain MSG_INPUT_STATE.
    EXPECT_TRUE(owner.AwaitFrom(MSG_INPUT_STATE + 1, 7, Input(7))) << "its first STATUS";
    EXPECT_TRUE(AwaitEvent(supply, EV_DEVICE_CONNECTED));

    bussim.Command("open 0x04000001 3");
    EXPECT_TRUE(owner.AwaitFrom(MSG_INPUT_STATE, 3, Input(3)));
    bussim.Command("contact 0x04000001 2 on");
    EXPECT_TRUE(owner.AwaitFrom(MSG_TAMPER_ALARM, 2, Tamper(2)));
    bussim.Command("mains 0x04000001 off");
    // A mains failure concerns the whole device, so the sender is the driver itself and the
    // parameter its serial, unlike the contact reports above, which come from the contact's object
    // with its index.
    EXPECT_TRUE(owner.AwaitFrom(MSG_AC_FAIL, powerSupply, supply));
    EXPECT_TRUE(AwaitEvent(supply, EV_220V_FAIL));

    bussim.Command("battery 0x04000001 fail");
    ASSERT_TRUE(owner.AwaitFrom(MSG_BATTERY_TEST_FAIL, powerSupply, supply));
    // Asserted, because the loop below would pass without comparing anything if no such event had
    // been recorded.
    ASSERT_TRUE(AwaitEvent(supply, EV_BATTERY_TEST_FAIL));
    for (const auto& raised : events.Raised(supply))
        if (raised.number == EV_BATTERY_TEST_FAIL)
        {
            // Five of the values share the id 0x520004, so they can only be told apart by order
            // and text; the comparison therefore covers the whole list in sequence.
            const std::vector<std::pair<std::uint32_t, std::string>> values = {
                {0x520000, "DEVICE S/N = 67108865"},
                {0x520004, "Vswitch = 300"},
                {0x520004, "Iext1 = 120"},
                {0x520004, "Iext2 = 80"},
                {0x520004, "Isw1 = 40"},
                {0x520004, "Isw2 = 20"}};
            EXPECT_EQ(raised.values, values);
        }

    ASSERT_TRUE(supply->SetOutput(2, 1, 0, 0));
    // The first three arguments of SetOutput show up in the line in the same order; the fourth
    // does not appear in it.
    EXPECT_TRUE(bussim.AwaitLine("output 67108865 2 1 0"));
    ASSERT_TRUE(supply->ResetOutput(1));
    EXPECT_TRUE(bussim.AwaitLine("reset 67108865 1"));
}

TEST_F(DriversOverPty, DoorControllerOpensForAWiegandCardAndAnswersItsCommands)
{
    auto* controller = dynamic_cast<TMbusSingleDoorCtrl*>(Place(doorController));
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(bussim.AwaitLine("payload 201326593 020404040000100020003000400050006000700080004c4c0000"));
    EXPECT_TRUE(owner.AwaitFrom(MSG_INPUT_STATE + 1, 2, Input(2))) << "its first STATUS";

    bussim.Command("wiegand 0x0C000001 1 26 A1B2C3D4");
    std::string card;
    ASSERT_TRUE(owner.AwaitData(MSG_READER_CARD, Reader(1), card));
    // The first byte is 0x80 plus the 26 of the command (0x1A), which makes 0x9A; the four card
    // bytes follow unchanged.
    EXPECT_EQ(card, Block({0x9A, 0xA1, 0xB2, 0xC3, 0xD4}));
    bussim.Command("open 0x0C000001 0");
    EXPECT_TRUE(owner.AwaitFrom(MSG_INPUT_STATE, 0, Input(0)));
    ASSERT_TRUE(controller->SetOutput(0, 2, 5, 0));
    EXPECT_TRUE(bussim.AwaitLine("output 201326593 0 2 5"));

    bussim.Command("tamper 0x0C000001 on");
    EXPECT_TRUE(owner.AwaitFrom(MSG_TAMPER_ALARM, 0, Tamper(0)));
    EXPECT_TRUE(AwaitEvent(controller, EV_TAMPER));
    bussim.Command("power 0x0C000001 low");
    EXPECT_TRUE(owner.AwaitFrom(MSG_POWER_LOW, 0, controller));

    // Executed directly, the command runs on the test's own thread and needs no command thread.
    TRmmCommand extended(controller, nullptr);
    extended.SetIndex(RMM_EXTENDED_DIAG);
    EXPECT_TRUE(controller->ExecuteCommand(&extended));
    EXPECT_TRUE(bussim.AwaitLine("extended 201326593"));

    // As a client of the event agent runs it: on the controller's own command thread.
    ASSERT_EQ(controller->Command()->Start(RMM_EXTENDED_DIAG, nullptr, 0), RMM_EXTENDED_DIAG);
    // The direct call above has already left one such line, so this waits for the second; the
    // count after it shows that each way of running the command sent it once.
    EXPECT_TRUE(bussim.AwaitLine("extended 201326593", 2));
    EXPECT_EQ(bussim.CountLines("extended 201326593"), 2u);
}

TEST_F(DriversOverPty, CardReaderReportsCardsTamperAndPowerAndTakesItsColourAndBuzzer)
{
    auto* reader = dynamic_cast<TMbusMifareCardreader*>(Place(cardReader));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(bussim.AwaitLine("payload 184549377 020000000000fe0000fe"));
    bussim.Command("card 0x0B000001 3039");
    std::string card;
    ASSERT_TRUE(owner.AwaitData(MSG_READER_CARD, Reader(0), card));
    // The hex number 3039 is 12345 in decimal; padded to six digits and packed two to a byte, it
    // gives 01 23 45.
    EXPECT_EQ(card, Block({0x01, 0x23, 0x45}));
    bussim.Command("tamper 0x0B000001 on");
    EXPECT_TRUE(owner.AwaitFrom(MSG_TAMPER_ALARM, 0, Tamper(0)));
    EXPECT_TRUE(AwaitEvent(reader, EV_TAMPER));
    bussim.Command("power 0x0B000001 low");
    EXPECT_TRUE(owner.AwaitFrom(MSG_POWER_LOW, 0, reader));

    const T_KeypadLedColor amber{200, 120, 0};
    reader->SetColor(&amber);
    // The new colour goes out in a fresh programming payload and stands in it twice: c8 78 00 is
    // 200, 120, 0. The payload sent on connection had 00 00 fe in both places.
    EXPECT_TRUE(bussim.AwaitLine("payload 184549377 02000000c87800c87800"));
    ASSERT_TRUE(reader->UpdateBuzzer(2, 10, 3));
    EXPECT_TRUE(bussim.AwaitLine("buzzer 184549377 2 10 3"));
    ASSERT_TRUE(reader->UpdateLedsColor(1, 2, 3, 4, 5));
    EXPECT_TRUE(bussim.AwaitLine("led 184549377 1 2 3 4 5"));
}

TEST_F(DriversOverPty, KeyModuleReportsItsKeys)
{
    auto* module = dynamic_cast<TMbusMegaKeypadKey*>(Place(keyModule));
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(bussim.AwaitLine("payload 4261412865 020000fe"));
    // The translation follows the version of its TYPE_RESPONSE, which may come after the
    // programming.
    const auto deadline = std::chrono::steady_clock::now() + TBussimProcess::patience;
    while (module->VersionNr() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asserted before a key is pressed, because the key translation depends on the version; the
    // high byte, 4, is the major number.
    ASSERT_EQ(module->VersionNr(), 0x0401);
    bussim.Command("key 0xFE000001 0x29");
    EXPECT_TRUE(owner.AwaitFrom(MSG_KEYPAD_KEY, 1, module)) << "key 0 of a major-4 module";
    // Key code 0 is no key press: the owner hears of a module restart instead.
    bussim.Command("key 0xFE000001 0");
    EXPECT_TRUE(owner.AwaitFrom(MSG_MODULE_RESTART, 0, module));
}

TEST_F(DriversOverPty, FogGeneratorArmsAndRunsItsFogStartConfirmationsOnTheClock)
{
    auto* bandit = dynamic_cast<TMbusBandit*>(Place(fogGenerator));
    ASSERT_NE(bandit, nullptr);
    // The last two bytes are the heater set point: 0x06A6 is 1702, the value that belongs to the
    // default emission time of 18 seconds.
    EXPECT_TRUE(bussim.AwaitLine("payload 257 0206a6"));
    EXPECT_TRUE(bussim.AwaitLine("payload 257 0709"));
    EXPECT_TRUE(owner.AwaitFrom(1213, 0, bandit)) << "the initial state: mains low";
    EXPECT_TRUE(AwaitEvent(bandit, 1613));

    // Setting the time sends nothing by itself; the 12 is first seen in the fog command, not in
    // the arming command below.
    bandit->SetFogEmissionTime(12);
    bandit->Arm(true);
    EXPECT_TRUE(bussim.AwaitLine("command 257 07000a"));
    EXPECT_TRUE(owner.AwaitFrom(1218, 0, bandit)) << "the device armed";
    const auto deadline = std::chrono::steady_clock::now() + TBussimProcess::patience;
    // The start of fog is sent only while armed, so the test waits for the driver's own state and
    // does not rely on the report alone.
    while (bandit->State() != BANDIT_ARMED && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(bandit->State(), BANDIT_ARMED);

    bussim.Command("confirm 0x00000101 off");
    // Waiting for the acknowledgement makes sure confirmations are off before the start goes out;
    // otherwise bussim could still confirm it and no retry would follow.
    ASSERT_TRUE(bussim.AwaitLine("ok confirm 0x00000101 off"));
    bandit->Activate();
    // Unconfirmed, the start goes out again every 3 s of the clock, three times, and then
    // the owner hears of the time-out.
    ASSERT_TRUE(owner.Await(MSG_BANDIT_ACTIVATION_TIMEOUT, 0));
    EXPECT_EQ(bandit->ActivationRetries(), 3u);
    // The line may carry a frame twice when its answer comes late; never fewer.
    EXPECT_GE(bussim.CountLines("fog 257 12"), 4u);
    EXPECT_FALSE(bandit->ActivateCheckTimer()->Running());

    bussim.Command("confirm 0x00000101 on");
    ASSERT_TRUE(bussim.AwaitLine("ok confirm 0x00000101 on"));
    bandit->Activate();
    // The driver is still armed after the time-out, so a second start is possible without arming
    // again. This time the confirmation arrives and stops the check.
    EXPECT_TRUE(owner.AwaitFrom(1215, 0, bandit)) << "evSTART_FOG_EMISSION";
    EXPECT_TRUE(AwaitEvent(bandit, EV_BANDIT_FOG_STARTED));
    EXPECT_FALSE(bandit->ActivateCheckTimer()->Running());

    bussim.Command("door 0x00000101 open");
    // The generator's door is its tamper contact 1, so it reports as a tamper alarm and not as an
    // input.
    EXPECT_TRUE(owner.AwaitFrom(MSG_TAMPER_ALARM, 1, Tamper(1)));
}
