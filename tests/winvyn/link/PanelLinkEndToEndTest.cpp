// The link client against panelsim on loopback: downloads into a fresh configuration,
// uploads back in the kind order (with and without PACs), a link dropped during a download,
// a refused entity, and input that arrives a byte at a time.

#include "tests/kov/console/ConsoleCapture.h"
#include "tests/kov/console/SyslogReceiver.h"
#include "tests/winvyn/link/PanelConfigurations.h"

#include <gtest/gtest.h>

#include "kov/console/Console.h"
#include "kov/console/Syslog.h"
#include "winvyn/model/kinds/VynSystem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>

using namespace LinkTest;
using namespace KovLibrary;

namespace
{
std::string TempPath(const std::string& name)
{
    static int serial = 0;
    return testing::TempDir() + "panellink-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) +
           "-" + name;
}

class PanelLink : public testing::Test
{
protected:
    // The window drops what the client handed it and has not parsed yet, as the main window
    // keeps one client for good and the next client here must not read the last one's text.
    void DropClient()
    {
        window.client = nullptr;
        client.reset();
        Platform::ProcessMessages();
    }

    PanelLink()
    {
        OpenFixtureLocation(window);
        window.firmware = {2, 0x41};
        window.configuration = &fixture;
        BuildLinkConfiguration(fixture);
        configPath = TempPath("config.xml");
        savePath = TempPath("saved.xml");
        WritePanelConfigurationFile(fixture, configPath);
        // A transfer moves while the client reports and panelsim writes its lines.
        window.progress = [this] { return queue.Total() + (panel ? panel->LineCount() : 0); };
    }
    ~PanelLink() override
    {
        DropClient();
        std::filesystem::remove(configPath);
        std::filesystem::remove(savePath);
    }

    void StartPanel(std::vector<std::string> options, bool withConfiguration = true)
    {
        if (withConfiguration)
            options.insert(options.end(), {"--config", configPath});
        // The test's own options come last and win.
        options.insert(options.begin(), {"--save", savePath, "--product", FixtureModelName()});
        panel = std::make_unique<TPanelProcess>(options);
        ASSERT_NE(panel->plainPort, 0);
        T_LinkSettings settings;
        settings.encipheredPort = panel->encipheredPort;
        settings.plainPort = panel->plainPort;
        client = std::make_unique<TVynXmlClient>(&queue, &window, LinkKey(), settings);
        window.client = client.get();
    }

    // Opens the link and logs in as the main window does; the work to do once logged in is
    // the window's handler of WM_PANEL_LOGGED_IN.
    void LogIn(bool enciphered, std::function<void()> work)
    {
        // A panel that did not start left no client; the failure is already reported.
        ASSERT_TRUE(client);
        window.onLoggedIn = std::move(work);
        ASSERT_TRUE(client->OpenLink("127.0.0.1", enciphered));
        ASSERT_TRUE(window.Pump(
            [&] { return queue.Count(MSG_LINK_IDENTIFIED) > 0 || queue.Count(MSG_LINK_CLOSED) > 0; }));
        if (queue.Count(MSG_LINK_IDENTIFIED) > 0)
            client->SendPassword("5203");
    }

    // Pumps until the download's last kind is answered or the link is down; true for the
    // first.
    bool DownloadEnds()
    {
        EXPECT_TRUE(window.Pump(
            [&]
            {
                return (window.lastQueriedKind && queue.Count(MSG_QUERY_DONE, window.lastQueriedKind) > 0) ||
                       queue.Count(MSG_LINK_CLOSED) > 0;
            }));
        return queue.Count(MSG_LINK_CLOSED) == 0 && queue.Count(MSG_QUERY_DONE, window.lastQueriedKind) > 0;
    }

    void Download(bool enciphered, TVynDB& into)
    {
        window.configuration = &into;
        ASSERT_NO_FATAL_FAILURE(LogIn(enciphered, [&] { client->StartDownload(); }));
        ASSERT_TRUE(DownloadEnds());
    }

    // Closes the link and reads what panelsim saved when it saw the link close (before it
    // logs the close).
    void ReadSaved(TVynDB& into)
    {
        client->CloseLink();
        ASSERT_NE(panel->WaitLine("closed "), "");
        ASSERT_TRUE(ReadPanelConfigurationFile(into, savePath));
    }

    TMainQueue queue;
    TFakeMainWindow window;
    TVynDB fixture;
    std::string configPath;
    std::string savePath;
    std::unique_ptr<TPanelProcess> panel;
    std::unique_ptr<TVynXmlClient> client;
};
} // namespace

TEST_F(PanelLink, FixtureHasEveryClassAtSizableCounts)
{
    EXPECT_GT(EntityCount(fixture), 300u);
    for (T_VynClass cls :
         {VYN_CLASS_SYSTEM, VYN_CLASS_AREA, VYN_CLASS_USER, VYN_CLASS_MODULE, VYN_CLASS_INPUT,
          VYN_CLASS_OUTPUT, VYN_CLASS_TAMPER, VYN_CLASS_KEYPAD, VYN_CLASS_PAC})
        EXPECT_NE(fixture.GetList(cls), nullptr) << int{cls};
    // One more trip through the document changes nothing.
    TVynDB again;
    TPanelConfigurationReader reader(again);
    reader.Read(WritePanelConfiguration(fixture));
    std::string difference;
    EXPECT_TRUE(SameConfiguration(fixture, again, &difference)) << difference;
}

TEST_F(PanelLink, DownloadFillsAFreshConfigurationEqualToThePanels)
{
    for (const bool enciphered : {true, false})
    {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        queue.Clear();
        ASSERT_NO_FATAL_FAILURE(StartPanel({}));
        TVynDB downloaded;
        Download(enciphered, downloaded);
        std::string difference;
        EXPECT_TRUE(SameConfiguration(downloaded, fixture, &difference)) << difference;
        EXPECT_EQ(client->PendingKinds(), 0u);
        EXPECT_EQ(queue.Count(MSG_QUERY_STARTED), 1u);
        DropClient();
    }
}

TEST_F(PanelLink, ByteByByteInputGivesTheSameConfiguration)
{
    // One byte a send, with garbage between answers: the run.sh sample shows the fragmenting;
    // the whole fixture would only take long.
    const std::string samplePath = TempPath("sample.xml");
    ASSERT_EQ(std::system((std::string(PANELSIM_PATH) + " --write-sample '" + samplePath + "'").c_str()), 0);
    TVynDB sample;
    ASSERT_TRUE(ReadPanelConfigurationFile(sample, samplePath));
    window.productCode = 55; // panelsim's own model
    ASSERT_NO_FATAL_FAILURE(StartPanel(
        {"--product", "VYN32NX_B", "--config", samplePath, "--fragment", "--garbage", "--slow", "1"}, false));
    TVynDB downloaded;
    Download(true, downloaded);
    std::string difference;
    EXPECT_TRUE(SameConfiguration(downloaded, sample, &difference)) << difference;
    std::filesystem::remove(samplePath);
}

TEST_F(PanelLink, UploadSendsEveryEntityInTheKindOrder)
{
    for (const bool withPacs : {false, true})
    {
        SCOPED_TRACE(withPacs ? "with PACs" : "without PACs");
        TVynDB source;
        BuildLinkConfiguration(source, withPacs);
        queue.Clear();
        ASSERT_NO_FATAL_FAILURE(StartPanel({}, false));
        window.configuration = &source;
        const auto* system = dynamic_cast<const TVynSystemData*>(source.FindEntity(VYN_CLASS_SYSTEM, 1));
        ASSERT_NE(system, nullptr);
        const std::uint32_t options = system->Options;
        ASSERT_NO_FATAL_FAILURE(LogIn(!withPacs, [&] { client->StartUpload(); }));
        ASSERT_TRUE(window.Pump(
            [&] { return queue.Count(MSG_UPLOAD_DONE) > 0 || queue.Count(MSG_LINK_CLOSED) > 0; }));
        EXPECT_EQ(queue.Count(MSG_UPLOAD_DONE, 0), 1u);
        EXPECT_EQ(queue.Count(MSG_UPLOAD_STARTED, static_cast<std::uint32_t>(EntityCount(source))), 1u);
        EXPECT_FALSE(client->IsUploading());
        // The option bit the upload sends the system with is not kept.
        EXPECT_EQ(system->Options, options);
        TVynDB saved;
        ReadSaved(saved);
        // The panel got the system first with that bit set; with PACs the system came again, as
        // it is, before them. Everything else arrived as it is here.
        auto* panelSystem = dynamic_cast<TVynSystemData*>(saved.FindEntity(VYN_CLASS_SYSTEM, 1));
        ASSERT_NE(panelSystem, nullptr);
        EXPECT_EQ(panelSystem->Options, withPacs ? options : options | 0x800u);
        panelSystem->Options = options;
        std::string difference;
        EXPECT_TRUE(SameConfiguration(saved, source, &difference)) << difference;

        // The order the panel applied them in: the kind order, the system first, and again
        // just before the first PAC; an output with a trigger is created and then updated
        // whole. Nothing was asked again after the upload ended.
        std::vector<std::string> applied;
        for (const std::string& line : panel->Lines())
        {
            if (line.rfind("applied ", 0) == 0 || line.rfind("refused ", 0) == 0 ||
                line.rfind("query ", 0) == 0)
                applied.push_back(line);
        }
        ASSERT_EQ(applied.size(), EntityCount(source) + (withPacs ? 1 : 0) + TriggeredOutputs(source));
        EXPECT_EQ(applied.front(), "applied CREATE SYSTEM 1");
        std::size_t position = 0;
        for (std::size_t i = 1; i < applied.size(); ++i)
        {
            char request[16]{};
            char name[32]{};
            unsigned number = 0;
            ASSERT_EQ(std::sscanf(applied[i].c_str(), "applied %15s %31s %u", request, name, &number), 3)
                << applied[i];
            const std::uint8_t kind =
                ClassOfToken(LookupToken(XmlKeywords, name, static_cast<unsigned short>(std::strlen(name))));
            if (kind == VYN_CLASS_SYSTEM)
            {
                ASSERT_TRUE(withPacs);
                EXPECT_STREQ(request, "UPDATE");
                ASSERT_LT(i + 1, applied.size());
                EXPECT_EQ(applied[i + 1], "applied CREATE PAC 1");
                continue;
            }
            std::size_t row = position;
            while (KindOrderTable[row].kind && KindOrderTable[row].kind != kind)
                ++row;
            ASSERT_NE(KindOrderTable[row].kind, 0) << applied[i] << " out of order";
            position = row;
            if (kind == VYN_CLASS_OUTPUT &&
                source.FindEntity(VYN_CLASS_OUTPUT, number)->Reference(VYN_ROLE_OUTPUT_TRIGGER, 0))
            {
                EXPECT_STREQ(request, "CREATE");
                ASSERT_LT(i + 1, applied.size());
                EXPECT_EQ(applied[i + 1], "applied UPDATE OUTPUT " + std::to_string(number));
                ++i;
                continue;
            }
            EXPECT_STREQ(request, kind == VYN_CLASS_SCHEDULE ? "UPDATE" : "CREATE");
        }
        DropClient();
    }
}

TEST_F(PanelLink, ARefusedEntityEndsTheUploadAsAFailure)
{
    TVynDB source;
    BuildLinkConfiguration(source);
    // The system goes twice with PACs.
    const std::size_t total = EntityCount(source) + 1 + TriggeredOutputs(source);
    // Where the system goes again, from an upload that went through.
    ASSERT_NO_FATAL_FAILURE(StartPanel({}, false));
    window.configuration = &source;
    ASSERT_NO_FATAL_FAILURE(LogIn(false, [&] { client->StartUpload(); }));
    ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_UPLOAD_DONE) > 0; }));
    // panelsim writes its per-entity lines in batches: every one of them is awaited.
    const auto appliedLines = [&]
    {
        std::size_t count = 0;
        for (const std::string& line : panel->Lines())
            count += line.rfind("applied ", 0) == 0 ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(window.Pump([&] { return appliedLines() >= total; }));
    std::size_t systemAgain = 0;
    std::size_t requests = 0;
    for (const std::string& line : panel->Lines())
    {
        if (line.rfind("applied ", 0) == 0 && ++requests > 1 && line == "applied UPDATE SYSTEM 1")
            systemAgain = requests;
    }
    ASSERT_GT(systemAgain, 1u);
    DropClient();
    struct T_Case
    {
        std::size_t refused;
        const char* name;
    };
    for (const T_Case test : {T_Case{5, "in the middle"}, T_Case{total, "the last one"},
                              T_Case{systemAgain, "the system sent again with the first PAC"}})
    {
        SCOPED_TRACE(test.name);
        queue.Clear();
        ASSERT_NO_FATAL_FAILURE(StartPanel({"--refuse-entity", std::to_string(test.refused)}, false));
        window.configuration = &source;
        ASSERT_NO_FATAL_FAILURE(LogIn(false, [&] { client->StartUpload(); }));
        ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_UPLOAD_DONE) > 0; }));
        EXPECT_EQ(queue.Count(MSG_UPLOAD_DONE, 1), 1u);
        EXPECT_EQ(queue.Count(MSG_UPLOAD_DONE, 0), 0u);
        EXPECT_FALSE(client->IsUploading());
        // The report names the entity the panel refused.
        char request[16]{};
        char name[32]{};
        unsigned number = 0;
        const std::string line = panel->WaitLine("refused ");
        ASSERT_EQ(std::sscanf(line.c_str(), "refused %15s %31s %u", request, name, &number), 3) << line;
        const std::vector<TMainQueue::T_Report> done = queue.Reports(MSG_UPLOAD_DONE);
        ASSERT_EQ(done.size(), 1u);
        std::uint8_t kind = 0;
        std::uint32_t refused = 0;
        ASSERT_TRUE(UnpackRefusedEntity(reinterpret_cast<const unsigned char*>(done[0].data.data()),
                                        done[0].data.size(), kind, refused));
        EXPECT_EQ(kind, ClassOfToken(
                            LookupToken(XmlKeywords, name, static_cast<unsigned short>(std::strlen(name)))));
        EXPECT_EQ(refused, number);
        DropClient();
    }
}

TEST_F(PanelLink, ADroppedDownloadLeavesThePreviousConfigurationAndReportsIt)
{
    // The size of the whole download, from a first one.
    ASSERT_NO_FATAL_FAILURE(StartPanel({}));
    TVynDB complete;
    Download(false, complete);
    client->CloseLink();
    const std::string closed = panel->WaitLine("closed ");
    const std::uint64_t total = std::stoull(closed.substr(7));
    ASSERT_GT(total, 10000u);
    DropClient();

    TVynDB previous;
    previous.Assign(&fixture);
    for (int tenth = 1; tenth <= 9; ++tenth)
    {
        SCOPED_TRACE(tenth);
        queue.Clear();
        ASSERT_NO_FATAL_FAILURE(StartPanel(
            {"--drop-after-bytes", std::to_string(total * static_cast<std::uint64_t>(tenth) / 10)}));
        TVynDB fresh;
        window.configuration = &fresh;
        // Odd tenths on the enciphered link, where a drop may also cut a cipher block.
        ASSERT_NO_FATAL_FAILURE(LogIn(tenth % 2 == 1, [&] { client->StartDownload(); }));
        EXPECT_FALSE(DownloadEnds());
        EXPECT_GT(queue.Count(MSG_LINK_CLOSED), 0u);
        EXPECT_GT(client->PendingKinds(), 0u);
        EXPECT_EQ(queue.Count(MSG_QUERY_DONE, window.lastQueriedKind), 0u);
        std::string difference;
        EXPECT_TRUE(SameConfiguration(previous, fixture, &difference)) << difference;
        EXPECT_FALSE(SameConfiguration(fresh, fixture));
        DropClient();
    }
}

TEST_F(PanelLink, ADroppedLinkAfterAnEntityIsReportedTheSameWay)
{
    ASSERT_NO_FATAL_FAILURE(StartPanel({"--drop-after-entity", "25"}));
    TVynDB fresh;
    window.configuration = &fresh;
    ASSERT_NO_FATAL_FAILURE(LogIn(true, [&] { client->StartDownload(); }));
    EXPECT_FALSE(DownloadEnds());
    EXPECT_GT(client->PendingKinds(), 0u);
    // What was in flight when the panel dropped the link may be lost with it, never more. The
    // references of what arrived make their targets too, bare: only entities that arrived whole
    // equal the panel's.
    std::size_t whole = 0;
    for (const TVynList* list = fresh.FirstList(); list; list = list->Next())
    {
        for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
        {
            const TVynEntity* panels =
                fixture.FindEntity(static_cast<T_VynClass>(list->Kind()), entity->Index());
            whole += panels && entity->IsEqual(panels) ? 1 : 0;
        }
    }
    EXPECT_LE(whole, 25u);
    EXPECT_LT(EntityCount(fresh), EntityCount(fixture));
}

TEST_F(PanelLink, PanelSendsTestAndErrorMessagesWhenTold)
{
    ASSERT_NO_FATAL_FAILURE(StartPanel({}));
    ASSERT_NO_FATAL_FAILURE(LogIn(false, [] {}));
    ASSERT_TRUE(window.Pump([&] { return window.loggedIn == 1; }));
    panel->Command("test 5");
    ASSERT_TRUE(window.Pump([&] { return client->TestTimer()->Running(); }));
    EXPECT_EQ(client->TestTimer()->Value().tv_sec, 30);
    panel->Command("errormsg Geen toegang <3>");
    ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_PANEL_MESSAGE, 1) == 1; }));
    EXPECT_EQ(queue.Reports().back().data, std::string("Geen toegang <3>", 17));
    panel->Command("query-user");
    EXPECT_TRUE(window.Pump([&] { return panel->HasLine("access answer"); }));
}

TEST_F(PanelLink, WrongPasswordsCloseTheLink)
{
    ASSERT_NO_FATAL_FAILURE(StartPanel({"--login-password", "anders"}));
    ASSERT_NO_FATAL_FAILURE(LogIn(true, [] {}));
    ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_LINK_CLOSED) > 0; }));
    EXPECT_EQ(queue.Count(MSG_LINK_IDENTIFIED), 0u);
    EXPECT_NE(panel->WaitLine("login refused"), "");
    DropClient();

    queue.Clear();
    ASSERT_NO_FATAL_FAILURE(StartPanel({"--panel-password", "9999"}));
    ASSERT_NO_FATAL_FAILURE(LogIn(true, [] {}));
    ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_LINK_CLOSED) > 0; }));
    EXPECT_EQ(window.loggedIn, 0);
    EXPECT_NE(panel->WaitLine("password refused"), "");
}

TEST_F(PanelLink, UnsupportedEntitiesAreListedAndSkippedInAnUpload)
{
    TVynDB source;
    BuildLinkConfiguration(source, false);
    window.unsupported = [](const TVynEntity* entity) { return entity->Kind() == VYN_CLASS_TAMPER; };
    ASSERT_NO_FATAL_FAILURE(StartPanel({}, false));
    window.configuration = &source;
    ASSERT_NO_FATAL_FAILURE(LogIn(false, [&] { client->StartUpload(); }));
    ASSERT_TRUE(window.Pump([&] { return queue.Count(MSG_UPLOAD_DONE) > 0; }));
    EXPECT_EQ(queue.Count(MSG_UPLOAD_DONE, 0), 1u);
    EXPECT_EQ(window.unsupportedNames.size(), source.GetList(VYN_CLASS_TAMPER)->Size());
    EXPECT_EQ(window.unsupportedReports, 0);
    TVynDB saved;
    ReadSaved(saved);
    EXPECT_EQ(saved.GetList(VYN_CLASS_TAMPER) ? saved.GetList(VYN_CLASS_TAMPER)->Size() : 0u, 0u);
    EXPECT_EQ(EntityCount(saved), EntityCount(source) - source.GetList(VYN_CLASS_TAMPER)->Size());
}

TEST_F(PanelLink, PanelRefusesWhatItsModelCannotHoldAndUnknownNumbers)
{
    ASSERT_NO_FATAL_FAILURE(StartPanel({"--product", "VYN32NX_B"}, false));
    ASSERT_NO_FATAL_FAILURE(LogIn(false, [] {}));
    ASSERT_TRUE(window.Pump([&] { return window.loggedIn == 1; }));
    TVynDB local;
    window.configuration = &local;
    // VYN32NX_B holds 16 areas.
    for (std::uint32_t number = 1; number <= 17; ++number)
    {
        TVynEntity* area = TVynEntity::Create(VYN_CLASS_AREA, 0, number);
        local.GetOrCreateList(VYN_CLASS_AREA)->Add(area);
        client->SendEntity(area, false);
    }
    EXPECT_TRUE(window.Pump([&] { return panel->HasLine("refused CREATE AREA 17"); }));
    EXPECT_TRUE(panel->HasLine("applied CREATE AREA 16"));
    client->SendEntity(local.FindEntity(VYN_CLASS_AREA, 17), true);
    EXPECT_TRUE(window.Pump([&] { return panel->HasLine("refused UPDATE AREA 17"); }));
    // The panel's copy of what it took is read back.
    EXPECT_TRUE(window.Pump([&] { return panel->HasLine("query CONFIG AREA 16"); }));
}

TEST_F(PanelLink, TheSampleConfigurationOfRunShDownloadsWhole)
{
    const std::string samplePath = TempPath("sample.xml");
    ASSERT_EQ(std::system((std::string(PANELSIM_PATH) + " --write-sample '" + samplePath + "'").c_str()), 0);
    TVynDB sample;
    ASSERT_TRUE(ReadPanelConfigurationFile(sample, samplePath));
    struct T_Count
    {
        T_VynClass cls;
        std::size_t count;
    };
    // Something for every main window: the virtual keypad's keypad, a door at a card reader,
    // a duty schedule and a PAC among them.
    for (const T_Count expected :
         {T_Count{VYN_CLASS_AREA, 4}, T_Count{VYN_CLASS_MODULE, 2}, T_Count{VYN_CLASS_INPUT, 8},
          T_Count{VYN_CLASS_OUTPUT, 2}, T_Count{VYN_CLASS_TAMPER, 2}, T_Count{VYN_CLASS_KEYPAD, 1},
          T_Count{VYN_CLASS_CARD_READER, 1}, T_Count{VYN_CLASS_DOOR, 1}, T_Count{VYN_CLASS_DUTY_SCHEDULE, 1},
          T_Count{VYN_CLASS_PAC, 1}, T_Count{VYN_CLASS_USER, 3}})
    {
        ASSERT_NE(sample.GetList(expected.cls), nullptr);
        EXPECT_EQ(sample.GetList(expected.cls)->Size(), expected.count) << int{expected.cls};
    }

    window.productCode = 55; // panelsim's own model
    ASSERT_NO_FATAL_FAILURE(StartPanel({"--product", "VYN32NX_B", "--config", samplePath}, false));
    TVynDB downloaded;
    Download(false, downloaded);
    std::string difference;
    EXPECT_TRUE(SameConfiguration(downloaded, sample, &difference)) << difference;
    std::filesystem::remove(samplePath);
}

// After a login, a PIN typed at a keypad of the panel and the panel password, with every console
// tracing texts, no output holds a secret in the clear: not the monitor, a ring file or syslog.
TEST_F(PanelLink, NoOutputHoldsASecretInTheClear)
{
    const unsigned char loopback[4] = {127, 0, 0, 1};
    TSyslogReceiver receiver;
    TSyslog syslog(loopback, receiver.port);
    TConsoleCapture capture;
    ASSERT_NO_FATAL_FAILURE(StartPanel({}, false));
    std::vector<std::pair<TConsole*, std::string>> rings;
    TConsoleList* registry = TMonitor::Consoles();
    {
        TLockGuard guard(*registry);
        for (TConsole* console = registry->GetFirst(); console; console = console->Next())
        {
            const std::string path = TempPath(std::string(console->Name()) + ".log");
            ASSERT_TRUE(console->OpenLogFile(path.c_str(), 256));
            rings.emplace_back(console, path);
            console->SetDebugLevel(3);
            console->SetLogLevel(3);
            console->SetSyslogLevel(3);
        }
    }
    ASSERT_NO_FATAL_FAILURE(LogIn(true, [] {}));
    ASSERT_TRUE(window.Pump([&] { return window.loggedIn == 1; }));
    panel->Command("query-user");
    ASSERT_TRUE(window.Pump([&] { return panel->HasLine("access answer"); }));
    {
        TLockGuard guard(*registry);
        for (auto& [console, path] : rings)
        {
            console->SetDebugLevel(0);
            console->SetLogLevel(TConsole::off);
            console->SetSyslogLevel(TConsole::off);
            console->CloseLogFile();
        }
    }
    std::vector<std::string> outputs = {capture.Text()};
    std::string sent;
    char datagram[2048];
    for (ssize_t n; (n = ::recv(receiver.Handle(), datagram, sizeof datagram, MSG_DONTWAIT)) >= 0;)
        sent.append(datagram, static_cast<std::size_t>(n)).append("\n");
    outputs.push_back(sent);
    for (const auto& [console, path] : rings)
    {
        std::ifstream in(path, std::ios::binary);
        outputs.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
    }
    ASSERT_NE(sent.find("PASSWORD"), std::string::npos) << "the panel password's request was traced";
    for (const std::string& output : outputs)
        for (const char* secret : {"Tazmol", ">5203", ">1234"})
            EXPECT_EQ(output.find(secret), std::string::npos) << secret << " in\n" << output;
}
