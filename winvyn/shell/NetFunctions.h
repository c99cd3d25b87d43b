#pragma once

// Local adapter addresses, address parsing and name lookup, as the virtual keypad start and
// the command-line start need them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TStrings;

// One IPv4 address of a network adapter with its subnet mask (network byte order).
struct T_LocalAddress
{
    std::string address;
    std::uint32_t mask{0};
};

// Where the local addresses come from; the system's by default, a list in tests.
class TLocalAddressSource
{
public:
    virtual ~TLocalAddressSource() = default;
    virtual std::vector<T_LocalAddress> LocalAddresses() const = 0;
};

// Every IPv4 address of every adapter but the loopback one, through getifaddrs.
class TSystemLocalAddresses final : public TLocalAddressSource
{
public:
    std::vector<T_LocalAddress> LocalAddresses() const override;
};

// Adds (clearing nothing) every local address text with its mask as the item's object.
void GetLocalAdapterAddresses(TStrings& list, const TLocalAddressSource& source);
void GetLocalAdapterAddresses(TStrings& list);

// The dotted address in network byte order, leading zeros of each group ignored (they would
// read as octal); an empty or malformed text gives INADDR_NONE (all bits set).
std::uint32_t ParseIpAddress(std::string_view text);

// The local address text in the target's subnet, the preferred one when it is local and fits;
// "" when none. A loopback target is on this machine: the preferred address when it is a
// loopback one too, else 127.0.0.1.
std::string FindLocalAddressInSubnet(const std::string& target, const std::string& preferred,
                                     const TLocalAddressSource& source);
std::string FindLocalAddressInSubnet(const std::string& target, const std::string& preferred);

// The first IPv4 address of the name as dotted text; "" when the lookup fails. Blocks for the
// lookup.
std::string ResolveHostAddress(const std::string& name);
