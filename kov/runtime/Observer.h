#pragma once

#include "kov/runtime/Message.h"

#include <atomic>
#include <cstdint>

namespace KovLibrary
{

// The receiver interface for messages.
class TObserver : public virtual TBaseClass
{
public:
    TObserver();
    ~TObserver() override = default;

    // Deletes the pending messages of the sender; returns how many.
    virtual std::uint32_t DeleteMessages(const TBaseClass* sender) = 0;
    // Delivers pending messages in the calling thread; returns a count.
    virtual std::uint32_t FlushMessages(const TBaseClass* sender) = 0;
    // Post, then flush.
    virtual std::uint32_t SendMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                                       TBaseClass* sender);
    // Queues the message; its id in the queue, 0 when refused.
    virtual std::uint32_t PostMessageA(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                                       TBaseClass* sender) = 0;
    virtual std::uint32_t SendMessageA(std::uint16_t id, std::uint32_t param, const void* bytes,
                                       std::uint16_t length, TBaseClass* sender);
    virtual std::uint32_t PostMessageA(std::uint16_t id, std::uint32_t param, const void* bytes,
                                       std::uint16_t length, TBaseClass* sender);

    std::uint32_t Handled() const { return m_handled; }
    bool Enabled() const { return m_flags & 1; }

protected:
    std::atomic<std::uint32_t> m_handled{0};
    std::atomic<std::uint8_t> m_flags{1};
};

} // namespace KovLibrary
