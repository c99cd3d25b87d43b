#pragma once

// The program's side of a plain link to panelsim as the tests run it, the requests that log in
// on it, and panelsim on a configuration, ending cleanly.

#include "tests/support/Patience.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/panelsim/PanelSimProcess.h"
#include "tools/common/LoopbackSockets.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/model/VynDB.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace PanelSimTest
{
inline const std::string login = "<LOGIN><USERNAME>WinVyn</USERNAME><PASS>Tazmol</PASS></LOGIN>";
inline const std::string password = "<PASSWORD>5203</PASSWORD>";

// An empty configuration written to panel.xml in the folder; its path.
inline std::string EmptyConfiguration(const TTempFolder& folder)
{
    const std::string path = folder / "panel.xml";
    EXPECT_TRUE(WritePanelConfigurationFile(TVynDB(), path));
    return path;
}
} // namespace PanelSimTest

// panelsim on the configuration, with more arguments; it must end cleanly.
class TPanelSimOn : public TPanelSimProcess
{
public:
    explicit TPanelSimOn(const std::string& config, std::vector<std::string> more = {})
        : TPanelSimProcess(WithConfig(config, std::move(more)))
    {
    }
    ~TPanelSimOn() override
    {
        const int status = Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "panelsim ended with status " << status;
    }
    TPanelSimOn(const TPanelSimOn&) = delete;
    TPanelSimOn& operator=(const TPanelSimOn&) = delete;

private:
    static std::vector<std::string> WithConfig(const std::string& config, std::vector<std::string> more)
    {
        more.insert(more.end(), {"--config", config});
        return more;
    }
};

// A program's plain link: sends requests and reads their answers, what comes after an answer
// kept for the next read.
class TPanelSimLink
{
public:
    // receiveBuffer: when not 0, the socket's receive buffer, set before it connects so that
    // the window it offers stays that small whatever the host's TCP buffers.
    explicit TPanelSimLink(std::uint16_t port, int receiveBuffer = 0)
        : m_handle(Connect(port, nullptr, receiveBuffer))
    {
    }
    // From that loopback address: panelsim tells guessers apart by their addresses.
    TPanelSimLink(std::uint16_t port, const char* from) : m_handle(Connect(port, from, 0)) {}
    ~TPanelSimLink() { Close(); }
    TPanelSimLink(const TPanelSimLink&) = delete;
    TPanelSimLink& operator=(const TPanelSimLink&) = delete;

    bool Open() const { return m_handle >= 0; }
    int Handle() const { return m_handle; }
    void Close()
    {
        if (m_handle >= 0)
            ::close(m_handle);
        m_handle = -1;
    }
    bool Send(const std::string& text)
    {
        return m_handle >= 0 && ToolSockets::SendAll(m_handle, text.data(), text.size());
    }

    // Sends the request (none when empty) and reads up to the end of the answers-th answer from
    // now (a "</RESULT>" or "<RESULT .../>"); that text, empty when the link ended or the answers
    // did not come within patience. With answers 0 it only sends.
    std::string Ask(const std::string& request, int answers = 1)
    {
        if (!request.empty() && !Send(request))
            return {};
        if (answers == 0)
            return {};
        std::size_t end = std::string::npos;
        if (!ReadWhile([&] { return (end = AnswersEnd(answers)) == std::string::npos; }))
            return {};
        std::string answer = m_read.substr(0, end);
        m_read.erase(0, end);
        return answer;
    }
    // Reads until the text has come; false when it did not within patience.
    bool Await(const std::string& text)
    {
        if (!ReadWhile([&] { return m_read.find(text) == std::string::npos; }))
            return false;
        m_read.erase(0, m_read.find(text) + text.size());
        return true;
    }
    // Reads until the marker has come count times more; the bytes read, 0 when the link ended
    // or nothing came within patience. Holds no more than a marker's length of what it read.
    std::size_t ReadUntil(const std::string& marker, int count)
    {
        std::size_t total = m_read.size();
        std::string tail = std::move(m_read);
        m_read.clear();
        std::vector<char> bytes(1 << 16);
        for (;;)
        {
            for (std::size_t at; count > 0 && (at = tail.find(marker)) != std::string::npos; --count)
                tail.erase(0, at + marker.size());
            if (count == 0)
                return total;
            if (tail.size() > marker.size())
                tail.erase(0, tail.size() - marker.size());
            pollfd watched{m_handle, POLLIN, 0};
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(TestSupport::patience);
            if (::poll(&watched, 1, static_cast<int>(wait.count())) != 1)
                return 0;
            const ssize_t n = ::recv(m_handle, bytes.data(), bytes.size(), 0);
            if (n <= 0)
                return 0;
            total += static_cast<std::size_t>(n);
            tail.append(bytes.data(), static_cast<std::size_t>(n));
        }
    }
    // Past the protocol version the panel announces, logged in with the installer's password.
    bool LogIn()
    {
        return Ask("").find("PROT_VERSION") != std::string::npos &&
               Ask(PanelSimTest::login).find("errorcode=\"0\"") != std::string::npos &&
               Ask(PanelSimTest::password).find("errorcode=\"0\"") != std::string::npos;
    }

private:
    static int Connect(std::uint16_t port, const char* from, int receiveBuffer)
    {
        if (!from && !receiveBuffer)
            return ToolSockets::ConnectIpv4("127.0.0.1", port);
        const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        if (from)
            ::inet_pton(AF_INET, from, &address.sin_addr);
        sockaddr_in panel{};
        panel.sin_family = AF_INET;
        panel.sin_port = htons(port);
        panel.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (handle >= 0 &&
            ((from && ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ||
             (receiveBuffer &&
              ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) ||
             ::connect(handle, reinterpret_cast<sockaddr*>(&panel), sizeof panel) != 0))
        {
            ::close(handle);
            return -1;
        }
        return handle;
    }

    // Reads while more is wanted; false when the link ended or patience ran out first.
    template <typename T_Wanted> bool ReadWhile(T_Wanted more)
    {
        const auto until = std::chrono::steady_clock::now() + TestSupport::patience;
        while (more())
        {
            pollfd watched{m_handle, POLLIN, 0};
            if (m_handle < 0 || std::chrono::steady_clock::now() > until || ::poll(&watched, 1, 100) < 0)
                return false;
            if (watched.revents)
            {
                char bytes[4096];
                const ssize_t n = ::recv(m_handle, bytes, sizeof bytes, 0);
                if (n <= 0)
                    return false;
                m_read.append(bytes, static_cast<std::size_t>(n));
            }
        }
        return true;
    }

    // Past the end of the answers-th answer in what was read; npos when it has not all come.
    std::size_t AnswersEnd(int answers) const
    {
        std::size_t end = 0;
        for (int i = 0; i < answers; ++i)
        {
            const std::size_t open = m_read.find("<RESULT", end);
            const std::size_t tagEnd = open == std::string::npos ? open : m_read.find('>', open);
            if (tagEnd == std::string::npos)
                return tagEnd;
            if (m_read[tagEnd - 1] == '/')
            {
                end = tagEnd + 1;
                continue;
            }
            const std::size_t close = m_read.find("</RESULT>", tagEnd);
            if (close == std::string::npos)
                return close;
            end = close + 9;
        }
        return end;
    }

    int m_handle{-1};
    std::string m_read;
};
