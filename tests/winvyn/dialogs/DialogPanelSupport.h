#pragma once

// The dialogs end to end: the real main window and link against panelsim on loopback, with the
// dialogs registered and a location of the model on 127.0.0.1.

#include "DialogTestSupport.h"

#include "tests/winvyn/link/LinkTestSupport.h"
#include "tests/winvyn/shell/program/ProgramRules.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/shell/MainFMLink.h"

#include <QAction>
#include <QToolButton>

class TDialogPanelTest : public TProgramTest
{
protected:
    static constexpr std::int16_t product = 9100;
    static constexpr int patienceMs = 20000;

    TDialogPanelTest()
    {
        RegisterConfigDialogs();
        UseRealLink();
        connectionOptions.closeWaitMs = 3000;
        samplePath = folder.path + "/sample.xml";
        savePath = folder.path + "/panel-saved.xml";
        EXPECT_EQ(std::system((std::string(PANELSIM_PATH) + " --write-sample '" + samplePath + "'").c_str()),
                  0);
        panel = std::make_unique<LinkTest::TPanelProcess>(
            std::vector<std::string>{"--panel-password", "1234", "--version", "V 02.50", "--product",
                                     ModelName(product), "--config", samplePath, "--save", savePath});
        linkSettings.encipheredPort = panel->encipheredPort;
        linkSettings.plainPort = panel->plainPort;
    }
    ~TDialogPanelTest() override
    {
        if (main)
            main->CloseAllConfigForms();
        main.reset();
        panel.reset();
    }

    void OpenLocation()
    {
        main = MakeMain();
        LogIn(*main);
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "127.0.0.1");
        ASSERT_NE(location, nullptr);
        location->SetProduct(product);
        ASSERT_TRUE(main->OpenLocation(location));
    }
    void ConnectAndDownload()
    {
        prompter.passwords = {"1234"};
        prompter.modals.push_back(
            [](QDialog& dialog)
            {
                dialog.findChild<QToolButton*>("BtnNetwork")->click();
                return dialog.result();
            });
        main->MenuOpenConnectionClick(main->findChild<QToolButton*>("BtnConnect"));
        ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn() && !main->Downloading(); }, patienceMs));
        ASSERT_TRUE(RunEventsUntil([&] { return main->ProgressCountdown() == 10; }, patienceMs));
        for (int tick = 0; tick < 10; ++tick)
            main->TimerTimer();
        ASSERT_FALSE(main->UiDisabled());
    }
    // Clicks the side tool bar's item of the tag; the dialog of the kind, when one opened.
    template <typename T> T* ClickSideItem(int tag)
    {
        for (QToolButton* item : main->findChild<QWidget*>("SideToolBar")->findChildren<QToolButton*>())
            if (item->property("Tag").toInt() == tag)
            {
                main->SideToolBarSectionsItemClick(item);
                break;
            }
        QCoreApplication::processEvents();
        return dynamic_cast<T*>(main->ConfigFormOfKind(std::uint8_t(tag)));
    }
    bool PanelSays(const std::string& line)
    {
        return RunEventsUntil([&] { return panel->HasLine(line); }, patienceMs);
    }
    std::size_t Saves()
    {
        std::size_t count = 0;
        for (const std::string& line : panel->Lines())
            count += line == "saved" ? 1 : 0;
        return count;
    }
    // Closes the connection, waits until panelsim has saved, and reads what it holds.
    void CloseAndReadPanel(TVynDB& held)
    {
        const std::size_t saves = Saves();
        main->MenuCloseConnectionClick(main->findChild<QAction*>("MenuCloseConnection"));
        ASSERT_TRUE(RunEventsUntil([&] { return !main->Connected() && Saves() > saves; }, patienceMs));
        ASSERT_TRUE(ReadPanelConfigurationFile(held, savePath));
    }
    TVynDB& Open() { return *location->Configuration(); }
    static bool RefersTo(const TVynEntity* entity, std::uint8_t kind, std::uint32_t number)
    {
        const TVynElementList* list = entity ? entity->Connections()->GetList(kind) : nullptr;
        return list && list->Get(number);
    }

    std::string samplePath;
    std::string savePath;
    std::unique_ptr<LinkTest::TPanelProcess> panel;
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
};
