// The remote control server against remote managers that only take its places: idle links
// opened again when closed, links that drip a byte, unusable documents, links that stream
// without end, an idle first link.
// A manager that comes meanwhile is taken in and heard at once; idle links are closed at the
// idle time-out, on the test's clock.

#include "ServerTestSupport.h"

#include "kov/net/Socket.h"
#include "kov/runtime/Clock.h"

#include <atomic>
#include <poll.h>
#include <thread>

namespace
{
using namespace std::chrono_literals;

constexpr std::uint32_t places = 4;

T_ServerSettings FewPlaces()
{
    T_ServerSettings settings;
    settings.maxPeers = places;
    settings.maxPeersPerAddress = places;
    settings.idleTimeoutMs = 3000;
    return settings;
}

enum class T_Attack
{
    IdleLinks,
    Unusable,
    SlowDrip,
    Streaming,
    IdleFirst,
};

// Links three times the places, each opened again once the server closes it, until stopped.
void Attack(std::stop_token stop, std::uint16_t port, T_Attack attack, std::atomic<bool>& opened)
{
    const std::size_t count = attack == T_Attack::IdleFirst ? 1 : 3 * places;
    std::vector<std::unique_ptr<TRmsPeer>> links(count);
    const auto open = [&](std::unique_ptr<TRmsPeer>& link)
    {
        link = std::make_unique<TRmsPeer>(port);
        if (attack == T_Attack::Unusable)
            link->Send("<NOTHING/>");
    };
    for (auto& link : links)
        open(link);
    opened = true;
    std::string noise;
    while (noise.size() < 16 * 1024)
        noise += "<NOISE/>";
    auto drip = std::chrono::steady_clock::now();
    while (!stop.stop_requested())
    {
        std::this_thread::sleep_for(10ms);
        const bool dripNow = attack == T_Attack::SlowDrip && std::chrono::steady_clock::now() - drip >= 200ms;
        if (dripNow)
            drip = std::chrono::steady_clock::now();
        for (auto& link : links)
        {
            if (dripNow)
                link->Send("<");
            if (attack == T_Attack::Streaming)
                link->Offer(noise);
            if (attack != T_Attack::IdleFirst && link->ClosedByServer())
                open(link);
        }
    }
}

using ServerFormIdle = TServerTest;

class ServerFormAdmission : public TServerTest, public testing::WithParamInterface<T_Attack>
{
};

// Five managers in turn, each heard within two seconds while the attack goes on; the server
// never holds more than its places.
TEST_P(ServerFormAdmission, AManagerIsHeardWhileOthersFillThePlaces)
{
    StartServer(false, false, FewPlaces());
    std::atomic<bool> opened{false};
    std::jthread attacker([&](std::stop_token stop) { Attack(stop, server->Port(), GetParam(), opened); });
    ASSERT_TRUE(RunEventsUntil([&] { return opened.load(); }));
    std::size_t most = 0;
    for (int i = 0; i < 5; ++i)
    {
        TRmsPeer manager(server->Port());
        ASSERT_TRUE(manager.connected);
        const std::string text = "<RMS>";
        const std::uint64_t before = server->BytesReceived();
        ASSERT_TRUE(manager.Send(text));
        EXPECT_TRUE(RunEventsUntil([&] { return server->BytesReceived() >= before + text.size(); }, 2000))
            << "manager " << i;
        EXPECT_FALSE(manager.ClosedByServer()) << "manager " << i;
        most = std::max(most, server->AdmittedPeers());
    }
    EXPECT_LE(most, places);
}

std::string AttackName(const testing::TestParamInfo<T_Attack>& info)
{
    const char* const names[] = {"IdleLinks", "Unusable", "SlowDrip", "Streaming", "IdleFirst"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Attacks, ServerFormAdmission,
                         testing::Values(T_Attack::IdleLinks, T_Attack::Unusable, T_Attack::SlowDrip,
                                         T_Attack::Streaming, T_Attack::IdleFirst),
                         AttackName);

// Managers that stream without end, more than the places and each opened again when closed:
// the server holds no more links than its places, nor more of them unread than a read mark
// each.
TEST_F(ServerFormIdle, StreamingManagersHoldNoMoreThanThePlacesAndTheirReadMarks)
{
    StartServer(false, false, FewPlaces());
    std::atomic<bool> opened{false};
    std::jthread attacker([&](std::stop_token stop)
                          { Attack(stop, server->Port(), T_Attack::Streaming, opened); });
    ASSERT_TRUE(RunEventsUntil([&] { return opened.load(); }));
    const std::uint64_t start = server->BytesReceived();
    std::size_t most = 0;
    std::uint64_t mostHeld = 0;
    // Until a few read marks of every place have been taken in.
    const std::uint64_t enough = std::uint64_t{4} * places * KovLibrary::TReadBudget::defaultMark;
    EXPECT_TRUE(RunEventsUntil(
        [&]
        {
            most = std::max(most, server->AdmittedPeers());
            mostHeld = std::max(mostHeld, server->ReadHeld());
            return server->BytesReceived() - start >= enough;
        },
        20000));
    EXPECT_LE(most, places);
    EXPECT_LE(mostHeld,
              places * (KovLibrary::TReadBudget::defaultMark + KovLibrary::TSocketClient::readSize));
}

// A manager that sends nothing is closed at the idle time-out, one that sends is not.
TEST_F(ServerFormIdle, AManagerThatSendsNothingIsClosedAtTheIdleTimeout)
{
    KovLibrary::TFakeClock clock{{}, 1000000};
    KovLibrary::TScopedClock scoped{clock};
    StartServer(false, false, FewPlaces());
    auto idle = Connect();
    auto busy = Connect();
    clock.Advance(2000);
    Send(*busy, "<RMS>");
    clock.Advance(1000);
    server->noDataTimerTimer();
    EXPECT_TRUE(RunEventsUntil([&] { return idle->ClosedByServer(); }));
    EXPECT_EQ(server->AdmittedPeers(), 1u);
    EXPECT_FALSE(busy->ClosedByServer());
    clock.Advance(2000);
    server->noDataTimerTimer();
    EXPECT_TRUE(RunEventsUntil([&] { return busy->ClosedByServer(); }));
}
} // namespace
