/*
 * Routes an ICMP error report to its socket by asking the descriptors of one listen thread after
 * another, under one lock for the whole walk.
 */
#include "kov/net/SocketListener.h"

#include "kov/net/IcmpSocket.h"

namespace KovLibrary
{

TSocketListener::TSocketListener()
    : TBaseClass(className), m_icmp(std::make_unique<TIcmpSocket>(nullptr, nullptr))
{
}

TSocketListener::~TSocketListener()
{
    // The ICMP socket leaves its listen thread before the threads go.
    m_icmp.reset();
}

bool TSocketListener::OpenIcmpSocket()
{
    return m_icmp->Open();
}

TBaseSocket* TSocketListener::CheckIcmpMessage(const unsigned char* message, std::uint16_t length)
{
    std::lock_guard lock(m_lock);
    for (TListenThread* thread = First(); thread; thread = thread->Next())
    {
        TFileDescriptor* claimed = thread->Find(
            [&](TFileDescriptor* descriptor)
            {
                // A watched descriptor that is no TBaseSocket gives null here and is passed over.
                auto* socket = dynamic_cast<TBaseSocket*>(descriptor);
                return socket && socket->CheckIcmpMessage(message, length);
            });
        // The predicate accepts only a TBaseSocket, so casting the claimed descriptor back cannot
        // give null.
        if (claimed)
            return dynamic_cast<TBaseSocket*>(claimed);
    }
    return nullptr;
}

} // namespace KovLibrary
