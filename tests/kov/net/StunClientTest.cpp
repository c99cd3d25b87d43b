/*
 * Checks TStunClient against fake UDP servers on loopback addresses. Settings builds a
 * configuration whose first server stays silent and whose second is the fake one, which answers
 * through Response with a hand-built packet. The tests compare the address text, the requests that
 * arrived and the time taken, since waiting out a silent server is part of the behaviour.
 */
#include "kov/net/StunClient.h"

#include "SocketTestSupport.h"

#include <gtest/gtest.h>

using namespace KovLibrary;
using namespace std::chrono_literals;

namespace
{
// A binding response with MAPPED-ADDRESS first, as classic servers send it.
std::string Response(const std::string& request, const unsigned char* mapped, std::uint16_t port,
                     bool otherTransaction = false)
{
    // A header of 20 bytes and one attribute of 12: four for type and length, eight for the value.
    // Bytes not set below stay zero, the high bytes of both lengths among them.
    std::string r(32, '\0');
    r[0] = 0x01;
    r[1] = 0x01;
    r[3] = 12;
    // The answer is matched to its question by these 16 bytes, so they are copied from the
    // request. XOR with a non-zero value below is sure to change the first of them.
    r.replace(4, 16, request.substr(4, 16));
    if (otherTransaction)
        r[4] = static_cast<char>(r[4] ^ 0x55);
    r[21] = 0x01; // MAPPED-ADDRESS
    r[23] = 8;
    r[25] = 0x01; // IPv4
    // Network order: port 40000 is 0x9C40 and goes out as 0x9C, 0x40.
    r[26] = static_cast<char>(port >> 8);
    r[27] = static_cast<char>(port);
    for (int i = 0; i < 4; ++i)
        r[static_cast<std::size_t>(28 + i)] = static_cast<char>(mapped[i]);
    return r;
}

T_StunSettings Settings(std::uint16_t serverPort)
{
    T_StunSettings settings;
    // Zero lets the system pick a free port.
    settings.localPort = 0;
    settings.serverPort = serverPort;
    // Nothing listens on 127.0.0.2 for that port: the first server stays silent.
    settings.servers = {{{127, 0, 0, 2}, {127, 0, 0, 1}, {127, 0, 0, 3}, {127, 0, 0, 4}}};
    return settings;
}
} // namespace

TEST(StunClient, TheRequestIsAClassicBindingRequest)
{
    unsigned char request[TStunClient::requestLength];
    TStunClient::BindingRequest(request);
    const unsigned char header[] = {0x00, 0x01, 0x00, 0x08};
    EXPECT_EQ(std::memcmp(request, header, 4), 0);
    EXPECT_EQ(std::memcmp(request + 4, TStunClient::transactionId.data(), 16), 0);
    const unsigned char changeRequest[] = {0x00, 0x03, 0x00, 0x04, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(request + 20, changeRequest, 8), 0);
}

TEST(StunClient, TheFirstServerSilentTheSecondGivesTheMappedAddress)
{
    const unsigned char mapped[4] = {192, 0, 2, 7};
    TFakeUdpServer server(
        [&](const std::string& request, const sockaddr_in&) {
            return request.size() == TStunClient::requestLength ? Response(request, mapped, 40000)
                                                                : std::string();
        });
    TStunClient client(nullptr, Settings(server.Port()));
    EXPECT_TRUE(client.IsOpen());
    char text[16];
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.GetNatAddress(text));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_STREQ(text, "192.0.2.7");
    // The lower bound leaves 100 ms of slack; the upper one would catch another pair of waits,
    // 2000 ms in all.
    EXPECT_GE(took, 900ms); // two questions of 500 ms
    EXPECT_LT(took, 1800ms);
    ASSERT_EQ(server.Requests().size(), 1u);
    unsigned char expected[TStunClient::requestLength];
    TStunClient::BindingRequest(expected);
    EXPECT_EQ(server.Requests()[0], std::string(reinterpret_cast<char*>(expected), sizeof expected));
}

TEST(StunClient, AnswersFromStrangersOrForAnotherRequestAreIgnored)
{
    const unsigned char mapped[4] = {10, 1, 2, 3};
    const unsigned char loopback[4] = {127, 0, 0, 1};
    // The server answers for another transaction; a stranger answers correctly from elsewhere.
    TFakeUdpServer stranger([](const std::string&, const sockaddr_in&) { return std::string(); });
    TFakeUdpServer server(
        [&](const std::string& request, const sockaddr_in& from)
        {
            stranger.SendTo(from, Response(request, mapped, 1));
            return Response(request, mapped, 1, true);
        });
    T_StunSettings settings = Settings(server.Port());
    settings.answerWaitMs = 200;
    TStunClient client(nullptr, settings);
    // Filled beforehand to show that a failure empties the text.
    char text[16] = "x";
    EXPECT_FALSE(client.GetNatAddress(text, loopback));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(StunClient, WithItsPortTakenEveryQuestionFailsAtOnce)
{
    const int holder = BoundSocket(SOCK_DGRAM);
    T_StunSettings settings = Settings(ClosedPort(SOCK_DGRAM));
    settings.localPort = LocalPort(holder);
    TStunClient client(nullptr, settings);
    EXPECT_FALSE(client.IsOpen());
    char text[16];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.GetNatAddress(text));
    // The limit lies below a single 500 ms wait, so no question may have waited for an answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
    ::close(holder);
}
