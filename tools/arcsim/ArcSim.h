#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/net/UdpConnection.h"
#include "kov/runtime/MessageQueue.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What arcsim accepted: one line each.
struct T_ArcAlarm
{
    std::string mac;
    std::uint32_t account;
    unsigned ref;
    std::string text;
};

struct T_ArcSimSettings
{
    // The two alarm ports (31001 and 31000 by default; 0 takes a free one).
    std::uint16_t port{31001};
    std::uint16_t port2{31000};
    std::array<unsigned char, 32> key{};
    // Panel sockets (address and port) whose sessions are carried at once, per alarm port; the
    // one heard from longest ago goes for a new one.
    std::size_t maxSources{256};
    // Sent with the answer to a pre-poll (account 0).
    std::string accountList{"123456"};
    // Every line arcsim logs, besides standard output when none is given.
    std::function<void(const std::string&)> log;
};

// A simulated alarm receiving centre: takes the panel's reliable UDP sessions on the alarm
// ports, opens its enveloped alarm XML and answers as a receiving centre does: polls with a
// TestResponse (the account list with a pre-poll), alarms with an AlarmResponse carrying the
// reference, key requests with a key. Commands (Command, or standard input of the program):
//   silent            nothing passes either way, as if the centre were gone
//   back              traffic passes again
//   drop N            the next N answers are not sent
//   late MS           answers leave MS milliseconds late (0: at once)
//   stale             the next alarm is answered with the previous alarm's reference
//   key               the next answer goes after a new session key
//   list TEXT         the account list of pre-poll answers
//   lose in|out T N   the next N datagrams of session message type T (3 data, 4 data
//                     acknowledgement, ...) that reach (in) or leave (out) the centre are lost
// The sessions run on loopback ports of their own behind a relay on the alarm ports.
class TArcSim : public KovLibrary::TBaseClass
{
public:
    explicit TArcSim(T_ArcSimSettings settings);
    ~TArcSim() override;
    TArcSim(const TArcSim&) = delete;
    TArcSim& operator=(const TArcSim&) = delete;

    // 0 when the port could not be had.
    std::uint16_t Port() const { return m_ports[0]; }
    std::uint16_t Port2() const { return m_ports[1]; }
    // Runs one command line; false for an unknown one.
    bool Command(const std::string& line);

    std::vector<T_ArcAlarm> Alarms();
    unsigned Polls() const { return m_polls; }
    unsigned Prepolls() const { return m_prepolls; }
    unsigned Answers() const { return m_answers; }
    unsigned KeysSent() const { return m_keysSent; }
    // Messages that only the newest session key opened.
    unsigned OpenedWithSessionKey() const { return m_sessionOpened; }
    // Datagrams that reached the centre while it was silent.
    unsigned Swallowed() const { return m_swallowed; }
    // Datagrams lost on a lose command.
    unsigned Lost() const { return m_lost; }
    // Answers sent and not yet acknowledged by the panel, over all sessions.
    unsigned Unacknowledged();

    // The answers arcsim builds, for the fuzz target and the tests: an answer's enveloped
    // text (enciphered with the cipher).
    static std::string Envelope(const std::string& plain, std::uint16_t type,
                                KovLibrary::TEncryption* cipher);
    static std::string PollAnswer(unsigned ref, bool prepoll, const std::string& accountList);
    static std::string AlarmAnswer(unsigned ref);
    static std::string KeyMessage(const unsigned char* keys);

private:
    struct T_Relay;
    static void MessageHandler(KovLibrary::TMessage* message);
    void Handle(KovLibrary::TMessage* message);
    void Received(KovLibrary::TUdpClient* session, const unsigned char* data, std::uint16_t length);
    void Answer(KovLibrary::TUdpConnection* connection, std::uint16_t session, std::string plain);
    void Log(const std::string& line);
    void RunLate();

    T_ArcSimSettings m_settings;
    std::unique_ptr<KovLibrary::TEncryption> m_fixed;
    std::unique_ptr<KovLibrary::TEncryption> m_session;
    std::unique_ptr<KovLibrary::TEncryption> m_previous;
    KovLibrary::TMessageScheduler* m_scheduler{nullptr};
    KovLibrary::TMessageQueue* m_queue{nullptr};
    std::unique_ptr<KovLibrary::TUdpConnection> m_connections[2];
    std::unique_ptr<T_Relay> m_relays[2];
    std::uint16_t m_ports[2]{};
    std::mutex m_lock;
    std::vector<T_ArcAlarm> m_alarms;
    unsigned m_lastRef{0};
    std::atomic<unsigned> m_polls{0}, m_prepolls{0}, m_answers{0}, m_keysSent{0}, m_swallowed{0},
        m_sessionOpened{0}, m_lost{0};
    std::atomic<bool> m_silent{false};
    unsigned m_drop{0};
    unsigned m_lateMs{0};
    bool m_stale{false};
    bool m_newKey{false};
    // Late answers: due time, connection, session, bytes.
    struct T_Late
    {
        std::chrono::steady_clock::time_point due;
        KovLibrary::TUdpConnection* connection;
        std::uint16_t session;
        std::string bytes;
    };
    std::vector<T_Late> m_late;
    std::condition_variable m_lateChanged;
    bool m_stop{false};
    std::thread m_lateThread;
};
