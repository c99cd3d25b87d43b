/*
 * Runs the service as a poll loop on one thread: it lets XML clients in, turns a connect request
 * into a non-blocking TCP call to a panel, and carries data between the two until one side goes.
 * The public methods lock m_lock to read shared state or leave a flag, and then wake the loop
 * through a pipe, so the client and panel sockets are used by the loop alone until the destructor
 * has joined it. A listed client is marked gone by handle -1 and freed where no pointer gathered
 * for the poll set is still needed.
 */
#include "tools/dialersim/DialerSim.h"

#include "kov/runtime/Convert.h"
#include "tools/common/LoopbackSockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// The most panel data put into one response; it also stays well inside the unsigned short that
// Radix64 narrows its length to.
constexpr std::size_t panelReadSize = 1024;

// The text between <NAME> and </NAME> of the document, with the five named references
// resolved; empty when the element is missing.
std::string ElementText(const std::string& document, const char* name, bool* present = nullptr)
{
    // A plain text search, not an XML parser: a tag with attributes or spaces is not found, and
    // the first match counts.
    const std::string open = std::string("<") + name + ">";
    const std::string close = std::string("</") + name + ">";
    const auto start = document.find(open);
    const auto end = start == std::string::npos ? start : document.find(close, start + open.size());
    // Lets the caller tell an empty element from a missing one, since both return an empty string.
    if (present)
        *present = end != std::string::npos;
    if (end == std::string::npos)
        return {};
    std::string raw = document.substr(start + open.size(), end - start - open.size());
    static const struct
    {
        const char* reference;
        char c;
    } references[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string text;
    // One pass from left to right, so resolved text is not looked at again: &amp;lt; gives &lt;
    // and not a bare bracket. An unknown reference stays as it is.
    for (std::size_t i = 0; i < raw.size();)
    {
        bool replaced = false;
        for (const auto& r : references)
            if (raw.compare(i, std::strlen(r.reference), r.reference) == 0)
            {
                text += r.c;
                i += std::strlen(r.reference);
                replaced = true;
                break;
            }
        if (!replaced)
            text += raw[i++];
    }
    return text;
}

std::string Radix64(const unsigned char* bytes, std::size_t length)
{
    // The returned array is owned here and freed with delete[]; length must fit an unsigned short.
    const std::unique_ptr<char[]> text(KovLibrary::GetRadix64(bytes, static_cast<unsigned short>(length)));
    return text ? std::string(text.get()) : std::string();
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text)
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
            break;
        }
    return out;
}

// Type and MSN are escaped here, but inner goes in as it is because it holds markup. Callers must
// build it from fixed text or radix-64, or escape it themselves.
std::string Response(const std::string& type, const std::string& msn, const std::string& inner)
{
    return "<RESPONSE type=\"" + Escaped(type) + "\"><MSN>" + Escaped(msn) + "</MSN>" + inner + "</RESPONSE>";
}

// A connection to the panel under way (not blocking); -1 when it cannot be started.
int CallPanel(const std::string& ip, const std::string& port)
{
    char* end = nullptr;
    // The range is tested on the unsigned long, as the narrowed port could look valid: 65616 would
    // become 80. The test for an empty string is needed because strtoul then leaves end on the
    // terminator, just as after a good number.
    const unsigned long number = std::strtoul(port.c_str(), &end, 10);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(number));
    if (port.empty() || *end || number == 0 || number > 65535 ||
        ::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1)
        return -1;
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // EINPROGRESS is the normal start of a non-blocking connect. One that succeeds at once is
    // returned the same way, and Run learns the outcome of both from poll.
    if (handle >= 0 && ::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS)
    {
        ::close(handle);
        return -1;
    }
    return handle;
}

// Sends what the socket takes now of the queue from at; false when the connection has gone.
bool SendQueued(int handle, std::string& queue, std::size_t& at)
{
    while (at < queue.size())
    {
        // MSG_DONTWAIT keeps the call from blocking whatever the socket's own mode, and
        // MSG_NOSIGNAL makes a broken connection an error return rather than a SIGPIPE that would
        // end the process.
        const ssize_t n = ::send(handle, queue.data() + at, queue.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // A full socket buffer is no failure: the rest stays queued and at marks where to go on.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0)
            return false;
        at += static_cast<std::size_t>(n);
    }
    // Sent bytes are dropped in one step, once they are half of what is kept.
    if (at == queue.size() || at >= queue.size() / 2)
    {
        // Waiting for half keeps the copying in proportion to what is sent: with 1000 bytes
        // queued, 400 sent stay in place, while 500 sent are erased and the other 500 move to the
        // front.
        queue.erase(0, at);
        at = 0;
    }
    return true;
}
} // namespace

bool ParseDialerRequest(const std::string& document, TDialerSim::T_Request& request)
{
    if (document.rfind("<REQUEST", 0) != 0)
        return false;
    const auto tagEnd = document.find('>');
    // The type is looked for in the opening tag alone, so the same text inside an element cannot
    // be taken for it.
    const std::string tag = document.substr(0, tagEnd);
    const auto typeAt = tag.find("type=\"");
    if (typeAt != std::string::npos)
    {
        // 6 is the length of the searched text, type, equals sign and opening quote, so the value
        // starts right after it.
        const auto valueAt = typeAt + 6;
        request.type = tag.substr(valueAt, tag.find('"', valueAt) - valueAt);
    }
    request.msn = ElementText(document, "MSN");
    request.ip = ElementText(document, "IP");
    request.port = ElementText(document, "PORTNR");
    request.dataText = ElementText(document, "DATA", &request.hasData);
    unsigned char* bytes = nullptr;
    // The count is an unsigned short, so one request carries at most 65,535 decoded bytes. The
    // decoder's array is taken over on the next line and freed with delete[].
    const unsigned short count = KovLibrary::Radix64ToByte(request.dataText.c_str(), &bytes);
    const std::unique_ptr<unsigned char[]> owned(bytes);
    request.data.assign(reinterpret_cast<const char*>(bytes), count);
    return true;
}

// State of one client and its call. A panel of -1 means no call, a panel with calling set means a
// connect under way, and a panel without it means a call that is up. Each outgoing queue is a
// string with an offset to its first unsent byte, so sizes must be taken through Unsent and
// UnsentToPanel.
struct TDialerSim::T_Client
{
    int handle{-1};
    int panel{-1};
    // The panel's connect is under way until this time.
    bool calling{false};
    std::chrono::steady_clock::time_point callEnds{};
    // Kept from the connect request, for the answers that come later without a request of their
    // own, such as panel data or a hang-up.
    std::string msn;
    std::string input;
    // Where the search for a request's end goes on in input.
    std::size_t searched{0};
    std::string out;
    std::size_t outAt{0};
    std::string toPanel;
    std::size_t toPanelAt{0};

    // Its answers wait; none taken for the send time-out closes it.
    KovLibrary::TSendBudget budget;

    std::size_t Unsent() const { return out.size() - outAt; }
    std::size_t UnsentToPanel() const { return toPanel.size() - toPanelAt; }
    bool CallUp() const { return panel >= 0 && !calling; }
};

namespace
{
// The record's address serves as its identity in m_admission. It is unique only while the record
// lives, so Run reports Closed before it deletes one; a later client may get the same address.
KovLibrary::TAdmission::T_Link Link(const void* client)
{
    return reinterpret_cast<KovLibrary::TAdmission::T_Link>(client);
}
} // namespace

KovLibrary::TAdmission::T_Limits TDialerSim::DefaultAdmission()
{
    KovLibrary::TAdmission::T_Limits limits;
    limits.logins = false;
    limits.links = 256;
    limits.strangers = 256;
    limits.perAddress = 16;
    limits.idleTimeoutMs = 600000;
    return limits;
}

TDialerSim::TDialerSim(std::uint16_t port, std::chrono::milliseconds callTimeout,
                       const KovLibrary::TAdmission::T_Limits& admission,
                       std::chrono::milliseconds sendTimeout)
    : m_callTimeout(callTimeout), m_sendTimeout(sendTimeout), m_admission(admission, 2)
{
    // Both ends are non-blocking: Wake must not wait on a full pipe, and the loop that drains it
    // must end once it is empty.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // On failure the thread is not started and m_port stays 0, which is how the caller sees it.
    m_listener = ToolSockets::ListenLoopback(port, m_port);
    if (m_listener < 0)
        return;
    m_thread = std::thread([this] { Run(); });
}

TDialerSim::~TDialerSim()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    // The thread is joined, so the list belongs to this one and needs no lock. Calls end here
    // without a disconnect response.
    for (T_Client* client : m_clients)
    {
        if (client->panel >= 0)
            ::close(client->panel);
        ::close(client->handle);
        delete client;
    }
    if (m_listener >= 0)
        ::close(m_listener);
    for (const int handle : m_wake)
        if (handle >= 0)
            ::close(handle);
}

void TDialerSim::Wake()
{
    // The result does not matter: if the pipe is full, the bytes already in it will end the poll
    // anyway.
    const char c = 0;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
}

std::vector<TDialerSim::T_Request> TDialerSim::Requests()
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

bool TDialerSim::WaitForRequests(std::size_t count, std::chrono::milliseconds patience)
{
    std::unique_lock guard(m_lock);
    // Tests the running count and not the size of m_requests, which is trimmed: after 1025
    // requests the list holds 513 and the count is 1025.
    return m_changed.wait_for(guard, patience, [&] { return m_requestCount >= count; });
}

std::size_t TDialerSim::Clients()
{
    std::lock_guard guard(m_lock);
    return m_clients.size();
}

std::size_t TDialerSim::Calls()
{
    std::lock_guard guard(m_lock);
    std::size_t calls = 0;
    for (const T_Client* client : m_clients)
        calls += client->CallUp();
    return calls;
}

bool TDialerSim::WaitFor(std::size_t clients, std::size_t calls, std::chrono::milliseconds patience)
{
    // The match is exact and is tested when the loop notifies, so a state that comes and goes
    // within one pass can stay unseen.
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, patience,
                              [&]
                              {
                                  std::size_t up = 0;
                                  for (const T_Client* client : m_clients)
                                      up += client->CallUp();
                                  return m_clients.size() == clients && up == calls;
                              });
}

void TDialerSim::DropClients()
{
    {
        std::lock_guard guard(m_lock);
        // Only asks: the call returns before the loop has closed anything. WaitFor can be used to
        // see the effect.
        m_dropClients = true;
    }
    Wake();
}

void TDialerSim::HangUpCalls()
{
    {
        std::lock_guard guard(m_lock);
        m_hangUp = true;
    }
    Wake();
}

void TDialerSim::SendRaw(const std::string& text)
{
    {
        std::lock_guard guard(m_lock);
        m_raw.push_back(text);
    }
    Wake();
}

void TDialerSim::Send(T_Client& client, const std::string& text)
{
    if (client.handle < 0)
        return;
    // With nothing waiting, the send time-out starts from this answer and not from the last bytes
    // the client took, which may be long ago.
    if (client.Unsent() == 0)
        client.budget.Progress();
    client.out += text;
    // Tried at once rather than at the next poll. This can set the handle to -1, so a caller that
    // goes on with the client must test it again.
    SendToClient(client);
}

void TDialerSim::SendToClient(T_Client& client)
{
    // Progress is measured by Unsent, since outAt may fall back to 0 when SendQueued drops the
    // sent bytes.
    const std::size_t before = client.Unsent();
    if (!SendQueued(client.handle, client.out, client.outAt))
    {
        ::close(client.handle);
        // Only marked: the caller may be walking m_clients or the poll set, so the record must not
        // be freed here.
        client.handle = -1;
    }
    else if (client.Unsent() < before)
        client.budget.Progress();
}

void TDialerSim::SendToPanel(T_Client& client, const std::string& bytes)
{
    client.toPanel += bytes;
    // While the connect is under way the bytes just wait in the queue; CallAnswered sends them.
    if (client.CallUp() && !SendQueued(client.panel, client.toPanel, client.toPanelAt))
    {
        // Told as a hang-up at the next read of the panel's side.
        ::shutdown(client.panel, SHUT_RDWR);
    }
}

void TDialerSim::EndCall(T_Client& client, const char* cause)
{
    if (client.panel < 0)
        return;
    ::close(client.panel);
    client.panel = -1;
    client.calling = false;
    // Bytes this panel did not take belong to the ended call and must not open the next one.
    client.toPanel.clear();
    client.toPanelAt = 0;
    Send(client, Response("disconnect", client.msn, std::string("<CAUSE>") + cause + "</CAUSE>"));
}

void TDialerSim::CallAnswered(T_Client& client, bool timedOut)
{
    int error = 0;
    socklen_t length = sizeof error;
    // A writable socket says only that the connect has ended; SO_ERROR tells how, with 0 for
    // success.
    if (timedOut || ::getsockopt(client.panel, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
    {
        ::close(client.panel);
        client.panel = -1;
        client.calling = false;
        Send(client, Response("disconnect", client.msn, "<CAUSE>no answer</CAUSE>"));
        return;
    }
    // Cleared first, since SendToPanel sends nothing until CallUp holds. The empty string at the
    // end pushes out data that came in during the connect.
    client.calling = false;
    Send(client, Response("connect", client.msn, ""));
    SendToPanel(client, {});
}

int TDialerSim::MillisecondsToStall() const
{
    int wait = -1;
    for (const T_Client* client : m_clients)
    {
        const std::int64_t left = client->budget.MillisecondsToStall(client->Unsent());
        // A negative value means this client sets no deadline. The cap of 2^30 ms, about 12 days,
        // keeps the conversion to int in range.
        if (left >= 0 && (wait < 0 || left < wait))
            wait = static_cast<int>(std::min<std::int64_t>(left, 1 << 30));
    }
    return wait;
}

int TDialerSim::MillisecondsToCallTimeout() const
{
    int wait = -1;
    const auto now = std::chrono::steady_clock::now();
    for (const T_Client* client : m_clients)
    {
        if (!client->calling)
            continue;
        // Rounded up so that poll does not return just before the deadline and spin: 0.4 ms left
        // gives 1, not 0. An overdue call gives 0, because a negative wait would mean no deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(client->callEnds - now).count();
        const int ms = left > 0 ? static_cast<int>(left) : 0;
        wait = wait < 0 || ms < wait ? ms : wait;
    }
    return wait;
}

// Each pass does the asked work and builds the poll set under the lock, polls without it so that
// other threads can get in, then serves the events under it again.
void TDialerSim::Run()
{
    for (;;)
    {
        std::vector<pollfd> fds;
        std::vector<std::pair<T_Client*, bool>> owners; // client, is the panel side
        int wait = -1;
        {
            std::unique_lock guard(m_lock);
            if (m_stop)
                return;
            // Done before the poll set is built, so no slot can point to a deleted client.
            if (m_dropClients)
            {
                for (T_Client* client : m_clients)
                {
                    if (client->panel >= 0)
                        ::close(client->panel);
                    ::close(client->handle);
                    m_admission.Closed(Link(client));
                    delete client;
                }
                m_clients.clear();
                m_dropClients = false;
            }
            if (m_hangUp)
            {
                // This also ends calls still being connected, as EndCall tests only for a panel
                // socket.
                for (T_Client* client : m_clients)
                    EndCall(*client, "remote hang-up");
                m_hangUp = false;
            }
            for (const std::string& text : m_raw)
                for (T_Client* client : m_clients)
                    Send(*client, text);
            // Texts go to the clients present in this pass; with none connected they are dropped,
            // not kept for a later one.
            m_raw.clear();
            m_changed.notify_all();
            fds.push_back({m_wake[0], POLLIN, 0});
            fds.push_back({m_listener, m_acceptor.Events(), 0});
            // owners runs parallel to fds, index for index. The first two slots, pipe and
            // listener, have no client, which is why the loops below start at 2.
            owners.resize(2, {nullptr, false});
            // A client whose send has just failed still gets a slot: poll ignores a negative
            // handle and reports no events for it.
            for (T_Client* client : m_clients)
            {
                // A side whose queue holds the mark is not fed: its feeder is not read (a client
                // feeds its own queue too, with the answers to its requests).
                const bool panelFull = client->UnsentToPanel() >= queueMark;
                const bool clientFull = client->Unsent() >= queueMark;
                fds.push_back({client->handle,
                               static_cast<short>((panelFull || clientFull ? 0 : POLLIN) |
                                                  (client->Unsent() ? POLLOUT : 0)),
                               0});
                owners.push_back({client, false});
                if (client->panel >= 0)
                {
                    // During a connect only writability is asked for, as it signals the end of the
                    // connect.
                    const short events = client->calling
                                             ? POLLOUT
                                             : static_cast<short>((clientFull ? 0 : POLLIN) |
                                                                  (client->UnsentToPanel() ? POLLOUT : 0));
                    fds.push_back({client->panel, events, 0});
                    owners.push_back({client, true});
                }
            }
            // The wait is the soonest of call time-out, stall and idle time-out; -1 means that
            // none is pending.
            wait = MillisecondsToCallTimeout();
            if (const int stall = MillisecondsToStall(); stall >= 0)
                wait = wait < 0 ? stall : std::min(wait, stall);
            if (const int idle = m_admission.MillisecondsToOverdue(KovLibrary::TAdmission::Now()); idle >= 0)
                wait = wait < 0 ? idle : std::min(wait, idle);
        }
        // After an interrupted poll the revents are still the zeros they were built with, so the
        // pass goes on and handles just what is due by time.
        if (::poll(fds.data(), fds.size(), m_acceptor.PollTimeout(wait)) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
        {
            char drain[64];
            // Several wakes merge into one pass. None is lost: flags are set before the byte is
            // written and tested after this drain, at the head of the next pass.
            while (::read(m_wake[0], drain, sizeof drain) > 0)
            {
            }
        }
        std::lock_guard guard(m_lock);
        for (std::size_t i = 2; i < fds.size(); ++i)
        {
            T_Client* client = owners[i].first;
            const short events = fds[i].revents;
            if (owners[i].second)
            {
                // The client's own slot comes before this one, and a request read there may have
                // ended the call.
                if (client->panel < 0)
                    continue;
                if (client->calling)
                {
                    // Errors count too: CallAnswered finds out whether the connect succeeded.
                    if (events)
                        CallAnswered(*client, false);
                    else if (std::chrono::steady_clock::now() >= client->callEnds)
                        CallAnswered(*client, true);
                    continue;
                }
                // After a successful send the second branch still runs, so a panel that is both
                // writable and readable is served both ways in one pass.
                if ((events & POLLOUT) && !SendQueued(client->panel, client->toPanel, client->toPanelAt))
                    EndCall(*client, "remote hang-up");
                else if (events & (POLLIN | POLLERR | POLLHUP))
                    ReadPanel(*client);
                continue;
            }
            if (client->handle < 0)
                continue;
            if (events & POLLOUT)
                SendToClient(*client);
            if (client->handle < 0)
                continue;
            // Errors and hang-ups are read as well, because recv then gives the remaining bytes or
            // the end, and the closing is handled in one place.
            if (events & (POLLIN | POLLERR | POLLHUP))
                ReadClient(*client);
        }
        for (std::size_t i = 2; i < fds.size(); ++i)
        {
            // A call that carries bytes either way keeps its client.
            if (fds[i].revents & POLLIN)
                m_admission.Heard(Link(owners[i].first), KovLibrary::TAdmission::Now());
        }
        // After the clients are read: a client that came last pass has its request served before
        // a newcomer may take its place (while it has sent nothing, it goes first).
        if (fds[1].revents & POLLIN)
        {
            // One a pass: the listener blocks.
            if (const int handle = m_acceptor.Accept(m_listener); handle >= 0)
                Admit(handle);
        }
        for (T_Client* client : m_clients)
        {
            // 0 means the time-out has run out with answers still untaken.
            if (client->handle >= 0 && client->budget.MillisecondsToStall(client->Unsent()) == 0)
                CloseClient(*client);
        }
        for (const KovLibrary::TAdmission::T_Link idle : m_admission.Overdue(KovLibrary::TAdmission::Now()))
        {
            for (T_Client* client : m_clients)
            {
                if (Link(client) == idle)
                    CloseClient(*client);
            }
        }
        // Clients that went away are dropped together with their calls.
        for (auto it = m_clients.begin(); it != m_clients.end();)
        {
            if ((*it)->handle >= 0)
            {
                ++it;
                continue;
            }
            // Closed directly and not through EndCall, since there is no client left to tell.
            if ((*it)->panel >= 0)
                ::close((*it)->panel);
            m_admission.Closed(Link(*it));
            delete *it;
            it = m_clients.erase(it);
        }
        m_changed.notify_all();
    }
}

void TDialerSim::CloseClient(T_Client& client)
{
    if (client.handle >= 0)
        ::close(client.handle);
    client.handle = -1;
}

void TDialerSim::Admit(int handle)
{
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    const std::uint32_t address = ::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &size) == 0
                                      ? ntohl(peer.sin_addr.s_addr)
                                      : 0;
    // Created before the verdict because its address is the link that admission is asked about.
    auto* client = new T_Client;
    client->handle = handle;
    client->budget.SetTimeout(static_cast<std::uint32_t>(m_sendTimeout.count()));
    // Idle links must neither take every descriptor nor lock a client out: the quietest goes.
    const KovLibrary::TAdmission::T_Verdict verdict =
        m_admission.Admit(Link(client), address, KovLibrary::TAdmission::Now());
    for (T_Client* other : m_clients)
    {
        if (verdict.evicted && Link(other) == verdict.evicted)
            CloseClient(*other);
    }
    if (!verdict.admitted)
    {
        CloseClient(*client);
        // Not yet listed and without a slot in the poll set, so it can be freed at once, unlike an
        // evicted client, which is only marked.
        delete client;
        return;
    }
    m_clients.push_back(client);
}

void TDialerSim::ReadClient(T_Client& client)
{
    if (client.handle < 0)
        return;
    char bytes[4096];
    // One read a pass, so a busy client cannot hold up the others; what is left makes the next
    // poll return at once.
    const ssize_t n = ::recv(client.handle, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0)
    {
        ::close(client.handle);
        client.handle = -1;
        return;
    }
    client.input.append(bytes, static_cast<std::size_t>(n));
    static const std::string close = "</REQUEST>";
    std::size_t from = 0;
    for (;;)
    {
        // Only what arrived since the last search is looked at again (with the close tag's
        // length before it, which a cut may have split).
        const auto end = client.input.find(close, std::max(from, client.searched));
        if (end == std::string::npos)
            break;
        const auto start = client.input.find("<REQUEST", from);
        from = end + close.size();
        client.searched = from;
        // A close tag with no opening before it in this stretch is skipped, and so is stray text
        // ahead of the opening.
        if (start < end)
            HandleRequest(client, client.input.substr(start, from - start));
        if (client.handle < 0)
            return;
    }
    client.input.erase(0, from);
    // The close tag has 10 characters, so up to 9 may have come without its end: with 25
    // characters left the next search starts at 16 and looks at the last 9 again.
    client.searched = client.input.size() >= close.size() ? client.input.size() - close.size() + 1 : 0;
    // Complete requests are already erased, so the limit applies to the unfinished rest.
    if (client.input.size() > maxRequest)
    {
        ::close(client.handle);
        client.handle = -1;
    }
}

void TDialerSim::HandleRequest(T_Client& client, const std::string& document)
{
    T_Request request;
    const bool parsed = ParseDialerRequest(document, request);
    // A client whose request could be used has been here: its address goes last when full.
    if (parsed && (request.type == "connect" || request.type == "disconnect" || request.type == "data"))
        m_admission.Served(Link(&client), KovLibrary::TAdmission::Now());
    else
        m_admission.Refused(Link(&client));
    if (!parsed)
        return;
    // A client that keeps asking must not grow the record without end.
    if (m_requests.size() == keptRequests)
        m_requests.erase(m_requests.begin(), m_requests.begin() + keptRequests / 2);
    // Recorded before it is acted on, so refused connects and unknown types show up in Requests
    // too. Run holds m_lock here.
    m_requests.push_back(request);
    ++m_requestCount;
    if (request.type == "connect")
    {
        // Also true while the first connect is under way. That call and its MSN stay untouched;
        // the answer carries the MSN just asked for.
        if (client.panel >= 0)
        {
            Send(client, Response("connect", request.msn, "<ERROR>call already up</ERROR>"));
            return;
        }
        client.msn = request.msn;
        client.panel = CallPanel(request.ip, request.port);
        if (client.panel < 0)
        {
            Send(client, Response("disconnect", request.msn, "<CAUSE>no answer</CAUSE>"));
            return;
        }
        // Answered once the connect ends (Run), or at the call time-out.
        client.calling = true;
        // The upper limit; a refused connect is reported by poll and answered sooner.
        client.callEnds = std::chrono::steady_clock::now() + m_callTimeout;
    }
    else if (request.type == "disconnect")
    {
        if (client.panel >= 0)
            EndCall(client, "hung up");
        else
            Send(client, Response("disconnect", request.msn, "<CAUSE>no call</CAUSE>"));
    }
    else if (request.type == "data")
    {
        // Data is accepted as soon as the connect has started and waits in the queue until the
        // panel answers.
        if (client.panel >= 0)
            SendToPanel(client, request.data);
        else
            Send(client, Response("data", request.msn, "<ERROR>no call</ERROR>"));
    }
    else
    {
        Send(client, Response(request.type, request.msn, "<ERROR>unknown request</ERROR>"));
    }
}

void TDialerSim::ReadPanel(T_Client& client)
{
    // With the client gone there is nobody to pass the bytes to; the call is closed at the end of
    // the pass.
    if (client.panel < 0 || client.handle < 0)
        return;
    unsigned char bytes[panelReadSize];
    const ssize_t n = ::recv(client.panel, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0)
    {
        EndCall(client, "remote hang-up");
        return;
    }
    // Each read becomes its own response, so 3000 waiting bytes take at least three, and the
    // bounds of a response say nothing about the panel's messages.
    Send(client,
         Response("data", client.msn, "<DATA>" + Radix64(bytes, static_cast<std::size_t>(n)) + "</DATA>"));
}
