#pragma once

#include "kov/net/UdpSocket.h"
#include "kov/runtime/BaseClass.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace KovLibrary
{

class TConsole;

// Where the STUN client asks from and whom: its own UDP port, the port of the servers and the
// public servers tried in order. The defaults are the system's.
struct T_StunSettings
{
    std::uint16_t localPort{3478};
    std::uint16_t serverPort{3478};
    std::array<std::array<unsigned char, 4>, 4> servers{{
        {217, 10, 68, 152},
        {216, 93, 246, 18},
        {212, 227, 67, 33},
        {77, 72, 169, 213},
    }};
    std::uint32_t answerWaitMs{500};
};

// Finds the public IPv4 address under which the host is seen (its address behind NAT) with a
// classic STUN binding request (RFC 3489). Blocking: each server asked costs the caller about
// 500 ms. Answers are taken only from a server that was asked and only when they carry the
// request's transaction id; the mapped address is read from their MAPPED-ADDRESS attribute.
class TStunClient : public TBaseClass
{
public:
    static constexpr const char* className = "TStunClient";
    static TClassStatics statics;
    static constexpr std::uint16_t requestLength = 28;
    static constexpr std::array<unsigned char, 16> transactionId{'K', 'o', 'v', ' ', 'S', 'T', 'U', 'N',
                                                                 ' ', 'b', 'i', 'n', 'd', 'i', 'n', 'g'};

    // The console is kept, not owned. Opens the socket on the local port; IsOpen tells whether
    // that worked (a port in use, say, leaves it closed and every ask false).
    explicit TStunClient(TConsole* console, const T_StunSettings& settings = {});
    ~TStunClient() override;
    TStunClient(const TStunClient&) = delete;
    TStunClient& operator=(const TStunClient&) = delete;

    // Asks the servers in order until one answers. The text (16 bytes at least) gets the
    // address as "%d.%d.%d.%d"; false when none answered or the socket is not open.
    bool GetNatAddress(char* text);
    // Asks one server (4-byte IPv4 address).
    bool GetNatAddress(char* text, const unsigned char* server);
    static void HandleMessage(TMessage* message);

    // The binding request: type 1, length 8, the transaction id, CHANGE-REQUEST 0.
    static void BindingRequest(unsigned char* request);
    TUdpSocket* Socket() const { return m_socket.get(); }
    TConsole* Console() const { return m_console; }
    bool IsOpen() const { return m_open; }

private:
    // The mapped address of an answer from the sender; false when it is not one of ours.
    bool ReadAnswer(const T_IpInfo& sender, const unsigned char* datagram, std::uint32_t length,
                    unsigned char* mapped);

    TConsole* m_console;
    T_StunSettings m_settings;
    TMessageQueue* m_queue{nullptr};
    TBuffer m_receiveBuffer{128};
    std::unique_ptr<TUdpSocket> m_socket;
    std::mutex m_lock;
    bool m_answered{false};
    unsigned char m_mapped[4]{};
    unsigned char m_asked[4]{};
    bool m_open{false};

    static TMessageScheduler* pScheduler;
};

} // namespace KovLibrary
