// The main window with its real link client against panelsim on loopback: what the panel
// reports at login goes through the link, the main queue and the identification.

#include "ProgramTestSupport.h"

#include "tests/winvyn/link/LinkTestSupport.h"
#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/shell/MainFMLink.h"

#include <cstdio>

namespace
{
class MainLinkPanel : public TProgramTest
{
protected:
    MainLinkPanel() { UseRealLink(); }

    // A panel reporting the product (0: none) and version; its installer password is 1234.
    void StartPanel(std::uint32_t product, std::uint8_t major)
    {
        char version[16];
        std::snprintf(version, sizeof version, "V %02X.50", major);
        std::vector<std::string> options{"--panel-password", "1234", "--version", version};
        if (product == 0)
            options.push_back("--no-product");
        else
            options.insert(options.end(), {"--product", ModelName(std::int16_t(product))});
        panel = std::make_unique<LinkTest::TPanelProcess>(options);
        linkSettings.encipheredPort = panel->encipheredPort;
        linkSettings.plainPort = panel->plainPort;
    }

    // A main window at its next start on the same folder, its link on the panel's ports, the
    // one location open.
    void StartMain(bool firstStart)
    {
        main.reset();
        main = MakeMain(firstStart);
        LogIn(*main);
        TLocationDB* group = main->ProgramDb().Groups().First();
        location = group->First() ? group->First() : main->CreateLocation(group, "Kantoor", "127.0.0.1");
        main->SetCurrentLocation(location);
    }

    // Handles the window's events until the panel has printed a line starting with prefix.
    bool PanelSays(const std::string& prefix)
    {
        return RunEventsUntil([&] { return panel->HasLine(prefix); });
    }

    std::unique_ptr<LinkTest::TPanelProcess> panel;
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
};
} // namespace

TEST_F(MainLinkPanel, IdentificationMatrixThroughTheRealQueue)
{
    bool firstStart = true;
    for (const T_IdentificationCase& c : identificationCases)
    {
        SCOPED_TRACE(testing::Message() << c.locationCode << " reports " << c.reported);
        // A product name the program does not know reads as none at all: the link cannot
        // hand the window an unknown code.
        if (c.reported != 0 && std::string(ModelName(std::int16_t(c.reported))) == "invalid")
            continue;
        StartPanel(c.reported, c.major);
        StartMain(firstStart);
        firstStart = false;
        ASSERT_NE(realLink, nullptr);
        location->SetProduct(c.locationCode);
        location->SetVersionRange(c.locationRange);
        location->SetVersion({});
        prompter.shown.clear();
        prompter.passwords = {"1234"};

        ASSERT_TRUE(realLink->Client().OpenLink("127.0.0.1", true));
        switch (c.outcome)
        {
        case ASK:
            // The panel took the password typed, and the window went on to the download.
            ASSERT_TRUE(PanelSays("password"));
            EXPECT_FALSE(panel->HasLine("password refused"));
            ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn(); }));
            EXPECT_TRUE(main->Connected());
            EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
            break;
        case PASS:
            ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn(); }));
            // The download began: the link asked for its kinds.
            EXPECT_NE(main->LastQueriedKind(), 0);
            EXPECT_FALSE(panel->HasLine("password"));
            EXPECT_TRUE(prompter.passwordPrompts.empty());
            break;
        case CLOSE:
            ASSERT_TRUE(PanelSays("closed "));
            EXPECT_FALSE(panel->HasLine("password"));
            EXPECT_FALSE(main->LoggedIn());
            break;
        }
        ExpectIdentified(c, *location);
        main.reset();
        panel.reset();
    }
}
