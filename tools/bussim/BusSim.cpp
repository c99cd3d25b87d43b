/*
 * Plays the devices on a bus whose master is the caller. Received bytes go through the codec, each
 * good frame is matched to a device by type, serial or address, and the replies are gathered in
 * one string for the caller. A device starts its bus life at address 0, answers an identity check,
 * is assigned an address by serial and is then polled at that address. Text commands change the
 * same devices from the outside, so their effects show up in later polls.
 */
#include "BusSim.h"

#include <cstdlib>
#include <sstream>

namespace BusSim
{
using KovLibrary::T_MbusFrameInfo;
using KovLibrary::TMbusMessage;

TBusSim::TBusSim(TLog log, const KovLibrary::T_MbusKeys& keys) : m_log(std::move(log)), m_codec(keys) {}

// Serials are unique here: a second device with the same serial is refused, as is a serial for
// which MakeDevice returns nothing.
bool TBusSim::AddDevice(std::uint32_t serial)
{
    if (Find(serial))
        return false;
    std::unique_ptr<TSimDevice> device = MakeDevice(serial);
    if (!device)
        return false;
    device->log = m_log;
    m_devices.push_back(std::move(device));
    return true;
}

TSimDevice* TBusSim::Find(std::uint32_t serial)
{
    for (auto& device : m_devices)
        if (device->serial == serial)
            return device.get();
    return nullptr;
}

// Address 0 means "not assigned" and can be shared by several devices, so it never matches.
TSimDevice* TBusSim::AtAddress(std::uint8_t address)
{
    for (auto& device : m_devices)
        if (device->plugged && device->address == address && address != 0)
            return device.get();
    return nullptr;
}

// Sends whatever frame the codec holds, so the frame must be finished before this call. It
// appends, which keeps several answers to one Receive in order.
void TBusSim::Write(std::string& out)
{
    KovLibrary::TBuffer bytes(128);
    m_codec.GetTxMessage(&bytes);
    out.append(reinterpret_cast<const char*>(bytes.Data()), bytes.Len());
    ++m_answers;
}

std::string TBusSim::Receive(const unsigned char* data, std::size_t count)
{
    std::string out;
    while (count)
    {
        // The codec takes a 16-bit length, so a larger buffer is offered at most 60000 bytes at a
        // time.
        unsigned short chunk = static_cast<unsigned short>(count > 60000 ? 60000 : count);
        const unsigned short before = chunk;
        const T_MbusFrameInfo* frame = m_codec.Analyse(data, chunk);
        // Analyse leaves the unread count in chunk: 60000 before and 59990 after means 10 bytes
        // were used.
        count -= before - chunk;
        // A frame with an error gets no answer, but the loop goes on to the bytes behind it.
        if (frame && m_codec.Error() == TMbusMessage::ERR_NONE)
            HandleFrame(*frame, out);
        if (!frame)
            break;
    }
    return out;
}

void TBusSim::HandleFrame(const T_MbusFrameInfo& frame, std::string& out)
{
    // Only the master's frames (bit 5) are for us.
    if (!(frame.type() & 0x20))
        return;
    const unsigned char* d = frame.data();
    // The low five bits choose the kind of frame; direction and acknowledgement bits are masked
    // off, so 0x63 is handled as kind 3.
    switch (frame.type() & 0x1F)
    {
    case KovLibrary::MBUS_ID_CHECK:
    {
        if (frame.len() < 8)
            return;
        for (auto& device : m_devices)
        {
            // The first plugged device of the wanted type without an address answers, and only
            // that one. Once it has an address it is passed over, so the next check reaches the
            // next device.
            if (!device->plugged || device->address || device->Type() != d[0])
                continue;
            // High byte first, the order in which the assignment below reads it back.
            const unsigned char serial[4] = {static_cast<unsigned char>(device->serial >> 24),
                                             static_cast<unsigned char>(device->serial >> 16),
                                             static_cast<unsigned char>(device->serial >> 8),
                                             static_cast<unsigned char>(device->serial)};
            m_codec.CreateStartOfFrame(0, KovLibrary::MBUS_ID_CHECK_RESPONSE);
            m_codec.AddData2Frame(serial, 4);
            m_codec.CreateEndOfFrame();
            Write(out);
            return;
        }
        return;
    }
    case KovLibrary::MBUS_ID_ASSIGN:
    {
        if (frame.len() < 9)
            return;
        const std::uint32_t serial =
            (std::uint32_t(d[0]) << 24) | (std::uint32_t(d[1]) << 16) | (std::uint32_t(d[2]) << 8) | d[3];
        // Looked up by serial, since the device may have no address yet.
        TSimDevice* device = Find(serial);
        if (!device || !device->plugged)
            return;
        // Repeating the same assignment keeps the queued payloads and is still answered; a
        // different address drops them.
        if (device->address != d[4])
        {
            device->address = d[4];
            device->outbox.clear();
            m_log("assigned " + std::to_string(serial) + " " + std::to_string(d[4]));
        }
        m_codec.CreateStartOfFrame(device->address, KovLibrary::MBUS_START);
        m_codec.CreateEndOfFrame();
        Write(out);
        return;
    }
    case KovLibrary::MBUS_ID_REMOVE:
        m_log("wire remove " + std::to_string(frame.id()));
        // Id 255 removes all addressed devices at once. They stay plugged, so a later identity
        // check can find them again.
        for (auto& device : m_devices)
            if (device->plugged && device->address && (frame.id() == 255 || device->address == frame.id()))
            {
                device->address = 0;
                device->outbox.clear();
                m_log("removed " + std::to_string(device->serial));
            }
        return;
    case KovLibrary::MBUS_RR:
    case KovLibrary::MBUS_DATA:
    {
        TSimDevice* device = AtAddress(frame.id());
        if (!device)
            return;
        const bool data = (frame.type() & 0x1F) == KovLibrary::MBUS_DATA;
        if (data && frame.len() >= 1)
        {
            TBytes payload(d + 1, d + frame.len());
            m_log("payload " + std::to_string(device->serial) + " " + Hex(payload));
            // Handled before the outbox is examined, so a reply queued here can leave in this same
            // answer.
            device->HandlePayload(payload);
        }
        // Data is acknowledged with 0x40 even when it was empty; a plain poll gets no such bit.
        const unsigned char ack = data ? 0x40 : 0;
        if (device->outbox.empty())
        {
            m_codec.MakeFrame(device->address, static_cast<unsigned char>(KovLibrary::MBUS_RR | ack));
        }
        else
        {
            // One payload leaves per poll, so two queued ones need two polls. This is a reference
            // into the queue, hence the pop only after the bytes are framed.
            const TBytes& payload = device->outbox.front();
            m_codec.CreateStartOfFrame(device->address,
                                       static_cast<unsigned char>(KovLibrary::MBUS_DATA | ack));
            m_codec.AddData2Frame(payload.data(), static_cast<unsigned char>(payload.size()));
            m_codec.CreateEndOfFrame();
            device->outbox.pop_front();
        }
        Write(out);
        return;
    }
    default:
        return;
    }
}

std::string TBusSim::Command(const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    std::string serialText;
    in >> verb >> serialText;
    // Base 0 accepts decimal, 0x for hex and a leading 0 for octal: "010" means serial 8.
    TSimDevice* device = Find(static_cast<std::uint32_t>(std::strtoul(serialText.c_str(), nullptr, 0)));
    if (!device)
        return "error no device " + serialText;
    bool done = false;
    if (verb == "open" || verb == "close")
    {
        unsigned input = 0;
        in >> input;
        done = device->OpenInput(input, verb == "open");
    }
    else if (verb == "tamper")
    {
        std::string state;
        in >> state;
        // Any word other than "on", or none, switches the tamper off.
        done = device->SetTamper(state == "on");
    }
    else if (verb == "unplug")
    {
        // The device stays in the list, so its serial can still be plugged in again, but it no
        // longer answers the bus.
        device->plugged = false;
        device->address = 0;
        device->outbox.clear();
        done = true;
    }
    else if (verb == "plug")
    {
        device->plugged = true;
        device->Reset();
        done = true;
    }
    else
        done = device->Command(verb, in);
    return (done ? "ok " : "error ") + line;
}

} // namespace BusSim
