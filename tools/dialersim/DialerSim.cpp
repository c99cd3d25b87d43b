#include "tools/dialersim/DialerSim.h"

#include "kov/runtime/Convert.h"
#include "tools/common/LoopbackSockets.h"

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
constexpr std::size_t panelReadSize = 1024;

// The text between <NAME> and </NAME> of the document, with the five named references
// resolved; empty when the element is missing.
std::string ElementText(const std::string& document, const char* name, bool* present = nullptr)
{
    const std::string open = std::string("<") + name + ">";
    const std::string close = std::string("</") + name + ">";
    const auto start = document.find(open);
    const auto end = start == std::string::npos ? start : document.find(close, start + open.size());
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

std::string Response(const std::string& type, const std::string& msn, const std::string& inner)
{
    return "<RESPONSE type=\"" + Escaped(type) + "\"><MSN>" + Escaped(msn) + "</MSN>" + inner + "</RESPONSE>";
}

// A blocking connection to the panel; -1 when it cannot be made.
int CallPanel(const std::string& ip, const std::string& port)
{
    char* end = nullptr;
    const unsigned long number = std::strtoul(port.c_str(), &end, 10);
    if (port.empty() || *end || number > 65535)
        return -1;
    return ToolSockets::ConnectIpv4(ip, static_cast<std::uint16_t>(number));
}
} // namespace

bool ParseDialerRequest(const std::string& document, TDialerSim::T_Request& request)
{
    if (document.rfind("<REQUEST", 0) != 0)
        return false;
    const auto tagEnd = document.find('>');
    const std::string tag = document.substr(0, tagEnd);
    const auto typeAt = tag.find("type=\"");
    if (typeAt != std::string::npos)
    {
        const auto valueAt = typeAt + 6;
        request.type = tag.substr(valueAt, tag.find('"', valueAt) - valueAt);
    }
    request.msn = ElementText(document, "MSN");
    request.ip = ElementText(document, "IP");
    request.port = ElementText(document, "PORTNR");
    request.dataText = ElementText(document, "DATA", &request.hasData);
    unsigned char* bytes = nullptr;
    const unsigned short count = KovLibrary::Radix64ToByte(request.dataText.c_str(), &bytes);
    const std::unique_ptr<unsigned char[]> owned(bytes);
    request.data.assign(reinterpret_cast<const char*>(bytes), count);
    return true;
}

struct TDialerSim::T_Client
{
    int handle{-1};
    int panel{-1};
    std::string msn;
    std::string input;
};

TDialerSim::TDialerSim(std::uint16_t port)
{
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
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
    return m_changed.wait_for(guard, patience, [&] { return m_requests.size() >= count; });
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
        calls += client->panel >= 0;
    return calls;
}

bool TDialerSim::WaitFor(std::size_t clients, std::size_t calls, std::chrono::milliseconds patience)
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, patience,
                              [&]
                              {
                                  std::size_t up = 0;
                                  for (const T_Client* client : m_clients)
                                      up += client->panel >= 0;
                                  return m_clients.size() == clients && up == calls;
                              });
}

void TDialerSim::DropClients()
{
    {
        std::lock_guard guard(m_lock);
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
    ToolSockets::SendAll(client.handle, text.data(), text.size());
}

void TDialerSim::EndCall(T_Client& client, const char* cause)
{
    if (client.panel < 0)
        return;
    ::close(client.panel);
    client.panel = -1;
    Send(client, Response("disconnect", client.msn, std::string("<CAUSE>") + cause + "</CAUSE>"));
}

void TDialerSim::Run()
{
    for (;;)
    {
        std::vector<pollfd> fds;
        std::vector<std::pair<T_Client*, bool>> owners; // client, is the panel side
        {
            std::unique_lock guard(m_lock);
            if (m_stop)
                return;
            if (m_dropClients)
            {
                for (T_Client* client : m_clients)
                {
                    if (client->panel >= 0)
                        ::close(client->panel);
                    ::close(client->handle);
                    delete client;
                }
                m_clients.clear();
                m_dropClients = false;
            }
            if (m_hangUp)
            {
                for (T_Client* client : m_clients)
                    EndCall(*client, "remote hang-up");
                m_hangUp = false;
            }
            for (const std::string& text : m_raw)
                for (T_Client* client : m_clients)
                    Send(*client, text);
            m_raw.clear();
            m_changed.notify_all();
            fds.push_back({m_wake[0], POLLIN, 0});
            fds.push_back({m_listener, m_acceptor.Events(), 0});
            owners.resize(2, {nullptr, false});
            for (T_Client* client : m_clients)
            {
                fds.push_back({client->handle, POLLIN, 0});
                owners.push_back({client, false});
                if (client->panel >= 0)
                {
                    fds.push_back({client->panel, POLLIN, 0});
                    owners.push_back({client, true});
                }
            }
        }
        if (::poll(fds.data(), fds.size(), m_acceptor.PollTimeout(-1)) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
        {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0)
            {
            }
        }
        std::lock_guard guard(m_lock);
        if (fds[1].revents & POLLIN)
        {
            // One a pass: the listener blocks.
            const int handle = m_acceptor.Accept(m_listener);
            if (handle >= 0)
            {
                auto* client = new T_Client;
                client->handle = handle;
                m_clients.push_back(client);
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i)
        {
            if (!fds[i].revents)
                continue;
            T_Client* client = owners[i].first;
            if (owners[i].second)
                ReadPanel(*client);
            else
                ReadClient(*client);
        }
        // Clients that went away are dropped together with their calls.
        for (auto it = m_clients.begin(); it != m_clients.end();)
        {
            if ((*it)->handle >= 0)
            {
                ++it;
                continue;
            }
            if ((*it)->panel >= 0)
                ::close((*it)->panel);
            delete *it;
            it = m_clients.erase(it);
        }
        m_changed.notify_all();
    }
}

void TDialerSim::ReadClient(T_Client& client)
{
    if (client.handle < 0)
        return;
    char bytes[4096];
    const ssize_t n = ::recv(client.handle, bytes, sizeof bytes, 0);
    if (n <= 0)
    {
        ::close(client.handle);
        client.handle = -1;
        return;
    }
    client.input.append(bytes, static_cast<std::size_t>(n));
    static const std::string close = "</REQUEST>";
    for (;;)
    {
        const auto start = client.input.find("<REQUEST");
        const auto end = start == std::string::npos ? start : client.input.find(close, start);
        if (end == std::string::npos)
            break;
        const std::string document = client.input.substr(start, end + close.size() - start);
        client.input.erase(0, end + close.size());
        HandleRequest(client, document);
    }
}

void TDialerSim::HandleRequest(T_Client& client, const std::string& document)
{
    T_Request request;
    if (!ParseDialerRequest(document, request))
        return;
    m_requests.push_back(request);
    if (request.type == "connect")
    {
        if (client.panel >= 0)
        {
            Send(client, Response("connect", request.msn, "<ERROR>call already up</ERROR>"));
            return;
        }
        client.msn = request.msn;
        client.panel = CallPanel(request.ip, request.port);
        if (client.panel < 0)
            Send(client, Response("disconnect", request.msn, "<CAUSE>no answer</CAUSE>"));
        else
            Send(client, Response("connect", request.msn, ""));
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
        if (client.panel >= 0)
            ToolSockets::SendAll(client.panel, request.data.data(), request.data.size());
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
    if (client.panel < 0 || client.handle < 0)
        return;
    unsigned char bytes[panelReadSize];
    const ssize_t n = ::recv(client.panel, bytes, sizeof bytes, 0);
    if (n <= 0)
    {
        EndCall(client, "remote hang-up");
        return;
    }
    Send(client,
         Response("data", client.msn, "<DATA>" + Radix64(bytes, static_cast<std::size_t>(n)) + "</DATA>"));
}
