#include "winvyn/shell/NetFunctions.h"

#include "winvyn/model/TextTables.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

namespace
{
std::uint32_t Address(const char* text)
{
    return inet_addr(text);
}

class TListedAddresses final : public TLocalAddressSource
{
public:
    std::vector<T_LocalAddress> addresses;
    std::vector<T_LocalAddress> LocalAddresses() const override { return addresses; }
};
} // namespace

TEST(NetFunctions, ParseIpAddressIgnoresLeadingZerosOfEachGroup)
{
    const struct
    {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"010.001.000.005", Address("10.1.0.5")},
        {"100.0.0.1", Address("100.0.0.1")},
        {"192.168.001.020", Address("192.168.1.20")},
        {"000.000.000.000", 0},
        {"008.009.010.099", Address("8.9.10.99")},
        {"", INADDR_NONE},
        {"panel.example", INADDR_NONE},
        {"300.1.1.1", INADDR_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseIpAddress(c.text), c.value) << c.text;
}

TEST(NetFunctions, FindLocalAddressInSubnet)
{
    const std::uint32_t slash24 = Address("255.255.255.0");
    const std::uint32_t slash16 = Address("255.255.0.0");
    const struct
    {
        std::vector<T_LocalAddress> local;
        const char* target;
        const char* preferred;
        const char* found;
    } cases[] = {
        {{{"192.168.1.5", slash24}}, "192.168.001.020", "", "192.168.1.5"},
        {{{"10.0.0.7", slash24}}, "192.168.001.020", "", ""},
        {{}, "192.168.1.20", "", ""},
        // The first in list order that fits.
        {{{"10.0.0.7", slash24}, {"192.168.1.5", slash24}, {"192.168.1.6", slash24}},
         "192.168.1.20",
         "",
         "192.168.1.5"},
        // A preferred local address that fits wins over the list order.
        {{{"192.168.1.5", slash24}, {"192.168.1.6", slash24}}, "192.168.1.20", "192.168.1.6", "192.168.1.6"},
        // A preferred address that is not local, or does not fit, is passed over.
        {{{"192.168.1.5", slash24}}, "192.168.1.20", "192.168.1.9", "192.168.1.5"},
        {{{"10.0.0.7", slash24}, {"192.168.1.5", slash24}}, "192.168.1.20", "10.0.0.7", "192.168.1.5"},
        // Each address with its own mask.
        {{{"172.16.9.1", slash16}}, "172.16.200.3", "", "172.16.9.1"},
        // A panel on this machine is in the loopback's subnet, which no adapter lists.
        {{{"192.168.1.5", slash24}}, "127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {{{"192.168.1.5", slash24}}, "127.0.0.1", "192.168.1.5", "127.0.0.1"},
        {{}, "127.0.0.1", "", "127.0.0.1"},
        {{}, "127.0.1.1", "127.0.0.2", "127.0.0.2"},
    };
    for (const auto& c : cases)
    {
        TListedAddresses source;
        source.addresses = c.local;
        EXPECT_EQ(FindLocalAddressInSubnet(c.target, c.preferred, source), c.found)
            << c.target << " preferring " << c.preferred;
    }
}

TEST(NetFunctions, LocalAdapterAddressesCarryTheirMasks)
{
    TListedAddresses source;
    source.addresses = {{"192.168.1.5", Address("255.255.255.0")}, {"10.1.2.3", Address("255.0.0.0")}};
    TStrings list;
    list.AddObject("kept", 7);
    GetLocalAdapterAddresses(list, source);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Strings(0), "kept");
    EXPECT_EQ(list.Strings(2), "10.1.2.3");
    EXPECT_EQ(std::uint32_t(list.Objects(2)), Address("255.0.0.0"));

    // The machine's own: IPv4 texts with a mask each, the loopback left out.
    TStrings system;
    GetLocalAdapterAddresses(system);
    for (int i = 0; i < system.Count(); ++i)
    {
        EXPECT_NE(ParseIpAddress(system.Strings(i)), INADDR_NONE) << system.Strings(i);
        EXPECT_NE(system.Strings(i).rfind("127.", 0), 0u) << system.Strings(i);
    }
}

TEST(NetFunctions, ResolveHostAddress)
{
    EXPECT_EQ(ResolveHostAddress("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(ResolveHostAddress("localhost"), "127.0.0.1");
    // A name that asks no name server: nothing to look up.
    EXPECT_EQ(ResolveHostAddress(""), "");
}
