#pragma once

#include "kov/net/Acceptor.h"
#include "kov/net/Admission.h"
#include "kov/net/SendBudget.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A simulated ISDN dialer service on loopback. It takes the program's REQUEST documents over
// TCP and answers with exactly the RESPONSE documents that the program's dialer reads (see
// winvyn/link/VynDialer.h). A "call" is a TCP connection to the requested IP address and port,
// so the panel at the far end may be panelsim or any plain TCP peer; bytes are carried both
// ways, radix-64 inside the XML on the service side and raw on the panel side.
//
// Each service client has at most one call. A call that cannot be made (or is not answered
// within the call time-out), a disconnect request and a panel that hangs up are all answered
// with a disconnect response.
//
// No peer holds up the others: nothing it sends or is sent blocks the service. A request
// longer than maxRequest ends its client; what a client or a panel does not take waits in a
// queue, and while it holds queueMark bytes the side that feeds it is not read; a client that
// takes none of its answers for the send time-out is closed. Clients are let in by a
// TAdmission: past its caps the client quiet longest goes for a newcomer, and a client whose
// link (and call) carries nothing for the idle time-out is closed.
//
// Runs its own thread from construction to destruction; every operation is thread-safe.
class TDialerSim
{
public:
    // Far more than the largest request the program sends (65,535 bytes of data in radix-64).
    static constexpr std::size_t maxRequest = std::size_t{256} << 10;
    static constexpr std::size_t queueMark = std::size_t{256} << 10;
    static constexpr std::chrono::milliseconds defaultCallTimeout{10000};
    static constexpr std::chrono::milliseconds defaultSendTimeout{KovLibrary::TSendBudget::defaultTimeoutMs};

    struct T_Request
    {
        std::string type;
        std::string msn;
        std::string ip;
        std::string port;
        // The DATA text as received, and the bytes it stands for.
        std::string dataText;
        std::string data;
        bool hasData{false};
    };

    // Clients at once (each with its call), from one address, and their idle time-out.
    static KovLibrary::TAdmission::T_Limits DefaultAdmission();

    // Listens on the loopback port (0: a free one, see Port). A send time-out of 0: never.
    explicit TDialerSim(std::uint16_t port = 0, std::chrono::milliseconds callTimeout = defaultCallTimeout,
                        const KovLibrary::TAdmission::T_Limits& admission = DefaultAdmission(),
                        std::chrono::milliseconds sendTimeout = defaultSendTimeout);
    ~TDialerSim();
    TDialerSim(const TDialerSim&) = delete;
    TDialerSim& operator=(const TDialerSim&) = delete;

    // 0 when the port could not be taken.
    std::uint16_t Port() const { return m_port; }

    // The requests received last (at least keptRequests / 2 of them, all of them until
    // keptRequests have come), in order, from every client.
    std::vector<T_Request> Requests();
    static constexpr std::size_t keptRequests = 1024;
    // Waits until at least count requests have arrived in all (or patience runs out).
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(20));
    // Service clients connected and calls up now.
    std::size_t Clients();
    std::size_t Calls();
    // Waits until the condition over (clients, calls) holds.
    bool WaitFor(std::size_t clients, std::size_t calls,
                 std::chrono::milliseconds patience = std::chrono::seconds(20));
    // Closes every client's service connection (and its call).
    void DropClients();
    // Hangs up every call from the panel's side.
    void HangUpCalls();
    // Sends text as it is to every client (answers the tests want to shape themselves).
    void SendRaw(const std::string& text);

private:
    struct T_Client;
    void Run();
    void Wake();
    void ReadClient(T_Client& client);
    void HandleRequest(T_Client& client, const std::string& document);
    void ReadPanel(T_Client& client);
    // The call's connect has ended (or timed out): answered either way.
    void CallAnswered(T_Client& client, bool timedOut);
    void EndCall(T_Client& client, const char* cause);
    static void Send(T_Client& client, const std::string& text);
    // Sends what the client takes now of its answers; closes it when it has gone.
    static void SendToClient(T_Client& client);
    static void SendToPanel(T_Client& client, const std::string& bytes);
    // Time until the soonest call's time-out; -1 with none under way.
    int MillisecondsToCallTimeout() const;
    // Time until the soonest client's answers have waited the send time-out untaken; -1 with none.
    int MillisecondsToStall() const;
    // Takes the new connection in, or closes it.
    void Admit(int handle);
    // Closes the client's link; it is dropped with its call at the end of the pass.
    static void CloseClient(T_Client& client);

    std::uint16_t m_port{0};
    std::chrono::milliseconds m_callTimeout;
    std::chrono::milliseconds m_sendTimeout;
    int m_listener{-1};
    KovLibrary::TAcceptor m_acceptor{0};
    KovLibrary::TAdmission m_admission;
    int m_wake[2]{-1, -1};
    bool m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<T_Request> m_requests;
    std::size_t m_requestCount{0};
    std::vector<T_Client*> m_clients;
    // Work the tests ask of the service thread.
    bool m_dropClients{false};
    bool m_hangUp{false};
    std::vector<std::string> m_raw;
    std::thread m_thread;
};

// The service's radix-64 request text of a REQUEST document, split out; false when it is none.
bool ParseDialerRequest(const std::string& document, TDialerSim::T_Request& request);
