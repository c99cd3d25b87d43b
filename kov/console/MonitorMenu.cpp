/*
 * Listens for remote terminals, decides which links may stay and gives each admitted one a
 * TMonitorClient. Socket events arrive in MessageHandler: a new link passes Admit and gets a
 * client, data goes to the client found by its socket, and a closed link takes its client with it.
 * Clients come back here for CheckLogin and LoginAnswerAt. m_lock guards the client list, the
 * guess throttle and the admission; clients are deleted outside it, because their destructor waits
 * for the scheduler, whose handlers take m_lock themselves.
 */
#include "kov/console/MonitorMenu.h"

#include "kov/console/MonitorClient.h"
#include "kov/net/ServerSocket.h"
#include "kov/net/Socket.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/MessageQueue.h"

#include <arpa/inet.h>

#include <vector>

namespace KovLibrary
{

TClassStatics TMonitorMenu::statics(TMonitorMenu::className);

namespace
{
// Every byte of both texts is looked at, whatever the first difference.
bool SameText(const std::string& typed, const std::string& expected)
{
    const std::size_t length = std::max(typed.size(), expected.size());
    // The shorter text is filled up with zero bytes, so the sizes are compared separately;
    // otherwise a text with zero bytes added would equal the one without. Differences are gathered
    // with OR and judged at the end, so the time taken does not tell where the first wrong
    // character was.
    unsigned difference = typed.size() != expected.size() ? 1u : 0u;
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto a = static_cast<unsigned char>(i < typed.size() ? typed[i] : 0);
        const auto b = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

// Sockets are known by their base, as their messages name them.
TAdmission::T_Link Link(const TBaseClass* socket)
{
    return reinterpret_cast<TAdmission::T_Link>(socket);
}

T_MonitorSettings OnPort(std::uint16_t port)
{
    T_MonitorSettings settings;
    settings.port = port;
    return settings;
}
} // namespace

TMonitorMenu::TMonitorMenu(std::uint16_t port, const T_FlashSoftware* table)
    : TMonitorMenu(OnPort(port), table)
{
}

TMonitorMenu::TMonitorMenu(const T_MonitorSettings& settings, const T_FlashSoftware* table)
    : TBaseClass(className), TElementList(true), m_software(table), m_settings(settings),
      m_guesses(settings.guesses), m_admission(
                                       [&]
                                       {
                                           TAdmission::T_Limits limits;
                                           // The total is never below the number allowed to be
                                           // logging in: with links at 4 and loginLinks at 8 it is
                                           // 8.
                                           limits.links = std::max(settings.links, settings.loginLinks);
                                           limits.strangers = settings.loginLinks;
                                           limits.perAddress = settings.linksPerAddress;
                                           // Each client times its own login.
                                           limits.loginTimeoutMs = 0;
                                           return limits;
                                       }())
{
    statics.Enter();
    // The queue must exist before Open, which builds the server socket with it.
    m_queue = Scheduler()->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
    Open(settings.address, settings.port);
}

TMonitorMenu::~TMonitorMenu()
{
    TMessageScheduler* scheduler = Scheduler();
    {
        // With no handler running, the clients let go of their sockets and new connections
        // are turned away.
        TLockGuard running(*scheduler);
        // Handlers run with the scheduler held and take m_lock inside, so the two are locked in
        // the same order here.
        TLockGuard guard(m_lock);
        m_closing = true;
        for (TListElement* e = GetFirst(); e; e = e->Next())
            static_cast<TMonitorClient*>(e)->Detach();
    }
    // Without our locks: the server waits for a relay that may be running our handler.
    m_server.reset();
    scheduler->DeleteMessageQueue(m_queue);
    std::vector<TMonitorClient*> clients;
    {
        // The list is emptied under the lock, but the clients are deleted after it:
        // ~TMonitorClient locks the scheduler, and doing so with m_lock held would reverse the
        // lock order.
        TLockGuard guard(m_lock);
        while (TListElement* element = GetFirst())
        {
            Disconnect(element);
            clients.push_back(static_cast<TMonitorClient*>(element));
        }
    }
    for (TMonitorClient* client : clients)
        delete client;
    statics.Leave();
}

void TMonitorMenu::Open(const std::string& address, std::uint16_t port)
{
    m_server = std::make_unique<TServerSocket>(m_queue, "TMonitorMenu");
    m_server->SetReadMark(m_settings.readMark);
    m_server->SetSendMark(m_settings.sendMark);
    m_server->SetSendTimeout(m_settings.sendTimeoutMs);
    // Takes the first port that opens, counting up: if 4000 fails, 4001 is tried. The counter has
    // 32 bits because a 16-bit one would wrap from 65535 to 0 and the loop would not end.
    for (std::uint32_t p = port; p <= 65535; ++p)
    {
        if (m_server->Open(address.c_str(), static_cast<std::uint16_t>(p)))
        {
            unsigned char local[4];
            // Asked back from the socket, because with port 0 the system has chosen the number.
            m_port = m_server->OwnAddress(local);
            statics.Print(1, "Monitor menu listening on %s:%u\n", address.c_str(), m_port);
            return;
        }
        // Port 0 asks the system for any port: a failure there is not one of ports.
        if (p == 0)
            break;
    }
    statics.Print(1, "Monitor menu: no port from %u up can be opened, running without it\n", port);
    m_server.reset();
}

bool TMonitorMenu::CheckLogin(const std::string& userName, const std::string& password) const
{
    const bool user = SameText(userName, m_settings.userName);
    const bool secret = SameText(password, m_settings.password);
    // An unset name or password refuses everybody, even someone who types empty lines. Both texts
    // have been compared before the results are joined, so a wrong name does not skip the
    // password.
    const bool configured = !m_settings.userName.empty() && !m_settings.password.empty();
    return user & secret & configured;
}

std::uint64_t TMonitorMenu::LoginAnswerAt(const TSocket* socket, std::uint32_t address, bool refused,
                                          std::uint64_t now)
{
    TLockGuard guard(m_lock);
    // Asked for accepted logins too, so a right password also waits until the time the throttle
    // gives. The time is taken before Accepted() reports the success.
    const std::uint64_t at = m_guesses.Guessed(address, refused, now);
    if (refused)
        m_admission.Refused(Link(socket));
    else
    {
        m_guesses.Accepted(address, now);
        m_admission.LoggedIn(Link(socket), now);
    }
    return at;
}

void TMonitorMenu::TextOutA(const char* prefix, const char* text)
{
    // Held through all the sending, so DeleteClient cannot take a client out and delete it
    // halfway. Clients that are not on the monitor screen drop the line themselves.
    TLockGuard guard(m_lock);
    for (TListElement* e = GetFirst(); e; e = e->Next())
        static_cast<TMonitorClient*>(e)->TraceOut(prefix, text);
}

std::uint32_t TMonitorMenu::Clients()
{
    TLockGuard guard(m_lock);
    return Size();
}

TMonitorClient* TMonitorMenu::GetClient(std::uint32_t number)
{
    TLockGuard guard(m_lock);
    return static_cast<TMonitorClient*>(Get(number));
}

bool TMonitorMenu::Admit(TSocket* socket, TMonitorClient*& evicted)
{
    // The caller must hold m_lock, since the admission and the client list are used here without
    // locking.
    const std::uint64_t now = TClock::Current().Tick();
    in_addr peer{};
    const char* address = socket->GetRemoteAddr(nullptr);
    // A peer without a readable IPv4 address is counted under address 0.
    const std::uint32_t from = address && ::inet_pton(AF_INET, address, &peer) == 1 ? ntohl(peer.s_addr) : 0;
    const TAdmission::T_Verdict verdict = m_admission.Admit(Link(socket), from, now);
    evicted = nullptr;
    // An evicted link of 0 means that none has to go. Testing it first also keeps a detached
    // client, whose null socket gives link 0, from being matched.
    for (TListElement* e = GetFirst(); verdict.evicted && e && !evicted; e = e->Next())
    {
        if (Link(static_cast<TMonitorClient*>(e)->Socket()) == verdict.evicted)
            evicted = static_cast<TMonitorClient*>(e);
    }
    if (evicted)
    {
        statics.Print(1, "Monitor link closed for a newcomer: it came first of %u logging in\n",
                      m_admission.Limits().strangers);
        // Just the socket is closed here. The caller deletes the client after releasing m_lock,
        // which DeleteClient takes itself.
        if (TSocket* own = evicted->Socket())
            own->Close();
    }
    return verdict.admitted;
}

TMonitorClient* TMonitorMenu::ClientOf(const TBaseClass* socket)
{
    TLockGuard guard(m_lock);
    for (TListElement* e = GetFirst(); e; e = e->Next())
    {
        auto* client = static_cast<TMonitorClient*>(e);
        // Only addresses are compared, nothing is read from the socket. A client that has let go
        // of its socket matches nothing, not even a null sender.
        if (TSocket* own = client->Socket(); own && static_cast<const TBaseClass*>(own) == socket)
            return client;
    }
    return nullptr;
}

void TMonitorMenu::DeleteClient(TMonitorClient* client)
{
    {
        TLockGuard guard(m_lock);
        Disconnect(client);
    }
    // Out of the list first, so no trace line reaches it while it goes.
    delete client;
}

void TMonitorMenu::MessageHandler(TMessage* message)
{
    auto* menu = dynamic_cast<TMonitorMenu*>(message->Owner());
    if (!menu)
        return;
    switch (message->id)
    {
    case MSG_SOCKET_ACCEPTED:
        if (auto* socket = dynamic_cast<TSocket*>(message->sender); socket && !menu->m_closing)
        {
            TMonitorClient* evicted = nullptr;
            bool admitted = false;
            {
                // Links that never log in would otherwise hold descriptors until the program
                // can open no more, its own second start's socket included, or lock out the
                // administrator.
                TLockGuard guard(menu->m_lock);
                admitted = menu->Admit(socket, evicted);
                if (!admitted)
                {
                    statics.Print(1, "Monitor link refused: %u links are logged in\n",
                                  menu->m_admission.Limits().links);
                    socket->Close();
                }
            }
            // A connection closed by its owner is not told back as closed.
            if (evicted)
                menu->DeleteClient(evicted);
            if (!admitted)
                break;
            // Nothing is sent: the terminal's first line is the user name.
            auto* client = new TMonitorClient(socket, menu);
            // The client was built outside the lock; trace lines can reach it from here on.
            TLockGuard guard(menu->m_lock);
            menu->Add(client);
        }
        break;
    case MSG_SOCKET_CLOSED:
    {
        {
            // Reported whether or not a client is found, so the admission also hears of a link
            // that has none.
            TLockGuard guard(menu->m_lock);
            menu->m_admission.Closed(Link(message->sender));
        }
        if (TMonitorClient* client = menu->ClientOf(message->sender))
            menu->DeleteClient(client);
        break;
    }
    case MSG_SOCKET_DATA:
    {
        // The guard ends with this block, because DataInd can lead to LoginAnswerAt, which takes
        // m_lock itself.
        TLockGuard guard(menu->m_lock);
        menu->m_admission.Heard(Link(message->sender), TClock::Current().Tick());
    }
        // A message without data is passed on with length 0, so the null pointer is not read. The
        // client stays valid during the call, as clients are deleted in this handler or in the
        // destructor once the queue is gone.
        if (TMonitorClient* client = menu->ClientOf(message->sender))
            client->DataInd(message->data.get(), message->data ? message->length : 0);
        break;
    default:
        break;
    }
}

} // namespace KovLibrary
