#pragma once

#include "kov/net/FileTransfer.h"
#include "tests/support/TestFiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

// Bytes of the given length, the same for the same seed.
inline std::string RandomBytes(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Random bytes, most of them the values a ZMODEM line must escape or may take for framing.
inline std::string EscapeHeavyBytes(std::size_t length, unsigned seed)
{
    static const unsigned char hard[] = {0x18, 0x11, 0x13, 0x91, 0x93, 0x10, 0x90, 0x0d, 0x8d,
                                         '*',  'O',  'r',  'z',  'h',  'i',  'k',  0x7F, 0xFF};
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() % 4 ? hard[random() % sizeof hard] : random() & 0xFF);
    return bytes;
}

// Writes everything to a socket; false when the peer has gone.
inline bool WriteAll(int fd, const unsigned char* data, std::size_t length)
{
    while (length > 0)
    {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
        {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The host of a sender or receiver: moves bytes between the line and the object and steps
// it until it is finished, then puts its last output on the line. False when the safety limit
// passes first.
template <typename T> bool Pump(T& transfer, int fd, int limitMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    unsigned char chunk[8192];
    bool open = true;
    auto drain = [&]
    {
        while (transfer.BytesInBuffer() > 0)
        {
            if (!WriteAll(fd, transfer.TxData(), transfer.BytesInBuffer()))
                open = false;
            transfer.DataTransmitted();
        }
    };
    while (!transfer.Finished())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else if (::poll(&p, 1, 1) > 0)
        {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0)
                transfer.DataReceived(chunk, static_cast<std::uint32_t>(n));
            else
                open = false;
        }
        if constexpr (std::is_invocable_v<decltype(&T::Execute), T&, bool>)
            transfer.Execute(true);
        else
            transfer.Execute();
        drain();
    }
    drain();
    return transfer.Finished();
}

// Polls the condition every millisecond; false when it still fails after the safety limit.
template <typename F> bool WaitUntil(F condition, int limitMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::size_t FilesIn(const std::string& folder)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// A program of lrzsz run with the line as its standard input and output, in a folder.
class TPeerProgram
{
public:
    static std::string Find(const char* name)
    {
        for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        {
            const std::string path = std::string(folder) + name;
            if (::access(path.c_str(), X_OK) == 0)
                return path;
        }
        return {};
    }

    TPeerProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& folder, int line)
    {
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::dup2(line, 0);
            ::dup2(line, 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            for (int fd = 3; fd < 256; ++fd)
                ::close(fd);
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            std::vector<char*> argv;
            for (std::string& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~TPeerProgram()
    {
        if (m_pid > 0 && !m_reaped)
        {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Waits for the program to end; its exit status, or -1 when it was killed.
    int Wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid{-1};
    bool m_reaped{false};
};
