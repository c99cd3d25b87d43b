#pragma once

#include "kov/net/Acceptor.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

// One running copy of the program per user. The first copy holds an flock on
// "<folder>/<name>.lock" and listens on the local socket "<folder>/<name>.socket", both only
// for the user; a later copy finds the lock taken, asks the first through the socket to come
// to the front, and ends. The socket also carries remote commands, and only from a process
// of the same user running this same program file.
class TSingleInstance final
{
public:
    // What reached the first copy: a request to restore and raise itself, or a remote command
    // with its element id. Called on the listener's thread.
    struct T_Handlers
    {
        std::function<void()> activate;
        std::function<void(std::uint32_t command)> remoteCommand;
    };

    // folder: $XDG_RUNTIME_DIR, else a user-only folder made under /tmp.
    explicit TSingleInstance(std::string name, std::string folder = DefaultFolder());
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // How long a later copy waits for the running one to take what it sends; a copy that hangs
    // (or serves no socket any more) must not hold up the start for ever.
    static constexpr std::chrono::milliseconds defaultAnswerTime{2000};

    // True for the first copy, which from now on serves the socket with the handlers. False
    // when another copy runs: it has been asked to come to the front, and has taken that
    // within the answer time or has not (Answered() tells).
    bool CheckSingleInstance(T_Handlers handlers);
    // Sends a remote command to the running copy; false when none took it within the answer
    // time.
    bool SendRemoteCommand(std::uint32_t command) const;
    void SetAnswerTime(std::chrono::milliseconds time) { m_answerTime = time; }
    // Whether the running copy took the request to come to the front.
    bool Answered() const { return m_answered; }

    static std::string DefaultFolder();
    const std::string& LockPath() const { return m_lockPath; }
    const std::string& SocketPath() const { return m_socketPath; }

    // Whether a peer may talk to the socket: same user, and its program file is ours.
    static bool PeerAdmitted(std::uint32_t peerUid, const std::string& peerExe, std::uint32_t ownUid,
                             const std::string& ownExe);

private:
    bool SendLine(const std::string& line) const;
    void Serve();
    void HandleConnection(int connection);

    std::string m_name;
    std::string m_lockPath;
    std::string m_socketPath;
    int m_lock{-1};
    int m_listener{-1};
    KovLibrary::TAcceptor m_acceptor{0};
    int m_stopPipe[2]{-1, -1};
    T_Handlers m_handlers;
    std::thread m_thread;
    std::chrono::milliseconds m_answerTime{defaultAnswerTime};
    bool m_answered{false};
};
