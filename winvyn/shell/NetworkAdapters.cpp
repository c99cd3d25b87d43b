/*
 * Lists the network adapters and orders them by how well they suit as a choice. TSystemAdapters
 * merges the getifaddrs entries into one record per adapter and adds details from sysfs,
 * AdapterChoiceOrder filters and ranks the records, and GetNetworkAdapters spreads the result over
 * three string lists.
 */
#include "winvyn/shell/NetworkAdapters.h"

#include "winvyn/model/TextTables.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

namespace
{
constexpr const char* noMac = "00:00:00:00:00:00";

// Six bytes, not all zero, not a group address, not made up by the system.
bool RealHardwareAddress(const T_NetworkAdapter& adapter)
{
    unsigned bytes[6]{};
    char end = 0;
    // The trailing %c catches surplus text: exactly six bytes give 6, a seventh conversion means
    // something follows, and a short or empty text gives less.
    if (adapter.randomAddress ||
        std::sscanf(adapter.mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2],
                    &bytes[3], &bytes[4], &bytes[5], &end) != 6)
        return false;
    // The lowest bit of the first byte marks a group address, so 01:00:5E:00:00:01 is refused.
    return (bytes[0] & 1) == 0 &&
           std::any_of(std::begin(bytes), std::end(bytes), [](unsigned b) { return b; });
}

// Lower ranks come first. Being physical weighs most, then a real hardware address, then being up:
// a physical adapter with a real address gets 0 when up and 1 when down, a virtual one without a
// real address 6 or 7. Loopback, at 8, comes after them all.
int ChoiceRank(const T_NetworkAdapter& adapter)
{
    if (adapter.loopback)
        return 8;
    const int group = (adapter.physical ? 0 : 2) + (RealHardwareAddress(adapter) ? 0 : 1);
    return group * 2 + (adapter.up ? 0 : 1);
}

// Gives the first line of the adapter's sysfs file, or an empty text when it cannot be opened.
std::string SystemFile(const std::string& adapter, const char* name)
{
    std::ifstream file("/sys/class/net/" + adapter + "/" + name);
    std::string text;
    std::getline(file, text);
    return text;
}
} // namespace

std::vector<T_NetworkAdapter> TSystemAdapters::Adapters() const
{
    std::map<std::string, T_NetworkAdapter> found;
    // The map sorts by name, so this list keeps the order in which the system first reported the
    // adapters.
    std::vector<std::string> order;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        if (!entry->ifa_name || !entry->ifa_addr)
            continue;
        // getifaddrs reports one entry per address, so an adapter can turn up several times; later
        // entries add to the record made by the first.
        auto [it, added] = found.try_emplace(entry->ifa_name);
        T_NetworkAdapter& adapter = it->second;
        if (added)
        {
            order.push_back(entry->ifa_name);
            adapter.name = entry->ifa_name;
        }
        adapter.loopback = adapter.loopback || (entry->ifa_flags & IFF_LOOPBACK);
        adapter.up = adapter.up || (entry->ifa_flags & IFF_UP);
        if (entry->ifa_addr->sa_family == AF_PACKET)
        {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            if (link->sll_halen == 6)
            {
                // Six pairs of hex digits, five colons and the terminating null make 18
                // characters.
                char text[18];
                std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", link->sll_addr[0],
                              link->sll_addr[1], link->sll_addr[2], link->sll_addr[3], link->sll_addr[4],
                              link->sll_addr[5]);
                adapter.mac = text;
            }
        }
        else if (entry->ifa_addr->sa_family == AF_INET && adapter.address.empty())
        {
            // Only the first IPv4 address is kept; the condition above passes over later ones.
            char text[INET_ADDRSTRLEN]{};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                      sizeof text);
            adapter.address = text;
        }
    }
    freeifaddrs(list);
    std::vector<T_NetworkAdapter> adapters;
    for (const std::string& name : order)
    {
        T_NetworkAdapter& adapter = found[name];
        // A device on a bus has its "device" link; virtual ones live under devices/virtual.
        struct stat info
        {
        };
        adapter.physical = ::stat(("/sys/class/net/" + name + "/device").c_str(), &info) == 0;
        adapter.randomAddress = SystemFile(name, "addr_assign_type") == "1";
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::vector<T_NetworkAdapter> AdapterChoiceOrder(std::vector<T_NetworkAdapter> adapters)
{
    // This must run before the placeholder is filled in, as it tells adapters by their empty
    // hardware address. Loopback stays in the list without one.
    std::erase_if(adapters,
                  [](const T_NetworkAdapter& adapter) { return adapter.mac.empty() && !adapter.loopback; });
    for (T_NetworkAdapter& adapter : adapters)
        if (adapter.loopback && adapter.mac.empty())
            adapter.mac = noMac;
    // The stable sort leaves adapters of equal rank in the order they came in.
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const T_NetworkAdapter& a, const T_NetworkAdapter& b)
                     { return ChoiceRank(a) < ChoiceRank(b); });
    return adapters;
}

void GetNetworkAdapters(const TAdapterSource& source, TStrings& addresses, TStrings& macs, TStrings& names)
{
    // The three lists run in parallel: the same index in each means the same adapter. An adapter
    // without an IPv4 address still adds an empty text, which keeps them aligned.
    addresses.Clear();
    macs.Clear();
    names.Clear();
    for (const T_NetworkAdapter& adapter : AdapterChoiceOrder(source.Adapters()))
    {
        addresses.AddObject(adapter.address.c_str(), 0);
        macs.AddObject(adapter.mac.c_str(), 0);
        names.AddObject(adapter.name.c_str(), 0);
    }
}
