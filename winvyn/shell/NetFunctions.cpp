/*
 * Finds the local address from which a target can be reached, and resolves host names to IPv4
 * text. Adapter addresses pass from a source into a string list whose item objects carry the
 * masks, and the subnet search reads both back. Addresses and masks stay in network byte order, so
 * they can be masked and compared without conversion.
 */
#include "winvyn/shell/NetFunctions.h"

#include "winvyn/model/TextTables.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cctype>
#include <memory>

namespace
{
bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool IsLoopbackAddress(std::uint32_t address)
{
    return address != INADDR_NONE && (ntohl(address) >> 24) == 127;
}
} // namespace

std::vector<T_LocalAddress> TSystemLocalAddresses::LocalAddresses() const
{
    std::vector<T_LocalAddress> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        // getifaddrs may list an interface without an address, so the pointer is tested before its
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN]{};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                  sizeof text);
        // An entry without a netmask gets 0, and with that mask the subnet comparison holds for
        // any target.
        const std::uint32_t mask =
            entry->ifa_netmask ? reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr
                               : 0;
        addresses.push_back({text, mask});
    }
    freeifaddrs(list);
    return addresses;
}

void GetLocalAdapterAddresses(TStrings& list, const TLocalAddressSource& source)
{
    // The mask travels as the item's integer object; FindLocalAddressInSubnet casts it back to 32
    // bits.
    for (const T_LocalAddress& address : source.LocalAddresses())
        list.AddObject(address.address.c_str(), std::intptr_t(address.mask));
}

void GetLocalAdapterAddresses(TStrings& list)
{
    GetLocalAdapterAddresses(list, TSystemLocalAddresses{});
}

std::uint32_t ParseIpAddress(std::string_view text)
{
    std::string clean(text);
    for (std::size_t i = 0; i < clean.size(); ++i)
        while (clean[i] == '0' && i + 1 < clean.size() && IsDigit(clean[i + 1]) &&
               (i == 0 || !IsDigit(clean[i - 1])))
            clean.erase(i, 1);
    if (clean.empty())
        return INADDR_NONE;
    return inet_addr(clean.c_str());
}

std::string FindLocalAddressInSubnet(const std::string& target, const std::string& preferred,
                                     const TLocalAddressSource& source)
{
    const std::uint32_t t = ParseIpAddress(target);
    // A panel on this machine is reached on the loopback, which the adapters do not list.
    if (IsLoopbackAddress(t))
        return IsLoopbackAddress(ParseIpAddress(preferred)) ? preferred : "127.0.0.1";
    TStrings list;
    GetLocalAdapterAddresses(list, source);
    if (!preferred.empty())
        for (int i = 0; i < list.Count(); ++i)
            if (list.Strings(i) == preferred)
            {
                const auto mask = std::uint32_t(list.Objects(i));
                if ((ParseIpAddress(preferred) & mask) == (t & mask))
                    return preferred;
                // The preferred address is local but in another subnet, so the search falls
                // through to the first address that fits.
                break;
            }
    for (int i = 0; i < list.Count(); ++i)
    {
        const auto mask = std::uint32_t(list.Objects(i));
        if ((ParseIpAddress(list.Strings(i)) & mask) == (t & mask))
            return list.Strings(i);
    }
    return "";
}

std::string FindLocalAddressInSubnet(const std::string& target, const std::string& preferred)
{
    return FindLocalAddressInSubnet(target, preferred, TSystemLocalAddresses{});
}

std::string ResolveHostAddress(const std::string& name)
{
    if (name.empty())
        return "";
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the sockaddr_in cast below valid.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
        return "";
    // Frees the whole result list on return, after the text has been copied out of it.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
    char text[INET_ADDRSTRLEN]{};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    return text;
}
