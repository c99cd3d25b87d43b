#include "winvyn/link/VynDialer.h"

#include "tests/winvyn/link/RouteTestSupport.h"
#include "tools/dialersim/DialerSim.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace KovLibrary;
using namespace RouteTest;

namespace
{
const unsigned char loopback[4] = {127, 0, 0, 1};

// A dialer on a fake clock, so that its 3 s retry is driven tick by tick.
class DialerTest : public ::testing::Test
{
protected:
    TFakeClock clock{T_TimeValue{1700000000, 0}, 1000};
    TScopedClock installed{clock};
    TReports reports;

    std::unique_ptr<TVynDialer> MakeDialer(std::uint16_t port)
    {
        return std::make_unique<TVynDialer>(&reports, loopback, port);
    }
    // Lets the dialer's timer list run one pass of 100 ms.
    void Tick()
    {
        TTimerList* list = TVynDialer::TimerList();
        const std::uint64_t passes = list->Passes();
        clock.Advance(list->ResolutionMs());
        for (int i = 0; i < 20000 && list->Passes() <= passes; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ASSERT_GT(list->Passes(), passes);
    }
    // A dialer connected to the service, with its tunnel to the peer's port up.
    std::unique_ptr<TVynDialer> TunnelTo(TDialerSim& service, std::uint16_t panelPort)
    {
        const std::size_t on = reports.Count(MSG_DIALER_LED_ON);
        const std::size_t connected = reports.Count(MSG_DIALER_CONNECTED);
        auto dialer = MakeDialer(service.Port());
        EXPECT_TRUE(reports.WaitForCount(MSG_DIALER_LED_ON, on + 1));
        dialer->Connect("0301234567", "127.0.0.1", panelPort);
        EXPECT_TRUE(reports.WaitForCount(MSG_DIALER_CONNECTED, connected + 1));
        EXPECT_TRUE(dialer->IsTunnelUp());
        return dialer;
    }
};
} // namespace

// The exact bytes of each request, as a raw loopback peer reads them.
TEST_F(DialerTest, RequestsAreWrittenExactly)
{
    std::uint16_t port = 0;
    const int listener = ListenOn(0, &port);
    auto dialer = MakeDialer(port);
    const int service = AcceptOne(listener);
    ASSERT_GE(service, 0);
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_LED_ON, 1));
    EXPECT_TRUE(dialer->IsServiceConnected());

    const unsigned char three[] = {0x01, 0x02, 0x03};
    const unsigned char one[] = {0xFF};
    struct Case
    {
        std::function<void()> request;
        std::string expected;
    } cases[] = {
        // An MSN of 20 characters is kept as its first 16.
        {[&] { dialer->Connect("01234567890123456789", "10.0.0.5", 20000); },
         "<REQUEST "
         "type=\"connect\"><MSN>0123456789012345</MSN><IP>10.0.0.5</IP><PORTNR>20000</PORTNR></REQUEST>"},
        {[&] { dialer->SendData(three, 3); },
         "<REQUEST type=\"data\"><MSN>0123456789012345</MSN><DATA>BIwA</DATA></REQUEST>"},
        {[&] { dialer->SendData(one, 1); },
         "<REQUEST type=\"data\"><MSN>0123456789012345</MSN><DATA>/D==</DATA></REQUEST>"},
        {[&] { dialer->SendData(nullptr, 0); },
         "<REQUEST type=\"data\"><MSN>0123456789012345</MSN><DATA></DATA></REQUEST>"},
        {[&] { dialer->Disconnect(); }, "<REQUEST type=\"disconnect\"><MSN>0123456789012345</MSN></REQUEST>"},
        {[&] { dialer->Connect("0301234567", "192.168.1.20", 20001); },
         "<REQUEST "
         "type=\"connect\"><MSN>0301234567</MSN><IP>192.168.1.20</IP><PORTNR>20001</PORTNR></REQUEST>"},
    };
    for (const Case& c : cases)
    {
        c.request();
        EXPECT_EQ(ReadAtLeast(service, c.expected.size()), c.expected);
    }
    EXPECT_EQ(dialer->Msn(), "0301234567");
    ::close(service);
    ::close(listener);
}

// The radix-64 text of the data request, bits taken least significant first, as the service
// decodes it back.
TEST_F(DialerTest, DataTextKnownAnswers)
{
    TDialerSim service;
    auto dialer = MakeDialer(service.Port());
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_LED_ON, 1));
    struct Case
    {
        std::string bytes;
        std::string text;
    } cases[] = {
        {std::string("\x01\x02\x03", 3), "BIwA"},
        {std::string("\xFF", 1), "/D=="},
        {std::string("\x01\x02", 2), "BIA="},
        {std::string(), ""},
        {std::string("\x00\x00\x00\x00", 4), "AAAAAA=="},
    };
    std::size_t sent = 0;
    for (const Case& c : cases)
    {
        dialer->SendData(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                         static_cast<std::uint16_t>(c.bytes.size()));
        ASSERT_TRUE(service.WaitForRequests(++sent));
        const TDialerSim::T_Request request = service.Requests().back();
        EXPECT_EQ(request.type, "data");
        EXPECT_TRUE(request.hasData);
        EXPECT_EQ(request.dataText, c.text);
        EXPECT_EQ(request.data, c.bytes);
    }
}

// A call tunnels bytes both ways to a plain TCP peer, and each way of ending it closes the
// tunnel once.
TEST_F(DialerTest, TunnelCarriesDataBothWaysAndEnds)
{
    TDialerSim service;
    TEchoPeer panel;
    auto dialer = TunnelTo(service, panel.Port());

    std::string big(3000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + 3);
    dialer->SendData(reinterpret_cast<const unsigned char*>("<LOGIN/>"), 8);
    dialer->SendData(reinterpret_cast<const unsigned char*>(big.data()),
                     static_cast<std::uint16_t>(big.size()));
    ASSERT_TRUE(reports.WaitForData(MSG_DIALER_DATA, 8 + big.size()));
    EXPECT_EQ(reports.Data(MSG_DIALER_DATA), "<LOGIN/>" + big);
    for (const auto& report : reports.All())
        if (report.id == MSG_DIALER_DATA)
        {
            EXPECT_EQ(report.param, report.data.size());
            EXPECT_EQ(report.sender, dialer.get());
        }

    dialer->Disconnect();
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_CLOSED, 1));
    EXPECT_FALSE(dialer->IsTunnelUp());
    EXPECT_TRUE(dialer->IsServiceConnected());

    // The panel's side hangs up.
    dialer->Connect("0301234567", "127.0.0.1", panel.Port());
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_CONNECTED, 2));
    service.HangUpCalls();
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_CLOSED, 2));
    EXPECT_FALSE(dialer->IsTunnelUp());
}

// A call that cannot be made ends the link attempt without a tunnel.
TEST_F(DialerTest, FailedCallReportsClosed)
{
    TDialerSim service;
    auto dialer = MakeDialer(service.Port());
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_LED_ON, 1));
    dialer->Connect("0301234567", "127.0.0.1", ClosedPort());
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_CLOSED, 1));
    EXPECT_EQ(reports.Count(MSG_DIALER_CONNECTED), 0u);
    EXPECT_FALSE(dialer->IsTunnelUp());
}

// Answers are read in order: data before the tunnel is up is dropped, an answer with an
// error and unknown documents change nothing, a repeated confirmation reports once.
TEST_F(DialerTest, AnswersOutsideACallAreIgnored)
{
    TDialerSim service;
    auto dialer = MakeDialer(service.Port());
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_LED_ON, 1));
    ASSERT_TRUE(service.WaitFor(1, 0));
    service.SendRaw("<RESPONSE type=\"data\"><MSN>1</MSN><DATA>BIwA</DATA></RESPONSE>");
    service.SendRaw("<RESPONSE type=\"disconnect\"><CAUSE>no call</CAUSE></RESPONSE>");
    service.SendRaw("<OTHER><DATA>BIwA</DATA></OTHER>");
    service.SendRaw(
        "<RESPONSE type=\"connect\"><ERROR>busy</ERROR></RESPONSE>\r\n<RESPONSE type=\"connect\"/>");
    service.SendRaw("<RESPONSE type=\"data\">\r\n<DATA>\r\nBIwA\r\n</DATA></RESPONSE>");
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_DATA, 1));
    EXPECT_EQ(reports.Count(MSG_DIALER_CONNECTED), 1u);
    EXPECT_EQ(reports.Count(MSG_DIALER_CLOSED), 0u);
    EXPECT_EQ(reports.Data(MSG_DIALER_DATA), std::string("\x01\x02\x03", 3));
}

// Losing the service ends a call that was up; without a call only the LED goes off.
TEST_F(DialerTest, LosingTheServiceEndsTheTunnel)
{
    {
        TDialerSim service;
        auto dialer = MakeDialer(service.Port());
        ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_LED_ON, 1));
        // The service drops only the clients it has taken.
        ASSERT_TRUE(service.WaitFor(1, 0));
        service.DropClients();
        ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_LED_OFF, 1));
        // The dialer's lock is held through its handling of the event: once it is free the
        // handling has ended.
        EXPECT_FALSE(dialer->IsServiceConnected());
        EXPECT_EQ(reports.Count(MSG_DIALER_CLOSED), 0u);
        EXPECT_TRUE(dialer->ConnectTimer()->Running());
    }
    {
        TDialerSim service;
        TEchoPeer panel;
        auto dialer = TunnelTo(service, panel.Port());
        ASSERT_TRUE(service.WaitFor(1, 1));
        service.DropClients();
        ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_CLOSED, 1));
        EXPECT_FALSE(dialer->IsTunnelUp());
        EXPECT_FALSE(dialer->IsServiceConnected());
        EXPECT_EQ(reports.Count(MSG_DIALER_LED_OFF), 2u);
    }
}

// A refused service is tried again after 30 ticks of 100 ms, and the LED comes on once it
// listens.
TEST_F(DialerTest, RefusedServiceIsRetriedEveryThreeSeconds)
{
    const std::uint16_t port = ClosedPort();
    auto dialer = MakeDialer(port);
    // A new timer list runs its first pass at once, which may count the timer down by one.
    for (int i = 0; i < 20000 && TVynDialer::TimerList()->Passes() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_GE(TVynDialer::TimerList()->Passes(), 1u);
    // A refused connection is reported as a failure and then as closed, each turning the LED
    // off and starting the timer again.
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_LED_OFF, 2));
    // The dialer's lock is held through its handling of the event: once it is free the
    // timer has been started again.
    EXPECT_FALSE(dialer->IsServiceConnected());
    const std::uint32_t left = dialer->ConnectTimer()->TicksLeft();
    EXPECT_GE(left, TVynDialer::connectTicks - 1);
    EXPECT_LE(left, TVynDialer::connectTicks);

    TDialerSim service(port);
    ASSERT_EQ(service.Port(), port);
    for (std::uint32_t i = 1; i < left; ++i)
        Tick();
    EXPECT_EQ(dialer->ConnectTimer()->TicksLeft(), 1u);
    EXPECT_EQ(reports.Count(MSG_DIALER_LED_ON), 0u);
    Tick();
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_LED_ON, 1));
    EXPECT_TRUE(dialer->IsServiceConnected());
    EXPECT_FALSE(dialer->ConnectTimer()->Running());
    ASSERT_TRUE(service.WaitFor(1, 0));
}

// The address 0.0.0.0 names no service: the dialer neither connects nor retries, and leaves a
// service it had.
TEST_F(DialerTest, NoServiceAddressKeepsTheDialerIdle)
{
    const unsigned char none[4] = {0, 0, 0, 0};
    TVynDialer idle(&reports, none, TVynDialer::defaultPort);
    EXPECT_FALSE(idle.IsServiceConnected());
    EXPECT_FALSE(idle.ConnectTimer()->Running());

    TDialerSim service;
    auto dialer = MakeDialer(service.Port());
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_LED_ON, 1));
    ASSERT_TRUE(service.WaitFor(1, 0));
    dialer->Open(none, TVynDialer::defaultPort);
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_LED_OFF, 1));
    ASSERT_TRUE(service.WaitFor(0, 0));
    EXPECT_FALSE(dialer->IsServiceConnected());
    EXPECT_FALSE(dialer->ConnectTimer()->Running());
    EXPECT_FALSE(idle.ConnectTimer()->Running());
    EXPECT_EQ(reports.Count(MSG_DIALER_LED_ON), 1u);
}

// Another service address: the old connection goes, the new one comes up.
TEST_F(DialerTest, OpenMovesToAnotherService)
{
    TDialerSim first;
    TDialerSim second;
    auto dialer = MakeDialer(first.Port());
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_LED_ON, 1));
    dialer->Open(loopback, second.Port());
    ASSERT_TRUE(reports.WaitForCount(MSG_DIALER_LED_ON, 2));
    ASSERT_TRUE(second.WaitFor(1, 0));
    ASSERT_TRUE(first.WaitFor(0, 0));
    dialer->Connect("1", "127.0.0.1", ClosedPort());
    ASSERT_TRUE(second.WaitForRequests(1));
    EXPECT_EQ(first.Requests().size(), 0u);
}
