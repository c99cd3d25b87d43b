#pragma once

#include "kov/net/FileDescriptor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>

namespace KovLibrary
{

class TSocketListener;

// The C library's text for an error code; valid until the calling thread's next call.
const char* ErrorText(int code);

// The common base of the library's sockets. The first socket of the process creates the
// socket listener (the engine and its ICMP socket); the destruction of the last one deletes
// it again. Opening only starts things: whatever happens later is reported by the socket
// classes as messages to their owner's queue.
class TBaseSocket : public virtual TFileDescriptor
{
public:
    static constexpr const char* className = "TBaseSocket";

    // The name is not copied and may be null; it is used in trace output.
    explicit TBaseSocket(const char* name);
    ~TBaseSocket() override;

    // Sets the address (dotted text; null = every local address) and port, then Connect.
    // False, nothing done, for text that is not a dotted IPv4 address.
    bool Open(const char* host, std::uint16_t port);
    // The same with a 4-byte address in network order.
    bool Open(const unsigned char* address, std::uint16_t port);
    bool Open(std::nullptr_t, std::uint16_t port) { return Open(static_cast<const char*>(nullptr), port); }

    // Offers an ICMP error report (the ICMP message: its 8-byte header, then the quoted IP
    // header and the first bytes of the datagram that caused it); true when it was this
    // socket's and has been reported. The base claims nothing.
    virtual bool CheckIcmpMessage(const unsigned char* message, std::uint16_t length);
    virtual bool Connect(sockaddr_in* address) = 0;
    // Removes the handle from the listener, shuts it down and closes it. Reports nothing.
    void Close() override;

    // Copies the local IPv4 address (4 bytes) and returns the local port; 0 (nothing copied)
    // when the system cannot tell.
    std::uint16_t OwnAddress(unsigned char* address);
    bool GetIpAddress(sockaddr_in*) { return false; }
    const char* Name() const { return m_name; }
    const sockaddr_in& Address() const { return m_address; }

    // The process-wide listener, null while no socket exists.
    static TSocketListener* Listener();
    // Live sockets, the listener's own ICMP socket included.
    static unsigned SocketCount();

protected:
    // The class's statics (trace output, instances) and its way to report to the owner, for
    // the shared steps below.
    virtual TClassStatics& Statics() const = 0;
    virtual void Report(std::uint16_t id, std::uint32_t param, const void* data = nullptr,
                        std::uint16_t length = 0) = 0;

    // The start and end of a socket class's life: counted in its statics, listed on its
    // console under the name (when given). Called from the class's constructor and destructor.
    void Register();
    void Unregister();
    // The start of every open: false (nothing done) for no address, and an open socket is
    // closed first. Then a new handle of the type, or -1 after "<what> create error" is traced
    // and 104 reported.
    int CreateHandle(const sockaddr_in* address, int type, int protocol, const char* what);
    // Traces "<what> error: <text of code>", reports 104 and closes the handle unless it is -1;
    // always false.
    bool Failed(const char* what, int code, int handle = -1);
    // Makes the handle the socket's and gives it to the engine; false, handle closed, after 104
    // when the engine refuses it.
    bool Watch(int handle);
    // ExecuteException of a datagram socket: 104 with the pending error when there is one (traced
    // as "<what>: <text>"); false, so that the engine closes it.
    bool ReportException(const char* what);
    // CheckIcmpMessage of a socket of the protocol (its name in traces): a
    // destination-unreachable report (the ICMP message: 8-byte header, then the quoted IP header
    // and transport header) of a datagram this socket sent is claimed with 112 to the owner
    // (code as param, the first quoted bytes as data).
    bool ClaimIcmpReport(const unsigned char* message, std::uint16_t length, int protocol, const char* name,
                         std::uint16_t quoted);
    // The header check of a claim: the quoted IP header (ipHeader, length bytes with the
    // transport header behind it) names this socket's address (or any) and port as source.
    // Traced as "Icmp: Check <protocol> header, ...".
    bool QuotesOwnEnd(const unsigned char* ipHeader, std::uint16_t length, const char* protocol);

    // Takes the handle out of the listener and out of the object; the handle it had, or -1
    // when another closer took it. Waits for the engine's cycle that may be closing the socket:
    // afterwards no listen thread touches it.
    int ReleaseHandle();
    // Shuts the handle down in both directions and closes it.
    static void ShutAndClose(int handle);

    sockaddr_in m_address{};
    const char* m_name;

private:
    // Taken only where the listener may come or go, never while a listen thread accepts.
    static std::recursive_mutex lifeLock;
    static std::atomic<unsigned> socketCount;
    static std::atomic<TSocketListener*> pSocketListener;
};

} // namespace KovLibrary
