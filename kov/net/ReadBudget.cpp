/*
 * Counts bytes handed to an owner and not yet consumed, and wakes the paused reader when there is
 * room again. A TReadCharge adds its bytes when built and gives them back when destroyed or
 * overwritten, so a TChargedMessage holds them for its lifetime. The shared_ptr keeps the budget
 * alive after the reader has called Detach.
 */
#include "kov/net/ReadBudget.h"

#include "kov/net/FileDescriptor.h"

#include <utility>

namespace KovLibrary
{

TReadBudget::TReadBudget(TFileDescriptor* reader, std::uint32_t mark)
    : m_reader(reader), m_mark(mark ? mark : defaultMark)
{
}

void TReadBudget::SetMark(std::uint32_t mark)
{
    std::lock_guard lock(m_lock);
    // Only the crossing from spent to not spent wakes the reader: with 300 held, raising the mark
    // from 256 to 512 does, raising it to 280 does not.
    const bool wasSpent = m_held >= m_mark;
    m_mark = mark ? mark : defaultMark;
    if (wasSpent && m_held < m_mark && m_reader)
        m_reader->WakeListenThread();
}

std::uint32_t TReadBudget::Mark() const
{
    std::lock_guard lock(m_lock);
    return m_mark;
}

std::uint32_t TReadBudget::Held() const
{
    std::lock_guard lock(m_lock);
    return m_held;
}

bool TReadBudget::Spent() const
{
    std::lock_guard lock(m_lock);
    return m_held >= m_mark;
}

void TReadBudget::Charge(std::uint32_t bytes)
{
    std::lock_guard lock(m_lock);
    m_held += bytes;
}

void TReadBudget::Refund(std::uint32_t bytes)
{
    std::lock_guard lock(m_lock);
    const bool wasSpent = m_held >= m_mark;
    // Clamped at 0, since an unsigned underflow would leave the budget spent.
    m_held -= bytes < m_held ? bytes : m_held;
    // Under the lock: Detach waits, so the reader is not destroyed while it is woken.
    if (wasSpent && m_held < m_mark && m_reader)
        m_reader->WakeListenThread();
}

void TReadBudget::Detach()
{
    std::lock_guard lock(m_lock);
    m_reader = nullptr;
}

TReadCharge::TReadCharge(std::shared_ptr<TReadBudget> budget, std::uint32_t bytes)
    : m_budget(std::move(budget)), m_bytes(bytes)
{
    if (m_budget)
        m_budget->Charge(m_bytes);
}

TReadCharge& TReadCharge::operator=(TReadCharge&& other) noexcept
{
    if (this != &other)
    {
        if (m_budget)
            m_budget->Refund(m_bytes);
        // The move empties the other's pointer, so its destructor refunds nothing and the bytes
        // count once.
        m_budget = std::move(other.m_budget);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

TReadCharge::~TReadCharge()
{
    if (m_budget)
        m_budget->Refund(m_bytes);
}

TChargedMessage::TChargedMessage(std::uint16_t id, std::uint32_t param, const T_MessageData* data,
                                 TBaseClass* sender, TReadCharge charge)
    : TBaseClass(className), TMessage(id, param, data, sender), m_charge(std::move(charge))
{
}

} // namespace KovLibrary
