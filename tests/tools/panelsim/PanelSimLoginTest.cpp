// panelsim's login as a program meets it on the plain port: the configuration stays closed to a
// link until it has logged in and given the installer's password.

#include "kov/device/drivers/KeypadFrame.h"
#include "kov/device/drivers/KeypadKeys.h"
#include "tests/support/Patience.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/panelsim/PanelSimLink.h"
#include "tools/common/LoopbackSockets.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "tools/panelsim/PanelKeypad.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace
{
constexpr auto patience = TestSupport::patience;

using PanelSimTest::EmptyConfiguration;
using PanelSimTest::login;
using PanelSimTest::password;
using TLink = TPanelSimLink;

// panelsim on the configuration, announcing nothing: the tests log in when they choose.
class TPanel : public TPanelSimOn
{
public:
    explicit TPanel(const std::string& config, std::vector<std::string> more = {})
        : TPanelSimOn(config, WithoutAnnouncing(std::move(more)))
    {
    }

private:
    static std::vector<std::string> WithoutAnnouncing(std::vector<std::string> more)
    {
        more.insert(more.begin(), "--no-announce");
        return more;
    }
};

// Lines of the log that start with the prefix.
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

// A viewer of the virtual keypad: takes the keypad's connection and presses keys on it.
class TViewer
{
public:
    TViewer() : m_listener(ToolSockets::ListenLoopback(0, port)) {}
    ~TViewer()
    {
        for (int handle : {m_listener, m_keypad})
            if (handle >= 0)
                ::close(handle);
    }
    TViewer(const TViewer&) = delete;
    TViewer& operator=(const TViewer&) = delete;

    // Whether a keypad connected within patience.
    bool Accept()
    {
        pollfd watched{m_listener, POLLIN, 0};
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(patience);
        if (::poll(&watched, 1, static_cast<int>(wait.count())) != 1)
            return false;
        m_keypad = ::accept(m_listener, nullptr, nullptr);
        return m_keypad >= 0;
    }
    // Whether a keypad is waiting to connect now.
    bool Pending() const
    {
        pollfd watched{m_listener, POLLIN, 0};
        return ::poll(&watched, 1, 0) == 1;
    }
    // Presses and lets go of the key (the driver's key number), as the program's window does.
    void Press(std::uint8_t key)
    {
        const std::uint8_t index = KovLibrary::KeypadKeyIndex(key, 3);
        for (const std::uint8_t code : {static_cast<std::uint8_t>(0x40 + index), std::uint8_t{0x40}})
        {
            const std::uint8_t payload[2] = {0x0B, code};
            const auto frame = KovLibrary::KeypadFrame::Encode(payload, sizeof payload);
            ToolSockets::SendAll(m_keypad, frame.data(), frame.size());
        }
    }

    std::uint16_t port{0};

private:
    int m_listener{-1};
    int m_keypad{-1};
};

const std::string queryUsers = "<QUERY type=\"CONFIG\" class=\"USER\"/>";
const std::string queryUser = "<QUERY type=\"CONFIG\" class=\"USER\" id=\"1\"/>";
const std::string create = "<CONFIG><CREATE class=\"AREA\" id=\"9\"><NAME>Indringer</NAME></CREATE></CONFIG>";
const std::string update = "<CONFIG><UPDATE class=\"USER\" id=\"1\"><PIN>0000</PIN></UPDATE></CONFIG>";
const std::string removeUser = "<CONFIG><REMOVE class=\"USER\" id=\"1\"/></CONFIG>";
const std::string reset = "<CONFIG><REMOVE class=\"SYSTEM\" id=\"1\"/></CONFIG>";
const std::string arm = "<SET class=\"AREA\" id=\"1\"><NEW_STATE>2</NEW_STATE></SET>";
const std::string setMsn = "<SET><MSN id=\"0\">0201234567</MSN></SET>";
const std::string queryLog = "<QUERY type=\"LOGENTRY\" id=\"0\" from=\"0\" count=\"0\"/>";
const std::string queryModules = "<QUERY type=\"DIAGNOSTICS\" class=\"MBUS\"/>";
const std::string queryAreas = "<QUERY type=\"DIAGNOSTICS\" class=\"AREA\"/>";
const std::string queryMsn = "<QUERY type=\"MSN_LIST\"/>";
const std::string queryClip = "<QUERY type=\"CLIP_LIST\"/>";
const std::string diagnose = "<SET class=\"MBUS\" id=\"1\"><DIAGNOSED_ENTITY>1</DIAGNOSED_ENTITY></SET>";
const std::string forceDiagnostics = "<FORCE_EXT_DIAGN>1</FORCE_EXT_DIAGN>";

// The bytes of a literal, NULs in it included.
template <std::size_t N> std::string Bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

std::string Hijack(const char* address, std::uint16_t port)
{
    return std::string("<HIJACK class=\"KEYPAD\" id=\"2\"><IP>") + address + "</IP><PORTNR>" +
           std::to_string(port) + "</PORTNR></HIJACK>";
}

TVynUser* AddUser(TVynDB& configuration, std::uint32_t number, const char* pin)
{
    auto* user = static_cast<TVynUser*>(TVynEntity::Create(VYN_CLASS_USER, 0, number));
    user->SetName("Beheerder");
    user->SetPin(pin);
    configuration.GetOrCreateList(VYN_CLASS_USER)->Add(user);
    return user;
}
} // namespace

// A link that skipped the login, that gave the installer's password without it, or whose login
// was refused, is refused every configuration request: no PIN goes out and nothing changes. After
// the login and the password the same requests are answered and applied.
TEST(PanelSimLogin, ConfigurationRequestsWaitForTheLoginAndThePassword)
{
    TTempFolder folder;
    {
        TVynDB configuration;
        AddUser(configuration, 1, "4711");
        configuration.GetOrCreateList(VYN_CLASS_AREA)->Add(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
        ASSERT_TRUE(WritePanelConfigurationFile(configuration, folder / "panel.xml"));
    }
    TPanel panel(folder / "panel.xml");
    ASSERT_NE(panel.plainPort, 0);
    TViewer viewer;
    ASSERT_NE(viewer.port, 0);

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
        for (const std::string& request :
             {queryUsers, queryUser, create, update, removeUser, reset, arm, setMsn, queryLog, queryModules,
              queryAreas, queryMsn, queryClip, diagnose, forceDiagnostics, Hijack("127.0.0.1", viewer.port)})
        {
            SCOPED_TRACE(request);
            const std::string answer = link.Ask(request);
            EXPECT_NE(answer.find("errorcode=\"-1\""), std::string::npos) << answer;
            for (const char* kept : {"4711", "<USER ", "<LOGENTRY", "<MSN", "<CLIP", "<MBUS", "<AREA"})
                EXPECT_EQ(answer.find(kept), std::string::npos) << answer;
        }
    }
    // Nothing was armed, diagnosed or mirrored.
    const std::vector<std::string> lines = panel.LinesSoFar();
    for (const char* done : {"armed ", "diagnosed ", "hijack keypad"})
        EXPECT_TRUE(Starting(lines, done).empty()) << done;
    EXPECT_FALSE(viewer.Pending());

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
    // The MSN set before the login was not kept; the lists and the log are the logged-in link's.
    const std::string msn = link.Ask(queryMsn);
    EXPECT_NE(msn.find("errorcode=\"0\""), std::string::npos) << msn;
    EXPECT_EQ(msn.find("0201234567"), std::string::npos) << msn;
    EXPECT_NE(link.Ask(queryLog).find("<LOGENTRY"), std::string::npos);
}

// The virtual keypad goes to the program that asked for it, at the port it names, whatever
// address the request names; and the log tells keys without spelling the codes typed.
class PanelSimKeypad : public testing::Test
{
protected:
    PanelSimKeypad()
    {
        TVynDB configuration;
        AddUser(configuration, 1, "4711");
        configuration.GetOrCreateList(VYN_CLASS_AREA)->Add(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
        EXPECT_TRUE(WritePanelConfigurationFile(configuration, folder / "panel.xml"));
        panel = std::make_unique<TPanel>(folder / "panel.xml");
        link = std::make_unique<TLink>(panel->plainPort);
        EXPECT_NE(link->Ask(login).find("errorcode=\"0\""), std::string::npos);
        EXPECT_NE(link->Ask(password).find("errorcode=\"0\""), std::string::npos);
    }
    void Send(const std::string& request)
    {
        ToolSockets::SendAll(link->Handle(), request.data(), request.size());
    }

    TTempFolder folder;
    std::unique_ptr<TPanel> panel;
    std::unique_ptr<TLink> link;
    TViewer viewer;
};

TEST_F(PanelSimKeypad, TheKeypadGoesToTheAddressOfTheLinkThatAskedForIt)
{
    // The link comes from 127.0.0.1; the request names another loopback address.
    Send(Hijack("127.0.0.2", viewer.port));
    ASSERT_TRUE(viewer.Accept());
    EXPECT_EQ(panel->WaitLine("hijack keypad "),
              "hijack keypad 2 to 127.0.0.1:" + std::to_string(viewer.port));
}

// A HIJACK that names no address, or no port the keypad can reach, is refused.
TEST_F(PanelSimKeypad, AHijackWithoutAnAddressOrAPortIsRefused)
{
    const std::string port = std::to_string(viewer.port);
    for (const std::string& request :
         {std::string("<HIJACK class=\"KEYPAD\" id=\"2\"><PORTNR>") + port + "</PORTNR></HIJACK>",
          std::string("<HIJACK class=\"KEYPAD\" id=\"2\"><IP>127.0.0.1</IP></HIJACK>"),
          Hijack("127.0.0.1", 0),
          std::string("<HIJACK class=\"KEYPAD\" id=\"2\"><IP>127.0.0.1</IP><PORTNR>65536</PORTNR></HIJACK>"),
          std::string("<HIJACK class=\"KEYPAD\" id=\"2\"><IP>127.0.0.1</IP><PORTNR>") + port +
              "0000</PORTNR></HIJACK>"})
    {
        SCOPED_TRACE(request);
        const std::string answer = link->Ask(request);
        EXPECT_NE(answer.find("type=\"HIJACK\""), std::string::npos) << answer;
        EXPECT_NE(answer.find("errorcode=\"-1\""), std::string::npos) << answer;
    }
    EXPECT_FALSE(viewer.Pending());
}

TEST_F(PanelSimKeypad, ItsLogTellsKeysWithoutTheirDigits)
{
    Send(Hijack("127.0.0.1", viewer.port));
    ASSERT_TRUE(viewer.Accept());
    for (const char digit : std::string("4711"))
        viewer.Press(static_cast<std::uint8_t>(digit - '0' + 1));
    viewer.Press(TPanelKeypad::armKey);
    ASSERT_EQ(panel->WaitLine("keypad armed"), "keypad armed area 1");
    const std::vector<std::string> keys = Starting(panel->LinesSoFar(), "keypad key");
    EXPECT_EQ(keys, (std::vector<std::string>{"keypad key digit", "keypad key digit", "keypad key digit",
                                              "keypad key digit", "keypad key 11"}));
}

// What the operator pushes from panelsim's console (a test, a text, an error, a user's access
// query with a PIN) goes only to links that have logged in and given the installer's password;
// what it is given to send goes as text, never as elements of its own.
TEST(PanelSimLogin, PushedMessagesReachOnlyLinksThatGaveLoginAndPassword)
{
    TTempFolder folder;
    {
        TVynDB configuration;
        AddUser(configuration, 1, "4711");
        ASSERT_TRUE(WritePanelConfigurationFile(configuration, folder / "panel.xml"));
    }
    TPanel panel(folder / "panel.xml");
    ASSERT_NE(panel.plainPort, 0);
    TLink program(panel.plainPort);
    ASSERT_TRUE(program.Open());
    ASSERT_NE(program.Ask(login).find("errorcode=\"0\""), std::string::npos);
    ASSERT_NE(program.Ask(password).find("errorcode=\"0\""), std::string::npos);
    struct T_Other
    {
        const char* name;
        std::vector<std::string> before;
        std::unique_ptr<TLink> link{};
    };
    T_Other others[] = {{"no login", {}},
                        {"login without password", {login}},
                        {"wrong password", {login, "<PASSWORD>0000</PASSWORD>"}},
                        {"logged in again", {login, password, login}}};
    for (T_Other& other : others)
    {
        other.link = std::make_unique<TLink>(panel.plainPort);
        ASSERT_TRUE(other.link->Open());
        for (const std::string& request : other.before)
            ASSERT_NE(other.link->Ask(request), "") << other.name;
    }

    const std::string injected =
        "1</TEST><QUERY type=\"ACCESS\" class=\"USER\"><PIN>9999</PIN></QUERY><TEST>";
    for (const std::string& command : std::vector<std::string>{
             "test", "text Alarm in zone 3", "errormsg Sabotage", "query-user", "test " + injected})
    {
        SCOPED_TRACE(command);
        panel.Command(command);
        const std::string word = command.substr(0, command.find(' '));
        ASSERT_FALSE(panel.WaitLine("done " + word).empty());
    }
    // The program got all of them before the answer to its next request (two of them in
    // answers of their own).
    std::string pushed = program.Ask(queryUsers);
    for (int more = 0; more < 2; ++more)
        pushed += program.Ask("");
    EXPECT_NE(pushed.find("class=\"USER\""), std::string::npos) << pushed;
    EXPECT_NE(pushed.find("<TEST></TEST>"), std::string::npos) << pushed;
    EXPECT_NE(pushed.find("<TEXT>Alarm in zone 3</TEXT>"), std::string::npos) << pushed;
    EXPECT_NE(pushed.find("<ERRORMSG>Sabotage</ERRORMSG>"), std::string::npos) << pushed;
    EXPECT_NE(pushed.find("<PIN>1234</PIN>"), std::string::npos) << pushed;
    EXPECT_NE(pushed.find("<TEST>1&lt;/TEST&gt;"), std::string::npos) << pushed;
    EXPECT_EQ(pushed.find("<PIN>9999</PIN>"), std::string::npos) << pushed;
    // Every other link's next answer is its refusal, with nothing pushed before it.
    for (T_Other& other : others)
    {
        SCOPED_TRACE(other.name);
        const std::string refused = other.link->Ask(queryUsers);
        EXPECT_EQ(refused.rfind("<RESULT", 0), 0u) << refused;
        EXPECT_NE(refused.find("errorcode=\"-1\""), std::string::npos) << refused;
    }
}

// A link that has not logged in may send refused requests without end: the log tells the first
// few and then how many in all, not one line each.
TEST(PanelSimLogin, RefusedRequestsAreLoggedInSummary)
{
    TTempFolder folder;
    TPanel panel(EmptyConfiguration(folder));
    constexpr int count = 1000;
    {
        TLink link(panel.plainPort);
        ASSERT_TRUE(link.Open());
        std::string requests;
        for (int i = 0; i < count; ++i)
            requests += i % 2 ? queryUsers : update;
        ASSERT_NE(link.Ask(requests), "");
        for (int i = 1; i < count; ++i)
            ASSERT_NE(link.Ask(""), "") << i;
    }
    ASSERT_FALSE(panel.WaitLine("closed ").empty());
    const std::vector<std::string> lines = panel.LinesSoFar();
    EXPECT_LT(Starting(lines, "refused ").size(), 20u);
    EXPECT_EQ(Starting(lines, "refused " + std::to_string(count) + " requests in all").size(), 1u);
}

// Guesses end with the link: after a few refused logins or installer passwords it is closed,
// and the right one then comes too late.
TEST(PanelSimLogin, ALinkEndsAfterAFewRefusedPasswords)
{
    TTempFolder folder;
    TPanel panel(EmptyConfiguration(folder));
    const std::string wrongLogin = "<LOGIN><USERNAME>WinVyn</USERNAME><PASS>Tazmo1</PASS></LOGIN>";
    const std::string wrongPassword = "<PASSWORD>0000</PASSWORD>";
    struct T_Case
    {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> guesses;
        std::string right;
    };
    const T_Case cases[] = {
        {"passwords", {login}, {wrongPassword, wrongPassword, wrongPassword}, password},
        {"logins", {}, {wrongLogin, wrongLogin, wrongLogin}, login},
        {"both", {}, {wrongLogin, login, wrongPassword, wrongLogin}, password},
    };
    // Each from an address of its own: guesses from one address past the first few are answered
    // late (GuessesFromAnAddressWithRefusalsAreAnsweredLate).
    int address = 10;
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TLink link(panel.plainPort, ("127.0.0." + std::to_string(address++)).c_str());
        ASSERT_TRUE(link.Open());
        for (const std::string& request : c.before)
            ASSERT_NE(link.Ask(request).find("errorcode=\"0\""), std::string::npos);
        for (const std::string& guess : c.guesses)
            EXPECT_NE(link.Ask(guess), "") << guess;
        EXPECT_EQ(link.Ask(c.right), "");
    }
}

// A password is the setting exactly: nothing is stripped from its start, a NUL inside it (a
// character reference, as control bytes themselves are dropped by the parser) does not end the
// comparison, and a control byte in it, which the parser drops, makes it another one. The link
// that was refused one is refused the configuration, and takes the right one after it.
TEST(PanelSimLogin, PasswordsAreComparedExactly)
{
    TTempFolder folder;
    TPanel panel(EmptyConfiguration(folder));
    const auto loginWith = [](const std::string& pass)
    { return "<LOGIN><USERNAME>WinVyn</USERNAME><PASS>" + pass + "</PASS></LOGIN>"; };
    struct T_Case
    {
        // Answered as accepted before the request.
        std::vector<std::string> before;
        std::string request;
    };
    const T_Case cases[] = {
        {{}, loginWith("&#0;Tazmol")},
        {{}, loginWith(" Tazmol")},
        {{}, loginWith("=Tazmol")},
        {{}, loginWith("\"Tazmol\"")},
        {{}, loginWith(std::string("Taz\0mol", 7))},
        {{}, loginWith("Taz\x01mol")},
        {{}, loginWith("\x02Tazmol")},
        {{}, loginWith("Tazmol&#0;x")},
        {{login}, "<PASSWORD>&#0;5203</PASSWORD>"},
        {{login}, Bytes("<PASSWORD>52\0 03</PASSWORD>")},
        {{login},
         Bytes("<PASSWORD>52\0"
               "03</PASSWORD>")},
        {{login}, "<PASSWORD>\t5203</PASSWORD>"},
        {{login}, "<PASSWORD>\n5203</PASSWORD>"},
        {{login}, "<PASSWORD>=5203</PASSWORD>"},
        {{login}, "<PASSWORD>5203&#1;</PASSWORD>"},
        {{login}, "<PASSWORD>5203&#0;x</PASSWORD>"},
    };
    int address = 10;
    // Each from an address of its own, so that no guess waits for the ones before.
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        TLink link(panel.plainPort, ("127.0.0." + std::to_string(address++)).c_str());
        ASSERT_TRUE(link.Open());
        for (const std::string& request : c.before)
            EXPECT_NE(link.Ask(request).find("errorcode=\"0\""), std::string::npos);
        EXPECT_NE(link.Ask(c.request).find("errorcode=\"-1\""), std::string::npos);
        EXPECT_NE(link.Ask(queryUsers).find("errorcode=\"-1\""), std::string::npos);
        EXPECT_NE(link.Ask(c.before.empty() ? login : password).find("errorcode=\"0\""), std::string::npos);
    }
    TLink link(panel.plainPort, ("127.0.0." + std::to_string(address++)).c_str());
    EXPECT_NE(link.Ask(login).find("errorcode=\"0\""), std::string::npos);
    EXPECT_NE(link.Ask(password).find("errorcode=\"0\""), std::string::npos);
    EXPECT_NE(link.Ask(queryMsn).find("errorcode=\"0\""), std::string::npos);
}

// Reconnecting does not make guessing cheap: past a few refusals from an address, its next
// LOGIN or PASSWORD is answered late, the right one as late as a wrong one, while a link from
// another address is served meanwhile.
TEST(PanelSimLogin, GuessesFromAnAddressWithRefusalsAreAnsweredLate)
{
    TTempFolder folder;
    // Long enough for the other link's login to come first on a loaded machine.
    constexpr auto wait = std::chrono::seconds(3 * TestSupport::sanitizerSlowdown);
    TPanel panel(EmptyConfiguration(folder),
                 {"--guess-wait", std::to_string(std::chrono::milliseconds(wait).count())});
    {
        TLink link(panel.plainPort, "127.0.0.2");
        ASSERT_TRUE(link.Open());
        EXPECT_NE(link.Ask(login).find("errorcode=\"0\""), std::string::npos);
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(link.Ask("<PASSWORD>0000</PASSWORD>").find("errorcode=\"-1\""), std::string::npos);
    }
    TLink guesser(panel.plainPort, "127.0.0.2");
    ASSERT_TRUE(guesser.Open());
    const auto sent = std::chrono::steady_clock::now();
    ToolSockets::SendAll(guesser.Handle(), login.data(), login.size());
    {
        TLink other(panel.plainPort, "127.0.0.3");
        ASSERT_TRUE(other.Open());
        EXPECT_NE(other.Ask(login).find("errorcode=\"0\""), std::string::npos);
        EXPECT_NE(other.Ask(password).find("errorcode=\"0\""), std::string::npos);
    }
    const auto served = std::chrono::steady_clock::now();
    EXPECT_NE(guesser.Ask("").find("errorcode=\"0\""), std::string::npos);
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_GE(answered - sent, wait);
    EXPECT_LT(served - sent, wait) << "the other link waited for the guesser";
}

// Connections that come all at once wait in the listening socket's queue while panelsim is held
// still, and are all taken in its next pass, before the command that came after them.
TEST(PanelSimLogin, ConnectionsThatComeAtOnceAreAllTaken)
{
    TTempFolder folder;
    TPanel panel(EmptyConfiguration(folder));
    constexpr int count = 64;
    std::vector<int> handles;
    {
        panel.Signal(SIGSTOP);
        struct T_Resume
        {
            TPanel& panel;
            ~T_Resume() { panel.Signal(SIGCONT); }
        } resume{panel};
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(panel.plainPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i)
        {
            const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ASSERT_GE(handle, 0);
            handles.push_back(handle);
            ::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // Connected, though panelsim takes none yet: the kernel's queue holds them all.
        for (const int handle : handles)
        {
            pollfd watched{handle, POLLOUT, 0};
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(patience);
            ASSERT_EQ(::poll(&watched, 1, static_cast<int>(wait.count())), 1);
            int error = -1;
            socklen_t length = sizeof error;
            ASSERT_EQ(::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length), 0);
            ASSERT_EQ(error, 0);
        }
        panel.Command("clock");
    }
    ASSERT_FALSE(panel.WaitLine("clock ").empty());
    const std::vector<std::string> lines = panel.LinesSoFar();
    const auto clock = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.rfind("clock ", 0) == 0; });
    EXPECT_EQ(std::count(lines.begin(), clock, "connected plain"), count);
    for (const int handle : handles)
        ::close(handle);
}

// A connect loop does not grow the log with every connection: past the first few links that end
// without a login, such links are counted, told at each power of two; a link that logs in has its
// lines all the same.
TEST(PanelSimLogin, LinksWithoutALoginAreLoggedInSummary)
{
    TTempFolder folder;
    TPanel panel(EmptyConfiguration(folder));
    constexpr int count = 256;
    for (int i = 0; i < count; ++i)
    {
        TLink link(panel.plainPort);
        ASSERT_TRUE(link.Open());
        if (i % 2)
        {
            EXPECT_NE(link.Ask(queryUsers).find("errorcode=\"-1\""), std::string::npos);
        }
    }
    EXPECT_EQ(panel.WaitLine("strangers: " + std::to_string(count) + " "),
              "strangers: " + std::to_string(count) + " links closed without a login, " +
                  std::to_string(count / 2) + " of their requests refused");
    {
        TLink link(panel.plainPort);
        ASSERT_TRUE(link.Open());
        EXPECT_NE(link.Ask(login).find("errorcode=\"0\""), std::string::npos);
    }
    ASSERT_FALSE(panel.WaitLine("closed ").empty());
    const std::vector<std::string> lines = panel.LinesSoFar();
    EXPECT_LT(Starting(lines, "connected ").size(), 20u);
    EXPECT_LT(Starting(lines, "closed ").size(), 20u);
    EXPECT_LT(Starting(lines, "refused ").size(), 20u);
    EXPECT_LT(lines.size(), 100u);
    const auto login = std::find(lines.begin(), lines.end(), "login");
    ASSERT_NE(login, lines.end());
    EXPECT_EQ(*std::prev(login), "connected plain");
}
