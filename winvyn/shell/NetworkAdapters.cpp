#include "winvyn/shell/NetworkAdapters.h"

#include "winvyn/model/TextTables.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <map>

std::vector<T_NetworkAdapter> TSystemAdapters::Adapters() const
{
    struct T_Found
    {
        T_NetworkAdapter adapter;
        bool loopback{false};
        bool hasMac{false};
    };
    std::map<std::string, T_Found> found;
    std::vector<std::string> order;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        if (!entry->ifa_name || !entry->ifa_addr)
            continue;
        auto [it, added] = found.try_emplace(entry->ifa_name);
        if (added)
        {
            order.push_back(entry->ifa_name);
            it->second.adapter.name = entry->ifa_name;
        }
        T_Found& adapter = it->second;
        adapter.loopback = adapter.loopback || (entry->ifa_flags & IFF_LOOPBACK);
        if (entry->ifa_addr->sa_family == AF_PACKET)
        {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            if (link->sll_halen == 6)
            {
                char text[18];
                std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", link->sll_addr[0],
                              link->sll_addr[1], link->sll_addr[2], link->sll_addr[3], link->sll_addr[4],
                              link->sll_addr[5]);
                adapter.adapter.mac = text;
                adapter.hasMac = true;
            }
        }
        else if (entry->ifa_addr->sa_family == AF_INET && adapter.adapter.address.empty())
        {
            char text[INET_ADDRSTRLEN]{};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                      sizeof text);
            adapter.adapter.address = text;
        }
    }
    freeifaddrs(list);
    std::vector<T_NetworkAdapter> adapters;
    for (const std::string& name : order)
        if (!found[name].loopback && found[name].hasMac)
            adapters.push_back(found[name].adapter);
    if (adapters.empty())
        for (const std::string& name : order)
            if (found[name].loopback)
            {
                T_NetworkAdapter adapter = found[name].adapter;
                if (adapter.mac.empty())
                    adapter.mac = "00:00:00:00:00:00";
                adapters.push_back(adapter);
                break;
            }
    return adapters;
}

void GetNetworkAdapters(const TAdapterSource& source, TStrings& addresses, TStrings& macs, TStrings& names)
{
    addresses.Clear();
    macs.Clear();
    names.Clear();
    for (const T_NetworkAdapter& adapter : source.Adapters())
    {
        addresses.AddObject(adapter.address.c_str(), 0);
        macs.AddObject(adapter.mac.c_str(), 0);
        names.AddObject(adapter.name.c_str(), 0);
    }
}
