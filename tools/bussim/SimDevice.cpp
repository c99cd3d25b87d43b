/*
 * Keeps the table from device type to factory and holds the behaviour the simulated kinds share.
 * Factories are entered during static initialisation, and MakeDevice later picks one by the
 * serial's top byte. A payload or command reaches the kind's override first, which may pass it on
 * to the base versions here; replies gather in the device's outbox until a poll fetches them.
 */
#include "SimDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace BusSim
{
namespace
{
// A local static is built on first use, so registrations from other files work whatever order
// their static initialisers run in.
std::map<std::uint8_t, TSimFactory>& Kinds()
{
    static std::map<std::uint8_t, TSimFactory> kinds;
    return kinds;
}
} // namespace

// Returns a value so that a namespace-level constant can trigger the call; a second registration
// for a type replaces the first.
bool RegisterKind(std::uint8_t type, TSimFactory factory)
{
    Kinds()[type] = factory;
    return true;
}

std::unique_ptr<TSimDevice> MakeDevice(std::uint32_t serial)
{
    const auto found = Kinds().find(static_cast<std::uint8_t>(serial >> 24));
    return found == Kinds().end() ? nullptr : found->second(serial);
}

std::string Hex(const TBytes& bytes)
{
    std::string text;
    char digits[3];
    for (unsigned char b : bytes)
    {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

bool FromHex(const std::string& text, TBytes& bytes)
{
    if (text.size() % 2)
        return false;
    // Empty text succeeds with no bytes, which is why Command checks for an empty payload itself.
    bytes.clear();
    for (std::size_t k = 0; k < text.size(); k += 2)
    {
        char* end = nullptr;
        const std::string digits = text.substr(k, 2);
        const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
        if (!end || *end)
            return false;
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

void TSimDevice::HandlePayload(const TBytes& payload)
{
    if (payload.empty())
        return;
    switch (payload[0])
    {
    case 0: // TYPE_CHECK
        Queue(TypeResponse());
        break;
    case 2:  // PROGRAM
    case 13: // PROGRAM_EXT
        // Queued before AfterProgram so that the acknowledgement stands ahead of any status.
        Queue({3});
        AfterProgram();
        break;
    case 7: // COMMAND
        if (payload.size() >= 3)
        {
            log("output " + std::to_string(serial) + " " + std::to_string(payload[1] >> 4) + " " +
                std::to_string(payload[1] & 0x0F) + " " + std::to_string(payload[2]));
            Queue({8});
        }
        break;
    default:
        break;
    }
}

bool TSimDevice::OpenInput(unsigned, bool)
{
    return false;
}

bool TSimDevice::Command(const std::string& verb, std::istream& arguments)
{
    std::string hex;
    TBytes payload;
    if (verb != "send" || !(arguments >> hex) || !FromHex(hex, payload) || payload.empty())
        return false;
    Queue(payload);
    return true;
}

void TSimInputs::AfterProgram()
{
    // Two inputs share a byte, the lower-numbered in the low four bits: input 0 closed and input 1
    // open give 0x01, both closed 0x11.
    TBytes status{6};
    for (std::size_t k = 0; k < m_inputs.size(); k += 2)
        status.push_back(
            static_cast<unsigned char>(m_inputs[k] | (k + 1 < m_inputs.size() ? m_inputs[k + 1] << 4 : 0)));
    status.push_back(m_tamper != m_tamperOpenIsZero ? 1 : 0);
    Queue(status);
}

bool TSimInputs::OpenInput(unsigned input, bool open)
{
    if (input >= m_inputs.size())
        return false;
    // Without an address the change is stored but no event is queued. Opening input 2 sends code
    // 12, closing it 13.
    m_inputs[input] = open ? 0 : 1;
    if (address)
        Queue({11, static_cast<unsigned char>(input * 6 + m_inputs[input])});
    return true;
}

bool TSimInputs::SetTamper(bool open)
{
    m_tamper = open;
    if (address)
        Queue({11, static_cast<unsigned char>(open ? '3' : '5')});
    return true;
}

void TSimInputs::Reset()
{
    std::fill(m_inputs.begin(), m_inputs.end(), 1);
    m_tamper = false;
}

} // namespace BusSim
