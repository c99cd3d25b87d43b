#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/device/bus/MbusRs485.h"
#include "kov/net/SendBudget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KovLibrary
{

// Settings of the module bus over TCP. The serving side listens on the address and port and
// takes a client only from one of the peer addresses; the device side connects to the port.
struct T_MbusIpSettings
{
    std::uint16_t tunnelKey{19573};
    std::uint16_t port{30000};
    std::string listenAddress{"127.0.0.1"};
    // Dotted addresses, comma-separated.
    std::string peers{"127.0.0.1"};
    // Bytes received from the other side and not yet taken before the connection reads no
    // more; a message is at most 256 bytes.
    std::uint32_t readMark{16 * 1024};
    // Bytes for the other side not yet sent before its connection reads no more, and how long it
    // may take none of them before it is closed (TSendBudget).
    std::uint32_t sendMark{TSendBudget::defaultMark};
    std::uint32_t sendTimeoutMs{TSendBudget::defaultTimeoutMs};
    // Devices the serving side keeps for its client: one an address of the bus at most.
    std::uint32_t maxDevices{TMbusRs485::lastAddress - TMbusRs485::firstAddress + 1};
    // A client that has sent no whole message for this long gives its place to a newcomer
    // (an idle first client must not hold the one place). 0: a client keeps its place.
    std::uint32_t idleTimeoutMs{60000};
};

// The tunnel messages of the bus over TCP: a length byte n (1 to 255), then n bytes
// enciphered as one range with the tunnel key: the command and its fields.
class TMbusTunnel
{
public:
    static constexpr unsigned maxBody = 255;

    explicit TMbusTunnel(std::uint16_t key);
    ~TMbusTunnel();

    // "MBUS_TUNNEL_KEY", "MBUS_IP_PORT", "MBUS_IP_ADDRESS", "MBUS_IP_PEERS", "MBUS_IP_READ_MARK",
    // "MBUS_IP_SEND_MARK", "MBUS_IP_SEND_TIMEOUT" and "MBUS_IP_MAX_DEVICES" of the library's
    // configuration file; the settings new buses get.
    static T_MbusIpSettings Settings();
    static void SetSettings(const T_MbusIpSettings& settings);
    static void LoadSettings(const char* path = nullptr);
    static bool Admitted(const char* address);

    // The length byte and the enciphered command with its fields; empty when they would pass
    // 255 bytes.
    std::vector<unsigned char> Build(unsigned char command, const unsigned char* fields, std::size_t count);
    // Appends received bytes. A reader that takes every complete message after each call
    // holds at most one incomplete message beside the bytes of the next call.
    void Receive(const unsigned char* data, std::size_t count);
    // Takes the next complete message out of what was received and deciphers it into body
    // (command first); false while none is complete. Zero length bytes are skipped.
    bool Next(std::vector<unsigned char>& body);
    void Reset()
    {
        m_assembly.clear();
        m_taken = 0;
    }

private:
    std::unique_ptr<TEncryption> m_cipher;
    std::vector<unsigned char> m_assembly;
    // The front of the assembly already taken by Next.
    std::size_t m_taken{0};
};

// Serial numbers on the tunnel: 4 bytes, most significant first.
inline void PutSerial(unsigned char* out, std::uint32_t serial)
{
    out[0] = static_cast<unsigned char>(serial >> 24);
    out[1] = static_cast<unsigned char>(serial >> 16);
    out[2] = static_cast<unsigned char>(serial >> 8);
    out[3] = static_cast<unsigned char>(serial);
}

inline std::uint32_t GetSerial(const unsigned char* in)
{
    return (std::uint32_t(in[0]) << 24) | (std::uint32_t(in[1]) << 16) | (std::uint32_t(in[2]) << 8) | in[3];
}

} // namespace KovLibrary
