/*
 * Mirrors a keypad's traffic to a viewer over TCP and lets only key presses come back. Outgoing
 * messages are framed and written straight to the socket by the calling thread. Incoming socket
 * events pass through the queue to MessageHandler and OnSocketEvent, which gathers bytes, cuts out
 * frames and checks each payload before the keypad gets it. m_connected gates sending, and
 * m_versionLock keeps version messages in order.
 */
#include "kov/device/drivers/RemoteSpy.h"

#include "kov/device/bus/BusDevice.h"
#include "kov/device/drivers/KeypadFrame.h"
#include "kov/net/Socket.h"
#include "kov/runtime/MessageQueue.h"

namespace KovLibrary
{
namespace
{
TClassStatics statics(TRemoteSpy::className);

constexpr std::uint16_t msgConnected = 100;
constexpr std::uint16_t msgClosed = 102;
constexpr std::uint16_t msgData = 103;
} // namespace

TMessageScheduler* TRemoteSpy::pScheduler = nullptr;

TRemoteSpy::TRemoteSpy(TBusDevice* keypad) : TBaseClass(className), m_keypad(keypad)
{
    statics.Enter([] { pScheduler = new TMessageScheduler("TRemoteSpy"); });
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
    // Made last, since it needs the queue, and the queue needs its owner before events arrive:
    // MessageHandler finds the view through the message's owner.
    m_socket = std::make_unique<TSocket>(m_queue, nullptr);
}

TRemoteSpy::~TRemoteSpy()
{
    // The order matters: disabling stops further handling, and taking the run lock once waits for
    // a handler still at work. Only then may the socket go, and the queue after it, because the
    // socket refers to the queue.
    pScheduler->Disable(m_queue);
    {
        TLockGuard run(m_queue->RunLock());
    }
    m_socket.reset();
    pScheduler->DeleteMessageQueue(m_queue);
    statics.Leave(
        []
        {
            delete pScheduler;
            pScheduler = nullptr;
        });
}

bool TRemoteSpy::Open(const unsigned char* address, std::uint16_t port)
{
    if (!address)
        return false;
    statics.Print(1, "Remote view to %u.%u.%u.%u:%u\n", address[0], address[1], address[2], address[3], port);
    return m_socket->Open(address, port);
}

void TRemoteSpy::Close()
{
    m_socket->Close();
}

void TRemoteSpy::Send(const unsigned char* data, std::uint16_t length)
{
    if (!data || length == 0 || !m_connected.load())
        return;
    const std::vector<std::uint8_t> frame = KeypadFrame::Encode(data, length);
    m_socket->Write(frame.data(), static_cast<std::uint16_t>(frame.size()));
}

void TRemoteSpy::SetVersion(std::uint16_t version)
{
    // With the connection's own version message in order: the viewer keeps the last.
    std::lock_guard guard(m_versionLock);
    m_version.store(version);
    SendVersion();
}

// Called with m_versionLock held, so that two versions cannot be sent in the wrong order. Version
// 0x0203 goes out as 1, 2, 3. Without a connection Send drops it, and the next connection sends
// the stored value.
void TRemoteSpy::SendVersion()
{
    const std::uint16_t version = m_version.load();
    const unsigned char payload[3] = {1, static_cast<unsigned char>(version >> 8),
                                      static_cast<unsigned char>(version & 0xFF)};
    Send(payload, sizeof payload);
}

// One byte below firstKeyCode refuses the whole payload: 11, 10, 12 passes, while 11, 10, 5 and a
// lone 11 do not.
bool TRemoteSpy::IsKeyEvent(const std::uint8_t* payload, std::size_t length)
{
    if (length < 2 || payload[0] != eventType)
        return false;
    for (std::size_t i = 1; i < length; ++i)
        if (payload[i] < firstKeyCode)
            return false;
    return true;
}

void TRemoteSpy::MessageHandler(TMessage* message)
{
    if (auto* spy = dynamic_cast<TRemoteSpy*>(message->Owner()))
        spy->OnSocketEvent(message);
}

void TRemoteSpy::OnSocketEvent(TMessage* message)
{
    switch (message->id)
    {
    case msgConnected:
    {
        std::lock_guard guard(m_versionLock);
        // Set before SendVersion, as Send drops everything while this is false. The lock ends
        // before the connection handler runs, so the handler may call SetVersion without a
        // deadlock.
        m_connected.store(true);
        statics.Print(1, "Remote view connected\n");
        SendVersion();
    }
        if (m_onConnection)
            m_onConnection(true);
        return;
    case msgClosed:
        m_connected.store(false);
        // Half a frame left from this connection would otherwise be joined to the first bytes of
        // the next one.
        m_received.clear();
        statics.Print(1, "Remote view closed\n");
        if (m_onConnection)
            m_onConnection(false);
        return;
    case msgData:
        break;
    default:
        return;
    }
    if (!message->data || message->length == 0)
        return;
    m_received.insert(m_received.end(), message->data.get(), message->data.get() + message->length);
    // Every whole frame now: a key left waiting for the viewer's next press would be a key
    // pressed late.
    std::vector<std::uint8_t> payload;
    while (KeypadFrame::Extract(m_received, payload) == KeypadFrame::E_Extract::Frame)
    {
        // From here on length bounds the payload, not payload.size(), as unescaping can shorten
        // it. An empty result counts neither as passed nor as refused.
        const std::size_t length = KeypadFrame::Unescape(payload.data(), payload.size());
        if (length == 0)
            continue;
        if (!IsKeyEvent(payload.data(), length))
        {
            m_refused.fetch_add(1);
            statics.Print(2, "Remote view: refused a payload of %zu bytes\n", length);
            continue;
        }
        m_keysPassed.fetch_add(1);
        if (m_keypad)
            m_keypad->HandleData(payload.data(), static_cast<int>(length));
    }
}

} // namespace KovLibrary
