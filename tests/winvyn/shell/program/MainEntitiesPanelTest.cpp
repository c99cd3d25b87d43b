// Entity changes while connected, with the main window's real link client and panelsim on
// loopback: a new entity is created on the panel, a changed one updated, a deleted one goes
// once the panel has removed it.

#include "ProgramTestSupport.h"

#include "platform/forms/Text.h"
#include "tests/winvyn/link/LinkTestSupport.h"
#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ShellTexts.h"

#include <QLabel>

namespace
{
class MainEntitiesPanel : public TProgramTest
{
protected:
    void SetUp() override
    {
        panel = std::make_unique<LinkTest::TPanelProcess>(std::vector<std::string>{
            "--panel-password", "1234", "--version", "V 02.50", "--product", "VYN9100"});
        linkSettings.encipheredPort = panel->encipheredPort;
        linkSettings.plainPort = panel->plainPort;
        makeLink = [this](TMainFM& mainWindow, KovLibrary::TMessageQueue* queue,
                          const KovLibrary::T_EncryptionKey& key,
                          const T_LinkSettings& settings) -> std::unique_ptr<TMainLink>
        {
            auto made = std::make_unique<TMainFMLink>(mainWindow, queue, key, settings);
            realLink = made.get();
            return made;
        };
        main = MakeMain();
        LogIn(*main);
        location = main->CreateLocation(main->ProgramDb().Groups().First(), "Kantoor", "127.0.0.1");
        location->SetProduct(9100);
        main->SetCurrentLocation(location);
        prompter.passwords = {"1234"};
        ASSERT_TRUE(realLink->Client().OpenLink("127.0.0.1", true));
        ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn(); }));
        // The download the login starts holds the commands until it is done.
        ASSERT_TRUE(RunEventsUntil(
            [&]
            {
                main->TimerTimer();
                return !main->UiDisabled();
            }));
    }
    void TearDown() override
    {
        // Closed first, and the close seen through: a link torn down while it still reports
        // waits for the window, which is busy tearing it down.
        main->MenuCloseConnectionClick(nullptr);
        EXPECT_TRUE(PanelSays("closed "));
        // The link's own report of the close has reached the window.
        EXPECT_TRUE(RunEventsUntil(
            [&] {
                return main->findChild<QLabel*>("labTypeVersion")->text() == Forms::FromBytes(MainText(116));
            }));
        main.reset();
        panel.reset();
    }

    // Handles the window's events until the panel printed the line.
    bool PanelSays(const std::string& line)
    {
        return RunEventsUntil([&] { return panel->HasLine(line); });
    }
    TVynEntity* Area(std::uint32_t number)
    {
        return location->Configuration()->FindEntity(VYN_CLASS_AREA, number);
    }

    std::unique_ptr<LinkTest::TPanelProcess> panel;
    TMainFMLink* realLink{nullptr};
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
};

TEST_F(MainEntitiesPanel, CreateUpdateAndDeleteReachThePanel)
{
    TVynEntity* area = main->GetOrCreateEntity(VYN_CLASS_AREA, 0, 5);
    ASSERT_NE(area, nullptr);
    main->CommitEntity(area);
    ASSERT_TRUE(PanelSays("applied CREATE AREA 5"));

    std::unique_ptr<TVynEntity> copy(TVynEntity::Create(VYN_CLASS_AREA, 0, 5));
    *copy = *area;
    copy->SetName("Magazijn");
    main->CommitEntity(copy.get());
    ASSERT_TRUE(PanelSays("applied UPDATE AREA 5"));

    main->DeleteEntity(VYN_CLASS_AREA, 5);
    EXPECT_EQ(Area(5), area) << "kept until the panel has removed it";
    ASSERT_TRUE(RunEventsUntil([&] { return Area(5) == nullptr; }));
}
} // namespace
