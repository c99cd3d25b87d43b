/*
 * Asks one server for the time over UDP and, from an accepted answer, may set the clock and tells
 * the observers. Timer expiries and received datagrams both arrive as messages on the client's
 * queue, where MessageHandler turns the first into Poll and the second into AdjustTime. Poll keeps
 * the stamp it sends in m_originate, and AdjustTime accepts an answer only if it carries that
 * stamp back. m_lock guards the stored times, since Poll and the getters can be called from other
 * threads. Scheduler and timer list are class-wide, while queue, socket and timer belong to each
 * client.
 */
#include "kov/net/NtpClient.h"

#include "kov/console/Console.h"
#include "kov/runtime/DateTime.h"
#include "kov/runtime/Timer.h"

#include <cstring>
#include <ctime>
#include <utility>

namespace KovLibrary
{
namespace
{
std::uint32_t Long(const unsigned char* p)
{
    // Bytes are in network order, highest first. The casts come before the shifts because a byte
    // promotes to signed int, where 0x80 << 24 would not fit.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void PutLong(unsigned char* p, std::uint32_t value)
{
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

T_NtpTime Stamp(const unsigned char* p)
{
    return T_NtpTime{Long(p), Long(p + 4)};
}

// The 16.16 fixed-point seconds of the root delay and dispersion, in microseconds.
double FixedMicroseconds(std::int32_t value)
{
    // One unit is 1/65536 s, and 1000000 / 65536 = 15.2587890625; so 0x00010000, one second, gives
    // 1000000.
    return value * 15.2587890625;
}
} // namespace

TClassStatics TNtpClient::statics(TNtpClient::className);
TMessageScheduler* TNtpClient::pScheduler = nullptr;
TTimerList* TNtpClient::pTimerList = nullptr;

TNtpClient::TNtpClient(const unsigned char* server, bool setTime, const T_NtpSettings& settings)
    : TBaseClass(className), m_setTime(setTime), m_settings(settings)
{
    // The queue and timer below are made from these two shared objects, so Enter has to come
    // first.
    statics.Enter(
        []
        {
            pScheduler = new TMessageScheduler("TNtpClient");
            pTimerList = new TTimerList("TNtpClient", 1000);
        });
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    if (server)
        std::memcpy(m_server.Address, server, 4);
    m_server.Port = m_settings.serverPort;
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    // MessageHandler is static and finds its client again through this owner.
    m_queue->SetOwner(this);
    m_socket = std::make_unique<TUdpSocket>(m_queue, nullptr);
    // Set before Open, so that the buffer is in place when the first datagram arrives.
    m_socket->SetReceiveBuffer(&m_receiveBuffer);
    m_open = m_socket->Open(nullptr, 0);
    // The timer comes last because its expiry leads to Poll, which uses the socket.
    m_pollTimer = pTimerList->Add("Poll timer", m_queue);
    m_pollTimer->Set(m_settings.pollSeconds);
    m_pollTimer->Start(true);
}

TNtpClient::~TNtpClient()
{
    // The order matters: first no new expiries, then no further handling, then the socket, and the
    // queue only after the socket that was given it.
    pTimerList->Delete(m_pollTimer);
    TMessageScheduler* scheduler = m_queue->Scheduler();
    scheduler->Disable(m_queue);
    {
        // A poll or an answer being handled ends before the socket goes.
        TLockGuard run(m_queue->RunLock());
    }
    m_socket.reset();
    scheduler->DeleteMessageQueue(m_queue);
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    TMessageScheduler* retired = nullptr;
    statics.Leave(
        [&]
        {
            delete pTimerList;
            pTimerList = nullptr;
            // Only taken out here and retired after Leave has returned; the local pointer stays
            // null if this function is not run.
            retired = std::exchange(pScheduler, nullptr);
        });
    TMessageScheduler::Retire(retired);
}

std::uint32_t TNtpClient::FractionFromMicroseconds(std::uint32_t microseconds)
{
    // Approximates 2^32 / 1000000 = 4294.967296 as 4294 + 1981/2048 in 32-bit arithmetic. 500000
    // gives 2147000000 + 483642 = 2147483642, 6 below the exact half. The input must be below one
    // million, or the sum can overflow.
    return 4294u * microseconds + ((1981u * microseconds) >> 11);
}

std::uint32_t TNtpClient::MicrosecondsFromFraction(std::uint32_t fraction)
{
    // Dividing by 4096 instead of 4294.967 gives too much, so 759 is taken off for each 2^26 of
    // the fraction, rounded to the nearest step. For 0x80000000 that is 524288 - 759 * 32 =
    // 500000. The stepwise correction makes this an approximation, but the result stays within 0
    // to 999999.
    return (fraction >> 12) - 759u * (((fraction >> 10) + 32768u) >> 16);
}

T_NtpTime TNtpClient::ToNtp(const T_TimeValue& time)
{
    return T_NtpTime{static_cast<std::uint32_t>(time.tv_sec) + secondsFrom1900To1970,
                     FractionFromMicroseconds(static_cast<std::uint32_t>(time.tv_usec))};
}

T_TimeValue TNtpClient::FromNtp(const T_NtpTime& time)
{
    // The subtraction wraps in 32 bits before it is widened, so times after the NTP seconds roll
    // over still come out right: 0 becomes 2085978496, in 2036, and not a negative time.
    return T_TimeValue{static_cast<std::int64_t>(time.seconds - secondsFrom1900To1970),
                       static_cast<std::int32_t>(MicrosecondsFromFraction(time.fraction))};
}

bool TNtpClient::SetSystemClock(const T_TimeValue& time)
{
    const timespec value{static_cast<time_t>(time.tv_sec), static_cast<long>(time.tv_usec) * 1000};
    return ::clock_settime(CLOCK_REALTIME, &value) == 0;
}

T_TimeValue TNtpClient::SentTime()
{
    std::lock_guard guard(m_lock);
    return m_sent;
}

T_TimeValue TNtpClient::ReceivedTime()
{
    std::lock_guard guard(m_lock);
    return m_received;
}

bool TNtpClient::Poll()
{
    unsigned char request[packetLength]{};
    request[0] = 0x1B; // leap indicator 0, version 3, mode 3 (client)
    request[1] = 0;    // stratum
    request[2] = 4;    // poll
    request[3] = 0xFA; // precision -6
    // Root delay and root dispersion, each 1.0 second in 16.16 fixed point.
    PutLong(request + 4, 0x00010000);
    PutLong(request + 8, 0x00010000);
    T_TimeValue now;
    gettimeofday(&now, nullptr);
    const T_NtpTime stamp = ToNtp(now);
    // The transmit stamp sits at offset 40; a server copies it into the originate field of its
    // reply, at offset 24.
    PutLong(request + 40, stamp.seconds);
    PutLong(request + 44, stamp.fraction);
    {
        // Stored before the send, so that even an immediate reply finds the stamp it is compared
        // with. The lock is released before the socket is used.
        std::lock_guard guard(m_lock);
        m_sent = now;
        m_originate = stamp;
    }
    return m_socket->WriteTo(&m_server, request, packetLength);
}

bool TNtpClient::FromServer(const T_IpInfo& sender)
{
    return std::memcmp(sender.Address, m_server.Address, 4) == 0 && sender.Port == m_server.Port;
}

void TNtpClient::AdjustTime(const unsigned char* answer, std::uint16_t length)
{
    if (!answer || length < packetLength)
        return;
    // The first byte packs 2, 3 and 3 bits: 0x1C is leap 0, version 3, mode 4 (server).
    const unsigned leap = answer[0] >> 6, version = (answer[0] >> 3) & 7, mode = answer[0] & 7;
    const unsigned stratum = answer[1];
    // Poll and precision are signed powers of two, so 0xFA has to become -6 and not 250.
    const int poll = static_cast<std::int8_t>(answer[2]);
    const int precision = static_cast<std::int8_t>(answer[3]);
    const auto rootDelay = static_cast<std::int32_t>(Long(answer + 4));
    const auto rootDispersion = static_cast<std::int32_t>(Long(answer + 8));
    const unsigned char* refid = answer + 12;
    const T_NtpTime reference = Stamp(answer + 16), originate = Stamp(answer + 24),
                    receive = Stamp(answer + 32), transmit = Stamp(answer + 40);
    // Copied out under the lock, so that the clock callback and the observers below run without it
    // and may call the getters.
    T_NtpTime expected;
    T_TimeValue received;
    {
        std::lock_guard guard(m_lock);
        expected = m_originate;
        received = m_received;
    }
    // Whoever else sends us a datagram must not get to set the clock.
    if (mode != 4 || stratum == 0 || stratum > 15 || leap == 3 || transmit == T_NtpTime{} ||
        originate != expected)
    {
        statics.Print(1, "Answer ignored: mode %u, stratum %u, not the reply to our request\n", mode,
                      stratum);
        return;
    }
    // The server's transmit time is used as it stands; the receive time serves only the log below.
    T_TimeValue time = FromNtp(transmit);
    time.tv_sec += m_settings.localOffset;
    if (m_setTime)
    {
        // A refused setting is only logged; the observers are told the time all the same.
        const bool set = m_settings.setClock ? m_settings.setClock(time) : SetSystemClock(time);
        if (!set)
            statics.Print(1, "Error settting new time!\n");
    }
    // Two values in the host's byte order, with the seconds cut to 32 bits and localOffset already
    // added.
    unsigned char data[8];
    const auto seconds = static_cast<std::uint32_t>(time.tv_sec);
    const auto microseconds = static_cast<std::uint32_t>(time.tv_usec);
    std::memcpy(data, &seconds, 4);
    std::memcpy(data + 4, &microseconds, 4);
    Notify(MSG_CLOCK_SET, 0, data, sizeof data, false);

    statics.Print(1, "LI=%d  VN=%d  Mode=%d  Stratum=%d  Poll=%d  Precision=%d\n", leap, version, mode,
                  stratum, poll, precision);
    statics.Print(1, "Delay=%.1f  Dispersion=%.1f  Refid=%u.%u.%u.%u\n", FixedMicroseconds(rootDelay),
                  FixedMicroseconds(rootDispersion), refid[0], refid[1], refid[2], refid[3]);
    const T_NtpTime ours = ToNtp(received);
    // The fractions are printed as raw 32-bit numbers, not as decimal places: half a second shows
    // as .2147483648.
    statics.Print(1, "Reference %u.%.10u\n", reference.seconds, reference.fraction);
    statics.Print(1, "Originate %u.%.10u\n", originate.seconds, originate.fraction);
    statics.Print(1, "Receive   %u.%.10u\n", receive.seconds, receive.fraction);
    statics.Print(1, "Transmit  %u.%.10u\n", transmit.seconds, transmit.fraction);
    statics.Print(1, "Our recv  %u.%.10u\n", ours.seconds, ours.fraction);
}

void TNtpClient::MessageHandler(TMessage* message)
{
    auto* client = dynamic_cast<TNtpClient*>(message->Owner());
    if (!client)
        return;
    if (message->id == MSG_TIMER_EXPIRED)
    {
        client->Poll();
        return;
    }
    if (message->id != MSG_SOCKET_DATA)
        return;
    unsigned char* block = nullptr;
    // The block holds the sender as T_IpInfo::size bytes, followed by the datagram. The unique_ptr
    // frees it on every way out, and the length is tested before the block is read.
    const std::uint32_t length = client->m_receiveBuffer.Remove(&block);
    const std::unique_ptr<unsigned char[]> owned(block);
    if (length < T_IpInfo::size || !client->FromServer(T_IpInfo::FromBytes(block)))
        return;
    {
        T_TimeValue now;
        gettimeofday(&now, nullptr);
        std::lock_guard guard(client->m_lock);
        client->m_received = now;
    }
    client->AdjustTime(block + T_IpInfo::size, static_cast<std::uint16_t>(length - T_IpInfo::size));
}

} // namespace KovLibrary
