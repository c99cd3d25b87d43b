// panelsim against hostile peers: a document without end keeps no more than its limit, a
// connect loop leaves the other links served and every closed link goes, and at the descriptor
// limit it rests instead of spinning and greets again once descriptors are free.

#include "tests/support/DescriptorLimit.h"
#include "tests/support/Patience.h"
#include "tests/support/ProcessProbe.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/panelsim/PanelSimLink.h"
#include "tools/common/LoopbackSockets.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/model/VynDB.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

using PanelSimTest::EmptyConfiguration;
using PanelSimTest::login;
using PanelSimTest::password;
using TLink = TPanelSimLink;

// panelsim on the configuration, announcing the protocol version or not.
class TPanel : public TPanelSimOn
{
public:
    TPanel(const std::string& config, bool announce, std::vector<std::string> more = {})
        : TPanelSimOn(config, WithAnnounce(announce, std::move(more)))
    {
    }

    static std::vector<std::string> WithAnnounce(bool announce, std::vector<std::string> more)
    {
        if (!announce)
            more.push_back("--no-announce");
        return more;
    }

    std::size_t Descriptors() const { return TProcessProbe(Pid()).Descriptors(); }
    int HighestDescriptor() const { return TProcessProbe(Pid()).HighestDescriptor(); }
    std::int64_t ResidentKiB() const { return TProcessProbe(Pid()).ResidentKiB(); }
    std::chrono::milliseconds Cpu() const { return TProcessProbe(Pid()).Cpu(); }
};

const std::string greeting = "<PROT_VERSION>1</PROT_VERSION>";
const std::string answerEnd = "</RESULT>";

} // namespace

// A root that never closes, with a million children, before the login and after it: refused
// with the reason once the link's limit is passed, the memory stays bounded, and the link goes
// on being answered.
TEST(PanelSimLoad, ARootWithAMillionChildrenIsRefusedAndItsMemoryBounded)
{
    TTempFolder folder;
    TPanel panel(EmptyConfiguration(folder), false);
    struct T_Case
    {
        const char* root;
        std::size_t children;
        bool loggedIn;
    };
    const T_Case cases[] = {
        {"CONFIG", 1000000, false}, {"LOGIN", 100000, false},  {"SET", 100000, false},
        {"HIJACK", 100000, false},  {"CONFIG", 1000000, true},
    };
    const std::int64_t before = panel.ResidentKiB();
    ASSERT_GT(before, 0);
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.root) + (c.loggedIn ? " logged in" : ""));
        TLink link(panel.plainPort);
        ASSERT_GE(link.Handle(), 0);
        if (c.loggedIn)
        {
            ASSERT_TRUE(link.Send(login) && link.Await(answerEnd));
            ASSERT_TRUE(link.Send(password) && link.Await(answerEnd));
        }
        std::string piece = "<" + std::string(c.root) + ">";
        for (std::size_t i = 0; i < c.children; ++i)
        {
            piece += "<B/>";
            if (piece.size() >= 65536)
            {
                ASSERT_TRUE(link.Send(piece));
                piece.clear();
            }
        }
        // A request after it is answered: everything before it has been read.
        ASSERT_TRUE(link.Send(piece + "<QUERY type=\"MSN_LIST\"/>") && link.Await(answerEnd));
        EXPECT_EQ(
            panel.WaitLine("document refused: "),
            std::string("document refused: more elements in one document than its limit (1 on this link)"));
        EXPECT_LT(panel.ResidentKiB() - before, 16 * 1024) << "KiB more than at start";
    }
    EXPECT_LT(panel.ResidentKiB() - before, 16 * 1024) << "KiB more than at start, every link closed";
}

// Thousands of links opened and closed (half of them reset) while panelsim is held still: in
// its next passes the link that was there is answered, and a new one too, while it holds a
// bounded number of the others; every closed one goes.
TEST(PanelSimLoad, AConnectLoopLeavesTheOtherLinksServed)
{
    TTempFolder folder;
    TPanel panel(EmptyConfiguration(folder), false);
    TLink first(panel.plainPort);
    ASSERT_TRUE(first.Send(login) && first.Await(answerEnd));
    const std::size_t idle = panel.Descriptors();
    constexpr int loop = 2000;
    {
        panel.Signal(SIGSTOP);
        struct T_Resume
        {
            TPanel& panel;
            ~T_Resume() { panel.Signal(SIGCONT); }
        } resume{panel};
        for (int i = 0; i < loop; ++i)
        {
            const int handle = ToolSockets::ConnectIpv4("127.0.0.1", panel.plainPort);
            ASSERT_GE(handle, 0) << i;
            if (i % 2)
            {
                const linger reset{1, 0};
                ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            ::close(handle);
        }
        ASSERT_TRUE(first.Send(password));
    }
    ASSERT_TRUE(first.Await(answerEnd));
    EXPECT_LT(panel.Descriptors(), idle + loop / 4) << "links held when the first was answered";
    TLink next(panel.plainPort);
    ASSERT_TRUE(next.Send(login) && next.Await(answerEnd));
    EXPECT_LT(panel.Descriptors(), idle + loop / 4) << "links held when a new one was answered";
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return panel.Descriptors() == idle + 1; }))
        << panel.Descriptors() << " descriptors, " << idle << " before the loop";
}

// At the descriptor limit panelsim rests from its listeners instead of polling them without end
// (it takes little time over a number of rests), and once a link has gone it greets the
// one that waited.
TEST(PanelSimLoad, AtTheDescriptorLimitItRestsAndGreetsOnceDescriptorsAreFree)
{
    if (!descriptorLimitJudged)
        GTEST_SKIP() << descriptorLimitNotJudged;
    TTempFolder folder;
    // Every link it can hold may be a stranger here: the limit is what is tried.
    TPanel panel(EmptyConfiguration(folder), true, {"--max-strangers", "100000"});
    // Room for two links above what it has, and the holes below (it may have been handed high
    // descriptors) filled with links too.
    rlimit old{};
    ASSERT_EQ(::prlimit(panel.Pid(), RLIMIT_NOFILE, nullptr, &old), 0);
    const rlimit lowered{static_cast<rlim_t>(panel.HighestDescriptor() + 3), old.rlim_max};
    ASSERT_EQ(::prlimit(panel.Pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);
    std::vector<std::unique_ptr<TLink>> links;
    for (std::size_t free = lowered.rlim_cur - panel.Descriptors(); links.size() < free;)
    {
        links.push_back(std::make_unique<TLink>(panel.plainPort));
        ASSERT_TRUE(links.back()->Await(greeting)) << links.size();
    }
    TLink waiting(panel.plainPort);
    ASSERT_GE(waiting.Handle(), 0);
    const std::string rested = "accept: Too many open files, resting (";
    ASSERT_EQ(panel.WaitLine(rested), rested + "1 rests)");
    const auto cpuBefore = panel.Cpu();
    const auto start = Clock::now();
    ASSERT_EQ(panel.WaitLine(rested), rested + "2 rests)");
    ASSERT_EQ(panel.WaitLine(rested), rested + "4 rests)");
    ASSERT_EQ(panel.WaitLine(rested), rested + "8 rests)");
    const auto cpu = panel.Cpu() - cpuBefore;
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LT(cpu * 4, wall) << cpu.count() << " ms of CPU in " << wall.count() << " ms";
    ::shutdown(links.front()->Handle(), SHUT_RDWR);
    EXPECT_TRUE(waiting.Await(greeting));
    ::prlimit(panel.Pid(), RLIMIT_NOFILE, &old, nullptr);
}
