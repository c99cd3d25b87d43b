// libFuzzer target: the RS-485 master's receive path and the module drivers behind it.
// Input: records of a mode byte and a length byte, then that many bytes:
//   mode % 6 == 0   the bytes as they come off the line
//   mode % 6 == 1   a device frame built from them (id, type, data) with a good CRC
//   mode % 6 == 2   the response time-out      3  the poll timer      4  the next poll
//   mode % 6 == 5   the bytes as a payload to one of the drivers (the report owner's step)
// A driver is on the bus at each of the addresses 16, 17 and 18 (input, 6/4, output module).
#include "kov/device/bus/MbusRs485.h"
#include "kov/device/drivers/MbusInput6Output4.h"
#include "kov/device/drivers/MbusInputModule.h"
#include "kov/device/drivers/MbusOutputModule.h"
#include "kov/net/Comport.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/Config.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace KovLibrary;

namespace
{
constexpr unsigned char noPort = 240;

struct TWorld
{
    TWorld()
    {
        // The event agent of the drivers reads its settings: not from the real file.
        TConfig::SetConfigFile("/tmp/kov-fuzz-modbus-config.txt");
        TComport::SetDevicePath(noPort, "/nonexistent/bus");
        // Keep the class timer list, the schedulers and the event agent between inputs; the
        // clock stands still.
        keeper = std::make_unique<TMbusRs485>(nullptr, noPort);
        keeperDevice = std::make_unique<TMbusOutputModule>(0x02000099, nullptr);
    }
    TFakeClock clock;
    TScopedClock scoped{clock};
    std::unique_ptr<TMbusRs485> keeper;
    std::unique_ptr<TMbusOutputModule> keeperDevice;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TWorld world;
    if (size > 8192)
        return 0;
    TMbusRs485 bus(nullptr, noPort);
    TMbusInputModule input(0x010006BE, nullptr);
    TMbusInput6Output4 sixFour(0x0A000001, nullptr);
    TMbusOutputModule output(0x09000001, nullptr);
    TBusDevice* drivers[] = {&input, &sixFour, &output};
    for (TBusDevice* driver : drivers)
        bus.Add(driver, 1);
    bus.Enable(0x01FFFFFF);
    TMbusMessage device;
    std::size_t at = 0;
    while (at + 2 <= size)
    {
        const std::uint8_t mode = data[at];
        std::size_t n = data[at + 1];
        at += 2;
        n = std::min(n, size - at);
        const std::uint8_t* bytes = data + at;
        at += n;
        switch (mode % 6)
        {
        case 0:
            bus.ReceiveBytes(bytes, static_cast<unsigned short>(n));
            break;
        case 1:
        {
            if (n < 2)
                break;
            device.CreateStartOfFrame(bytes[0], bytes[1]);
            device.AddData2Frame(bytes + 2, static_cast<unsigned char>(std::min<std::size_t>(n - 2, 100)));
            device.CreateEndOfFrame();
            TBuffer wire(128);
            device.GetTxMessage(&wire);
            bus.ReceiveBytes(wire.Data(), static_cast<unsigned short>(wire.Len()));
            break;
        }
        case 2:
            bus.ResponseTimeout();
            break;
        case 3:
            bus.PollTimeout();
            break;
        case 4:
            bus.PollNextDevice();
            break;
        case 5:
            drivers[mode / 6 % 3]->HandleData(bytes, static_cast<int>(n));
            break;
        }
    }
    for (TBusDevice* driver : drivers)
        bus.Remove(driver->Index());
    return 0;
}
