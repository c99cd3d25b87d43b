#pragma once

#include "kov/net/Listener.h"

#include <cstdint>
#include <memory>

namespace KovLibrary
{

class TBaseSocket;
class TIcmpSocket;

// The process-wide engine of the sockets. It owns a raw ICMP socket, through which the
// destination-unreachable reports of the host reach the sockets they concern.
class TSocketListener : public TListener
{
public:
    static constexpr const char* className = "TSocketListener";

    // Makes the ICMP socket, closed.
    TSocketListener();
    // Deletes the ICMP socket, then the listen threads.
    ~TSocketListener() override;

    // Opens the ICMP socket; false when the system refuses (raw sockets need privileges),
    // and everything else works all the same.
    bool OpenIcmpSocket();
    TIcmpSocket* IcmpSocket() const { return m_icmp.get(); }

    // Offers an ICMP error report to every watched socket, thread by thread in reference
    // order; the first socket that claims it, or null.
    TBaseSocket* CheckIcmpMessage(const unsigned char* message, std::uint16_t length);

private:
    std::unique_ptr<TIcmpSocket> m_icmp;
};

} // namespace KovLibrary
