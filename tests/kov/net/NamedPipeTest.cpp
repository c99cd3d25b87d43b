// A named pipe's server and client ends in one process, each with its own thread.

#include "kov/net/NamedPipe.h"
#include "SocketTestSupport.h"
#include "TransferTestSupport.h"
#include "kov/runtime/Clock.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace KovLibrary;

namespace
{
// The pipe folder is static state of TNamedPipe, so it is set to a fresh temporary folder for each
// test and set again in TearDown, before that folder is destroyed with the fixture. Server and
// client ends post to separate recorders, which keeps the two directions apart.
class NamedPipe : public ::testing::Test
{
protected:
    void SetUp() override { TNamedPipe::SetPipeFolder(folder.Path()); }
    void TearDown() override { TNamedPipe::SetPipeFolder(""); }

    // The bytes of every message 150 of the sender, joined.
    static std::string Bytes(TRecorder& recorder, const TBaseClass* sender)
    {
        std::string all;
        // One recorder can serve several pipes in turn, so messages are filtered by sender.
        // Joining them makes the result independent of how the stream was cut into chunks.
        for (const T_Event& e : recorder.Events())
            if (e.id == TNamedPipe::messageData && e.sender == sender)
                all += e.data;
        return all;
    }
    static bool Send(TNamedPipe& pipe, const std::string& bytes)
    {
        // The length is narrowed to 16 bits, so a string over 65535 bytes would be cut short; the
        // longest one here has 700.
        return pipe.Write(reinterpret_cast<const unsigned char*>(bytes.data()), std::uint16_t(bytes.size()));
    }

    TTempFolder folder;
    TRecorder serverOwner{"pipeserver"};
    TRecorder clientOwner{"pipeclient"};
};
} // namespace

TEST_F(NamedPipe, ServerAndClientTalkBothWays)
{
    TNamedPipe server(serverOwner.Queue());
    TNamedPipe client(clientOwner.Queue());
    ASSERT_TRUE(server.Open("link", true));
    EXPECT_FALSE(server.Connected());
    EXPECT_FALSE(server.WriteDirect(reinterpret_cast<const unsigned char*>("x"), 1)) << "no client yet";
    ASSERT_TRUE(client.Open("link", false));
    // The client's Open can return before the server's own thread has noticed the connection.
    ASSERT_TRUE(WaitUntil([&] { return server.Connected(); }));

    const std::string request = RandomBytes(700, 31);
    ASSERT_TRUE(Send(client, request));
    ASSERT_TRUE(WaitUntil([&] { return Bytes(serverOwner, &server).size() >= request.size(); }));
    EXPECT_EQ(Bytes(serverOwner, &server), request);

    ASSERT_TRUE(Send(server, "answer"));
    ASSERT_TRUE(server.WriteDirect(reinterpret_cast<const unsigned char*>("!"), 1));
    // Seven bytes are the six of "answer" plus the "!". Write and WriteDirect have no fixed order
    // between them, so the next check accepts either one first.
    ASSERT_TRUE(WaitUntil([&] { return Bytes(clientOwner, &client).size() >= 7; }));
    const std::string answer = Bytes(clientOwner, &client);
    EXPECT_TRUE(answer == "!answer" || answer == "answer!") << answer;
}

TEST_F(NamedPipe, OpenIsRefusedTwiceWithoutServerAndForASecondServer)
{
    TNamedPipe server(serverOwner.Queue());
    TNamedPipe other(clientOwner.Queue());
    EXPECT_FALSE(other.Open("nobody", false)) << "no server of that name";
    EXPECT_FALSE(other.IsOpen());
    for (const char* bad : {"", "a/b"})
        EXPECT_FALSE(other.Open(bad, true)) << bad;
    ASSERT_TRUE(server.Open("one", true));
    // A refused second Open must leave the pipe that is already open untouched, which the name
    // check below confirms.
    EXPECT_FALSE(server.Open("two", true));
    EXPECT_EQ(server.Name(), "one");
    EXPECT_FALSE(other.Open("one", true)) << "one instance";
    EXPECT_FALSE(other.Write(reinterpret_cast<const unsigned char*>("x"), 1)) << "closed";
    EXPECT_TRUE(server.Close());
    EXPECT_TRUE(other.Open("one", true)) << "free again";
}

TEST_F(NamedPipe, AServerTakesTheNextClientWhenOneLeaves)
{
    TNamedPipe server(serverOwner.Queue());
    ASSERT_TRUE(server.Open("relay", true));
    {
        // The inner scope ends the first client's life; its destructor is what makes it leave.
        TNamedPipe first(clientOwner.Queue());
        ASSERT_TRUE(first.Open("relay", false));
        ASSERT_TRUE(WaitUntil([&] { return server.Connected(); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return !server.Connected(); }));
    TNamedPipe second(clientOwner.Queue());
    ASSERT_TRUE(second.Open("relay", false));
    ASSERT_TRUE(Send(second, "again"));
    ASSERT_TRUE(WaitUntil([&] { return Bytes(serverOwner, &server) == "again"; }));
}

// The server's thread sleeps on a fake clock after its first pass; the test runs the steps.
TEST_F(NamedPipe, FramesEndInAPassThatReadsNothingOnceTheQuietTimeHasPassed)
{
    TFakeClock clock{T_TimeValue{5000, 0}};
    TScopedClock scoped(clock);
    TNamedPipe server(serverOwner.Queue());
    ASSERT_TRUE(server.Open("frames", true));
    ASSERT_TRUE(WaitUntil([&] { return server.Passes() >= 1; }));
    TNamedPipe client(clientOwner.Queue());
    ASSERT_TRUE(client.Open("frames", false));
    auto arrive = [&](const char* bytes)
    {
        EXPECT_TRUE(client.WriteDirect(reinterpret_cast<const unsigned char*>(bytes),
                                       std::uint16_t(std::strlen(bytes))));
        // Passes are repeated until one reads something. Empty passes here cannot end a frame,
        // because "cd" is awaited only 30 ms after "ab", inside the 50 ms limit.
        return WaitUntil([&] { return server.ReadThread(); });
    };
    auto delivered = [&]
    {
        serverOwner.Queue()->FlushMessages(nullptr);
        return Bytes(serverOwner, &server);
    };
    server.SetFrameTimeout(50);
    ASSERT_TRUE(arrive("ab"));
    // The second chunk at 30 ms restarts the quiet time, so the frame is due at 80 ms. At 79 ms
    // more than 50 ms have passed since "ab" but only 49 since "cd", so nothing may be delivered
    // yet.
    clock.Set(5000, 30000);
    ASSERT_TRUE(arrive("cd"));
    clock.Set(5000, 79000);
    EXPECT_FALSE(server.ReadThread());
    EXPECT_EQ(delivered(), "") << "49 ms after the last chunk";
    clock.Set(5000, 80000);
    EXPECT_FALSE(server.ReadThread());
    EXPECT_EQ(delivered(), "abcd");
    // Both chunks arrive as one message, not merely as the same bytes.
    EXPECT_EQ(serverOwner.Count(TNamedPipe::messageData), 1u);

    server.SetFrameTimeout(0);
    ASSERT_TRUE(arrive("e"));
    EXPECT_EQ(delivered(), "abcde") << "without framing a chunk goes at once";
}
