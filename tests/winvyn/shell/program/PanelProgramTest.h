#pragma once

// The real main window and link against panelsim on loopback: panelsim serves its sample of the
// model, and the test connects through the connect dialog as a user would.

#include "ProgramRules.h"
#include "ProgramTestSupport.h"

#include "tests/winvyn/link/LinkTestSupport.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/shell/MainFMLink.h"

#include <QAction>
#include <QToolButton>

class TPanelProgramTest : public TProgramTest
{
protected:
    static constexpr std::int16_t product = 9100;
    static constexpr int patienceMs = 20000;

    // More panelsim options after the fixture's own.
    explicit TPanelProgramTest(const std::vector<std::string>& options = {})
    {
        UseRealLink();
        // The real link reports itself down: closing waits for that, as in the program.
        connectionOptions.closeWaitMs = 3000;
        samplePath = folder.path + "/sample.xml";
        savePath = folder.path + "/panel-saved.xml";
        EXPECT_EQ(std::system((std::string(PANELSIM_PATH) + " --write-sample '" + samplePath + "'").c_str()),
                  0);
        std::vector<std::string> arguments{
            "--panel-password", "1234",     "--version", "V 02.50", "--product",
            ModelName(product), "--config", samplePath,  "--save",  savePath};
        arguments.insert(arguments.end(), options.begin(), options.end());
        panel = std::make_unique<LinkTest::TPanelProcess>(arguments);
        linkSettings.encipheredPort = panel->encipheredPort;
        linkSettings.plainPort = panel->plainPort;
    }
    ~TPanelProgramTest() override
    {
        main.reset();
        panel.reset();
    }

    // Connect on the tool bar, the network in the connect dialog, the panel's password when it
    // asks; any question on the way is answered as given.
    void ConnectByDialog(QObject* sender)
    {
        prompter.passwords = {"1234"};
        prompter.modals.push_back(ChooseRoute());
        main->MenuOpenConnectionClick(sender);
    }
    // The download's end lets the timer give the commands back.
    void AwaitDownloadEnd()
    {
        ASSERT_TRUE(RunEventsUntil([&] { return main->ProgressCountdown() == 10; }, patienceMs));
        for (int tick = 0; tick < 10; ++tick)
            main->TimerTimer();
        ASSERT_FALSE(main->UiDisabled());
    }
    // Close on the menu; panelsim saves what it holds when it sees the link go, before it logs
    // the close.
    void CloseAndReadPanel(TVynDB& into)
    {
        const std::size_t closes = Closes();
        main->MenuCloseConnectionClick(main->findChild<QAction*>("MenuCloseConnection"));
        ASSERT_TRUE(RunEventsUntil([&] { return !main->Connected() && Closes() > closes; }, patienceMs));
        ASSERT_TRUE(ReadPanelConfigurationFile(into, savePath));
    }
    std::size_t Closes()
    {
        std::size_t count = 0;
        for (const std::string& line : panel->Lines())
            count += line.rfind("closed ", 0) == 0 ? 1 : 0;
        return count;
    }

    std::string samplePath;
    std::string savePath;
    std::unique_ptr<LinkTest::TPanelProcess> panel;
    std::unique_ptr<TMainFM> main;
};
