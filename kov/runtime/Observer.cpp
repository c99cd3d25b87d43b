/*
 * Supplies default bodies for sending, built on two operations a derived class provides: the block
 * form of PostMessageA queues, FlushMessages delivers on the calling thread. The raw-byte
 * overloads wrap their bytes in a block and end in the block overloads.
 */
#include "kov/runtime/Observer.h"

namespace KovLibrary
{

TObserver::TObserver() : TBaseClass("TObserver") {}

std::uint32_t TObserver::SendMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                                      TBaseClass* sender)
{
    PostMessageA(id, param, data, sender);
    // Returns the flush's count; a 0 from a refused post is not passed on.
    return FlushMessages(sender);
}

std::uint32_t TObserver::SendMessageA(std::uint16_t id, std::uint32_t param, const void* bytes,
                                      std::uint16_t length, TBaseClass* sender)
{
    if (!length)
        return SendMessageA(id, param, static_cast<const T_MessageData*>(nullptr), sender);
    T_MessageData block{static_cast<const unsigned char*>(bytes), length};
    return SendMessageA(id, param, &block, sender);
}

std::uint32_t TObserver::PostMessageA(std::uint16_t id, std::uint32_t param, const void* bytes,
                                      std::uint16_t length, TBaseClass* sender)
{
    if (!length)
        return PostMessageA(id, param, static_cast<const T_MessageData*>(nullptr), sender);
    // The block is a local, so an override that queues must not keep its address.
    T_MessageData block{static_cast<const unsigned char*>(bytes), length};
    return PostMessageA(id, param, &block, sender);
}

} // namespace KovLibrary
