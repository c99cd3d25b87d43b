// How the servers take connections: a bounded number a pass, closed links gone at once, and at
// the descriptor limit a rest instead of a spin, after which the waiting client is greeted.

#include "SocketTestSupport.h"

#include "kov/net/Acceptor.h"
#include "kov/net/Listener.h"
#include "kov/net/ServerSocket.h"
#include "kov/net/Socket.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

using namespace KovLibrary;

namespace
{
constexpr const char* childVariable = "KOV_ACCEPTOR_CHILD";
const std::string hello = "hello";

std::uint16_t ServerPort(TServerSocket& server)
{
    unsigned char address[4];
    return server.OwnAddress(address);
}

// A server that says hello to every connection it accepts.
struct T_GreetingServer
{
    TRecorder owner;
    TServerSocket server{owner.Queue(), "server"};

    T_GreetingServer()
    {
        owner.onMessage = [](TMessage* message)
        {
            if (message->id == MSG_SOCKET_ACCEPTED)
                if (auto* connection = dynamic_cast<TSocket*>(message->sender))
                    connection->Write(reinterpret_cast<const unsigned char*>(hello.data()),
                                      static_cast<std::uint16_t>(hello.size()));
        };
    }
    std::size_t Errors() { return owner.Count(MSG_SOCKET_ERROR, &server); }
};

// Whether the greeting came on the handle within patience.
bool Greeted(int handle)
{
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(TestSupport::patience);
    pollfd watched{handle, POLLIN, 0};
    char bytes[16] = {};
    return ::poll(&watched, 1, static_cast<int>(wait.count())) == 1 &&
           ::recv(handle, bytes, sizeof bytes, 0) == static_cast<ssize_t>(hello.size()) && bytes == hello;
}

std::chrono::milliseconds Cpu()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return std::int64_t{t.tv_sec} * 1000 + t.tv_usec / 1000; };
    return std::chrono::milliseconds(ms(usage.ru_utime) + ms(usage.ru_stime));
}

} // namespace

TEST(Acceptor, APassTakesABoundedNumberAndAListenerThatFailsRests)
{
    const int listener = ListeningSocket();
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::fcntl(listener, F_SETFL, O_NONBLOCK), 0);
    std::vector<int> clients;
    for (int i = 0; i < 100; ++i)
        clients.push_back(ConnectedSocket(LocalPort(listener)));
    TAcceptor acceptor;
    std::vector<int> taken;
    const auto take = [&](int handle) { taken.push_back(handle); };
    EXPECT_EQ(acceptor.AcceptSome(listener, take, 30), 30u);
    EXPECT_EQ(acceptor.AcceptSome(listener, take), TAcceptor::perPass);
    EXPECT_EQ(acceptor.AcceptSome(listener, take), 100 - 30 - TAcceptor::perPass);
    EXPECT_EQ(acceptor.AcceptSome(listener, take), 0u);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(acceptor.Rests(), 0u);
    EXPECT_EQ(acceptor.Events(), POLLIN);
    EXPECT_EQ(acceptor.PollTimeout(-1), -1);

    // A socket that does not listen stays readable to nobody, but fails as one out of
    // descriptors does: the acceptor rests, and accepts nothing meanwhile.
    const int broken = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const auto now = TAcceptor::T_Clock::now();
    EXPECT_EQ(acceptor.Accept(broken, nullptr, nullptr, now), -1);
    EXPECT_EQ(acceptor.Rests(), 1u);
    EXPECT_EQ(acceptor.RestError(), EINVAL);
    EXPECT_TRUE(acceptor.Resting(now));
    EXPECT_EQ(acceptor.Events(now), 0);
    EXPECT_EQ(acceptor.PollTimeout(-1, now), TAcceptor::rest.count());
    EXPECT_EQ(acceptor.PollTimeout(30, now), 30);
    EXPECT_EQ(acceptor.Accept(broken, nullptr, nullptr, now + TAcceptor::rest / 2), -1);
    EXPECT_EQ(acceptor.Rests(), 1u);
    const auto later = now + TAcceptor::rest;
    EXPECT_FALSE(acceptor.Resting(later));
    EXPECT_EQ(acceptor.Events(later), POLLIN);
    EXPECT_EQ(acceptor.PollTimeout(-1, later), -1);
    for (int handle : taken)
        ::close(handle);
    for (int handle : clients)
        ::close(handle);
    ::close(broken);
    ::close(listener);
}

// Bursts of connections opened and closed, half of them reset, each burst short of the
// listening queue: every closed link is gone from the server once it has told the owner, and a
// new client is greeted.
TEST(Acceptor, AConnectLoopLeavesTheServerItsLinks)
{
    T_GreetingServer greeting;
    ASSERT_TRUE(greeting.server.Open("127.0.0.1", 0));
    const std::uint16_t port = ServerPort(greeting.server);
    constexpr int bursts = 8;
    constexpr int burst = TServerSocket::backlog - 8;
    for (int round = 0; round < bursts; ++round)
    {
        for (int i = 0; i < burst; ++i)
        {
            const int handle = ConnectedSocket(port);
            ASSERT_GE(handle, 0) << i;
            if (i % 2)
            {
                const linger reset{1, 0};
                ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            ::close(handle);
        }
        const std::size_t closed = static_cast<std::size_t>((round + 1) * burst);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return greeting.owner.Count(MSG_SOCKET_CLOSED) >= closed; }))
            << greeting.owner.Count(MSG_SOCKET_CLOSED) << " of " << closed << " closed";
        EXPECT_EQ(greeting.server.Connections(), 0u) << "links listed after " << closed << " closed";
    }
    EXPECT_EQ(greeting.owner.Count(MSG_SOCKET_ACCEPTED), static_cast<std::size_t>(bursts * burst));
    const int next = ConnectedSocket(port);
    EXPECT_TRUE(Greeted(next));
    EXPECT_EQ(greeting.server.Connections(), 1u);
    ::close(next);
}

// Run by the test below in a child of its own, whose descriptor limit it lowers.
TEST(AcceptorChild, DISABLED_ServerSocketAtTheDescriptorLimit)
{
    if (!std::getenv(childVariable))
        GTEST_SKIP() << "run by Acceptor.AServerAtTheDescriptorLimitRestsAndGreetsOnceDescriptorsAreFree";
    T_GreetingServer greeting;
    ASSERT_TRUE(greeting.server.Open("127.0.0.1", 0));
    const std::uint16_t port = ServerPort(greeting.server);
    const int waiting = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int next = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const rlimit lowered{static_cast<rlim_t>(HighestDescriptorOf("self") + 1), old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Every hole below the limit filled.
    std::vector<int> fillers;
    for (int handle; (handle = ::dup(0)) >= 0;)
        fillers.push_back(handle);
    ASSERT_EQ(errno, EMFILE);

    const sockaddr_in address = Loopback(port);
    ASSERT_EQ(::connect(waiting, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(greeting.owner.WaitFor([&] { return greeting.Errors() >= 1; }, 20000));
    EXPECT_EQ(greeting.owner.Events().back().param, static_cast<std::uint32_t>(EMFILE));
    // Over fifty cycles of the engine's thread: not an attempt and an error each pass, but one
    // a rest, and little time taken.
    TListenThread* thread = greeting.server.ListenThread();
    ASSERT_NE(thread, nullptr);
    const std::size_t errors = greeting.Errors();
    const std::uint64_t cycles = thread->Cycles();
    const auto cpu = Cpu();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(greeting.owner.WaitFor([&] { return thread->Cycles() >= cycles + 50; }, 20000));
    const auto wall =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LE(greeting.Errors() - errors, 2 + static_cast<std::size_t>(wall / TAcceptor::rest))
        << "errors in " << wall.count() << " ms";
    EXPECT_LT((Cpu() - cpu) * 2, wall + std::chrono::milliseconds(20)) << "CPU in " << wall.count() << " ms";

    for (int handle : fillers)
        ::close(handle);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_TRUE(Greeted(waiting));
    ASSERT_EQ(::connect(next, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(Greeted(next));
    ::close(waiting);
    ::close(next);
}

TEST(Acceptor, AServerAtTheDescriptorLimitRestsAndGreetsOnceDescriptorsAreFree)
{
    if (!descriptorLimitJudged)
        GTEST_SKIP() << descriptorLimitNotJudged;
    // A child made by exec, so that no thread of this process is missing in it.
    std::string variable = std::string(childVariable) + "=1";
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=AcceptorChild.DISABLED_ServerSocketAtTheDescriptorLimit";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* arguments[] = {self.data(), filter.data(), disabled.data(), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::execve(self.c_str(), arguments, environment.data());
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;
}
