/*
 * Lets one copy of the program run per folder and name, and lets later copies talk to it. The
 * flock decides who is first, not the presence of a file, so files left by a crash do no harm. The
 * first copy starts a thread that polls the listener and a stop pipe and handles one connection at
 * a time. A sender connects, writes one line and waits for a single byte, which comes after the
 * handler has returned. The destructor ends the thread before it closes what the thread uses.
 */
#include "winvyn/shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
constexpr std::string_view activateLine = "activate\n";
constexpr std::string_view commandPrefix = "command ";

// readlink writes no terminating null, so the string is built from the returned length. An entry
// that cannot be read gives an empty string, which PeerAdmitted refuses.
std::string ExeOf(const std::string& procEntry)
{
    char path[PATH_MAX];
    const ssize_t length = readlink(procEntry.c_str(), path, sizeof path - 1);
    return length > 0 ? std::string(path, std::size_t(length)) : std::string();
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating null: where sun_path has 108 bytes, 107 characters is
    // the longest path taken.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

std::string TSingleInstance::DefaultFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return runtime;
    std::string folder = "/tmp/winvyn-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    return folder;
}

TSingleInstance::TSingleInstance(std::string name, std::string folder)
    : m_name(std::move(name)), m_lockPath(folder + "/" + m_name + ".lock"),
      m_socketPath(folder + "/" + m_name + ".socket")
{
}

TSingleInstance::~TSingleInstance()
{
    // The byte in the pipe wakes poll() in Serve. join() also waits for a handler that is still
    // running, so a handler must not wait for the thread that destroys this object.
    if (m_thread.joinable())
    {
        const char stop = 1;
        [[maybe_unused]] ssize_t written = write(m_stopPipe[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_stopPipe[0], m_stopPipe[1]})
        if (fd >= 0)
            close(fd);
    // The socket file goes while the lock is still held. Were the lock released first, a new copy
    // could bind its own socket and this unlink would remove it.
    if (m_listener >= 0)
    {
        close(m_listener);
        unlink(m_socketPath.c_str());
    }
    if (m_lock >= 0)
        close(m_lock); // releases the flock
}

bool TSingleInstance::PeerAdmitted(std::uint32_t peerUid, const std::string& peerExe, std::uint32_t ownUid,
                                   const std::string& ownExe)
{
    // An unreadable own path must refuse everyone, otherwise two failed lookups would compare as
    // equal.
    return peerUid == ownUid && !ownExe.empty() && peerExe == ownExe;
}

// Call it once per object: a second call opens the lock file anew, finds the flock held by the
// first call and takes this copy for a later one.
bool TSingleInstance::CheckSingleInstance(T_Handlers handlers)
{
    // The flock belongs to the open file, so without O_CLOEXEC a program started from here could
    // inherit it and keep the lock after this copy has ended.
    m_lock = open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock < 0)
        return true; // without a lock a later start is not recognised; this one still runs
    if (flock(m_lock, LOCK_EX | LOCK_NB) != 0)
    {
        close(m_lock);
        m_lock = -1;
        m_answered = SendLine(std::string(activateLine));
        return false;
    }
    // Set before the thread starts, which then reads the handlers without a mutex. From here on
    // failures still return true: this copy is the first, it just cannot be reached.
    m_handlers = std::move(handlers);
    sockaddr_un address;
    if (!FillAddress(m_socketPath, address))
        return true;
    unlink(m_socketPath.c_str()); // left by a copy that crashed; the lock says none runs
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return true;
    // The mask makes bind() create the socket file without rights for others from the first
    // moment. It applies to the whole process, so it is put back at once.
    const mode_t old = umask(0077);
    const bool bound = bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(old);
    if (!bound || chmod(m_socketPath.c_str(), 0600) != 0 || listen(m_listener, 4) != 0 ||
        pipe2(m_stopPipe, O_CLOEXEC) != 0)
    {
        close(m_listener);
        m_listener = -1;
        return true;
    }
    m_thread = std::thread([this] { Serve(); });
    return true;
}

bool TSingleInstance::SendRemoteCommand(std::uint32_t command) const
{
    return SendLine(std::string(commandPrefix) + std::to_string(command) + "\n");
}

bool TSingleInstance::SendLine(const std::string& line) const
{
    sockaddr_un address;
    if (!FillAddress(m_socketPath, address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A local connect waits while the first copy's backlog is full, as long as the send
    // time-out lets it; the answer as long as the receive time-out does.
    const auto deadline = std::chrono::steady_clock::now() + m_answerTime;
    // Gives an operation the time left until the shared deadline: if connecting took 1500 of 2000
    // ms, the answer gets 500 ms. Zero left must fail here, because a zero time-out means waiting
    // without limit.
    const auto limit = [&](int option)
    {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const timeval time{static_cast<time_t>(left.count() / 1000000),
                           static_cast<suseconds_t>(left.count() % 1000000)};
        return setsockopt(fd, SOL_SOCKET, option, &time, sizeof time) == 0;
    };
    bool sent = limit(SO_SNDTIMEO) &&
                connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
    if (sent)
    {
        // Wait for the first copy to take the line, so that a caller that exits right after
        // has been heard.
        char ack = 0;
        sent = limit(SO_RCVTIMEO) && recv(fd, &ack, 1, 0) == 1;
    }
    close(fd);
    return sent;
}

void TSingleInstance::Serve()
{
    pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    for (;;)
    {
        // Events and time-out are asked of the acceptor again before every poll, since it may
        // change them between passes.
        fds[0].events = m_acceptor.Events();
        fds[0].revents = 0;
        if (poll(fds, 2, m_acceptor.PollTimeout(-1)) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN)
        {
            // One a pass: the listener blocks.
            const int connection = m_acceptor.Accept(m_listener);
            if (connection >= 0)
            {
                HandleConnection(connection);
                close(connection);
            }
        }
    }
}

void TSingleInstance::HandleConnection(int connection)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return;
    if (!PeerAdmitted(peer.uid, ExeOf("/proc/" + std::to_string(peer.pid) + "/exe"), getuid(),
                      ExeOf("/proc/self/exe")))
        return;
    timeval timeout{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string line;
    char c = 0;
    // Each recv waits at most one second. A line that reaches 64 characters without its newline,
    // or a peer that stops early, leaves c other than a newline, and the connection is dropped
    // without an answer.
    while (line.size() < 64 && recv(connection, &c, 1, 0) == 1 && c != '\n')
        line += c;
    if (c != '\n')
        return;
    if (line + "\n" == activateLine)
    {
        if (m_handlers.activate)
            m_handlers.activate();
    }
    else if (line.starts_with(commandPrefix))
    {
        char* end = nullptr;
        // For "command 300" parsing starts after the prefix and must end at the end of the line:
        // "300x" is refused, and so is 70000, being above 0xFFFF.
        const unsigned long command = std::strtoul(line.c_str() + commandPrefix.size(), &end, 10);
        if (end && *end == '\0' && command <= 0xFFFF && m_handlers.remoteCommand)
            m_handlers.remoteCommand(std::uint32_t(command));
        else
            return;
    }
    else
        return;
    // Sent after the handler returns, so the handler's running time counts against the sender's
    // answer time. Refused lines return earlier, and the sender sees the connection close without
    // a byte.
    const char ack = 1;
    send(connection, &ack, 1, MSG_NOSIGNAL);
}
