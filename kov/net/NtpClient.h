#pragma once

#include "kov/net/UdpSocket.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/Message.h"
#include "kov/runtime/MessageQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace KovLibrary
{

class TKovTimer;
class TTimerList;

// An NTP time stamp (RFC 1305): seconds since 1900-01-01 and a binary fraction of a second.
struct T_NtpTime
{
    std::uint32_t seconds{0};
    std::uint32_t fraction{0};

    friend bool operator==(const T_NtpTime&, const T_NtpTime&) = default;
};

// How the SNTP client works; the defaults are the system's.
struct T_NtpSettings
{
    std::uint16_t serverPort{123};
    // Added to the server's UTC time: the panels keep a fixed local time of UTC + 1 hour.
    std::int32_t localOffset{3600};
    std::uint32_t pollSeconds{300};
    // Sets the host's clock; false when refused. Null: the system clock.
    std::function<bool(const T_TimeValue& time)> setClock;
};

// Keeps time from one NTP server: every 5 minutes an SNTP request (RFC 1769: version 3, client
// mode) to the server; the answer may set the host's clock and is told to the observers as
// 565 (data: seconds since 1970 and microseconds, two 32-bit values). Only the server's
// reply to the latest request counts: it must come from the server, in server mode, carry the
// request's time stamp as its originate time, and have a valid stratum.
class TNtpClient : public TSubject
{
public:
    static constexpr const char* className = "TNtpClient";
    static constexpr std::uint32_t secondsFrom1900To1970 = 2208988800u;
    static constexpr std::uint16_t packetLength = 48;
    static TClassStatics statics;

    // The server is a 4-byte IPv4 address. The first request goes out when the poll timer
    // first expires. IsOpen tells whether the socket could be opened; without it no request
    // goes out.
    TNtpClient(const unsigned char* server, bool setTime, const T_NtpSettings& settings = {});
    ~TNtpClient() override;
    TNtpClient(const TNtpClient&) = delete;
    TNtpClient& operator=(const TNtpClient&) = delete;

    // Sends one request now; false when it could not be queued (the socket is not open).
    bool Poll();
    // Handles one answer (48 bytes at least; shorter ones are ignored).
    void AdjustTime(const unsigned char* answer, std::uint16_t length);
    static void MessageHandler(TMessage* message);

    static T_NtpTime ToNtp(const T_TimeValue& time);
    // Seconds since 1970 (modulo 2^32 of the NTP seconds) and microseconds.
    static T_TimeValue FromNtp(const T_NtpTime& time);
    static std::uint32_t FractionFromMicroseconds(std::uint32_t microseconds);
    static std::uint32_t MicrosecondsFromFraction(std::uint32_t fraction);
    // Sets the system's clock; false when the system refuses.
    static bool SetSystemClock(const T_TimeValue& time);

    T_TimeValue SentTime();
    T_TimeValue ReceivedTime();
    TUdpSocket* Socket() const { return m_socket.get(); }
    bool IsOpen() const { return m_open; }
    TKovTimer* PollTimer() const { return m_pollTimer; }

private:
    bool FromServer(const T_IpInfo& sender);

    TKovTimer* m_pollTimer{nullptr};
    T_IpInfo m_server;
    T_TimeValue m_sent{};
    T_TimeValue m_received{};
    T_NtpTime m_originate{};
    TBuffer m_receiveBuffer{128};
    std::unique_ptr<TUdpSocket> m_socket;
    TMessageQueue* m_queue{nullptr};
    bool m_setTime;
    bool m_open{false};
    T_NtpSettings m_settings;
    std::mutex m_lock;

    static TMessageScheduler* pScheduler;
    static TTimerList* pTimerList;
};

} // namespace KovLibrary
