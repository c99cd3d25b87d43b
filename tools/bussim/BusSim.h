#pragma once

#include "SimDevice.h"

#include "kov/device/bus/MbusMessage.h"

#include <string>

namespace BusSim
{

// The far end of a module bus: its devices answer the master's frames as modules do.
// Discovery (ID_CHECK) is answered by the first plugged device of the type that has no
// address, at the discovery slot's address 0; ID_ASSIGN gives the named device its address
// and it answers START; polls (RR, DATA) to an address are answered with the device's next
// payload as DATA, or RR, acknowledging a DATA frame (bit 6). Unplugged devices are silent.
class TBusSim
{
public:
    TBusSim(TLog log, const KovLibrary::T_MbusKeys& keys = KovLibrary::TMbusMessage::DefaultKeys());

    // False for a serial whose type has no kind, or one already there.
    bool AddDevice(std::uint32_t serial);
    // Bytes from the line; what the devices write back.
    std::string Receive(const unsigned char* data, std::size_t count);
    // A line typed at bussim: open SERIAL INPUT, close SERIAL INPUT, tamper SERIAL on|off,
    // unplug SERIAL, plug SERIAL. The answer line ("ok ...", "error ...").
    std::string Command(const std::string& line);
    std::size_t Devices() const { return m_devices.size(); }
    // Frames answered so far.
    std::uint64_t Answers() const { return m_answers; }

private:
    void HandleFrame(const KovLibrary::T_MbusFrameInfo& frame, std::string& out);
    TSimDevice* Find(std::uint32_t serial);
    TSimDevice* AtAddress(std::uint8_t address);
    void Write(std::string& out);

    TLog m_log;
    KovLibrary::TMbusMessage m_codec;
    std::vector<std::unique_ptr<TSimDevice>> m_devices;
    std::uint64_t m_answers{0};
};

} // namespace BusSim
