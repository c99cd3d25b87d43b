/*
 * Stands between one TCP client and a device manager of its own. Socket events and device reports
 * both arrive as messages and meet in HandleMessage(). Client bytes pass from there to
 * ReceiveTunnelData(), which cuts them into deciphered bodies for HandleData(), and that acts on
 * the manager; reports go the other way through Send(). The client pointer, the tunnel's state and
 * the admission record have to change together when a client comes or goes, which HandleMessage()
 * does under the bus lock.
 */
#include "kov/device/bus/MbusIpServer.h"

#include "kov/console/Console.h"
#include "kov/device/bus/ReportDispatcher.h"
#include "kov/net/ServerSocket.h"
#include "kov/net/Socket.h"
#include "kov/runtime/Clock.h"

#include <arpa/inet.h>
#include <poll.h>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TMbusIpServer::className);

constexpr std::uint16_t msgAccepted = 101;
constexpr std::uint16_t msgClosed = 102;
constexpr std::uint16_t msgData = 103;
// Newcomers held besides the one client while their place is decided: the rest wait in the
// listening queue, so that a reconnect loop neither holds descriptors nor crowds out a client.
constexpr std::uint32_t newcomers = 4;
// Records of serial and connected byte in one device list: what fits behind its command.
constexpr std::size_t listRecords = (TMbusTunnel::maxBody - 1) / 5;

TAdmission::T_Limits OnePlace()
{
    TAdmission::T_Limits limits;
    limits.logins = false;
    limits.links = 1;
    limits.strangers = 1;
    limits.perAddress = 1;
    limits.graceMs = TMbusTunnel::Settings().idleTimeoutMs;
    // A time-out of zero becomes about 2^63, so an idle client is in effect not displaced. Half
    // the range leaves room to add a tick count without wrapping.
    if (limits.graceMs == 0)
        limits.graceMs = UINT64_MAX / 2;
    return limits;
}

// Whether the connection is closed, or its peer has closed or reset it, though its close has
// not come round.
bool PeerGone(TSocket* socket)
{
    // The zero wait makes the call return at once. POLLHUP and POLLERR are reported unasked, so
    // only POLLRDHUP is requested. Data waiting to be read does not count as gone, nor does a
    // failed poll.
    pollfd watched{socket->Handle(), POLLRDHUP, 0};
    return watched.fd < 0 ||
           (::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)));
}

// Sockets are known by their base, as their messages name them.
TAdmission::T_Link Link(const TBaseClass* socket)
{
    // With several bases, a TSocket and its TBaseClass part can have different addresses.
    // Converting to the parameter type gives m_client, a new peer and message->sender the same key
    // for the same socket.
    return reinterpret_cast<TAdmission::T_Link>(socket);
}
} // namespace

TMbusIpServer::TMbusIpServer(TMessageQueue* reportQueue, unsigned char port)
    : TBaseClass(className), TBusType(BUS_IP_SERVER, reportQueue),
      m_tunnel(TMbusTunnel::Settings().tunnelKey), m_admission(OnePlace()), m_port(port)
{
    statics.Enter();
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    // The devices report to this bus's queue rather than to the caller's report queue, and so
    // reach HandleMessage().
    m_manager = std::make_unique<TDeviceManager>(Queue());
    m_server = std::make_unique<TServerSocket>(Queue(), "TMbusIpServer");
    const T_MbusIpSettings settings = TMbusTunnel::Settings();
    m_maxDevices = settings.maxDevices;
    m_server->SetReadMark(settings.readMark);
    m_server->SetSendMark(settings.sendMark);
    m_server->SetSendTimeout(settings.sendTimeoutMs);
    m_server->SetMostConnections(1 + newcomers);
    if (!m_server->Open(settings.listenAddress.c_str(), settings.port))
        statics.Print(1, "Cannot listen on %s port %u\n", settings.listenAddress.c_str(), settings.port);
}

TMbusIpServer::~TMbusIpServer()
{
    // Messages stop first, because HandleMessage() uses the sockets and the manager that are
    // destroyed next.
    StopMessages();
    m_server.reset();
    m_client = nullptr;
    m_manager.reset();
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave();
}

std::uint16_t TMbusIpServer::ListeningPort()
{
    unsigned char address[4];
    return m_server ? m_server->OwnAddress(address) : 0;
}

bool TMbusIpServer::HasClient()
{
    TLockGuard guard(*this);
    return m_client != nullptr;
}

std::uint32_t TMbusIpServer::ClientReadHeld()
{
    TLockGuard guard(*this);
    return m_client ? m_client->ReadHeld() : 0;
}

void TMbusIpServer::DropClient()
{
    // m_client stays set after the close; it is cleared when msgClosed is handled.
    TLockGuard guard(*this);
    if (m_client)
        m_client->Close();
}

void TMbusIpServer::Send(unsigned char command, const std::uint32_t* serial, const unsigned char* data,
                         std::size_t count)
{
    // The lock has to be reentrant: when a device list is answered, the same thread already holds
    // it from HandleMessage() and ReceiveTunnelData().
    TLockGuard guard(*this);
    if (!m_client)
        return;
    std::vector<unsigned char> fields;
    if (serial)
    {
        fields.resize(4);
        PutSerial(fields.data(), *serial);
    }
    if (count)
        fields.insert(fields.end(), data, data + count);
    const std::vector<unsigned char> message = m_tunnel.Build(command, fields.data(), fields.size());
    if (!message.empty())
        m_client->Write(message.data(), static_cast<std::uint16_t>(message.size()));
}

void TMbusIpServer::AddDevice(unsigned long serial, unsigned char priority)
{
    if (IsDiscoverySlot(serial))
    {
        // Added enabled, as a device is; a disabled slot is followed by a disconnect request.
        EnableSlot(serial, true);
        return;
    }
    // The limit applies to new serials only: with 32 allowed and 32 present, a known serial still
    // passes and a 33rd is refused.
    if (!m_manager->Get(serial) && m_manager->Size() >= m_maxDevices)
    {
        statics.Print(2, "Add %lu refused: %u devices\n", serial, m_maxDevices);
        return;
    }
    TBusType* bus = m_manager->AddRs485Bus(m_port);
    // Null for a serial already present, so a repeated add does not replace the device.
    TBusDevice* device = m_manager->CreateDevice(serial, Queue());
    PlaceOnBus(*m_manager, device, bus, priority);
}

bool TMbusIpServer::RemoveDevice(unsigned long serial)
{
    if (IsDiscoverySlot(serial))
    {
        EnableSlot(serial, false);
        return false;
    }
    return m_manager->Remove(serial);
}

bool TMbusIpServer::IsDiscoverySlot(unsigned long serial)
{
    // The type is in the top byte and the rest is all ones: 0x03FFFFFF is the slot of type 3,
    // 0x03000001 an ordinary device.
    return (serial & 0xFFFFFFu) == 0xFFFFFFu;
}

void TMbusIpServer::EnableSlot(unsigned long serial, bool enable)
{
    // AddRs485Bus() finds the bus or makes it, so even a disable request can create it.
    if (TBusType* bus = m_manager->AddRs485Bus(m_port))
    {
        if (enable)
            bus->Enable(serial);
        else
            bus->Disable(serial);
    }
}

void TMbusIpServer::ReceiveTunnelData(const unsigned char* data, std::size_t count)
{
    TLockGuard guard(*this);
    m_tunnel.Receive(data, count);
    std::vector<unsigned char> body;
    while (m_tunnel.Next(body))
    {
        // Noted once for each whole message, so a client that sends only fragments still counts as
        // idle.
        m_admission.Served(Link(m_client), TClock::Current().Tick());
        HandleData(body);
    }
}

void TMbusIpServer::HandleData(const std::vector<unsigned char>& body)
{
    if (body.empty())
        return;
    const unsigned char command = body[0];
    if (command == 65)
    {
        statics.Print(2, "Get device list\n");
        // A list longer than one message goes out in several.
        std::vector<unsigned char> records;
        for (TBusDevice* device = m_manager->GetFirst(); device; device = device->Next())
        {
            unsigned char record[5];
            PutSerial(record, device->Index());
            record[4] = device->Connected() ? 1 : 0;
            records.insert(records.end(), record, record + 5);
            // If 20 records fit, 45 devices go out as 20, 20 and 5.
            if (records.size() == listRecords * 5)
            {
                Send(66, nullptr, records.data(), records.size());
                records.clear();
            }
        }
        // Sends the remainder. With no devices at all one empty list goes out, so the client still
        // gets an answer.
        if (!records.empty() || !m_manager->GetFirst())
            Send(66, nullptr, records.data(), records.size());
        return;
    }
    if (body.size() < 5)
        return;
    const std::uint32_t serial = GetSerial(&body[1]);
    TBusDevice* device = m_manager->Get(serial);
    switch (command)
    {
    case 1:
        statics.Print(2, "Connect req, serialNo = %lu\n", static_cast<unsigned long>(serial));
        if (IsDiscoverySlot(serial))
            EnableSlot(serial, true);
        else if (device)
            device->MessageQueue()->PostMessageA(MSG_ENABLE_REQUEST, 0,
                                                 static_cast<const T_MessageData*>(nullptr), this);
        break;
    case 2:
        statics.Print(2, "Disconnect req, serialNo = %lu\n", static_cast<unsigned long>(serial));
        if (IsDiscoverySlot(serial))
            EnableSlot(serial, false);
        else if (device)
            device->MessageQueue()->PostMessageA(MSG_DISABLE_REQUEST, 0,
                                                 static_cast<const T_MessageData*>(nullptr), this);
        break;
    // Byte 5 is skipped and the payload starts at byte 6: a body of 9 bytes sends 3.
    case 5:
        statics.Print(3, "Data req, SerialNo = %lu\n", static_cast<unsigned long>(serial));
        if (!device)
            statics.Print(2, "Error! device not found!\n");
        else if (body.size() >= 6)
            device->Send(body.data() + 6, static_cast<unsigned short>(body.size() - 6));
        break;
    case 16:
        statics.Print(2, "Update req, serialNo = %lu\n", static_cast<unsigned long>(serial));
        // Bytes 5 to 8 hold the new serial and byte 9 the priority, hence the 10 bytes.
        if (device && body.size() >= 10)
        {
            device->SetSerialNumber(GetSerial(&body[5]));
            device->SetPriority(body[9]);
        }
        break;
    case 17:
        statics.Print(2, "Remove %lu\n", static_cast<unsigned long>(serial));
        RemoveDevice(serial);
        break;
    case 64:
        statics.Print(2, "Add %lu\n", static_cast<unsigned long>(serial));
        if (body.size() >= 6)
            AddDevice(serial, body[5]);
        break;
    default:
        break;
    }
}

void TMbusIpServer::HandleMessage(TMessage* message)
{
    TLockGuard guard(*this);
    switch (message->id)
    {
    case msgAccepted:
    {
        auto* peer = dynamic_cast<TSocket*>(message->sender);
        if (!peer)
            break;
        // A client that has just gone holds its place no longer: a close comes after an accept
        // of the same pass.
        if (m_client && PeerGone(m_client))
        {
            // The place is freed before the newcomer is judged: there is only one, and the old
            // client could still be within its idle time.
            m_admission.Closed(Link(m_client));
            m_client->Close();
            m_client = nullptr;
        }
        const char* address = peer->GetRemoteAddr(nullptr);
        in_addr from{};
        const bool known = TMbusTunnel::Admitted(address) && ::inet_pton(AF_INET, address, &from) == 1;
        const TAdmission::T_Verdict verdict =
            known ? m_admission.Admit(Link(peer), ntohl(from.s_addr), TClock::Current().Tick())
                  : TAdmission::T_Verdict{};
        if (!verdict.admitted)
        {
            statics.Print(2, "Refused client %s\n", address ? address : "?");
            peer->Close();
            break;
        }
        if (m_client && Link(m_client) == verdict.evicted)
        {
            statics.Print(2, "Client closed for a newcomer: idle\n");
            m_client->Close();
        }
        m_client = peer;
        // Drops what the previous client left half received, which would otherwise run into the
        // newcomer's first bytes.
        m_tunnel.Reset();
        break;
    }
    case msgClosed:
        m_admission.Closed(Link(message->sender));
        // The close of a displaced client can arrive after its successor is in place; the
        // comparison keeps the successor.
        if (message->sender == m_client)
            m_client = nullptr;
        break;
    case msgData:
    {
        if (m_client && message->sender == m_client)
            ReceiveTunnelData(message->data.get(), message->length);
        break;
    }
    case MSG_CONNECT_INDICATION:
    case MSG_DISCONNECT_INDICATION:
    case MSG_ASSIGN_INDICATION:
    case MSG_CONNECT_ACKNOWLEDGE:
    {
        // Indexed by the distance from MSG_CONNECT_INDICATION, so the four message ids must be
        // consecutive: the first sends 2, the next 3. Numbers depend on direction: 2 from the
        // client is a disconnect request.
        static constexpr unsigned char commands[] = {2, 3, 16, 17};
        const std::uint32_t serial = message->param;
        Send(commands[message->id - MSG_CONNECT_INDICATION], &serial, nullptr, 0);
        break;
    }
    case MSG_DATA_INDICATION:
    {
        const std::uint32_t serial = message->param;
        // The leading zero fills byte 5 of the body, the one skipped in data coming from the
        // client, so the payload starts at byte 6 both ways.
        std::vector<unsigned char> data{0};
        if (message->length)
            data.insert(data.end(), message->data.get(), message->data.get() + message->length);
        Send(5, &serial, data.data(), data.size());
        break;
    }
    default:
        break;
    }
}

} // namespace KovLibrary
