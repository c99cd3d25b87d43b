#pragma once

#include "kov/console/MonitorScheduler.h"
#include "kov/net/Admission.h"
#include "kov/net/SendBudget.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/GuessThrottle.h"
#include "kov/runtime/Mutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace KovLibrary
{

class TMessage;
class TMessageQueue;
class TMonitorClient;
class TServerSocket;
class TSocket;
struct T_FlashSoftware;

// Where the debug menu listens and whom it lets in. No credentials are built in: while
// either is empty every login is refused.
struct T_MonitorSettings
{
    std::string address{"127.0.0.1"};
    std::uint16_t port{4000};
    std::string userName;
    std::string password;
    // A connection that has not logged in by then is closed.
    std::uint32_t loginTimeoutMs{10000};
    // A terminal logged in that has sent nothing for this long is closed; 0: never.
    std::uint32_t idleTimeoutMs{1800000};
    // Connections not logged in held at once; for one more the one that came first of them is
    // closed, while those logged in are served.
    std::uint32_t loginLinks{8};
    // Connections held at once, and from one address; past them a newcomer takes the place of
    // one not logged in, or is closed.
    std::uint32_t links{32};
    std::uint32_t linksPerAddress{16};
    // How fast guesses are answered, from one address and from all.
    TGuessThrottle::T_Limits guesses;
    // Bytes a terminal may have sent that the menu has not taken yet before its connection
    // reads no more (a firmware image comes in ZMODEM blocks of at most 8 KiB).
    std::uint32_t readMark{64 * 1024};
    // Bytes of screens a terminal has not taken before its connection reads no more, and how long
    // it may take none of them before it is closed (TSendBudget).
    std::uint32_t sendMark{TSendBudget::defaultMark};
    std::uint32_t sendTimeoutMs{TSendBudget::defaultTimeoutMs};
};

// The remote debug menu: a TCP server whose every connection is a TMonitorClient, all on
// the scheduler "TMonitorScheduler". Clients are numbered from 1 in the list, which is
// guarded by the menu's lock: trace output from any thread never meets a client that is
// being deleted. The handler may also run on the socket server's thread, which delivers
// a connection's close before it deletes the connection.
class TMonitorMenu : public TMonitorScheduler, public TElementList
{
public:
    static constexpr const char* className = "TMonitorMenu";
    static TClassStatics statics;

    // Listens on the settings' address, on their port or the first free one above it; runs
    // without a listener when none opens (Port() is 0 then). The table is not copied.
    TMonitorMenu(std::uint16_t port, const T_FlashSoftware* table);
    TMonitorMenu(const T_MonitorSettings& settings, const T_FlashSoftware* table);
    // Closes every client without a word, then the listener.
    ~TMonitorMenu() override;

    // The port listened on, 0 when none.
    std::uint16_t Port() const { return m_port; }
    const T_FlashSoftware* Software() const { return m_software; }
    const T_MonitorSettings& Settings() const { return m_settings; }
    // True only for the configured user name and password, both set; compares in time that
    // does not depend on where the texts differ.
    bool CheckLogin(const std::string& userName, const std::string& password) const;
    // A login on the socket's link from the address (IPv4, host order) was compared at tick
    // now: the tick at which its answer may go, whether right or not. A link logged in no
    // longer goes for newcomers, and its address is known; a refused one goes first.
    std::uint64_t LoginAnswerAt(const TSocket* socket, std::uint32_t address, bool refused,
                                std::uint64_t now);

    // Sends the prefix and the text to every client in monitor mode; any thread.
    void TextOutA(const char* prefix, const char* text);
    // Clients connected now.
    std::uint32_t Clients();
    // The client with that number, or null; valid while its connection is open.
    TMonitorClient* GetClient(std::uint32_t number);

    static void MessageHandler(TMessage* message);

private:
    void Open(const std::string& address, std::uint16_t port);
    TMonitorClient* ClientOf(const TBaseClass* socket);
    void DeleteClient(TMonitorClient* client);
    // Takes the connection in; false when it was refused. The client of a link not logged in
    // whose place it took is handed back in evicted, its connection closed: the caller deletes
    // it, as no close of it follows. With the lock held.
    bool Admit(TSocket* socket, TMonitorClient*& evicted);

    TMessageQueue* m_queue{nullptr};
    std::unique_ptr<TServerSocket> m_server;
    TMutex m_lock{true};
    const T_FlashSoftware* m_software;
    T_MonitorSettings m_settings;
    std::uint16_t m_port{0};
    std::atomic<bool> m_closing{false};
    TGuessThrottle m_guesses;
    // Keyed by the clients' sockets; under the lock.
    TAdmission m_admission;
};

} // namespace KovLibrary
