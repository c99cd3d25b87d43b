/*
 * Judges a caller's count of queued bytes against a mark, a limit and a time-out, holding only
 * atomics and no count itself.
 */
#include "kov/net/SendBudget.h"

#include "kov/runtime/Clock.h"

namespace KovLibrary
{

bool TSendBudget::Spent(std::uint64_t queued) const
{
    const std::uint32_t mark = m_mark.load();
    return mark != 0 && queued >= mark;
}

bool TSendBudget::Exceeds(std::uint64_t queued, std::uint64_t count) const
{
    const std::uint64_t mark = m_mark.load();
    // The 64-bit mark keeps the product from overflowing. A mark of 262144 allows exactly 4194304
    // bytes; one more exceeds it.
    return mark != 0 && queued + count > mark * limitMarks;
}

void TSendBudget::Progress()
{
    m_progressTick.store(TClock::Current().Tick());
}

std::int64_t TSendBudget::MillisecondsToStall(std::uint64_t queued) const
{
    const std::uint64_t timeout = m_timeoutMs.load();
    if (queued == 0 || timeout == 0)
        return -1;
    // Counted from the last Progress call.
    const std::uint64_t due = m_progressTick.load() + timeout;
    const std::uint64_t now = TClock::Current().Tick();
    return now >= due ? 0 : static_cast<std::int64_t>(due - now);
}

} // namespace KovLibrary
