#pragma once

// One link of the attack table, attacker's or good client's: a loopback TCP connection from a
// source address of its own, with TLS over it for the relay or the panel cipher over it for
// panelsim's enciphered port, or a UDP socket from a source port of its own. It never blocks
// once it is open: what the server does not take waits in the link, and the next text is
// offered only once that has gone.

#include "kov/crypto/Encryption.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

enum class T_Transport
{
    Tcp,
    Tls,
    Udp,
};

// A TLS write to a link the server has closed must not end the test binary: each thread that
// uses links calls this first.
inline void BlockBrokenPipes()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

class TAttackLink
{
public:
    TAttackLink() = default;
    TAttackLink(TAttackLink&& other) noexcept { *this = std::move(other); }
    TAttackLink& operator=(TAttackLink&& other) noexcept
    {
        if (this != &other)
        {
            Close();
            std::swap(m_handle, other.m_handle);
            std::swap(m_context, other.m_context);
            std::swap(m_ssl, other.m_ssl);
            std::swap(m_cipher, other.m_cipher);
            std::swap(m_out, other.m_out);
            std::swap(m_in, other.m_in);
            std::swap(m_pending, other.m_pending);
            std::swap(m_stream, other.m_stream);
        }
        return *this;
    }
    ~TAttackLink() { Close(); }

    // A link from the source address to the loopback port, its TLS handshake done; not open
    // when it could not be had within the wait. cipher (not owned) enciphers what is offered
    // and deciphers what is read.
    static TAttackLink Open(T_Transport transport, std::uint16_t port, const std::string& source,
                            KovLibrary::TEncryption* cipher, std::chrono::milliseconds wait)
    {
        TAttackLink link;
        link.m_cipher = cipher;
        const bool udp = transport == T_Transport::Udp;
        link.m_stream = !udp;
        link.m_handle = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &own.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int error = 0;
        socklen_t size = sizeof error;
        pollfd fd{link.m_handle, POLLOUT, 0};
        if (::bind(link.m_handle, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
            (::connect(link.m_handle, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
             errno != EINPROGRESS) ||
            ::poll(&fd, 1, static_cast<int>(wait.count())) != 1 ||
            ::getsockopt(link.m_handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        {
            link.Close();
            return link;
        }
        if (transport == T_Transport::Tls && !link.Handshake(wait))
            link.Close();
        return link;
    }

    bool IsOpen() const { return m_handle >= 0; }
    int Handle() const { return m_handle; }
    bool Waiting() const { return !m_out.empty(); }

    // Queues the text (enciphered, padded to whole blocks, on a ciphered link) when nothing
    // waits, and sends what the server takes; false once the link has gone.
    bool Offer(const std::string& text)
    {
        if (m_out.empty())
            m_out = Enciphered(text);
        return Flush();
    }
    // Bytes as they are, past the cipher (a drip), when nothing waits; false once gone.
    bool OfferRaw(const std::string& bytes)
    {
        if (m_out.empty())
            m_out = bytes;
        return Flush();
    }
    // Sends what the server takes now of what waits; false once the link has gone.
    bool Flush()
    {
        while (IsOpen() && !m_out.empty())
        {
            ssize_t n = 0;
            if (m_ssl)
            {
                const int written = SSL_write(m_ssl, m_out.data(), static_cast<int>(m_out.size()));
                if (written <= 0)
                {
                    const int reason = SSL_get_error(m_ssl, written);
                    return reason == SSL_ERROR_WANT_WRITE || reason == SSL_ERROR_WANT_READ;
                }
                n = written;
            }
            else
            {
                n = ::send(m_handle, m_out.data(), m_out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0)
                    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                           (errno == ECONNREFUSED && !Stream());
            }
            // A datagram goes whole or not at all.
            m_out.erase(0, Stream() ? static_cast<std::size_t>(n) : m_out.size());
        }
        return IsOpen();
    }
    // Reads what waits (deciphered into Received); false once the server has closed it.
    bool Drain()
    {
        for (int pass = 0; IsOpen() && pass < 64; ++pass)
        {
            char bytes[16384];
            ssize_t n = 0;
            if (m_ssl)
            {
                const int got = SSL_read(m_ssl, bytes, sizeof bytes);
                if (got <= 0)
                {
                    const int reason = SSL_get_error(m_ssl, got);
                    return reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE;
                }
                n = got;
            }
            else
            {
                n = ::recv(m_handle, bytes, sizeof bytes, MSG_DONTWAIT);
                if (n < 0)
                    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || !Stream();
                if (n == 0)
                    return !Stream();
            }
            Take(bytes, static_cast<std::size_t>(n));
        }
        return IsOpen();
    }
    // Whether the server has closed or reset the link, told without reading what waits.
    bool Gone() const
    {
        pollfd fd{m_handle, POLLRDHUP, 0};
        return !IsOpen() ||
               (Stream() && ::poll(&fd, 1, 0) == 1 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)));
    }
    // What was read (deciphered), kept while wanted; Forget drops it.
    const std::string& Received() const { return m_in; }
    void Forget() { m_in.clear(); }

    // Sends the text and reads until the answer holds the end (any byte for an empty one);
    // false when it has not within the wait.
    bool Exchange(const std::string& request, const std::string& end, std::chrono::milliseconds wait)
    {
        const auto until = std::chrono::steady_clock::now() + wait;
        m_in.clear();
        m_pending.clear();
        if (!Offer(request))
            return false;
        while (m_in.empty() || m_in.find(end) == std::string::npos)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            pollfd fd{m_handle, static_cast<short>(POLLIN | (Waiting() ? POLLOUT : 0)), 0};
            if (left <= 0 ||
                (m_ssl && SSL_pending(m_ssl) == 0 && ::poll(&fd, 1, static_cast<int>(left)) <= 0) ||
                (!m_ssl && ::poll(&fd, 1, static_cast<int>(left)) <= 0) || !Flush() || !Drain())
                return false;
        }
        return true;
    }

    void Close()
    {
        if (m_ssl)
            SSL_free(m_ssl);
        if (m_context)
            SSL_CTX_free(m_context);
        if (m_handle >= 0)
            ::close(m_handle);
        m_ssl = nullptr;
        m_context = nullptr;
        m_handle = -1;
        m_out.clear();
        m_in.clear();
        m_pending.clear();
    }

private:
    bool Stream() const { return m_stream; }

    bool Handshake(std::chrono::milliseconds wait)
    {
        m_context = SSL_CTX_new(TLS_client_method());
        m_ssl = SSL_new(m_context);
        SSL_set_mode(m_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_set_fd(m_ssl, m_handle);
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;)
        {
            const int done = SSL_connect(m_ssl);
            if (done == 1)
                return true;
            const int reason = SSL_get_error(m_ssl, done);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            pollfd fd{m_handle, static_cast<short>(reason == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
            if ((reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) || left <= 0 ||
                ::poll(&fd, 1, static_cast<int>(left)) != 1)
                return false;
        }
    }

    std::string Enciphered(const std::string& text) const
    {
        if (!m_cipher)
            return text;
        std::string bytes = text;
        bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
        m_cipher->Encrypt(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
        return bytes;
    }

    // Keeps at most the last 64 KiB read: enough for any end looked for.
    void Take(const char* bytes, std::size_t count)
    {
        if (!m_cipher)
            m_in.append(bytes, count);
        else
        {
            m_pending.append(bytes, count);
            const std::size_t whole = m_pending.size() / 8 * 8;
            m_cipher->Decrypt(reinterpret_cast<unsigned char*>(m_pending.data()), whole);
            m_in.append(m_pending, 0, whole);
            m_pending.erase(0, whole);
        }
        if (m_in.size() > (std::size_t{64} << 10))
            m_in.erase(0, m_in.size() - (std::size_t{32} << 10));
    }

    int m_handle{-1};
    bool m_stream{true};
    SSL_CTX* m_context{nullptr};
    SSL* m_ssl{nullptr};
    KovLibrary::TEncryption* m_cipher{nullptr};
    std::string m_out;
    std::string m_in;
    // Enciphered bytes short of a whole block.
    std::string m_pending;
};
