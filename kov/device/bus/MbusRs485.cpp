/*
 * Runs the master side of an RS-485 bus as a chain of single exchanges: send one frame, wait for
 * its answer or the response timer, then pick the next connection. Port bytes and timer expiries
 * reach HandleMessage from the queue, and both a finished exchange and a time-out lead on to
 * PollNextDevice. A connection enters the schedule through Activate, becomes STARTED when its
 * start answer arrives, and leaves through Deactivate or Remove. Those two also clear m_current
 * and m_previous, which name the connection being served and the one before it. The bus's
 * recursive lock covers this state and lets the methods call one another.
 */
#include "kov/device/bus/MbusRs485.h"

#include "kov/console/Console.h"
#include "kov/crypto/MersenneTwister.h"
#include "kov/device/bus/ClassTimerList.h"
#include "kov/net/Comport.h"
#include "kov/runtime/MessageIds.h"
#include "kov/runtime/Timer.h"

#include <cstring>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TMbusRs485::className);
// The holder is never deleted, so it stays usable while other static objects are destroyed at
// exit. The list inside it comes with Make in the bus constructor and goes with Drop in the
// destructor.
TClassTimerList& timers = *new TClassTimerList("TMbusRs485", 10);

// Indexed by the message code itself, so the order matters: 0 is TYPE_CHECK and 6 is STATUS. Used
// for traces only.
constexpr const char* messageNames[] = {
    "TYPE_CHECK",
    "TYPE_RESPONSE",
    "PROGRAM",
    "PROGRAM_CNF",
    "READ_PARAMETERS",
    "PARAMETERS",
    "STATUS",
    "COMMAND",
    "COMMAND_CNF",
    "GET_DIAG",
    "DIAG",
    "EVENT",
    "COMMAND_CNF_WITH_EVENT",
    "PROGRAM_EXT",
    "EXTENDED_DIAG",
};

// Indexed by the low five bits of a frame type: a poll of type 0x25 has kind 5, RR, and a data
// frame of type 0x28 has kind 8.
constexpr const char* kindNames[] = {"START", "ID_REMOVE", "ID_ASSIGN", "ID_CHECK", "ID_CHECK_RESPONSE",
                                     "RR",    "RNR",       "REJ",       "DATA"};

const char* MessageName(unsigned char code)
{
    // The code comes straight out of a received payload, so it can lie past the table: 14 is the
    // last name and 15 gives UNKNOWN.
    return code < std::size(messageNames) ? messageNames[code] : "UNKNOWN";
}

const char* KindName(unsigned char kind)
{
    return kind < std::size(kindNames) ? kindNames[kind] : "UNKNOWN";
}

// Writes the high byte first, the order in which Analyse reads a serial back: 0x05001234 becomes
// 05 00 12 34. The caller provides room for four bytes.
void PutSerial(unsigned char* out, std::uint32_t serial)
{
    out[0] = static_cast<unsigned char>(serial >> 24);
    out[1] = static_cast<unsigned char>(serial >> 16);
    out[2] = static_cast<unsigned char>(serial >> 8);
    out[3] = static_cast<unsigned char>(serial);
}

// These three flags sit above the five-bit kind in a frame type: 0x25 is masterBit with kind 5,
// and adding ackBit makes it 0x65.
constexpr unsigned char masterBit = 0x20;
constexpr unsigned char ackBit = 0x40;
constexpr unsigned char askAckBit = 0x80;
} // namespace

TMbusRs485Device::TMbusRs485Device(TBusDevice* device, unsigned char priority)
    : TBaseClass(className), TBusConnection(device, priority)
{
}

TMbusRs485Device::TMbusRs485Device(unsigned long serial, unsigned char priority)
    : TBaseClass(className), TBusConnection(serial, priority)
{
}

void TMbusRs485Device::Send(const unsigned char* data, unsigned short length)
{
    // When the cast gives null there is no bus to lock and the block is queued directly. Analyse
    // calls this with the lock already held, which works because the lock is recursive.
    if (auto* bus = dynamic_cast<TBusType*>(ListPtr()))
    {
        TLockGuard guard(*bus);
        TBusConnection::Send(data, length);
        return;
    }
    TBusConnection::Send(data, length);
}

std::shared_ptr<TTimerList> TMbusRs485::Timers()
{
    return timers.Share();
}

TMbusRs485::TMbusRs485(TMessageQueue* reportQueue, unsigned char port)
    : TBaseClass(className), TBusType(BUS_RS485, reportQueue),
      m_priorities(std::make_unique<TPriorityList>()), m_portNumber(port)
{
    // The timer list does not exist before the first bus, so this has to run ahead of the
    // timers->Add calls below.
    statics.Enter([] { timers.Make(); });
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    m_random = std::make_unique<TMersenneTwister>();
    // Mixing in the object's address gives buses built at the same moment different seeds, and so
    // different link bytes.
    m_random->Randomize(m_random->TimeSeed() ^
                        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this)));

    m_port = std::make_unique<TComport>(Queue());
    if (!m_port->Open(port))
        statics.Print(1, "Mbus cannot open COM%u\n", port);
    m_port->SetSpeed(10);
    // The codec finds frames in any pieces: bytes are handed on as they come, not held back
    // for the port's quiet time, which would cost a pass of its thread every answer.
    m_port->SetFrameTimeout(0);

    m_responseTimer = timers->Add("Response timer", Queue());
    // 30 ticks of 10 ms make 300 ms. The timer is only set here; it starts with a frame sent or
    // with an activation while no device is started. The poll timer's 3000 ticks make 30 seconds.
    m_responseTimer->Set(responseTicks);
    m_pollTimer = timers->Add("Poll timer", Queue());
    m_pollTimer->Set(pollTicks);
    m_pollTimer->Start(true);

    TLockGuard guard(*this);
    for (unsigned long type = 0; type <= 12; ++type)
    {
        // One discovery slot for each device type from 0 to 12, with the type in the top byte:
        // type 5 gives 0x05FFFFFF. Slots start disabled, so Activate passes them over until Enable
        // is called with that serial.
        auto* slot = new TMbusRs485Device((type << 24) | 0xFFFFFFu, discoveryLevel);
        slot->SetDisabled(true);
        AddConnection(slot);
    }
}

TMbusRs485::~TMbusRs485()
{
    // Messages stop first, because HandleMessage uses the timers, port and schedule taken down
    // below. The timers are deleted before Leave, which can drop the list that holds them.
    StopMessages();
    timers->Delete(m_responseTimer);
    timers->Delete(m_pollTimer);
    m_port.reset();
    {
        TLockGuard guard(*this);
        m_current = m_previous = nullptr;
        m_priorities.reset();
    }
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    statics.Leave([] { timers.Drop(); });
}

void TMbusRs485::StartResponseTimer()
{
    m_responseTimer->Start(false);
}

// Sending and starting the timer belong together: only a completed answer or a time-out moves the
// bus on, so a frame sent without the timer would stall polling if the device stayed silent.
void TMbusRs485::SendFrame()
{
    Codec()->Send(m_port.get());
    StartResponseTimer();
}

// Changes only the connected state, and only when it differs. The STARTED flag is left to the
// callers, since ResponseTimeout needs a connection that is disconnected but still STARTED.
void TMbusRs485::SetStarted(TMbusRs485Device* connection, bool connected)
{
    if (connection->Connected() != connected)
        connection->SetConnected(connected);
}

// Sends at most one frame, chosen by the flags of the next scheduled connection. A STARTED one
// gets a removal, its oldest data or a plain poll; one that is only ACTIVATED gets an address
// assignment or a discovery query. With an empty schedule nothing is sent and the response timer
// is not restarted, so the bus rests until something like Activate starts it again.
void TMbusRs485::PollNextDevice()
{
    TLockGuard guard(*this);
    TMbusMessage* codec = Codec();
    // Connections that are scheduled but neither activated nor started send nothing; the walk
    // is bounded so that a schedule of only such connections cannot hold the lock for ever.
    for (std::uint32_t budget = 25 * (Size() + 1); budget; --budget)
    {
        // With 15 connections the walk makes at most 25 * 16 = 400 of these picks.
        TMbusRs485Device* c = m_priorities->NextPolled();
        if (!c)
            return;
        // The connection served before is remembered so that Analyse can recognise an answer that
        // arrives after its time-out.
        m_previous = m_current;
        m_current = c;
        if (c->flags & TMbusRs485Device::STARTED)
        {
            // A due removal goes ahead of queued data. The frame is built before Deactivate clears
            // m_current, and SendFrame below still starts the timer, so the next time-out carries
            // the polling on.
            if (c->flags & TMbusRs485Device::REMOVE_DUE)
            {
                codec->MakeFrame(c->address, 0x21);
                Deactivate(c);
            }
            else if (c->Pending()->Count())
            {
                unsigned char type = 0x28;
                if (c->flags & TMbusRs485Device::ACK_ASKED)
                {
                    type |= ackBit;
                    // The request is used up once the acknowledgement is in a frame, whichever
                    // kind of frame comes first.
                    c->flags &= ~TMbusRs485Device::ACK_ASKED;
                }
                // All connections share one codec, so this connection's link bytes must be loaded
                // before its data frame is built.
                codec->SetLinkBytes(c->link1, c->link2);
                codec->CreateStartOfFrame(c->address, type);
                TBuffer* pending = c->Pending();
                const std::uint32_t length = pending->Len();
                // The count is a single byte, so it is capped first: 300 would otherwise wrap to
                // 44.
                codec->AddData2Frame(pending->Data(),
                                     static_cast<unsigned char>(length < 255 ? length : 255));
                codec->CreateEndOfFrame();
                statics.Print(3, "Mbus %09lu Send data (ID %u)\n", static_cast<unsigned long>(c->Index()),
                              c->address);
                // The block stays in Pending until ReceiveBytes sees this flag together with
                // ACKNOWLEDGED. Without an acknowledgement the same block goes out again at the
                // connection's next turn.
                c->flags |= TMbusRs485Device::AWAITING_ACK;
            }
            else
            {
                unsigned char type = 0x25;
                if (c->flags & TMbusRs485Device::ACK_ASKED)
                {
                    type |= ackBit;
                    c->flags &= ~TMbusRs485Device::ACK_ASKED;
                }
                codec->MakeFrame(c->address, type);
            }
            SendFrame();
            return;
        }
        if (c->flags & TMbusRs485Device::ACTIVATED)
        {
            // Every assignment or discovery attempt draws new link bytes, each from the top byte
            // of a 32-bit random number.
            c->link1 = static_cast<std::uint8_t>(m_random->GenRand() >> 24);
            c->link2 = static_cast<std::uint8_t>(m_random->GenRand() >> 24);
            codec->SetLinkBytes(c->link1, c->link2);
            unsigned char data[5];
            PutSerial(data, c->Index());
            // Both frames go to address 255, because the receiver has no address of its own yet
            // and is picked out by serial. Without a device the four serial bytes ask who is
            // there; with one, a fifth byte carries the address to take.
            if (!c->Device())
            {
                codec->CreateStartOfFrame(255, 0x23);
                codec->AddData2Frame(data, 4);
            }
            else
            {
                statics.Print(2, "Mbus %09lu Assign ID %u\n", static_cast<unsigned long>(c->Index()),
                              c->address);
                data[4] = c->address;
                codec->CreateStartOfFrame(255, 0x22);
                codec->AddData2Frame(data, 5);
            }
            codec->CreateEndOfFrame();
            SendFrame();
            return;
        }
        if (c->flags & TMbusRs485Device::RENEW_LINK)
        {
            statics.Print(2, "Mbus %09lu Update link (ID %u)\n", static_cast<unsigned long>(c->Index()),
                          c->address);
            c->flags &= ~TMbusRs485Device::RENEW_LINK;
            Enable(c->Index());
        }
    }
}

// Looks through the addresses from the last one given, wrapping from 249 to 16. Every listed
// connection counts, active or not, so a device being activated again finds its own old address
// taken: one that had 16 moves to 17 if that is free.
unsigned char TMbusRs485::GetFreeId()
{
    TLockGuard guard(*this);
    constexpr unsigned span = lastAddress - firstAddress + 1;
    unsigned char candidate = m_nextFreeAddress;
    if (candidate < firstAddress || candidate > lastAddress)
        candidate = firstAddress;
    // At most one pass over every address: when all are taken there is none to give.
    for (unsigned tries = 0; tries < span; ++tries)
    {
        bool taken = false;
        for (auto* c = static_cast<TMbusRs485Device*>(GetFirst()); c && !taken;
             c = static_cast<TMbusRs485Device*>(c->Next()))
            taken = c->address == candidate;
        if (!taken)
        {
            // Keeps the address just given, not the one after it; the next search steps past it
            // while it is still held.
            m_nextFreeAddress = candidate;
            return candidate;
        }
        candidate = candidate == lastAddress ? firstAddress : static_cast<unsigned char>(candidate + 1);
    }
    // Zero lies outside 16 to 249, so Activate can read it as a refusal.
    return 0;
}

// Does nothing for a connection that is already activated or disabled, which lets PollTimeout call
// it on the whole list.
void TMbusRs485::Activate(TMbusRs485Device* c)
{
    TLockGuard guard(*this);
    if (!c || (c->flags & TMbusRs485Device::ACTIVATED) || c->Disabled())
        return;
    // A discovery slot has no device and keeps address 0, which is then the id Analyse expects in
    // the answer.
    if (c->Device())
    {
        const unsigned char address = GetFreeId();
        if (!address)
        {
            statics.Print(1, "Mbus no free address for %09lu\n", static_cast<unsigned long>(c->Index()));
            return;
        }
        c->address = address;
    }
    c->flags |= TMbusRs485Device::ACTIVATED;
    // With no device started, no exchange may be running. The timer's expiry then makes the first
    // call of PollNextDevice; otherwise the running chain reaches the new entry by itself.
    if (m_activeCount == 0)
        StartResponseTimer();
    m_priorities->Join(c, c->Priority());
    statics.Print(2, "Mbus activate %09lu, prio = %u\n", static_cast<unsigned long>(c->Index()),
                  c->Priority());
}

// Takes the connection out of the schedule but leaves it in the list, so PollTimeout can activate
// it again unless it is disabled.
void TMbusRs485::Deactivate(TMbusRs485Device* c)
{
    TLockGuard guard(*this);
    if (!c)
        return;
    m_priorities->Leave(c->Index(), c->Priority(), true);
    c->flags &= ~(TMbusRs485Device::ACTIVATED | TMbusRs485Device::REMOVE_DUE);
    // Only a start answer raised m_activeCount, so only a STARTED connection lowers it. The test
    // for zero keeps the byte from wrapping to 255.
    if (c->flags & TMbusRs485Device::STARTED)
    {
        SetStarted(c, false);
        c->flags &= ~TMbusRs485Device::STARTED;
        if (m_activeCount)
            --m_activeCount;
    }
    // Otherwise a later answer or time-out would still be charged to this connection.
    if (m_current == c)
        m_current = nullptr;
    if (m_previous == c)
        m_previous = nullptr;
}

// True means that the serial is known, not that activation worked: with no free address the
// connection stays inactive and PollTimeout tries again.
bool TMbusRs485::Enable(unsigned long serial)
{
    TLockGuard guard(*this);
    TMbusRs485Device* c = Connection(serial);
    if (!c)
        return false;
    if (c->Disabled())
        statics.Print(2, "Mbus Enable %09lu\n", serial);
    c->SetDisabled(false);
    Activate(c);
    return true;
}

bool TMbusRs485::Disable(unsigned long serial)
{
    TLockGuard guard(*this);
    TMbusRs485Device* c = Connection(serial);
    if (!c)
        return false;
    if (!c->Disabled())
        statics.Print(2, "Mbus Disable %09lu\n", serial);
    // A started device is to be sent a removal frame, so it stays scheduled until PollNextDevice
    // sends that and deactivates it. Any other connection is dropped at once.
    if ((c->flags & TMbusRs485Device::ACTIVATED) && (c->flags & TMbusRs485Device::STARTED))
        c->flags |= TMbusRs485Device::REMOVE_DUE;
    else
        Deactivate(c);
    c->SetDisabled(true);
    return true;
}

bool TMbusRs485::Add(TBusDevice* device, unsigned char priority)
{
    if (!device)
        return false;
    TLockGuard guard(*this);
    // A serial can be on the bus once only; a second Add is refused and creates nothing.
    if (Get(device->Index()))
        return false;
    auto* c = new TMbusRs485Device(device, priority);
    if (Size() == 0)
    {
        Codec()->MakeFrame(255, 0x21);
        SendFrame();
    }
    AddConnection(c);
    // The device is reported as disconnected from the outset; MSG_CONNECT_INDICATION follows when
    // its start answer arrives.
    Report(MSG_DISCONNECT_INDICATION, device->Index(), device);
    Activate(c);
    return true;
}

bool TMbusRs485::Remove(unsigned long serial)
{
    TLockGuard guard(*this);
    statics.Print(2, "Mbus remove %09lu\n", serial);
    TMbusRs485Device* c = Connection(serial);
    if (!c)
        return false;
    // The schedule and both pointers let go of the connection before the list removes it, so that
    // no later poll or answer reaches it. Unlike Disable, this sends the device no removal frame.
    m_priorities->Leave(c->Index(), c->Priority(), false);
    if (m_current == c)
        m_current = nullptr;
    if (m_previous == c)
        m_previous = nullptr;
    if (c->Device() && ReportQueue())
        ReportQueue()->DeleteMessages(c->Device());
    if ((c->flags & TMbusRs485Device::STARTED) && m_activeCount)
        --m_activeCount;
    TElementList::Remove(static_cast<std::uint32_t>(serial));
    return true;
}

TBusConnection* TMbusRs485::SetPriority(TBusDevice* device, unsigned char priority)
{
    if (!device)
        return nullptr;
    TLockGuard guard(*this);
    TMbusRs485Device* c = Connection(device->Index());
    if (!c || c->Priority() == priority)
        return c;
    // Leave is given the serial and the level, so it must run while the connection still has its
    // old priority.
    m_priorities->Leave(c->Index(), c->Priority(), false);
    if (m_priorities->Join(c, priority))
        c->SetPriority(priority);
    return c;
}

bool TMbusRs485::SetSerialNumber(TBusDevice* device, unsigned long serial)
{
    if (!device)
        return false;
    TLockGuard guard(*this);
    TMbusRs485Device* c = Connection(device->Index());
    if (!c)
        return false;
    if (c->Index() == serial)
        return true;
    // Taken by another connection (or a discovery slot): refused, nothing changes.
    if (Get(serial))
        return false;
    const std::uint32_t old = c->Index();
    if (c->flags & TMbusRs485Device::ACTIVATED)
    {
        // Clearing ACTIVATED lets the next PollTimeout activate the connection again, and its
        // assignment frame then carries the new serial.
        Deactivate(c);
        c->flags |= TMbusRs485Device::RENEW_LINK;
        Report(MSG_DISCONNECT_INDICATION, old, device);
    }
    // The schedule goes by serial too, so the entry must leave under the old one before Move
    // changes it.
    m_priorities->Leave(old, c->Priority(), false);
    Move(old, static_cast<std::uint32_t>(serial));
    return true;
}

void TMbusRs485::ResponseTimeout()
{
    TLockGuard guard(*this);
    TMbusRs485Device* c = m_current;
    // Discovery slots have no device, and silence is normal for them, so their misses are not
    // counted.
    if (c && c->Device())
    {
        // A damaged answer shows that the device is there, so it excuses this one time-out. The
        // flag is cleared, and plain silence next time counts as a miss.
        if (c->flags & TMbusRs485Device::REPLY_ON_WAY)
            c->flags &= ~TMbusRs485Device::REPLY_ON_WAY;
        else
            ++c->missed;
        statics.Print(3, "Mbus No response %lu, %u\n", static_cast<unsigned long>(c->Index()), c->missed);
        // With maxMissed at 5, the sixth miss in a row is the one that acts.
        if (c->missed > maxMissed)
        {
            // STARTED stays set beside REMOVE_DUE, so the next turn sends the removal frame and
            // then deactivates. As Connected is now false, further misses do not report the
            // disconnection again.
            if (c->Connected())
            {
                c->Pending()->Clear();
                c->flags &= ~(TMbusRs485Device::AWAITING_ACK | TMbusRs485Device::ACK_ASKED |
                              TMbusRs485Device::ACKNOWLEDGED);
                c->flags |= TMbusRs485Device::REMOVE_DUE;
                SetStarted(c, false);
                statics.Print(2, "Max responses missed  %lu, disconnect\n",
                              static_cast<unsigned long>(c->Index()));
                Report(MSG_DISCONNECT_INDICATION, c->Index(), c->Device());
            }
            // While no device is started, a silent one stays scheduled with its count reset. Once
            // others are running it is taken out, as each of its turns would cost them 300 ms, and
            // PollTimeout brings it back.
            if (m_activeCount == 0)
                c->missed = 0;
            else if (!(c->flags & TMbusRs485Device::REMOVE_DUE))
                Deactivate(c);
        }
    }
    PollNextDevice();
}

void TMbusRs485::PollTimeout()
{
    TLockGuard guard(*this);
    statics.Print(3, "Mbus Poll-check timer expired\n");
    // This is what brings back connections that were dropped for silence or found no free address.
    for (auto* c = static_cast<TMbusRs485Device*>(GetFirst()); c;
         c = static_cast<TMbusRs485Device*>(c->Next()))
        Activate(c);
}

void TMbusRs485::ReceiveBytes(const unsigned char* data, unsigned short count)
{
    TLockGuard guard(*this);
    TMbusMessage* codec = Codec();
    while (data && count)
    {
        // The codec moves data and count past the bytes it used, which ends the loop. One block
        // may hold part of a frame or several frames; a null frame means that more bytes are
        // needed.
        const T_MbusFrameInfo* frame = codec->Analyse(data, count);
        if (codec->Error() != TMbusMessage::ERR_NONE)
        {
            if (codec->Error() == TMbusMessage::ERR_CRC)
                statics.Print(2, "Mbus CRC error!\n");
            else if (codec->Error() == TMbusMessage::ERR_LENGTH)
                statics.Print(2, "Mbus wrong length! (wanted %u, got %u)\n", codec->Frame()->len(),
                              codec->Length() >= 5 ? codec->Length() - 5u : 0u);
            // The rest of the block is dropped and the response timer runs on. Its expiry goes to
            // the next device without counting a miss against this one.
            if (m_current)
                m_current->flags |= TMbusRs485Device::REPLY_ON_WAY;
            return;
        }
        if (frame && Analyse(frame))
        {
            ++m_exchanges;
            if (TMbusRs485Device* c = m_current)
            {
                c->flags &= ~TMbusRs485Device::REPLY_ON_WAY;
                const unsigned char both = TMbusRs485Device::AWAITING_ACK | TMbusRs485Device::ACKNOWLEDGED;
                // Both flags mean that a block was sent and has now been acknowledged, so only
                // here does it leave the queue.
                if ((c->flags & both) == both)
                {
                    c->flags &= ~both;
                    c->Pending()->Remove();
                }
            }
            // The exchange is over: its time-out must not count against the next one.
            m_responseTimer->Stop();
            PollNextDevice();
        }
    }
}

// False keeps the exchange open, so the response timer decides when to go on; true lets
// ReceiveBytes end it at once.
bool TMbusRs485::Analyse(const T_MbusFrameInfo* frame)
{
    TLockGuard guard(*this);
    // m_current is null after a deactivation or removal, and the frame is then judged against the
    // connection before it.
    TMbusRs485Device* c = m_current ? m_current : m_previous;
    if (!c || !frame)
        return false;
    if (frame->id() == c->address)
        c->flags &= ~TMbusRs485Device::REPLY_ON_WAY;
    // All stations share the line, so the master can hear its own frames; they are not answers.
    if (frame->type() & masterBit)
    {
        statics.Print(3, "Mbus Own frame received\n");
        return false;
    }
    if (frame->id() != c->address)
    {
        statics.Print(2, "Mbus Wrong ID! [%u <> %u]\n", frame->id(), c->address);
        statics.Print(2, "Mbus Curr = %09lu, Prev = %09lu\n", static_cast<unsigned long>(c->Index()),
                      m_previous ? static_cast<unsigned long>(m_previous->Index()) : 0ul);
        // This answer came after its time-out. If that was the only miss it is taken back, but the
        // payload is not handled and the current device is still awaited.
        if (m_previous && m_previous->address == frame->id())
        {
            statics.Print(2, "Mbus Late data arrived\n");
            if (m_previous->missed == 1)
            {
                m_previous->missed = 0;
                ++m_previous->link2;
            }
        }
        return false;
    }
    if (frame->type() & askAckBit)
        c->flags |= TMbusRs485Device::ACK_ASKED;
    if (frame->type() & ackBit)
        c->flags |= TMbusRs485Device::ACKNOWLEDGED;
    c->missed = 0;
    // Type 0xC8, for example, is kind 8, data, with both the acknowledgement and the request for
    // one set.
    const unsigned char kind = frame->type() & 0x1F;
    statics.Print(3, "Mbus %s\n", KindName(kind));
    switch (kind)
    {
    case MBUS_START:
    {
        // A repeated start answer must not count the same device twice, because Deactivate takes
        // off only one.
        if (!(c->flags & TMbusRs485Device::STARTED))
            ++m_activeCount;
        c->flags |= TMbusRs485Device::STARTED;
        SetStarted(c, true);
        // Code 0 is TYPE_CHECK in messageNames. The block is only queued here and goes out as data
        // at one of the device's next turns.
        const unsigned char typeCheck = 0;
        c->Send(&typeCheck, 1);
        statics.Print(2, "Mbus connect indication %09lu\n", static_cast<unsigned long>(c->Index()));
        if (c->Device())
            Report(MSG_CONNECT_INDICATION, c->Index(), c->Device());
        return true;
    }
    case MBUS_ID_CHECK_RESPONSE:
    {
        // The deciphered length still counts the four header bytes.
        if (frame->len() < 8)
            return false;
        const unsigned char* d = frame->data();
        const std::uint32_t serial =
            (std::uint32_t(d[0]) << 24) | (std::uint32_t(d[1]) << 16) | (std::uint32_t(d[2]) << 8) | d[3];
        // A slot accepts only its own type: 0x05FFFFFF takes 0x05001234 and ignores 0x06001234.
        if ((serial >> 24) != (c->Index() >> 24))
            return false;
        // A serial already on the bus is enabled again rather than reported as new. The exchange
        // stays open, so the next poll comes with the time-out.
        if (TMbusRs485Device* known = Connection(serial))
        {
            statics.Print(2, "Mbus Connect ack %09lu\n", static_cast<unsigned long>(serial));
            if (known->Device())
                Report(MSG_CONNECT_ACKNOWLEDGE, serial, known->Device());
            Enable(serial);
            return false;
        }
        statics.Print(2, "Mbus assign indication %09lu\n", static_cast<unsigned long>(serial));
        // Nothing is added here; the device joins the bus only when Add is called for it.
        Report(MSG_ASSIGN_INDICATION, serial, this);
        return true;
    }
    // The miss count was reset above, so a device that answers only with rejections never gathers
    // enough misses to be dropped.
    case MBUS_REJ:
        statics.Print(3, "Mbus reject indication!\n");
        return false;
    case MBUS_DATA:
        if (frame->len() < 1)
            return true;
        // The first payload byte is not handed on and the message code is the second: a len of 5
        // reports 4 bytes, a len of 1 reports none.
        if (frame->len() > 1)
            statics.Print(3, "Mbus [%s]\n", MessageName(frame->data()[1]));
        if (c->Device())
            Report(MSG_DATA_INDICATION, c->Index(), c->Device(), frame->data() + 1,
                   static_cast<std::uint16_t>(frame->len() - 1));
        return true;
    default:
        return true;
    }
}

void TMbusRs485::HandleMessage(TMessage* message)
{
    TLockGuard guard(*this);
    switch (message->id)
    {
    case MSG_TIMER_EXPIRED:
        // An expiry that a later start or stop overtook belongs to an exchange already over.
        if (message->sender == m_responseTimer && m_responseTimer->IsCurrent(*message))
            ResponseTimeout();
        else if (message->sender == m_pollTimer)
            PollTimeout();
        break;
    case TComport::messageData:
        ReceiveBytes(message->data.get(), message->length);
        break;
    case TComport::messageError:
        // The parameter is read as an errno value. The error is only traced; polling goes on
        // through the time-outs.
        statics.Print(1, "Comport exception: %s\n", std::strerror(static_cast<int>(message->param)));
        break;
    default:
        break;
    }
}

} // namespace KovLibrary
