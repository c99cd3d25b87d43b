#pragma once

#include "kov/runtime/BaseClass.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace KovLibrary
{

class TBusDevice;
class TMessage;
class TMessageQueue;
class TMessageScheduler;
class TSocket;

// The remote view of one bus keypad: a TCP connection to a viewer (the program's virtual
// keypad) that gets a framed copy of every message the keypad driver sends to its keypad,
// and whose key presses reach the driver's HandleData as the keypad's own EVENT reports.
// Nothing else the viewer sends reaches the driver: a viewer is no keypad, so it cannot
// report cards, tampers or power.
//
// Socket events and the viewer's keys arrive on the class scheduler "TRemoteSpy"; Send may be
// called from any thread. The keypad must outlive its remote view.
class TRemoteSpy : public virtual TBaseClass
{
public:
    static constexpr const char* className = "TRemoteSpy";
    static constexpr std::uint8_t eventType = 11;
    static constexpr std::uint8_t firstKeyCode = 10;

    explicit TRemoteSpy(TBusDevice* keypad);
    // Closes the connection and waits for a key being handed to the keypad.
    ~TRemoteSpy() override;
    TRemoteSpy(const TRemoteSpy&) = delete;
    TRemoteSpy& operator=(const TRemoteSpy&) = delete;

    // Starts a connection to the viewer (4-byte IPv4 address); a connection that is open is
    // closed first. False when it could not even start.
    bool Open(const unsigned char* address, std::uint16_t port);
    void Close();
    // Frames the keypad message and writes it to the viewer; dropped while not connected.
    void Send(const unsigned char* data, std::uint16_t length);
    // Told on the view's thread when a viewer connects (true, after the version went out) or
    // goes (false), so that the keypad's owner can show a new viewer the whole display. Set
    // before Open.
    void SetConnectionHandler(std::function<void(bool connected)> handler)
    {
        m_onConnection = std::move(handler);
    }
    // Stores the keypad's version (high byte major) and sends it as [1][major][minor].
    void SetVersion(std::uint16_t version);

    bool Connected() const { return m_connected.load(); }
    std::uint16_t Version() const { return m_version.load(); }
    // Payloads from the viewer handed to the keypad, and those refused.
    std::uint32_t KeysPassed() const { return m_keysPassed.load(); }
    std::uint32_t Refused() const { return m_refused.load(); }

    // Whether a viewer's payload is a key report a keypad could send: an EVENT of key codes.
    static bool IsKeyEvent(const std::uint8_t* payload, std::size_t length);
    static void MessageHandler(TMessage* message);

private:
    void OnSocketEvent(TMessage* message);
    void SendVersion();

    TBusDevice* m_keypad;
    std::function<void(bool)> m_onConnection;
    TMessageQueue* m_queue{nullptr};
    std::unique_ptr<TSocket> m_socket;
    std::vector<std::uint8_t> m_received;
    std::mutex m_versionLock;
    std::atomic<std::uint16_t> m_version{0};
    std::atomic<bool> m_connected{false};
    std::atomic<std::uint32_t> m_keysPassed{0};
    std::atomic<std::uint32_t> m_refused{0};
    static TMessageScheduler* pScheduler;
};

} // namespace KovLibrary
