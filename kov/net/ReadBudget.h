#pragma once

#include "kov/runtime/Message.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace KovLibrary
{

class TFileDescriptor;

// How many received bytes a connection may have handed to its owner that the owner has not
// consumed yet. While they reach the mark the connection reads no more, so the kernel's window
// holds the peer back instead of our memory; a refund that brings them below the mark wakes the
// reader. Shared by the connection and the charges of its messages, which may outlive it.
class TReadBudget
{
public:
    // What a connection may hold for its owner unless its user sets another mark.
    static constexpr std::uint32_t defaultMark = 256 * 1024;

    explicit TReadBudget(TFileDescriptor* reader, std::uint32_t mark = defaultMark);

    // A mark of 0 is taken as the default.
    void SetMark(std::uint32_t mark);
    std::uint32_t Mark() const;
    // Bytes handed over and not yet consumed.
    std::uint32_t Held() const;
    // True while the reader is to pause.
    bool Spent() const;
    void Charge(std::uint32_t bytes);
    void Refund(std::uint32_t bytes);
    // The reader is gone: refunds no longer wake it.
    void Detach();

private:
    mutable std::mutex m_lock;
    TFileDescriptor* m_reader;
    std::uint32_t m_mark;
    std::uint32_t m_held{0};
};

// Bytes charged to a budget until this is destroyed; movable, so that a relay may pass it on.
class TReadCharge
{
public:
    TReadCharge() = default;
    TReadCharge(std::shared_ptr<TReadBudget> budget, std::uint32_t bytes);
    TReadCharge(TReadCharge&& other) noexcept = default;
    TReadCharge& operator=(TReadCharge&& other) noexcept;
    ~TReadCharge();

private:
    std::shared_ptr<TReadBudget> m_budget;
    std::uint32_t m_bytes{0};
};

// A message whose bytes stay charged to the connection that read them until the message has
// been handled (or withdrawn): its deletion is the owner's consumption. An owner that keeps the
// bytes past the handling takes the charge with them (TakeCharge), so they still count.
class TChargedMessage : public TMessage
{
public:
    static constexpr const char* className = "TChargedMessage";

    TChargedMessage(std::uint16_t id, std::uint32_t param, const T_MessageData* data, TBaseClass* sender,
                    TReadCharge charge);

    // Hands the charge on (to the message that relays this one); this message then charges nothing.
    TReadCharge TakeCharge() { return std::move(m_charge); }

private:
    TReadCharge m_charge;
};

} // namespace KovLibrary
