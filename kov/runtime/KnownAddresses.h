#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace KovLibrary
{

// The addresses whose clients have proved themselves (logged in, or had a request served), so
// that a server can tell a client that has been here before from the strangers of an attack.
// Bounded: past the capacity the address seen longest ago is forgotten. Times are
// milliseconds on any monotonic tick, handed in; not thread-safe.
class TKnownAddresses final
{
public:
    // forgetMs: an address not seen again for this long is no longer known; 0: never.
    explicit TKnownAddresses(std::size_t capacity = 4096, std::uint64_t forgetMs = 0)
        : m_capacity(capacity), m_forgetMs(forgetMs)
    {
    }

    // The address (IPv4, host order) proved itself at tick now.
    void Remember(std::uint32_t address, std::uint64_t now);
    bool Knows(std::uint32_t address, std::uint64_t now) const;
    std::size_t Size() const { return m_seen.size(); }

private:
    std::size_t m_capacity;
    std::uint64_t m_forgetMs;
    // Each address with the tick it was last seen.
    std::unordered_map<std::uint32_t, std::uint64_t> m_seen;
};

} // namespace KovLibrary
