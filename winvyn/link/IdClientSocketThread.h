#pragma once

#include "kov/runtime/Thread.h"

#include <cstdint>
#include <functional>
#include <vector>

class TTlsClient;

// The TLS route's reader: a thread that waits for bytes on the TLS client and hands them on in
// blocks. Made stopped; Start runs it, Stop ends it and waits for it. Both events run on the
// reader's own thread; after the failure event the thread has ended by itself.
class TIdClientSocketThread final : public KovLibrary::TThread
{
public:
    static constexpr const char* className = "TIdClientSocketThread";
    // A block this long is handed on at once.
    static constexpr std::size_t deliverAt = 100;
    static constexpr int waitMs = 10;
    static constexpr std::uint64_t quietMs = 10;

    using TDataEvent =
        std::function<void(TIdClientSocketThread* sender, std::uint32_t count, const unsigned char* bytes)>;
    using TFailureEvent = std::function<void(TIdClientSocketThread* sender)>;

    // The client must outlive the thread.
    explicit TIdClientSocketThread(TTlsClient* client);
    ~TIdClientSocketThread() override;

    // One pass of the reader loop.
    void ExecuteThread() override;

    // Set before Start.
    TDataEvent onData;
    TFailureEvent onFailure;

private:
    void Deliver();

    TTlsClient* m_client;
    std::vector<unsigned char> m_buffer;
    std::uint64_t m_lastRead{0};
};
