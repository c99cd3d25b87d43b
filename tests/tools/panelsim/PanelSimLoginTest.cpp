// panelsim's login as a program meets it on the plain port: the configuration stays closed to a
// link until it has logged in and given the installer's password.

#include "tests/support/ChildProcess.h"
#include "tests/support/Patience.h"
#include "tests/support/TestFiles.h"
#include "tools/common/LoopbackSockets.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <string>
#include <vector>

namespace
{
constexpr auto patience = TestSupport::patience;

// panelsim on free loopback ports with the given configuration; waits for its ports.
class TPanel : public TChildProcess
{
public:
    explicit TPanel(const std::string& config)
        : TChildProcess(PANELSIM_PATH, {"--enc-port", "0", "--plain-port", "0", "--live-period", "0",
                                        "--no-announce", "--config", config})
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, patience, [this] { return !m_lines.empty() || m_ended; });
        std::uint16_t encipheredPort = 0;
        if (!m_lines.empty())
            std::sscanf(m_lines.front().c_str(), "listening %hu %hu", &encipheredPort, &plainPort);
    }
    ~TPanel() override
    {
        const int status = Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "panelsim ended with status " << status;
    }
    TPanel(const TPanel&) = delete;
    TPanel& operator=(const TPanel&) = delete;

    std::uint16_t plainPort{0};
};

// A program's plain link: sends requests and reads each answer up to its end.
class TLink
{
public:
    explicit TLink(std::uint16_t port) : m_handle(ToolSockets::ConnectIpv4("127.0.0.1", port)) {}
    ~TLink()
    {
        if (m_handle >= 0)
            ::close(m_handle);
    }
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    bool Open() const { return m_handle >= 0; }
    // The answer to the request: everything up to and with the first "</RESULT>" or "/>" that
    // ends a RESULT; empty when none came within patience.
    std::string Ask(const std::string& request)
    {
        ToolSockets::SendAll(m_handle, request.data(), request.size());
        const auto until = std::chrono::steady_clock::now() + patience;
        for (;;)
        {
            if (const std::size_t end = AnswerEnd(); end != std::string::npos)
            {
                std::string answer = m_read.substr(0, end);
                m_read.erase(0, end);
                return answer;
            }
            pollfd watched{m_handle, POLLIN, 0};
            if (std::chrono::steady_clock::now() > until || ::poll(&watched, 1, 100) < 0)
                return {};
            char bytes[4096];
            if (watched.revents)
            {
                const ssize_t n = ::recv(m_handle, bytes, sizeof bytes, 0);
                if (n <= 0)
                    return {};
                m_read.append(bytes, static_cast<std::size_t>(n));
            }
        }
    }

private:
    std::size_t AnswerEnd() const
    {
        const std::size_t open = m_read.find("<RESULT");
        if (open == std::string::npos)
            return open;
        const std::size_t tagEnd = m_read.find('>', open);
        if (tagEnd != std::string::npos && m_read[tagEnd - 1] == '/')
            return tagEnd + 1;
        const std::size_t close = m_read.find("</RESULT>", open);
        return close == std::string::npos ? close : close + 9;
    }

    int m_handle;
    std::string m_read;
};

const std::string login = "<LOGIN><USERNAME>WinVyn</USERNAME><PASS>Tazmol</PASS></LOGIN>";
const std::string password = "<PASSWORD>5203</PASSWORD>";
const std::string queryUsers = "<QUERY type=\"CONFIG\" class=\"USER\"/>";
const std::string queryUser = "<QUERY type=\"CONFIG\" class=\"USER\" id=\"1\"/>";
const std::string create = "<CONFIG><CREATE class=\"AREA\" id=\"9\"><NAME>Indringer</NAME></CREATE></CONFIG>";
const std::string update = "<CONFIG><UPDATE class=\"USER\" id=\"1\"><PIN>0000</PIN></UPDATE></CONFIG>";
const std::string removeUser = "<CONFIG><REMOVE class=\"USER\" id=\"1\"/></CONFIG>";
const std::string reset = "<CONFIG><REMOVE class=\"SYSTEM\" id=\"1\"/></CONFIG>";
} // namespace

// A link that skipped the login, that gave the installer's password without it, or whose login
// was refused, is refused every configuration request: no PIN goes out and nothing changes. After
// the login and the password the same requests are answered and applied.
TEST(PanelSimLogin, ConfigurationRequestsWaitForTheLoginAndThePassword)
{
    TTempFolder folder;
    {
        TVynDB configuration;
        auto* user = static_cast<TVynUser*>(TVynEntity::Create(VYN_CLASS_USER, 0, 1));
        user->SetName("Beheerder");
        user->SetPin("4711");
        configuration.GetOrCreateList(VYN_CLASS_USER)->Add(user);
        ASSERT_TRUE(WritePanelConfigurationFile(configuration, folder / "panel.xml"));
    }
    TPanel panel(folder / "panel.xml");
    ASSERT_NE(panel.plainPort, 0);

    struct T_Case
    {
        const char* name;
        std::vector<std::string> before;
    };
    for (const T_Case& c : {T_Case{"no login", {}}, T_Case{"password without login", {password}},
                            T_Case{"login without password", {login}},
                            T_Case{"refused login", {"<LOGIN><PASS>nee</PASS></LOGIN>", password}},
                            T_Case{"refused password", {login, "<PASSWORD>0000</PASSWORD>"}}})
    {
        SCOPED_TRACE(c.name);
        TLink link(panel.plainPort);
        ASSERT_TRUE(link.Open());
        for (const std::string& request : c.before)
            ASSERT_NE(link.Ask(request), "");
        for (const std::string& request : {queryUsers, queryUser, create, update, removeUser, reset})
        {
            SCOPED_TRACE(request);
            const std::string answer = link.Ask(request);
            EXPECT_NE(answer.find("errorcode=\"-1\""), std::string::npos) << answer;
            EXPECT_EQ(answer.find("4711"), std::string::npos) << answer;
            EXPECT_EQ(answer.find("<USER "), std::string::npos) << answer;
        }
    }

    TLink link(panel.plainPort);
    ASSERT_TRUE(link.Open());
    EXPECT_NE(link.Ask(login).find("errorcode=\"0\""), std::string::npos);
    EXPECT_NE(link.Ask(password).find("errorcode=\"0\""), std::string::npos);
    // Nothing changed before: the user is there with the PIN it had, and no area was made.
    const std::string users = link.Ask(queryUsers);
    EXPECT_NE(users.find("<PIN>4711</PIN>"), std::string::npos) << users;
    // A kind's entities are followed by the kind's end.
    EXPECT_EQ(link.Ask(""), "<RESULT class=\"USER\"/>");
    EXPECT_NE(link.Ask("<QUERY type=\"CONFIG\" class=\"AREA\" id=\"9\"/>").find("errorcode=\"-3\""),
              std::string::npos);
    EXPECT_NE(link.Ask(create).find("errorcode=\"9\""), std::string::npos);
    EXPECT_NE(link.Ask(update).find("errorcode=\"1\""), std::string::npos);
    EXPECT_NE(link.Ask(queryUser).find("<PIN>0000</PIN>"), std::string::npos);
    EXPECT_NE(link.Ask(removeUser).find("errorcode=\"1\""), std::string::npos);
}
