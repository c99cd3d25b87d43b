// ./run.sh's start of the simulated panel, through the script's own functions, as a new user
// meets it: the panel keeps serving while the script runs, although the script's own input is
// at its end; Connect and Network on a location on 127.0.0.1 reach it and download its sample;
// a download and an upload with nothing changed leave the panel's file as it was; and the panel
// stops when the script stops it.

#include "ProgramRules.h"
#include "ProgramTestSupport.h"

#include "tests/winvyn/link/LinkTestSupport.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "tools/panelsim/PanelSim.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ShellTexts.h"

#include <QAction>
#include <QToolButton>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

extern char** environ;

namespace
{
constexpr int patienceMs = 20000;

std::string FileText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// bash with ./run.sh sourced: it prepares the panel's folder and starts the panel with the
// script's functions, on free ports, then waits for the test to close its descriptor 3 and
// stops the panel. Its own input is at its end, as for a start from a desktop or a pipe.
class TRunScript
{
public:
    explicit TRunScript(const std::string& data)
    {
        static const char* script = R"(mkdir -p "$3" && cd "$3" || exit 1
source "$1" && prepare_panel "$2" "$3" && start_panel "$2" "$3" --enc-port 0 --plain-port 0 || exit 1
echo started
read -r _ <&3
stop_panel
echo stopped)";
        int control[2];
        int output[2];
        if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, control[0], 3);
        std::vector<std::string> arguments{
            "bash", "-c", script, "run-script", KOV_TEST_DATA_DIR "/../run.sh", PANELSIM_PATH, data};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "bash", &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(control[0]);
        ::close(output[1]);
        m_control = control[1];
        m_output = output[0];
    }
    ~TRunScript()
    {
        Stop();
        if (m_output >= 0)
            ::close(m_output);
    }
    TRunScript(const TRunScript&) = delete;
    TRunScript& operator=(const TRunScript&) = delete;

    // The next line the script printed; empty when it ended first.
    std::string Line()
    {
        std::string line;
        char c = 0;
        while (::read(m_output, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // Lets the script go on to stop the panel; its exit status.
    int Stop()
    {
        if (m_control >= 0)
        {
            ::close(m_control);
            m_control = -1;
        }
        int status = -1;
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid)
            m_pid = -1;
        return status;
    }

private:
    pid_t m_pid{-1};
    int m_control{-1};
    int m_output{-1};
};

// Whether a TCP connection to the loopback port is taken.
bool Accepts(std::uint16_t port)
{
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(handle);
    return connected;
}

class RunScript : public TProgramTest
{
protected:
    RunScript()
    {
        UseRealLink();
        // The real link reports itself down: closing waits for that, as in the program.
        connectionOptions.closeWaitMs = 3000;
        data = folder.path + "/run-data";
    }
    ~RunScript() override
    {
        main.reset();
        script.reset();
    }

    // The script started the panel; its ports from the line it logged first (after the lines
    // of the runs before).
    void StartPanel()
    {
        const std::vector<std::string> before = Listening();
        script = std::make_unique<TRunScript>(data);
        ASSERT_EQ(script->Line(), "started");
        ASSERT_TRUE(RunEventsUntil([&] { return Listening().size() > before.size(); }, patienceMs)) << Log();
        ASSERT_EQ(std::sscanf(Listening().back().c_str(), "listening %hu %hu", &linkSettings.encipheredPort,
                              &linkSettings.plainPort),
                  2);
    }
    std::string Log() const { return FileText(data + "/panelsim.log"); }
    // The log's lines that begin with the text.
    std::vector<std::string> LogLinesFrom(const std::string& start) const
    {
        std::istringstream lines(Log());
        std::vector<std::string> found;
        for (std::string seen; std::getline(lines, seen);)
            if (seen.rfind(start, 0) == 0)
                found.push_back(seen);
        return found;
    }
    std::vector<std::string> Listening() const { return LogLinesFrom("listening "); }
    std::size_t LogLines(const std::string& line) const
    {
        std::size_t count = 0;
        for (const std::string& seen : LogLinesFrom(line))
            count += seen == line ? 1 : 0;
        return count;
    }

    // Connect on the tool bar, Network in the connect dialog, the panel's code when asked.
    void Connect()
    {
        prompter.passwords = {"5203"};
        prompter.modals.push_back(ChooseRoute());
        main->findChild<QToolButton*>("BtnConnect")->click();
    }
    void AwaitDownloadEnd()
    {
        ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn() && !main->Downloading(); }, patienceMs));
        ASSERT_TRUE(RunEventsUntil([&] { return main->ProgressCountdown() == 10; }, patienceMs));
        for (int tick = 0; tick < 10; ++tick)
            main->TimerTimer();
        ASSERT_FALSE(main->UiDisabled());
    }
    // Connection > Close; the panel saves its file when it sees the link go, before it logs
    // the close.
    void Disconnect()
    {
        const auto closes = [&]
        {
            std::istringstream lines(Log());
            std::size_t count = 0;
            for (std::string seen; std::getline(lines, seen);)
                count += seen.rfind("closed ", 0) == 0 ? 1 : 0;
            return count;
        };
        const std::size_t before = closes();
        main->MenuCloseConnectionClick(main->findChild<QAction*>("MenuCloseConnection"));
        ASSERT_TRUE(RunEventsUntil([&] { return !main->Connected() && closes() > before; }, patienceMs));
    }

    std::string data;
    std::unique_ptr<TRunScript> script;
    std::unique_ptr<TMainFM> main;
};
} // namespace

TEST_F(RunScript, ThePanelItStartsServesConnectAndDownloadAndStopsWithTheScript)
{
    // Started without options, the script's panel listens where the program connects.
    EXPECT_EQ(T_PanelSimOptions{}.encipheredPort, T_LinkSettings{}.encipheredPort);
    EXPECT_EQ(T_PanelSimOptions{}.plainPort, T_LinkSettings{}.plainPort);

    StartPanel();
    const std::string panelFile = data + "/panel.xml";
    TVynDB sample;
    ASSERT_TRUE(ReadPanelConfigurationFile(sample, panelFile));

    // A new location on 127.0.0.1 of the product type "Auto", as a new user makes it.
    main = MakeMain();
    LogIn(*main);
    TLocation* location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "127.0.0.1");
    ASSERT_NE(location, nullptr);
    location->SetProduct(PRODUCT_AUTO);
    ASSERT_TRUE(main->OpenLocation(location));
    Connect();
    AwaitDownloadEnd();
    EXPECT_EQ(ModelName(location->ProductCode()), T_PanelSimOptions{}.product);
    TVynDB expected;
    expected.Assign(&sample);
    ApplyProgramRules(expected);
    std::string difference;
    EXPECT_TRUE(SameConfiguration(*location->Configuration(), expected, &difference)) << difference;

    // Twice an upload of what came, unchanged, the second time after a download on a new
    // connection of the location that now knows its panel: the panel holds what it held (the
    // option bit that the first sending of the system carries goes again with the second
    // sending, before the sample's PAC).
    // The question of a new connection whether to send the configuration: no, download.
    prompter.answerQuestion = [this](const std::string& text)
    { return text == MainText(68) && !main->Connected() ? MR_NO : MR_YES; };
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        if (round == 1)
        {
            Connect();
            AwaitDownloadEnd();
        }
        main->BtnUploadClick(main->findChild<QToolButton*>("BtnUpload"));
        ASSERT_TRUE(RunEventsUntil([&] { return prompter.WasShown(ShellText(ST_UPLOAD_DONE)); }, patienceMs));
        prompter.shown.clear();
        Disconnect();
        TVynDB panel;
        ASSERT_TRUE(ReadPanelConfigurationFile(panel, panelFile));
        EXPECT_TRUE(SameConfiguration(panel, sample, &difference)) << difference;
    }
    prompter.answerQuestion = nullptr;

    // The script stops the panel: its log says so and its ports are free.
    main.reset();
    EXPECT_EQ(script->Stop(), 0);
    EXPECT_EQ(script->Line(), "stopped");
    EXPECT_EQ(LogLines("input ended: stopping"), 1u) << Log();
    EXPECT_FALSE(Accepts(linkSettings.plainPort));
}

TEST_F(RunScript, ARestartKeepsTheLogOfTheRunsBefore)
{
    StartPanel();
    EXPECT_EQ(script->Stop(), 0);
    ASSERT_EQ(script->Line(), "stopped");
    const std::string first = Log();
    ASSERT_EQ(first.rfind("listening ", 0), 0u) << first;
    ASSERT_EQ(LogLines("input ended: stopping"), 1u) << first;

    // The second run's lines come after the first run's, which stay as they were.
    StartPanel();
    EXPECT_EQ(script->Stop(), 0);
    const std::string both = Log();
    EXPECT_EQ(both.substr(0, first.size()), first);
    EXPECT_EQ(both.substr(first.size()).rfind("listening ", 0), 0u) << both;
    EXPECT_EQ(Listening().size(), 2u) << both;
    EXPECT_EQ(LogLines("input ended: stopping"), 2u) << both;
}
