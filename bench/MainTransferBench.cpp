// The main window's download and upload of a configuration at the largest panel family's
// limits, through its buttons, its real link and main queue, offscreen, on an enciphered
// loopback link to panelsim: each with its connection and login, as the user sees it.
// Goal: each under 1 s. bench_PanelLinkBench measures the link alone beside it.

#include "MainWindowBench.h"
#include "tests/support/QtTestSupport.h"
#include "tests/winvyn/link/PanelConfigurations.h"
#include "tests/winvyn/shell/program/ProgramRules.h"
#include "tests/winvyn/shell/program/TransferButtons.h"
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/LoginForm.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"
#include "winvyn/shell/SmallWindows.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
// The ceiling for each wait on the event loop, so that a link that stalls ends in an error and not
// in an endless run.
constexpr int patienceMs = 60000;
// Set on the program's user in TBench and typed by the prompter in the login dialog; sharing one
// constant keeps the two equal.
constexpr const char* userPassword = "geheim";

// Logs in, answers every question Yes and counts the finished uploads.
class TBenchPrompter final : public TShellPrompter
{
public:
    int MessageDlg(const std::string& text, T_MsgDlgType, T_MsgDlgButtons buttons, int) override
    {
        // The message of a finished upload is only counted. Any other text is kept, so that a
        // failing upload can report what the program last said.
        if (text == ShellText(ST_UPLOAD_DONE))
            ++uploadsDone;
        else
            lastShown = text;
        // Yes where the question offers it, otherwise OK, so no message holds up the run.
        return (buttons & MB_YES) ? MR_YES : MR_OK;
    }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool PasswordQuery(const std::string&, const std::string&, std::string& value) override
    {
        value = "data1";
        return true;
    }
    int ExecModal(QDialog& dialog) override
    {
        // The connect dialog: the network, when the download button is to open the link.
        if (auto* network = dialog.findChild<QToolButton*>("BtnNetwork"); network && chooseNetwork)
        {
            // click() runs the directly connected slots before it returns, so the dialog's result
            // can be read straight away, without a modal loop.
            network->click();
            return dialog.result();
        }
        return Bench::AnswerLogin(dialog, userPassword);
    }

    bool chooseNetwork{false};
    // Only ever goes up. MainWindowUpload remembers the value beforehand and waits for a higher
    // one.
    int uploadsDone{0};
    std::string lastShown;
};

struct TBench
{
    TBench()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "winvyn-transfer-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        configPath = folder + "/panel.xml";
        // The panel's configuration, built and written as its panel holds it.
        {
            LinkTest::TFakeMainWindow window;
            LinkTest::OpenFixtureLocation(window);
            LinkTest::BuildLinkConfiguration(fixture);
            GivePowerSuppliesTheirTerminalZeroOutput(fixture);
            // Written before the program's rules are applied to fixture. The panel thus serves the
            // configuration as it holds it, while fixture goes on to become the expected result of
            // a download.
            WritePanelConfigurationFile(fixture, configPath);
        }
        // What the program makes of it once downloaded.
        ApplyProgramRules(fixture);
        // Started once the file exists. Its port numbers go into the link options further down, so
        // the process must be running before the window is made.
        panel = std::make_unique<LinkTest::TPanelProcess>(
            std::vector<std::string>{"--config", configPath, "--product", LinkTest::FixtureModelName()});
        MakeDatabase();

        options.settings.dataFolder = folder;
        options.prompter = &prompter;
        options.adapters = &adapters;
        // Without a running timer, the constructor calls TimerTimer itself at the point where it
        // wants the step done.
        options.startTimer = false;
        options.link.encipheredPort = panel->encipheredPort;
        options.link.plainPort = panel->plainPort;
        options.createLink = [this](TMainFM& main, KovLibrary::TMessageQueue* queue,
                                    const KovLibrary::T_EncryptionKey& key,
                                    const T_LinkSettings& settings) -> std::unique_ptr<TMainLink>
        {
            auto made = std::make_unique<TMainFMLink>(main, queue, key, settings);
            // The window receives ownership of the link, and this plain pointer is kept beside it
            // so that Connect and Disconnect can reach the client. It is valid only as long as the
            // window keeps that link.
            link = made.get();
            return made;
        };
        main = std::make_unique<TMainFM>(options);
        main->SetStartupForms(&progress, &about, &login, &popup, nullptr);
        // Done after the window has opened the database and before TimerTimer, since MakeDatabase
        // gives the user no password.
        main->SetUserPassword(*main->ProgramDb().Customers().First(), userPassword);
        main->TimerTimer();
        location = main->ProgramDb().Groups().First()->First();
        main->SetCurrentLocation(location);
        main->EnableUi(true);
        main->SetPanelPassword("5203");
    }
    ~TBench()
    {
        // The window and its link go first, then the panel process at the other end, and last the
        // folder with the files of both.
        main.reset();
        panel.reset();
        std::filesystem::remove_all(folder);
    }

    // Writes the smallest database the window can work with: one user with all rights, and one
    // group with one location. The constructor later picks them up as the first of each list.
    void MakeDatabase()
    {
        TWinVynDB db(folder);
        TCustomer* user = db.Customers().GetOrCreateCustomer(0);
        user->SetUserName("admin");
        user->SetRights(ALL_RIGHTS);
        TLocationDB* group = db.Groups().GetOrCreateGroup(0);
        group->SetName("Groep");
        TLocation* site = group->GetOrCreateLocation(0);
        site->SetName("Kantoor");
        site->SetIpAddress("127.0.0.1");
        site->SetProduct(FullConfiguration::largestModel);
        site->SetVersionRange(1);
        KovLibrary::T_EncryptionKey key{};
        DefaultKeyRecord(key);
        std::unique_ptr<KovLibrary::TEncryption> cipher(KovLibrary::TEncryption::Create(&key));
        // A bench on a database that is not there measures nothing.
        if (!SaveProgramDatabase(db, *cipher))
            std::abort();
    }

    void Click(const std::string& name) { PressTransferButton(*main, name); }
    bool Connect() { return link->Client().OpenLink("127.0.0.1", true); }
    // The download button while not connected, the network in the connect dialog: the link
    // opens and the download follows the login.
    bool Download()
    {
        prompter.chooseNetwork = true;
        Click("BtnDownload");
        // Cleared right after the click, so that dialogs shown later are answered as logins.
        prompter.chooseNetwork = false;
        // Being logged in is not enough, because the download follows the login; both conditions
        // must hold together.
        return RunEventsUntil([&] { return main->LoggedIn() && !main->Downloading(); }, patienceMs);
    }
    void Disconnect()
    {
        link->Client().CloseLink();
        // Waits until the window itself has noticed the closing, so that the next click on a
        // button finds it unconnected.
        RunEventsUntil([&] { return !main->Connected(); }, patienceMs);
    }

    // Stands before login, whose initializer uses it, and before main, which works with its
    // address through the options. Members are constructed in the order of declaration.
    TBenchPrompter prompter;
    Bench::TOneAdapter adapters{"lo", "127.0.0.1"};
    TProgressBarFM progress;
    TAboutForm about;
    TLoginForm login{prompter};
    TPopupFm popup;
    T_MainOptions options;
    TVynDB fixture;
    std::string folder;
    std::string configPath;
    std::unique_ptr<LinkTest::TPanelProcess> panel;
    TMainFMLink* link{nullptr};
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
    std::string difference;
};

// Shares its name with the namespace Bench. That works because a name followed by :: is looked up
// without regard to functions.
TBench& Bench()
{
    static TBench bench;
    return bench;
}

void MainWindowDownload(benchmark::State& state)
{
    TBench& bench = Bench();
    for (auto _ : state)
    {
        // The comparison runs only after a completed download and is timed, as is the
        // disconnection. The link is closed before the result is judged, so a failed pass does not
        // leave it open.
        const bool ok = bench.Download() &&
                        SameConfiguration(*bench.location->Configuration(), bench.fixture, &bench.difference);
        bench.Disconnect();
        if (!ok)
            state.SkipWithError(
                ("the download did not give the panel's configuration: " + bench.difference).c_str());
    }
    state.counters["entities"] = static_cast<double>(LinkTest::EntityCount(bench.fixture));
}

void MainWindowUpload(benchmark::State& state)
{
    TBench& bench = Bench();
    // The downloaded configuration goes back.
    if (!bench.location->Configuration()->FindEntity(VYN_CLASS_SYSTEM, 0))
    {
        // Needed when the upload runs without the download benchmark before it, as with a filter
        // on the command line. It happens before the loop and is not timed.
        bench.Download();
        bench.Disconnect();
    }
    for (auto _ : state)
    {
        const int done = bench.prompter.uploadsDone;
        bench.Click("BtnUpload");
        // Each step runs only if the one before succeeded: the limits, the start of the upload,
        // the opening of the link, and the wait for the message. With done at 3, the wait ends
        // when the prompter has counted 4.
        const bool ok = bench.main->CheckEntityLimits(bench.location, bench.location->ProductCode()) &&
                        bench.main->StartUploadChecked() && bench.Connect() &&
                        RunEventsUntil([&] { return bench.prompter.uploadsDone > done; }, patienceMs);
        bench.Disconnect();
        if (!ok)
            state.SkipWithError(("the upload did not end well: " + bench.prompter.lastShown).c_str());
    }
    state.counters["entities"] = static_cast<double>(LinkTest::EntityCount(*bench.location->Configuration()));
}
} // namespace

// Registered first and so run first, which normally leaves the location filled for the upload.
BENCHMARK(MainWindowDownload)->Unit(benchmark::kMillisecond);
BENCHMARK(MainWindowUpload)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return Bench::RunOffscreen(argc, argv);
}
