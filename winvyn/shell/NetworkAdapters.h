#pragma once

#include <memory>
#include <string>
#include <vector>

class TStrings;

// One network adapter as the data password needs it: its name, IPv4 address text and MAC
// text (six two-digit upper-case hexadecimal bytes separated by colons).
struct T_NetworkAdapter
{
    std::string name;
    std::string address;
    std::string mac;
};

// Where the adapters come from; the system's by default, a list in tests.
class TAdapterSource
{
public:
    virtual ~TAdapterSource() = default;
    virtual std::vector<T_NetworkAdapter> Adapters() const = 0;
};

// The machine's adapters through getifaddrs, those with a MAC address first; the loopback
// adapter only when there is no other, so that a machine without a network card still has
// one to key the data password with.
class TSystemAdapters final : public TAdapterSource
{
public:
    std::vector<T_NetworkAdapter> Adapters() const override;
};

// Fills three parallel lists (cleared first) with the adapters' addresses, MACs and names.
void GetNetworkAdapters(const TAdapterSource& source, TStrings& addresses, TStrings& macs, TStrings& names);
