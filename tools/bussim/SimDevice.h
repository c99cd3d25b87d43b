#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace BusSim
{

using TBytes = std::vector<unsigned char>;
// Where a device writes its lines for whoever runs bussim.
using TLog = std::function<void(const std::string& line)>;

// One simulated module: its serial number, bus address and the payloads it has ready for
// the master's next poll. A kind answers the payloads the master sends it and the commands
// typed at bussim; the bus part (discovery, addresses, frames) is BusSim's.
class TSimDevice
{
public:
    explicit TSimDevice(std::uint32_t serial) : serial(serial) {}
    virtual ~TSimDevice() = default;

    // A payload from the master, message code first.
    virtual void HandlePayload(const TBytes& payload);
    // "open"/"close" an input, "tamper" on or off; false for a command the kind does not take.
    virtual bool OpenInput(unsigned input, bool open);
    virtual bool SetTamper(bool open) = 0;
    // Any other command typed at bussim, its verb and the rest of its line; "send SERIAL HEX"
    // queues the payload as it stands. False for a command the kind does not take.
    virtual bool Command(const std::string& verb, std::istream& arguments);
    // The answer to TYPE_CHECK.
    virtual TBytes TypeResponse() const = 0;
    // Queued after the device was programmed (or, for a kind that is never programmed, after
    // its type response); nothing by default.
    virtual void AfterProgram() {}
    // The device powered up again: its state as a fresh device.
    virtual void Reset() {}

    std::uint8_t Type() const { return static_cast<std::uint8_t>(serial >> 24); }
    void Queue(TBytes payload) { outbox.push_back(std::move(payload)); }

    const std::uint32_t serial;
    std::uint8_t address{0};
    bool plugged{true};
    std::deque<TBytes> outbox;
    TLog log;
};

// A module with inputs and a tamper contact: closed inputs report state 1 (restored), open
// ones 0 (alarm); changes go out as EVENT codes (input * 6 + state, tamper "3" and "5"), and
// STATUS carries the inputs two a byte and the tamper byte.
class TSimInputs : public TSimDevice
{
public:
    TSimInputs(std::uint32_t serial, unsigned inputs, bool tamperOpenIsZero)
        : TSimDevice(serial), m_inputs(inputs, 1), m_tamperOpenIsZero(tamperOpenIsZero)
    {
    }
    void AfterProgram() override;
    bool OpenInput(unsigned input, bool open) override;
    bool SetTamper(bool open) override;
    void Reset() override;

private:
    std::vector<unsigned char> m_inputs;
    bool m_tamper{false};
    bool m_tamperOpenIsZero;
};

using TSimFactory = std::unique_ptr<TSimDevice> (*)(std::uint32_t serial);

// Each kind registers its maker for its device types from its own file.
bool RegisterKind(std::uint8_t type, TSimFactory factory);
// Null for a type without a kind.
std::unique_ptr<TSimDevice> MakeDevice(std::uint32_t serial);

std::string Hex(const TBytes& bytes);
// Hex digits, two a byte; false on anything else.
bool FromHex(const std::string& text, TBytes& bytes);

} // namespace BusSim
