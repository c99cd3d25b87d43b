#pragma once

#include "kov/device/bus/DeviceManager.h"
#include "kov/device/bus/MbusTunnel.h"
#include "kov/net/Admission.h"

#include <memory>

namespace KovLibrary
{

class TServerSocket;
class TSocket;

// The serving side of the bus over TCP (bus type 1): it owns a real RS-485 bus through a
// device manager of its own and serves one device side at a time over TCP, carrying its
// requests to the bus and the bus's reports back. It listens on the configured address
// (loopback by default) and takes a client only from a configured peer address; a newcomer
// takes the place of a client that has sent no whole message for the idle time-out. It keeps at
// most the configured number of devices; a client's adds past it are refused.
class TMbusIpServer : public TBusType
{
public:
    static constexpr const char* className = "TMbusIpServer";

    TMbusIpServer(TMessageQueue* reportQueue, unsigned char port);
    ~TMbusIpServer() override;

    // A tunnel message to the client, with the serial when one is given; dropped while no
    // client is connected.
    void Send(unsigned char command, const std::uint32_t* serial, const unsigned char* data,
              std::size_t count);
    // A discovery slot's serial (any module of a type not yet seen) is no device: its bus has
    // the slot already, so adding enables it and removing disables it.
    void AddDevice(unsigned long serial, unsigned char priority);
    bool RemoveDevice(unsigned long serial);
    static bool IsDiscoverySlot(unsigned long serial);
    // Received bytes of the client: every complete message in them is handled.
    void ReceiveTunnelData(const unsigned char* data, std::size_t count);
    // One deciphered command of the client.
    void HandleData(const std::vector<unsigned char>& body);

    bool Enable(unsigned long) override { return false; }
    bool Disable(unsigned long) override { return false; }
    bool Remove(unsigned long) override { return false; }
    bool Add(TBusDevice*, unsigned char) override { return false; }
    TBusConnection* SetPriority(TBusDevice*, unsigned char) override { return nullptr; }
    bool SetSerialNumber(TBusDevice*, unsigned long) override { return false; }
    unsigned char Comport() const override { return m_port; }
    void HandleMessage(TMessage* message) override;

    // The port it listens on; 0 when it does not.
    std::uint16_t ListeningPort();
    bool HasClient();
    // Bytes of the client's read and not yet handled (0 without a client): its reading pauses
    // once they reach the tunnel's read mark.
    std::uint32_t ClientReadHeld();
    // Closes the client's connection (the device side sees the link drop).
    void DropClient();
    TDeviceManager* Manager() const { return m_manager.get(); }

private:
    // Connect and disconnect requests for a slot go to the bus's slot itself.
    void EnableSlot(unsigned long serial, bool enable);

    TMbusTunnel m_tunnel;
    std::unique_ptr<TServerSocket> m_server;
    TSocket* m_client{nullptr};
    // The one place, keyed by the clients' sockets.
    TAdmission m_admission;
    std::unique_ptr<TDeviceManager> m_manager;
    unsigned char m_port;
    std::uint32_t m_maxDevices{0};
};

} // namespace KovLibrary
