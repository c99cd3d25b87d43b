#pragma once

#include <memory>
#include <string>
#include <vector>

class TStrings;

// One network adapter as the data password needs it: its name, IPv4 address text and MAC
// text (six two-digit upper-case hexadecimal bytes separated by colons), and what the choice
// of the adapter that keys the data password goes by.
struct T_NetworkAdapter
{
    std::string name;
    std::string address;
    std::string mac;
    // A device on a bus (a network card), not a virtual one (ifb, veth, bridge, tunnel, a
    // container's end).
    bool physical{false};
    bool up{false};
    // The system made the hardware address up; it need not survive a restart.
    bool randomAddress{false};
    bool loopback{false};
};

// Where the adapters come from, in the system's order; the system's by default, a list in
// tests.
class TAdapterSource
{
public:
    virtual ~TAdapterSource() = default;
    virtual std::vector<T_NetworkAdapter> Adapters() const = 0;
};

// The machine's adapters through getifaddrs and /sys/class/net: every one with a MAC address,
// and the loopback adapter.
class TSystemAdapters final : public TAdapterSource
{
public:
    std::vector<T_NetworkAdapter> Adapters() const override;
};

// The adapters in the order the data password chooses from, so that its adapter is one
// that stays: physical devices with a real hardware address first, then other physical
// devices, then virtual ones (each up before down), the loopback adapter last (all zeros as
// its MAC) so that a machine without a network card still has one; else the source's
// order. Other adapters without a MAC address are left out.
std::vector<T_NetworkAdapter> AdapterChoiceOrder(std::vector<T_NetworkAdapter> adapters);

// Fills three parallel lists (cleared first) with the adapters' addresses, MACs and names,
// in the choice order.
void GetNetworkAdapters(const TAdapterSource& source, TStrings& addresses, TStrings& macs, TStrings& names);
