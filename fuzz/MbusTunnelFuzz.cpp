// libFuzzer target: the tunnel messages of the bus over TCP, as the device side and the
// serving side read them from their sockets. Input: a side byte (bit 0: the serving side),
// then the received bytes, given in pieces; the messages in them are enciphered with the
// tunnel key first when bit 1 is set, so that their commands are reached.
#include "kov/device/bus/MbusIpServer.h"
#include "kov/device/bus/MbusIpSlave.h"
#include "kov/device/drivers/MbusInputModule.h"
#include "kov/net/Comport.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/Config.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace KovLibrary;

namespace
{
constexpr unsigned char noPort = 241;

struct TWorld
{
    TWorld()
    {
        // The event agent of the drivers reads its settings: not from the real file.
        TConfig::SetConfigFile("/tmp/kov-fuzz-modbus-config.txt");
        TComport::SetDevicePath(noPort, "/nonexistent/bus");
        T_MbusIpSettings settings;
        settings.port = 0;
        TMbusTunnel::SetSettings(settings);
        server = std::make_unique<TMbusIpServer>(nullptr, noPort);
        settings.port = 1; // nobody listens there
        TMbusTunnel::SetSettings(settings);
        const unsigned char loopback[4] = {127, 0, 0, 1};
        slave = std::make_unique<TMbusIpSlave>(nullptr, loopback);
        device = std::make_unique<TMbusInputModule>(0x01000005, nullptr);
        slave->Add(device.get(), 3);
    }
    TFakeClock clock;
    TScopedClock scoped{clock};
    std::unique_ptr<TMbusIpServer> server;
    std::unique_ptr<TMbusIpSlave> slave;
    std::unique_ptr<TMbusInputModule> device;
    TMbusTunnel tunnel{TMbusTunnel::Settings().tunnelKey};
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TWorld world;
    if (size < 1 || size > 8192)
        return 0;
    const std::uint8_t side = data[0];
    std::vector<unsigned char> bytes;
    if (side & 2)
    {
        // Records of a length and that many bytes of a command and its fields.
        std::size_t at = 1;
        while (at < size)
        {
            const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
            if (n)
            {
                const std::vector<unsigned char> message =
                    world.tunnel.Build(data[at + 1], data + at + 2, n - 1);
                bytes.insert(bytes.end(), message.begin(), message.end());
            }
            at += n + 1;
        }
    }
    else
    {
        bytes.assign(data + 1, data + size);
    }
    std::size_t at = 0;
    std::size_t piece = 1 + side % 97;
    while (at < bytes.size())
    {
        const std::size_t n = std::min(piece, bytes.size() - at);
        if (side & 1)
            world.server->ReceiveTunnelData(bytes.data() + at, n);
        else
            world.slave->ReceiveTunnelData(bytes.data() + at, n);
        at += n;
        piece = piece * 7 % 131 + 1;
    }
    // The serving side's devices do not outlive the input.
    while (TBusDevice* device = world.server->Manager()->GetFirst())
        world.server->Manager()->Remove(device->Index());
    return 0;
}
