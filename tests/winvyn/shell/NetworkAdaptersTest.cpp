// The choice of the adapter whose MAC address keys the stored data password: one that stays,
// over lists as machines report them.

#include "winvyn/shell/NetworkAdapters.h"

#include "winvyn/model/TextTables.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Names for the flags, so that a table row reads as words: !physical passes false for a virtual
// device, !up for one that is down.
constexpr bool physical = true;
constexpr bool up = true;
constexpr bool madeUp = true;

// Fills the record by position. The address stays empty and the closing loopback flag false, so a
// row that needs either spells out the whole record.
T_NetworkAdapter Adapter(const char* name, const char* mac, bool isPhysical, bool isUp, bool isRandom = false)
{
    return {name, "", mac, isPhysical, isUp, isRandom, false};
}

T_NetworkAdapter Loopback()
{
    return {"lo", "127.0.0.1", "00:00:00:00:00:00", false, true, false, true};
}

// Reduces a list to its names in the same order, so that one comparison checks both the order and
// which adapters were left out.
std::vector<std::string> Names(const std::vector<T_NetworkAdapter>& adapters)
{
    std::vector<std::string> names;
    for (const T_NetworkAdapter& adapter : adapters)
        names.push_back(adapter.name);
    return names;
}

class TListedAdapters final : public TAdapterSource
{
public:
    std::vector<T_NetworkAdapter> adapters;
    std::vector<T_NetworkAdapter> Adapters() const override { return adapters; }
};
} // namespace

TEST(NetworkAdapters, TheChoiceTakesAPhysicalDeviceWithARealAddressFirstAndVirtualOnesLast)
{
    // Together the rows fix the ranking: physical before virtual, then a real address before a
    // made-up, zero or group one, then up before down, and the loopback last. A real address
    // outweighs being up: enp3s0 without its cable precedes wlp2s0 with a made-up one. Among the
    // virtual devices br0 (up) precedes docker0 (down), and veth3f2a follows with its made-up
    // address. The tunnel tun0 has no MAC address and is dropped.
    const struct
    {
        const char* machine;
        std::vector<T_NetworkAdapter> reported;
        std::vector<std::string> order;
    } cases[] = {
        {"a virtual device that is down listed first",
         {Adapter("ifb0", "6A:26:49:39:8D:53", !physical, !up, madeUp),
          Adapter("eth0", "02:FC:00:00:00:01", physical, up),
          Adapter("ifb1", "7E:D7:92:06:5E:52", !physical, !up, madeUp), Loopback()},
         {"eth0", "ifb0", "ifb1", "lo"}},
        {"a card without its cable beside wireless",
         {Adapter("enp3s0", "00:1A:2B:3C:4D:5E", physical, !up),
          Adapter("wlp2s0", "3C:A9:F4:11:22:33", physical, up)},
         {"wlp2s0", "enp3s0"}},
        {"a made-up address on a device that is up",
         {Adapter("wlp2s0", "DA:A1:19:00:11:22", physical, up, madeUp),
          Adapter("enp3s0", "00:1A:2B:3C:4D:5E", physical, !up)},
         {"enp3s0", "wlp2s0"}},
        {"no address or a group address on a device",
         {Adapter("eth1", "00:00:00:00:00:00", physical, up),
          Adapter("eth2", "01:00:5E:00:00:01", physical, up),
          Adapter("eth0", "00:1A:2B:3C:4D:5E", physical, !up)},
         {"eth0", "eth1", "eth2"}},
        {"bridges, tunnels and a container's end only",
         {Adapter("docker0", "02:42:AC:11:00:01", !physical, !up),
          Adapter("veth3f2a", "B6:11:22:33:44:55", !physical, up, madeUp),
          Adapter("br0", "52:54:00:12:34:56", !physical, up),
          {"tun0", "10.8.0.2", "", false, true, false, false},
          Loopback()},
         {"br0", "docker0", "veth3f2a", "lo"}},
        {"equals keep the system's order",
         {Adapter("eth1", "00:1A:2B:3C:4D:5F", physical, up),
          Adapter("eth0", "00:1A:2B:3C:4D:5E", physical, up)},
         {"eth1", "eth0"}},
        {"the loopback adapter listed first",
         {Loopback(), Adapter("eth0", "00:1A:2B:3C:4D:5E", physical, up)},
         {"eth0", "lo"}},
        {"no network card", {{"lo", "127.0.0.1", "", false, true, false, true}}, {"lo"}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.machine);
        const std::vector<T_NetworkAdapter> order = AdapterChoiceOrder(c.reported);
        EXPECT_EQ(Names(order), c.order);
        for (const T_NetworkAdapter& adapter : order)
        {
            // The "no network card" row reports its loopback with an empty MAC address, and the
            // choice must still hand out the zero address in text form.
            if (adapter.loopback)
            {
                EXPECT_EQ(adapter.mac, "00:00:00:00:00:00");
            }
        }
    }
}

TEST(NetworkAdapters, TheMainWindowsListsFollowTheChoice)
{
    TListedAdapters source;
    source.adapters = {Adapter("ifb0", "6A:26:49:39:8D:53", !physical, !up, madeUp),
                       {"eth0", "10.0.0.2", "02:FC:00:00:00:01", physical, up, false, false}};
    // Three parallel lists: entry i of each describes the same adapter. ifb0 is reported first but
    // has to land at 1 in them.
    TStrings addresses;
    TStrings macs;
    TStrings names;
    GetNetworkAdapters(source, addresses, macs, names);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(names.Strings(0), "eth0");
    EXPECT_EQ(macs.Strings(0), "02:FC:00:00:00:01");
    EXPECT_EQ(addresses.Strings(0), "10.0.0.2");
    EXPECT_EQ(names.Strings(1), "ifb0");
}

TEST(NetworkAdapters, TheSystemsListHoldsTheLoopbackAdapter)
{
    // Whatever else this machine has, the loopback adapter is there to fall back on.
    const std::vector<T_NetworkAdapter> reported = TSystemAdapters().Adapters();
    const auto loopback = std::find_if(reported.begin(), reported.end(),
                                       [](const T_NetworkAdapter& adapter) { return adapter.loopback; });
    // An ASSERT, since the next line dereferences the iterator and must not run with the end of
    // the list.
    ASSERT_NE(loopback, reported.end());
    EXPECT_FALSE(loopback->physical);
    const std::vector<T_NetworkAdapter> order = AdapterChoiceOrder(reported);
    // back() needs a list that is not empty. Which adapters come before the loopback depends on
    // the machine, so its place at the end is what gets checked.
    ASSERT_FALSE(order.empty());
    EXPECT_TRUE(order.back().loopback);
}
