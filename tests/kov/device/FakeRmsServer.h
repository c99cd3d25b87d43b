#pragma once

// A remote management server on loopback for the event agent: it accepts one connection at a
// time and speaks the agent's protocol, each message an XML element zero-filled to whole
// 16-byte blocks and enciphered with AES-256-ECB. The cipher is OpenSSL's own, so the two
// ends of the test do not share our code.

#include "tests/support/Patience.h"

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using TestSupport::WaitUntil;

class TFakeRmsServer
{
public:
    explicit TFakeRmsServer(const std::array<unsigned char, 32>& key) : m_key(key)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t n = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~TFakeRmsServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }

    std::uint16_t Port() const { return m_port; }

    // What each connection brought so far, deciphered, with the zero fill taken out.
    std::vector<std::string> Received()
    {
        std::lock_guard guard(m_lock);
        return m_received;
    }
    std::string Received(std::size_t connection)
    {
        std::lock_guard guard(m_lock);
        return connection < m_received.size() ? m_received[connection] : std::string();
    }
    std::size_t Connections()
    {
        std::lock_guard guard(m_lock);
        return m_received.size();
    }
    bool WaitFor(const std::function<bool()>& condition) { return WaitUntil(condition); }
    // Waits until the connection's text holds the piece.
    bool WaitForText(std::size_t connection, const std::string& piece)
    {
        return WaitFor([&] { return Received(connection).find(piece) != std::string::npos; });
    }

    // Sends one message, enciphered, on the open connection; false when there is none.
    bool Send(const std::string& xml) { return SendRaw(Encipher(xml)); }
    bool SendRaw(const std::string& bytes)
    {
        std::lock_guard guard(m_lock);
        return m_connection >= 0 &&
               ::write(m_connection, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    // Ends the open connection from the server's side.
    void Hangup()
    {
        std::lock_guard guard(m_lock);
        if (m_connection >= 0)
            ::shutdown(m_connection, SHUT_RDWR);
    }

    std::string Encipher(std::string plain) const
    {
        plain.resize((plain.size() + 15) / 16 * 16, '\0');
        return Crypt(plain, true);
    }
    std::string Decipher(const std::string& data) const { return Crypt(data, false); }

private:
    std::string Crypt(const std::string& in, bool encipher) const
    {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, m_key.data(), nullptr, encipher ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        std::string out(in.size() + 16, '\0');
        int n = 0;
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                         reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
        EVP_CIPHER_CTX_free(ctx);
        out.resize(std::size_t(n));
        return out;
    }

    void Run()
    {
        while (!m_stop)
        {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            {
                std::lock_guard guard(m_lock);
                m_connection = connection;
                m_received.emplace_back();
            }
            Serve(connection);
            std::lock_guard guard(m_lock);
            ::close(connection);
            m_connection = -1;
        }
    }

    void Serve(int connection)
    {
        std::string pending;
        while (!m_stop)
        {
            pollfd p{connection, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(connection, chunk, sizeof chunk);
            if (n <= 0)
                return;
            pending.append(chunk, std::size_t(n));
            const std::size_t whole = pending.size() / 16 * 16;
            std::string plain = Decipher(pending.substr(0, whole));
            pending.erase(0, whole);
            std::erase(plain, '\0');
            std::lock_guard guard(m_lock);
            m_received.back() += plain;
        }
    }

    std::array<unsigned char, 32> m_key;
    int m_listen{-1};
    std::uint16_t m_port{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    int m_connection{-1};
    std::vector<std::string> m_received;
    std::thread m_thread;
};
