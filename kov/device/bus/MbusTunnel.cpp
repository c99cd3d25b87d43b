/*
 * Frames and enciphers the messages of a byte stream, and keeps one set of tunnel settings for the
 * whole process. A message is a plain length byte followed by that many enciphered bytes, the
 * first of which is the command. Build makes one; for input, Receive appends pieces of the stream
 * and Next is called until it returns false. The two share m_assembly and m_taken, the count of
 * bytes at its front already used.
 */
#include "kov/device/bus/MbusTunnel.h"

#include "kov/runtime/Config.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>

namespace KovLibrary
{
namespace
{
std::mutex settingsLock;
T_MbusIpSettings settings;
} // namespace

TMbusTunnel::TMbusTunnel(std::uint16_t key)
{
    T_EncryptionKey record;
    record.Type = ENC_KOV;
    // The low byte goes first: 0x1234 is stored as 34 12.
    record.Key[0] = static_cast<std::uint8_t>(key);
    record.Key[1] = static_cast<std::uint8_t>(key >> 8);
    m_cipher.reset(TEncryption::Create(&record));
    // The local copy of the key is cleared once the cipher has been made from it.
    WipeKeyMaterial(record.Key, sizeof record.Key);
}

TMbusTunnel::~TMbusTunnel() = default;

T_MbusIpSettings TMbusTunnel::Settings()
{
    std::lock_guard guard(settingsLock);
    return settings;
}

void TMbusTunnel::SetSettings(const T_MbusIpSettings& given)
{
    std::lock_guard guard(settingsLock);
    settings = given;
}

void TMbusTunnel::LoadSettings(const char* path)
{
    // Loading works on a copy that is stored in one step, so readers never see half-loaded
    // settings.
    T_MbusIpSettings loaded = Settings();
    // The texts pass through fixed buffers of 100 and 256 characters plus the terminator; longer
    // current values are cut.
    char address[101];
    char peers[257];
    std::snprintf(address, sizeof address, "%s", loaded.listenAddress.c_str());
    std::snprintf(peers, sizeof peers, "%s", loaded.peers.c_str());
    const T_Command table[] = {
        {"MBUS_TUNNEL_KEY", {{7, &loaded.tunnelKey, 0}}},
        {"MBUS_IP_PORT", {{7, &loaded.port, 0}}},
        {"MBUS_IP_ADDRESS", {TextParameter(1, address)}},
        {"MBUS_IP_PEERS", {TextParameter(13, peers)}},
        {"MBUS_IP_READ_MARK", {{8, &loaded.readMark, 0}}},
        {"MBUS_IP_SEND_MARK", {{8, &loaded.sendMark, 0}}},
        {"MBUS_IP_SEND_TIMEOUT", {{8, &loaded.sendTimeoutMs, 0}}},
        {"MBUS_IP_MAX_DEVICES", {{8, &loaded.maxDevices, 0}}},
        {"MBUS_IP_IDLE_TIMEOUT", {{8, &loaded.idleTimeoutMs, 0}}},
        {nullptr, {}},
    };
    TConfig::Load(table, path);
    loaded.listenAddress = address;
    loaded.peers = peers;
    SetSettings(loaded);
}

bool TMbusTunnel::Admitted(const char* address)
{
    if (!address)
        return false;
    std::istringstream list(Settings().peers);
    std::string peer;
    // Entries must match exactly, and spaces count: "a, b" holds " b", not "b". An empty list
    // admits nobody.
    while (std::getline(list, peer, ','))
        if (peer == address)
            return true;
    return false;
}

std::vector<unsigned char> TMbusTunnel::Build(unsigned char command, const unsigned char* fields,
                                              std::size_t count)
{
    // The command counts as part of the body, and a body over the limit gives an empty result.
    if (count + 1 > maxBody)
        return {};
    std::vector<unsigned char> message;
    message.reserve(count + 2);
    message.push_back(static_cast<unsigned char>(count + 1));
    message.push_back(command);
    if (count)
        message.insert(message.end(), fields, fields + count);
    // The length byte stays plain because Next needs it to find the end of a message before
    // deciphering.
    if (m_cipher)
        m_cipher->Encrypt(message.data() + 1, static_cast<std::uint32_t>(count + 1));
    return message;
}

void TMbusTunnel::Receive(const unsigned char* data, std::size_t count)
{
    if (!data || !count)
        return;
    // What was taken stays in front until new bytes come: one move for all of it.
    if (m_taken)
    {
        m_assembly.erase(m_assembly.begin(), m_assembly.begin() + static_cast<std::ptrdiff_t>(m_taken));
        m_taken = 0;
    }
    m_assembly.insert(m_assembly.end(), data, data + count);
}

bool TMbusTunnel::Next(std::vector<unsigned char>& body)
{
    const auto begin = m_assembly.begin() + static_cast<std::ptrdiff_t>(m_taken);
    // Zero bytes between messages are skipped; a real length is at least 1, for the command.
    m_taken = static_cast<std::size_t>(
        std::find_if(begin, m_assembly.end(), [](unsigned char b) { return b != 0; }) - m_assembly.begin());
    const std::size_t held = m_assembly.size() - m_taken;
    if (held == 0)
    {
        Reset();
        return false;
    }
    const std::size_t n = m_assembly[m_taken];
    // held includes the length byte, so a length of 4 needs 5 bytes. Until then the length stays
    // unused and is read again on the next call.
    if (held < n + 1)
        return false;
    const auto start = m_assembly.begin() + static_cast<std::ptrdiff_t>(m_taken + 1);
    body.assign(start, start + static_cast<std::ptrdiff_t>(n));
    m_taken += n + 1;
    if (m_cipher)
        m_cipher->Decrypt(body.data(), static_cast<std::uint32_t>(body.size()));
    return true;
}

} // namespace KovLibrary
