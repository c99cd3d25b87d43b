#pragma once

#include "kov/device/bus/BusType.h"
#include "kov/device/bus/MbusTunnel.h"

#include <atomic>
#include <memory>

namespace KovLibrary
{

class TKovTimer;
class TSocket;
class TTimerList;

// A device's connection on the device side of the bus over TCP. Its blocks are not kept: each
// goes to the bus's queue (message 432) and on to the serving side at once.
class TMbusIpSlaveDevice : public TBusConnection
{
public:
    static constexpr const char* className = "TMbusIpSlaveDevice";
    static constexpr std::uint16_t messageData = 432;

    TMbusIpSlaveDevice(TBusDevice* device, unsigned char priority);
    TMbusIpSlaveDevice(unsigned long serial, unsigned char priority);
    void Send(const unsigned char* data, unsigned short length) override;

    bool seen{false};
};

// The device side of the bus over TCP (bus type 0): it holds the drivers and uses the remote
// RS-485 bus of a serving side as if it were local. It connects to the serving side's address
// (reconnecting every 3 s while the link is down), registers its devices, asks for the device
// list every 10 s, and turns the serving side's indications into reports.
class TMbusIpSlave : public TBusType
{
public:
    static constexpr const char* className = "TMbusIpSlave";

    TMbusIpSlave(TMessageQueue* reportQueue, const unsigned char address[4]);
    ~TMbusIpSlave() override;

    // Builds a tunnel message and writes it to the socket; false when it is too long or the
    // socket refuses it.
    bool Send(unsigned char command, const unsigned char* fields, unsigned char count);

    bool Enable(unsigned long serial) override;
    bool Disable(unsigned long serial) override;
    bool Remove(unsigned long serial) override;
    bool Add(TBusDevice* device, unsigned char priority) override;
    TBusConnection* SetPriority(TBusDevice* device, unsigned char priority) override;
    bool SetSerialNumber(TBusDevice* device, unsigned long serial) override;
    const unsigned char* IpAddress() const override { return m_address; }
    void HandleMessage(TMessage* message) override;

    // Received bytes of the tunnel: every complete message in them is handled.
    void ReceiveTunnelData(const unsigned char* data, std::size_t count);

    bool LinkUp() const { return m_linkUp.load(); }
    TKovTimer* CheckTimer() const { return m_checkTimer; }
    TKovTimer* ReconnectTimer() const { return m_reconnectTimer; }
    // A share of the class timer list "TMbusIpSlave" (1000 ms), null while no such bus exists;
    // the list lasts as long as the share, as the RS-485 bus's does.
    static std::shared_ptr<TTimerList> Timers();

private:
    void ConnectSocket();
    void Handle(const std::vector<unsigned char>& body);
    void HandleDeviceList(const std::vector<unsigned char>& body);
    void SendSerial(unsigned char command, std::uint32_t serial);
    TMbusIpSlaveDevice* Connection(unsigned long serial) const
    {
        return static_cast<TMbusIpSlaveDevice*>(Get(serial));
    }

    std::uint16_t m_port;
    TMbusTunnel m_tunnel;
    std::unique_ptr<TSocket> m_socket;
    TKovTimer* m_checkTimer{nullptr};
    TKovTimer* m_reconnectTimer{nullptr};
    // Set by the bus's thread under the bus lock, read by watchers without it.
    std::atomic<bool> m_linkUp{false};
    unsigned char m_address[4]{};
};

} // namespace KovLibrary
