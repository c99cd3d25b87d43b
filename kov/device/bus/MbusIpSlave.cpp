/*
 * Runs the device side of the tunnel as one message loop. The socket, both timers and the device
 * connections post to the bus's queue, and HandleMessage works through these messages under the
 * bus lock, which the public calls take too. Received bytes pass through m_tunnel to Handle, which
 * turns bodies into changes of a connection's state and reports to the owner. Connections are kept
 * while the link is down; the first device list after a connect brings the serving side into line
 * with them, the seen flags telling which ones it still has to be told about.
 */
#include "kov/device/bus/MbusIpSlave.h"

#include "kov/console/Console.h"
#include "kov/device/bus/ClassTimerList.h"
#include "kov/net/Socket.h"
#include "kov/runtime/MessageIds.h"
#include "kov/runtime/Timer.h"

#include <algorithm>
#include <cstring>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TMbusIpSlave::className);
// Never deleted, so the list object is still there for code that runs at program exit.
TClassTimerList& timers = *new TClassTimerList("TMbusIpSlave", 1000);

constexpr std::uint16_t msgConnected = 100;
constexpr std::uint16_t msgClosed = 102;
constexpr std::uint16_t msgData = 103;

// What a number means depends on the direction: 2 sent asks for a disconnect, 2 received says that
// a device connected, and 16 and 17 differ in the same way.
enum : unsigned char
{
    CMD_CONNECT = 1,
    CMD_DISCONNECT = 2,
    CMD_CONNECT_IND = 2,
    CMD_DISCONNECT_IND = 3,
    CMD_DATA = 5,
    CMD_UPDATE = 16,
    CMD_ASSIGN_IND = 16,
    CMD_REMOVE = 17,
    CMD_CONNECT_ACK = 17,
    CMD_ADD = 64,
    CMD_GET_LIST = 65,
    CMD_LIST = 66,
};
} // namespace

TMbusIpSlaveDevice::TMbusIpSlaveDevice(TBusDevice* device, unsigned char priority)
    : TBaseClass(className), TBusConnection(device, priority)
{
}

TMbusIpSlaveDevice::TMbusIpSlaveDevice(unsigned long serial, unsigned char priority)
    : TBaseClass(className), TBusConnection(serial, priority)
{
}

// Names this connection as the sender, from which HandleMessage takes the serial when it writes
// the block. A connection that is in no bus drops the block without notice.
void TMbusIpSlaveDevice::Send(const unsigned char* data, unsigned short length)
{
    if (auto* bus = dynamic_cast<TBusType*>(ListPtr()))
        bus->Queue()->PostMessageA(messageData, CMD_DATA, data, length, this);
}

std::shared_ptr<TTimerList> TMbusIpSlave::Timers()
{
    return timers.Share();
}

TMbusIpSlave::TMbusIpSlave(TMessageQueue* reportQueue, const unsigned char address[4])
    : TBaseClass(className), TBusType(BUS_IP_SLAVE, reportQueue), m_port(TMbusTunnel::Settings().port),
      m_tunnel(TMbusTunnel::Settings().tunnelKey)
{
    statics.Enter([] { timers.Make(); });
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    std::memcpy(m_address, address, 4);
    m_socket = std::make_unique<TSocket>(Queue(), "TMbusIpSlave");
    m_socket->SetReadMark(TMbusTunnel::Settings().readMark);
    m_checkTimer = timers->Add("Check timer", Queue());
    m_checkTimer->Set(10);
    m_reconnectTimer = timers->Add("Reconnect timer", Queue());
    m_reconnectTimer->Set(3);
    {
        TLockGuard guard(*this);
        for (unsigned long type = 0; type <= 12; ++type)
        {
            // One slot for each type from 0 to 12, with the type in the top byte and the rest all
            // ones: type 2 gives 0x02FFFFFF. AddConnection is called directly, so nothing is sent
            // here; HandleDeviceList registers the slots once the link is up.
            auto* slot = new TMbusIpSlaveDevice((type << 24) | 0xFFFFFFu, 5);
            slot->SetDisabled(true);
            AddConnection(slot);
        }
    }
    ConnectSocket();
    m_reconnectTimer->Start(false);
}

TMbusIpSlave::~TMbusIpSlave()
{
    // First, so that no message is handled while the timers and the socket go away. The class
    // timer list is given up last, since both Delete calls go through it.
    StopMessages();
    timers->Delete(m_checkTimer);
    timers->Delete(m_reconnectTimer);
    m_socket.reset();
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave([] { timers.Drop(); });
}

void TMbusIpSlave::ConnectSocket()
{
    m_socket->Open(m_address, m_port);
}

bool TMbusIpSlave::Send(unsigned char command, const unsigned char* fields, unsigned char count)
{
    const std::vector<unsigned char> message = m_tunnel.Build(command, fields, count);
    if (message.empty())
        return false;
    return m_socket->Write(message.data(), static_cast<std::uint16_t>(message.size()));
}

void TMbusIpSlave::SendSerial(unsigned char command, std::uint32_t serial)
{
    unsigned char fields[4];
    PutSerial(fields, serial);
    Send(command, fields, 4);
}

bool TMbusIpSlave::Enable(unsigned long serial)
{
    TLockGuard guard(*this);
    TMbusIpSlaveDevice* c = Connection(serial);
    if (!c)
        return false;
    // Set whether or not the command gets out: Disabled() is what HandleDeviceList goes by when it
    // registers the connection on a new link.
    c->SetDisabled(false);
    SendSerial(CMD_CONNECT, static_cast<std::uint32_t>(serial));
    return true;
}

bool TMbusIpSlave::Disable(unsigned long serial)
{
    TLockGuard guard(*this);
    TMbusIpSlaveDevice* c = Connection(serial);
    if (!c)
        return false;
    c->SetDisabled(true);
    SendSerial(CMD_DISCONNECT, static_cast<std::uint32_t>(serial));
    return true;
}

TBusConnection* TMbusIpSlave::SetPriority(TBusDevice* device, unsigned char priority)
{
    if (!device)
        return nullptr;
    TLockGuard guard(*this);
    TMbusIpSlaveDevice* c = Connection(device->Index());
    if (c && c->Priority() != priority)
    {
        c->SetPriority(priority);
        // The update message has room for an old and a new serial, so a change of priority alone
        // carries the same serial twice.
        unsigned char fields[9];
        PutSerial(fields, c->Index());
        PutSerial(fields + 4, c->Index());
        fields[8] = priority;
        Send(CMD_UPDATE, fields, 9);
    }
    return c;
}

bool TMbusIpSlave::SetSerialNumber(TBusDevice* device, unsigned long serial)
{
    if (!device)
        return false;
    TLockGuard guard(*this);
    TMbusIpSlaveDevice* c = Connection(device->Index());
    // Refused for an unknown device, for the serial it already has, and for one that another
    // connection holds, as connections are looked up by serial.
    if (!c || c->Index() == serial || Get(serial))
        return false;
    unsigned char fields[9];
    PutSerial(fields, c->Index());
    PutSerial(fields + 4, static_cast<std::uint32_t>(serial));
    fields[8] = c->Priority();
    Send(CMD_UPDATE, fields, 9);
    // Last, because the message above must name the serial under which the serving side still
    // knows the device.
    return Move(c->Index(), static_cast<std::uint32_t>(serial));
}

bool TMbusIpSlave::Add(TBusDevice* device, unsigned char priority)
{
    if (!device)
        return false;
    TLockGuard guard(*this);
    if (Get(device->Index()))
        return false;
    auto* c = new TMbusIpSlaveDevice(device, priority);
    // Without a link the new connection stays unseen, and HandleDeviceList registers it after the
    // next connect. Setting seen here keeps that loop from registering it a second time.
    if (m_linkUp)
    {
        unsigned char fields[5];
        PutSerial(fields, c->Index());
        fields[4] = priority;
        Send(CMD_ADD, fields, 5);
        c->seen = true;
    }
    return AddConnection(c) != 0;
}

bool TMbusIpSlave::Remove(unsigned long serial)
{
    TLockGuard guard(*this);
    TMbusIpSlaveDevice* c = Connection(serial);
    if (!c)
        return false;
    // With the link down nothing needs to be sent: if the serving side lists the serial later,
    // HandleDeviceList finds no connection for it and answers with a remove.
    if (m_linkUp)
        SendSerial(CMD_REMOVE, static_cast<std::uint32_t>(serial));
    if (c->Device() && ReportQueue())
        ReportQueue()->DeleteMessages(c->Device());
    // Its blocks on their way through our queue name it as sender.
    Queue()->DeleteMessages(c);
    TElementList::Remove(static_cast<std::uint32_t>(serial));
    return true;
}

void TMbusIpSlave::HandleMessage(TMessage* message)
{
    TLockGuard guard(*this);
    switch (message->id)
    {
    case MSG_TIMER_EXPIRED:
        // One that a connect or a loss of the link overtook is stale: it would ask for the list
        // or reconnect out of turn.
        if (message->sender == m_checkTimer && m_linkUp && m_checkTimer->IsCurrent(*message))
        {
            Send(CMD_GET_LIST, nullptr, 0);
            m_checkTimer->Start(false);
        }
        else if (message->sender == m_reconnectTimer && !m_linkUp && m_reconnectTimer->IsCurrent(*message))
        {
            m_socket->Close();
            ConnectSocket();
            m_reconnectTimer->Start(false);
        }
        break;
    case msgConnected:
        if (message->sender != m_socket.get())
            break;
        statics.Print(2, "Client socket connect confirm %03u.%03u.%03u.%03u\n", m_address[0], m_address[1],
                      m_address[2], m_address[3]);
        m_reconnectTimer->Stop();
        m_linkUp = true;
        m_tunnel.Reset();
        // The list is asked for at once, since its answer is what registers the devices; the timer
        // only brings the later requests.
        Send(CMD_GET_LIST, nullptr, 0);
        m_checkTimer->Start(false);
        break;
    case msgClosed:
        // A failed connection attempt closes too; only a link that was up is lost.
        if (message->sender != m_socket.get() || !m_linkUp)
            break;
        statics.Print(2, "Client socket disconnect %03u.%03u.%03u.%03u\n", m_address[0], m_address[1],
                      m_address[2], m_address[3]);
        m_linkUp = false;
        m_checkTimer->Stop();
        m_reconnectTimer->Start(false);
        for (auto* c = static_cast<TMbusIpSlaveDevice*>(GetFirst()); c;
             c = static_cast<TMbusIpSlaveDevice*>(c->Next()))
        {
            // Makes the first list of the next link register the connection again if the serving
            // side has not kept it.
            c->seen = false;
            if (c->Connected())
                c->SetConnected(false);
            if (c->Device())
                Report(MSG_DISCONNECT_INDICATION, c->Index(), c->Device());
        }
        break;
    case msgData:
    {
        if (message->sender == m_socket.get())
            ReceiveTunnelData(message->data.get(), message->length);
        break;
    }
    case TMbusIpSlaveDevice::messageData:
    {
        auto* c = dynamic_cast<TMbusIpSlaveDevice*>(message->sender);
        if (!c || c->ListPtr() != this)
            break;
        // The serial, then (with data) a zero byte and the data.
        std::vector<unsigned char> fields(message->length ? 5 + std::size_t(message->length) : 4);
        // Three data bytes give eight field bytes: four of serial, the zero and the three. No data
        // gives the four serial bytes alone.
        PutSerial(fields.data(), c->Index());
        if (message->length)
        {
            fields[4] = 0;
            std::copy_n(message->data.get(), message->length, fields.begin() + 5);
        }
        // One byte of the body is taken by the command. A longer block is dropped without notice,
        // not split.
        if (fields.size() <= TMbusTunnel::maxBody - 1)
            Send(static_cast<unsigned char>(message->param), fields.data(),
                 static_cast<unsigned char>(fields.size()));
        break;
    }
    default:
        break;
    }
}

void TMbusIpSlave::ReceiveTunnelData(const unsigned char* data, std::size_t count)
{
    // HandleMessage already holds this lock when it calls here, so the lock must be one the same
    // thread can take twice.
    TLockGuard guard(*this);
    m_tunnel.Receive(data, count);
    std::vector<unsigned char> body;
    while (m_tunnel.Next(body))
    {
        statics.Print(3, "Client socket data ind %03u.%03u.%03u.%03u\n", m_address[0], m_address[1],
                      m_address[2], m_address[3]);
        Handle(body);
    }
}

void TMbusIpSlave::HandleDeviceList(const std::vector<unsigned char>& body)
{
    // Whole records only: a record cut short by the message's end is not read.
    for (std::size_t at = 1; at + 5 <= body.size(); at += 5)
    {
        const std::uint32_t serial = GetSerial(&body[at]);
        const bool connected = body[at + 4] != 0;
        statics.Print(2, "SerialNo = %09lu, connected = %s\n", static_cast<unsigned long>(serial),
                      connected ? "true" : "false");
        TMbusIpSlaveDevice* c = Connection(serial);
        if (!c)
        {
            SendSerial(CMD_REMOVE, serial);
            continue;
        }
        if (c->Device())
        {
            // Runs for each list that shows the device as not connected, so the connect request
            // and the report are repeated, not only made on a change. The other branch reports
            // only the change.
            if (!connected)
            {
                if (c->Connected())
                    c->SetConnected(false);
                statics.Print(2, "Connect request %09lu\n", static_cast<unsigned long>(serial));
                SendSerial(CMD_CONNECT, serial);
                Report(MSG_DISCONNECT_INDICATION, serial, c->Device());
            }
            else if (!c->Connected())
            {
                c->SetConnected(true);
                statics.Print(2, "Connect indication %09lu\n", static_cast<unsigned long>(serial));
                Report(MSG_CONNECT_INDICATION, serial, c->Device());
            }
        }
        c->seen = true;
    }
    for (auto* c = static_cast<TMbusIpSlaveDevice*>(GetFirst()); c;
         c = static_cast<TMbusIpSlaveDevice*>(c->Next()))
    {
        // The flag stays set until the link is lost, so a connection is registered here at most
        // once per link.
        if (c->seen)
            continue;
        statics.Print(2, "Register SerialNo = %09lu\n", static_cast<unsigned long>(c->Index()));
        unsigned char fields[5];
        PutSerial(fields, c->Index());
        fields[4] = c->Priority();
        Send(CMD_ADD, fields, 5);
        c->seen = true;
        // The add message has no field for the disabled state, so that has to follow as a command
        // of its own.
        if (c->Disabled())
            SendSerial(CMD_DISCONNECT, c->Index());
    }
}

void TMbusIpSlave::Handle(const std::vector<unsigned char>& body)
{
    if (body.empty())
        return;
    const unsigned char command = body[0];
    if (command == CMD_LIST)
    {
        HandleDeviceList(body);
        return;
    }
    if (body.size() < 5)
        return;
    const std::uint32_t serial = GetSerial(&body[1]);
    // Handled before the lookup below, which would turn the serial down as not found. The report
    // names the bus itself, as there is no device yet.
    if (command == CMD_ASSIGN_IND)
    {
        // A module the serving side's bus found and nobody holds: the owner makes its driver.
        statics.Print(2, "Assign indication %09lu\n", static_cast<unsigned long>(serial));
        Report(MSG_ASSIGN_INDICATION, serial, this);
        return;
    }
    TMbusIpSlaveDevice* c = Connection(serial);
    if (!c)
    {
        statics.Print(2, "Device not found! [%09lu]\n", static_cast<unsigned long>(serial));
        return;
    }
    switch (command)
    {
    case 1:
    case CMD_CONNECT_IND:
    {
        statics.Print(2, "Connect indication %09lu\n", static_cast<unsigned long>(serial));
        // Connected before the owner hears of it, so that it finds the device ready.
        c->SetConnected(true);
        {
            // Send only queues the block, so it goes out later, when HandleMessage gets to it. Its
            // fields are then the serial, the zero byte that precedes data, and this zero.
            const unsigned char typeCheck = 0;
            c->Send(&typeCheck, 1);
        }
        if (c->Device())
            Report(MSG_CONNECT_INDICATION, serial, c->Device());
        break;
    }
    case CMD_DISCONNECT_IND:
    case 4:
        statics.Print(2, "Disconnect indication %09lu\n", static_cast<unsigned long>(serial));
        if (c->Device())
            Report(MSG_DISCONNECT_INDICATION, serial, c->Device());
        if (c->Connected())
            c->SetConnected(false);
        break;
    case CMD_DATA:
        statics.Print(2, "Data indication %09lu\n", static_cast<unsigned long>(serial));
        // The data starts behind the command, the serial and one more byte that is not looked at:
        // a body of 9 bytes reports 3, and one of 6 reports a block of length 0.
        if (body.size() >= 6 && c->Device())
            Report(MSG_DATA_INDICATION, serial, c->Device(), body.data() + 6,
                   static_cast<std::uint16_t>(body.size() - 6));
        break;
    case CMD_CONNECT_ACK:
        statics.Print(2, "Connect ack %09lu\n", static_cast<unsigned long>(serial));
        if (c->Device())
            Report(MSG_CONNECT_ACKNOWLEDGE, serial, c->Device());
        break;
    default:
        break;
    }
}

} // namespace KovLibrary
