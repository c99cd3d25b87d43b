// libFuzzer target: one module driver's HandleData with its owner's calls and its connection
// in between. KOV_FUZZ_DRIVER chooses the driver (PowerSupply, MifareCardreader,
// MegaKeypadKey, SingleDoorCtrl, Bandit); unset, the first byte does.
// Input: records of a mode byte and a length byte, then that many bytes:
//   mode % 4 == 0   the bytes as a payload from the device
//   mode % 4 == 1   an owner's call chosen by the first byte, its arguments the rest
//   mode % 4 == 2   the connection up (first byte odd) or down
//   mode % 4 == 3   what was sent is taken off the line; diagnostics and getters are read
#include "kov/device/drivers/MbusBandit.h"
#include "kov/device/drivers/MbusMegaKeypadKey.h"
#include "kov/device/drivers/MbusMifareCardreader.h"
#include "kov/device/drivers/MbusPowerSupply.h"
#include "kov/device/drivers/MbusSingleDoorCtrl.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/Config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace KovLibrary;

namespace
{
// Builds one bus driver per input and replays the input's records on it through a connection:
// payloads, owner calls, link changes and reads. The clock, report queue and assignable objects
// sit in one world that lasts from input to input, while the driver and its connection are made
// afresh. No result is compared, so failures show up as crashes, hangs or sanitizer reports.
enum T_Driver
{
    PowerSupply,
    MifareCardreader,
    MegaKeypadKey,
    SingleDoorCtrl,
    Bandit,
    // Count of the kinds above: it sizes the name table and bounds the driver number, so a new
    // kind goes before it.
    drivers
};

struct TWorld
{
    TWorld()
    {
        // The event agent of the drivers reads its settings: not from the real file.
        TConfig::SetConfigFile("/tmp/kov-fuzz-modbus-config.txt");
        keeper = std::make_unique<TMbusPowerSupply>(0x04000099, nullptr);
        queue = scheduler.AddMessageQueue([](TMessage*) {});
        if (const char* name = std::getenv("KOV_FUZZ_DRIVER"))
        {
            // Same order as T_Driver, because the index found becomes the driver number. A name
            // that matches none leaves only at -1, and the first byte chooses as if the variable
            // were unset.
            const char* names[drivers] = {"PowerSupply", "MifareCardreader", "MegaKeypadKey",
                                          "SingleDoorCtrl", "Bandit"};
            for (int d = 0; d < drivers; ++d)
                if (std::strcmp(name, names[d]) == 0)
                    only = d;
        }
    }
    // The clock stands still: the drivers' timers run only when the input says so.
    TFakeClock clock;
    // Declared after the clock it refers to: members are destroyed in reverse order, so this one
    // goes while the clock still exists.
    TScopedClock scoped{clock};
    std::unique_ptr<TMbusPowerSupply> keeper;
    TMessageScheduler scheduler{"FuzzReports"};
    TMessageQueue* queue{nullptr};
    int only{-1};
    TBaseClass objects[4]{TBaseClass("A"), TBaseClass("B"), TBaseClass("C"), TBaseClass("D")};
};

TBusDevice* Make(int driver, TMessageQueue* queue)
{
    switch (driver)
    {
    case PowerSupply:
        return new TMbusPowerSupply(0x04000001, queue);
    case MifareCardreader:
        return new TMbusMifareCardreader(0x0B000001, queue);
    case MegaKeypadKey:
        return new TMbusMegaKeypadKey(0xFE000001, queue);
    case SingleDoorCtrl:
        return new TMbusSingleDoorCtrl(0x0C000001, queue);
    default:
        return new TMbusBandit(0x00000001, queue);
    }
}

// A byte past the record's end reads as zero, so a short record still makes a full call: the
// single byte 1 becomes SetOutput(0, 0, 0, 0).
std::uint8_t Arg(const std::uint8_t* bytes, std::size_t n, std::size_t k)
{
    return k < n ? bytes[k] : 0;
}

// Byte 0 modulo 16 picks the call: 0 to 6 are calls on the common device interface, and the other
// nine values go to the driver's own kind. Bytes 7, 6 on a Bandit thus run the status check's
// expiry.
void OwnerCall(TWorld& world, TBusDevice* device, const std::uint8_t* bytes, std::size_t n)
{
    const std::uint8_t a = Arg(bytes, n, 1);
    const std::uint8_t b = Arg(bytes, n, 2);
    const std::uint8_t c = Arg(bytes, n, 3);
    // Bit 2 hands the Assign calls a null object; otherwise the low two bits pick one of four. So
    // 6 gives null and 3 the last object.
    TBaseClass* object = (b & 4) ? nullptr : &world.objects[b & 3];
    const T_KeypadLedColor colour{a, b, c};
    switch (Arg(bytes, n, 0) % 16)
    {
    case 0:
        device->SetInputMode(a, static_cast<T_InputMode>(b));
        break;
    case 1:
        device->SetOutput(a, b, c, Arg(bytes, n, 4));
        break;
    case 2:
        device->AssignInput(a, object);
        break;
    case 3:
        device->AssignTamper(a, object);
        break;
    case 4:
        device->AssignCardReader(a, object);
        device->SetCardReaderType(a, c);
        break;
    case 5:
        device->AssignOutput(a, object);
        break;
    case 6:
        device->Program();
        break;
    default:
        if (auto* psu = dynamic_cast<TMbusPowerSupply*>(device))
        {
            psu->ResetOutput(a);
            psu->SetGrade(b);
            psu->SetChargeCurrent(c);
            psu->EnableOutputTamper(a, b & 1);
        }
        else if (auto* reader = dynamic_cast<TMbusMifareCardreader*>(device))
        {
            reader->SetColor(&colour);
            reader->UpdateBuzzer(a, b, c);
            reader->UpdateLedsColor(a, b, c, a, b);
        }
        else if (auto* keys = dynamic_cast<TMbusMegaKeypadKey*>(device))
            keys->SetColor(&colour);
        else if (auto* door = dynamic_cast<TMbusSingleDoorCtrl*>(device))
        {
            TRmmCommand command(door, nullptr);
            command.SetIndex(a % 17);
            door->ExecuteCommand(&command);
        }
        else if (auto* bandit = dynamic_cast<TMbusBandit*>(device))
        {
            switch (a % 10)
            {
            case 0:
                bandit->Arm(b & 1);
                break;
            case 1:
                bandit->Activate();
                break;
            case 2:
                bandit->SetFogEmissionTime(b);
                break;
            case 3:
                bandit->SetInTest(b & 1);
                break;
            case 4:
                bandit->AudioTest();
                bandit->FanTest(b & 1);
                break;
            case 5:
                bandit->VerifySettings();
                break;
            case 6:
                // Called directly with the driver's own timer, so an expiry can arrive at any
                // point, even before an Arm or Activate.
                TMbusBandit::StatusCheckTimerExpired(bandit->StatusCheckTimer());
                break;
            case 7:
                TMbusBandit::ActivateCheckTimerExpired(bandit->ActivateCheckTimer());
                break;
            default:
                bandit->SetSendInitialState(b & 1);
                break;
            }
        }
        break;
    }
}

void Read(TBusDevice* device, TBusConnection& connection)
{
    TBuffer* pending = connection.Pending();
    while (pending->Count())
        pending->Remove();
    TBuffer out(128);
    device->Diagnostics(&out);
    // The same ten indices are asked of each kind, not fitted to the number of inputs a driver
    // has.
    for (unsigned char i = 0; i < 10; ++i)
    {
        device->GetInputState(i);
        device->GetTamperState(i);
    }
    if (auto* psu = dynamic_cast<TMbusPowerSupply*>(device))
    {
        psu->PsuDiagnostics();
        for (unsigned offset = 0; offset < 32; ++offset)
            psu->DiagnosticsWord(offset);
    }
    else if (auto* bandit = dynamic_cast<TMbusBandit*>(device))
    {
        for (unsigned i = 0; i < 12; ++i)
            bandit->GetDiagnVal(i);
        bandit->GetHeaterTemp();
        bandit->GetHeaterSetPoint();
        bandit->GetHeaterState();
        bandit->GetFanSpeed();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TWorld world;
    if (size > 8192)
        return 0;
    std::size_t at = 0;
    int driver = world.only;
    if (driver < 0)
    {
        if (size < 1)
            return 0;
        // Only this path uses up a byte: with the driver fixed by the environment, records start
        // at byte 0 instead of 1. A first byte of 7 gives 2, MegaKeypadKey.
        driver = data[at++] % drivers;
    }
    std::unique_ptr<TBusDevice> device(Make(driver, world.queue));
    {
        // Holds the raw device pointer, so the inner block ends the connection before the device
        // is deleted at return.
        TBusConnection connection(device.get(), 1);
        connection.SetConnected(true);
        while (at + 2 <= size)
        {
            const std::uint8_t mode = data[at];
            std::size_t n = data[at + 1];
            at += 2;
            // A length beyond the input is cut to what is left: header 00 FF with three bytes
            // after it delivers three.
            n = std::min(n, size - at);
            const std::uint8_t* bytes = data + at;
            at += n;
            switch (mode % 4)
            {
            case 0:
                // With n at 0 the pointer may be one past the input's end, so a driver has to
                // check the length before reading.
                device->HandleData(bytes, static_cast<int>(n));
                break;
            case 1:
                OwnerCall(world, device.get(), bytes, n);
                break;
            case 2:
                connection.SetConnected(n > 0 && (bytes[0] & 1));
                break;
            case 3:
                Read(device.get(), connection);
                break;
            }
        }
        connection.SetConnected(false);
    }
    // The queue is shared by all runs: reports left in it would carry over to the next input,
    // after this driver is gone.
    world.queue->FlushMessages(nullptr);
    return 0;
}
