/*
 * Runs the main window from its command line and checks what the arguments leave behind: switches
 * taken, links parsed into a temporary location, refused words shown in a box, and the menu that
 * registers the program for the winvyn URL scheme. Parsing of a link is checked alone first; the
 * fixture tests then pass arguments through the options hook, build a window and read the result
 * from the window, the scripted prompter and the fake link. The registry folder and data home
 * point into a temporary folder, which has to happen before a window is made. The last test swaps
 * the fake link for the real one and a panel process.
 */
#include "ProgramTestSupport.h"

#include "platform/win/Registry.h"
#include "platform/win/SchemeHandler.h"
#include "tests/winvyn/link/LinkTestSupport.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/shell/LinkParameters.h"
#include "winvyn/shell/UrlProtocol.h"

#include <QAction>
#include <QTimer>
#include <QTreeWidget>

#include <thread>

namespace
{
// Several tests read their expected address, model 9130 and RMS flag off this string, so a change
// here has to be carried into their tables.
const std::string linkVector = "winvyn:IP=192.168.0.10/TYPE=vyn9130/RMS=yes";

// The prefix is matched without regard to case and a slash separates the pairs. The slash that
// ends the Domain case adds no empty line. A bare "winvyn:" still counts as a link, with no lines,
// while "winvy" and another scheme are no link at all.
TEST(LinkParameters, NamesAndValuesAreUpperCasedOnePairALine)
{
    const struct
    {
        const char* argument;
        bool isLink;
        std::vector<std::string> lines;
    } cases[] = {
        {"winvyn:IP=192.168.0.10/TYPE=vyn9130/RMS=yes", true, {"IP=192.168.0.10", "TYPE=VYN9130", "RMS=YES"}},
        {"WINVYN:ip=10.0.0.1", true, {"IP=10.0.0.1"}},
        {"WinVyn:Domain=panel.example/mac=00:1a:2b:3c:4d:5e/",
         true,
         {"DOMAIN=PANEL.EXAMPLE", "MAC=00:1A:2B:3C:4D:5E"}},
        {"winvyn:", true, {}},
        {"winvy", false, {}},
        {"http:IP=1.2.3.4", false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.argument);
        const auto link = TLinkParameters::Parse(c.argument);
        // Stops the test on a mismatch, so that the optional is read below only when it holds a
        // link.
        ASSERT_EQ(link.has_value(), c.isLink);
        if (link)
        {
            EXPECT_EQ(link->Lines(), c.lines);
        }
    }
    const auto link = TLinkParameters::Parse(linkVector);
    EXPECT_EQ(link->Value("TYPE"), "VYN9130");
    EXPECT_EQ(link->Value("RMS"), "YES");
    // A name that the link does not carry gives an empty string, so callers cannot tell it from a
    // name with an empty value.
    EXPECT_EQ(link->Value("MAC"), "");
    EXPECT_EQ(link->Value("I"), "") << "a name matches whole";
}

// Fixture for windows started with arguments. What it redirects belongs to the whole process and
// not to one window, so SetUp and TearDown have to stay a pair.
class CommandLine : public TProgramTest
{
protected:
    void SetUp() override
    {
        Platform::SetRegistryFolder(folder.path + "/config");
        // Clears the tool name that TearDown sets back to xdg-mime, so that tool is not the one
        // these tests work with.
        Platform::SetSchemeHandlerTool({});
        // The last argument makes setenv replace a value that the environment already has.
        setenv("XDG_DATA_HOME", (folder.path + "/share").c_str(), 1);
    }
    // Runs after a failed ASSERT as well, so a forced model code or a registry limit cannot leak
    // into the next test.
    void TearDown() override
    {
        // Undoes the 0 or 3 that the test of a refusing registry leaves set.
        Platform::SetRegistryChangesAllowed(-1);
        Platform::SetRegistryFolder({});
        Platform::SetSchemeHandlerTool("xdg-mime");
        SetForcedModelCode(0);
    }

    std::unique_ptr<TMainFM> MainWith(std::vector<std::string> arguments, bool debugging = false)
    {
        // The hook stays stored in the fixture after this method returns, so it captures copies;
        // references to the parameters would dangle.
        adjustOptions = [arguments, debugging](T_MainOptions& options)
        {
            options.arguments = arguments;
            options.debugging = debugging;
            options.programPath = programPath;
        };
        return MakeMain();
    }
    // Gives the box texts in the order they were shown, without their types. The box of a first
    // start is among them unless the test has removed it.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> texts;
        for (const auto& entry : prompter.shown)
            texts.push_back(entry.text);
        return texts;
    }

    // Posted from another thread, as the link's thread does.
    void Post(TMainFM& main, std::uint16_t id, std::uint32_t param, const std::string& data)
    {
        // The join comes before the return, so the captured references stay valid while the thread
        // runs and the message has been posted once Post is done.
        std::thread(
            [&]
            {
                // The length travels in 16 bits, so the data has to stay below 65536 bytes.
                const KovLibrary::T_MessageData block{reinterpret_cast<const unsigned char*>(data.data()),
                                                      std::uint16_t(data.size())};
                main.MainQueue()->PostMessageA(id, param, &block, nullptr);
            })
            .join();
    }

    // The folder name has a space in it so that the registration test can show that the path is
    // quoted.
    static constexpr const char* programPath = "/opt/Win Vyn/WinVyn";
};

// Switches are compared with their case: -OldImages is taken and -oldimages refused. The refused
// words get one box each, in the order given, and do not stop the arguments around them from being
// used.
TEST_F(CommandLine, SwitchesLinksAndRefusedArguments)
{
    auto main = MainWith({"-OldImages", "-oldimages", "winvyn:IP=10.0.0.1", linkVector, "--help"});
    EXPECT_TRUE(main->OldImages());
    prompter.shown.erase(prompter.shown.begin()); // the first start's
    const std::vector<std::string> refused{"Invalid command line parameter: -oldimages",
                                           "Invalid command line parameter: --help"};
    EXPECT_EQ(Shown(), refused);
    // Stops here when no link was kept, because the next check dereferences the pointer.
    ASSERT_NE(main->LinkParameters(), nullptr);
    EXPECT_EQ(main->LinkParameters()->Lines(),
              (std::vector<std::string>{"IP=192.168.0.10", "TYPE=VYN9130", "RMS=YES"}))
        << "the later link replaces the earlier";
    // None of the arguments asks for a plain link, so enciphering keeps its default.
    EXPECT_TRUE(main->EncryptLink());
    EXPECT_FALSE(main->ShowServerConsole());
}

// Parses again on a window that already runs, so that the box for the refused word opens while the
// timer is active. The timer has to pause for the box and go on afterwards.
TEST_F(CommandLine, ABoxDuringParsingHoldsTheTimer)
{
    auto main = MainWith({});
    auto* timer = main->findChild<QTimer*>("Timer");
    timer->start();
    // Starts as true so that the test also fails when no box opens and the hook never runs.
    bool tickingWhileOpen = true;
    prompter.whileOpen = [&](const std::string&) { tickingWhileOpen = timer->isActive(); };
    main->ParseCommandLine({"unknown"});
    EXPECT_FALSE(tickingWhileOpen);
    EXPECT_TRUE(timer->isActive());
    timer->stop();
}

// One switch per program start. -PlainLink and -AutoLogin work only with the debugging setting;
// without it they do nothing, yet are not refused either. The four Limits switches all force model
// code 88, with or without debugging.
TEST_F(CommandLine, HiddenSwitchesAndTheDebuggingSetting)
{
    const struct
    {
        const char* argument;
        bool debugging;
        bool encrypted;
        bool autoLogin;
        std::int16_t forcedModel;
        bool transferButtons;
        bool serverConsole;
        // Null when the switch itself shows nothing, which leaves only the box of the first start.
        const char* shown;
    } cases[] = {
        {"-PlainLink", false, true, false, 0, false, false, nullptr},
        {"-PlainLink", true, false, false, 0, false, false, "Encrypted set to false"},
        {"-AutoLogin", false, true, false, 0, false, false, nullptr},
        {"-AutoLogin", true, true, true, 0, false, false, nullptr},
        {"-Limits88", false, true, false, 88, false, false, nullptr},
        {"-LimitsTest", false, true, false, 88, false, false, nullptr},
        {"-LimitsFull", false, true, false, 88, false, false, nullptr},
        {"-LimitsLab", false, true, false, 88, false, false, nullptr},
        {"-TransferButtons", false, true, false, 0, true, false, nullptr},
        {"-ServerConsole", false, true, false, 0, false, true, nullptr},
        {"-autologin", true, true, false, 0, false, false, "Invalid command line parameter: -autologin"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.argument << (c.debugging ? " debugging" : ""));
        TTempFolder own;
        // MakeMain works on folder.path, so lending it an empty folder makes the row a first start
        // without data from the row before.
        folder.path.swap(own.path); // a first start each time
        prompter = TScriptedPrompter();
        auto main = MainWith({c.argument}, c.debugging);
        // Both buttons are hidden first, so a visible BtnUpload can only come from parsing the
        // switch a second time. In the other rows it has to stay hidden.
        for (const char* name : {"BtnUpload", "BtnDownload"})
            main->findChild<QWidget*>(name)->hide();
        if (c.transferButtons)
            main->ParseCommandLine({c.argument}); // the buttons show again
        EXPECT_EQ(main->EncryptLink(), c.encrypted);
        EXPECT_EQ(ForcedModelCode(), c.forcedModel);
        EXPECT_EQ(main->ShowServerConsole(), c.serverConsole);
        EXPECT_EQ(!main->findChild<QWidget*>("BtnUpload")->isHidden(), c.transferButtons);
        // The first start's box, then what the switch shows, if anything.
        ASSERT_EQ(prompter.shown.size(), c.shown ? 2u : 1u);
        if (c.shown)
        {
            EXPECT_EQ(prompter.shown[1].text, c.shown);
        }
        // The automatic login takes the first user without the login window.
        prompter.passwords = {"data1", "data1"};
        // The login runs from the timer tick. No answer for a login window is scripted, so a
        // current user appears only in the row where -AutoLogin meets debugging.
        main->TimerTimer();
        EXPECT_EQ(main->CurrentUser() != nullptr, c.autoLogin);
        // Gives both folder objects their own path back before the temporary one goes out of
        // scope.
        folder.path.swap(own.path);
        // The code is not held by the window, so 88 would otherwise carry over into the next row,
        // which may expect 0.
        SetForcedModelCode(0);
    }
}

// A link's location exists only for this run and belongs to no group. The test follows it from the
// login through the panel's acceptance to its closing, which ends the program.
TEST_F(CommandLine, ALinkOpensATemporaryLocationAfterTheLogin)
{
    // TYPE=vyn9130 gives product 9130, while an unknown or absent type gives PRODUCT_AUTO. RMS is
    // on for "yes" and "1" and off for "no". The domain in the last row cannot resolve, so its
    // address stays empty.
    const struct
    {
        std::string argument;
        const char* ip;
        const char* mac;
        std::int16_t product;
        bool rms;
    } cases[] = {
        {linkVector, "192.168.0.10", "", 9130, true},
        {"winvyn:IP=10.1.2.3/MAC=00:1a:2b:3c:4d:5e/RMS=1/TYPE=nothing", "10.1.2.3", "00:1A:2B:3C:4D:5E",
         PRODUCT_AUTO, true},
        {"winvyn:DOMAIN=panel.invalid/RMS=no", "", "", PRODUCT_AUTO, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.argument);
        TTempFolder own;
        folder.path.swap(own.path);
        prompter = TScriptedPrompter();
        auto main = MainWith({c.argument});
        LogIn(*main);
        TLocation* location = main->CurrentLocation();
        ASSERT_NE(location, nullptr);
        EXPECT_TRUE(main->LinkStarted());
        EXPECT_EQ(location->ListPtr(), nullptr) << "in no group";
        EXPECT_EQ(location->IpAddress(), c.ip);
        EXPECT_EQ(location->MacAddress(), c.mac);
        EXPECT_EQ(location->ProductCode(), c.product);
        EXPECT_EQ(location->IsRmsLocation(), c.rms);
        EXPECT_EQ(location->VersionRange(), 0u);
        // The system window opens first and stays while the link is opened; once the panel has
        // taken the login, the fresh configuration for the download stands in the window that
        // says editing waits for the panel's version range.
        EXPECT_EQ(main->OpenedFormTag(), 2) << "the system window";
        // Calls the handler directly, since no panel is there to accept a login.
        main->OnPanelLoggedIn();
        EXPECT_EQ(main->OpenedFormTag(), 0) << "the editing-disabled window";
        EXPECT_TRUE(main->findChild<QWidget*>("SideToolBar")->isHidden());
        EXPECT_EQ(main->LocationTreeView()->topLevelItemCount(), 0) << "no location tree";
        // Closing its location ends a program started for one panel.
        EXPECT_FALSE(main->CloseRequested());
        // Has to be scripted before the click, because a box is answered inside that call.
        prompter.messageAnswers = {MR_NO};
        main->MenuCloseLocationClick();
        EXPECT_EQ(main->CurrentLocation(), nullptr);
        EXPECT_TRUE(main->CloseRequested());
        folder.path.swap(own.path);
    }
}

// On a window started by a link, the login menu closes the location and asks the program to end,
// where it could otherwise offer a new login.
TEST_F(CommandLine, TheLoginMenuEndsAProgramStartedByALinkWithItsLocation)
{
    auto main = MainWith({"winvyn:IP=10.1.2.3/TYPE=vyn9100"});
    LogIn(*main);
    ASSERT_TRUE(main->LinkStarted());
    // Should the login window come, it would log in again.
    prompter.modals.push_back(TypeLogin("admin", firstPassword));
    prompter.messageAnswers = {MR_NO};
    main->MenuLoginClick();
    EXPECT_EQ(main->CurrentLocation(), nullptr);
    EXPECT_TRUE(main->CloseRequested());
    // The scripted login is still waiting in the list, which shows that no window took it.
    EXPECT_EQ(prompter.modals.size(), 1u) << "no login window";
}

// With a stored panel password and the automatic login both set, a linked panel still leads to a
// prompt naming its address. Only what is typed there goes out.
TEST_F(CommandLine, ALinkedPanelIsNeverSentAStoredPasswordUnasked)
{
    auto main = MainWith({linkVector});
    LogIn(*main);
    main->SetPanelPassword("9999");
    main->SetAutoLogin(true); // would fill in the default panel password elsewhere
    const struct
    {
        // No value stands for a cancelled prompt; nothing is sent then and the link is closed
        // once.
        std::optional<std::string> answer;
        std::vector<std::string> sent;
        int closes;
    } cases[] = {{"4321", {"4321"}, 0}, {std::nullopt, {}, 1}};
    for (const auto& c : cases)
    {
        *link = TFakeLink();
        prompter.passwordPrompts.clear();
        prompter.passwords = {c.answer};
        Post(*main, MSG_LINK_IDENTIFIED, 9130, PanelVersion(2, 0x50, ""));
        ASSERT_TRUE(RunEventsUntil([&] { return !prompter.passwordPrompts.empty(); }));
        // Either outcome ends the wait: a typed code gives 1 + 0, a cancelled prompt 0 + 1.
        ASSERT_TRUE(RunEventsUntil([&] { return int(link->passwordsSent.size() + link->closes) >= 1; }));
        EXPECT_EQ(prompter.passwordPrompts[0], "Installateurs Pincode\r\n192.168.0.10");
        EXPECT_EQ(link->passwordsSent, c.sent);
        EXPECT_EQ(link->closes, c.closes);
    }
}

// Registers twice and then goes through three attempts to unregister, comparing the registry, the
// scheme handler and the menu's enabled state along the way.
TEST_F(CommandLine, UrlSchemeMenuRegistersAndUnregisters)
{
    auto main = MainWith({});
    auto* unregister = main->findChild<QAction*>("mnuUriUnregister");
    EXPECT_FALSE(unregister->isEnabled());

    for (int round = 0; round < 2; ++round) // registering twice writes the same values
    {
        prompter.shown.clear();
        main->mnuUriRegisterClick();
        EXPECT_EQ(Shown(), std::vector<std::string>{IndexedTexts[154]});
        EXPECT_TRUE(unregister->isEnabled());
    }
    EXPECT_TRUE(IsUrlProtocolRegistered(programPath));
    EXPECT_FALSE(IsUrlProtocolRegistered("/elsewhere/WinVyn")) << "a moved program is not the handler";
    Platform::TRegistry registry(Platform::T_RegistryRoot::HKEY_CLASSES_ROOT);
    std::string value;
    ASSERT_TRUE(registry.OpenKey("\\winvyn\\shell\\open\\command", false));
    ASSERT_TRUE(registry.ReadString("", value));
    // The program path and the link are quoted separately. Without the first pair of quotes the
    // command would break at the space in "Win Vyn".
    EXPECT_EQ(value, "\"/opt/Win Vyn/WinVyn\" \"%1\"");
    ASSERT_TRUE(registry.OpenKey("\\winvyn\\DefaultIcon", false));
    ASSERT_TRUE(registry.ReadString("", value));
    EXPECT_EQ(value, "\"/opt/Win Vyn/WinVyn,1\"");
    ASSERT_TRUE(registry.OpenKey("\\winvyn", false));
    ASSERT_TRUE(registry.ReadString("", value));
    EXPECT_EQ(value, "URL:winvyn Protocol");
    EXPECT_TRUE(Platform::IsSchemeHandlerRegistered("winvyn", programPath));

    // No keeps everything; Yes removes it; again with nothing there is the registry warning.
    const struct
    {
        int answer;
        const char* text;
        bool registered;
    } steps[] = {
        {MR_NO, nullptr, true}, {MR_YES, IndexedTexts[155], false}, {MR_YES, IndexedTexts[153], false}};
    for (const auto& step : steps)
    {
        prompter.shown.clear();
        prompter.messageAnswers = {step.answer};
        main->mnuUriUnregisterClick();
        ASSERT_FALSE(prompter.shown.empty());
        // The question comes first in all three steps; the outcome, if there is one, is the last
        // box.
        EXPECT_EQ(prompter.shown[0].text, IndexedTexts[156]);
        if (step.text)
        {
            EXPECT_EQ(prompter.shown.back().text, step.text);
        }
        EXPECT_EQ(IsUrlProtocolRegistered(programPath), step.registered);
        EXPECT_EQ(unregister->isEnabled(), step.registered);
    }
    EXPECT_FALSE(Platform::IsSchemeHandlerRegistered("winvyn", programPath));
}

TEST_F(CommandLine, ARegistryThatRefusesChangesGivesTheWarning)
{
    auto main = MainWith({});
    for (int allowed : {0, 3}) // no rights at all; failing half-way
    {
        SCOPED_TRACE(allowed);
        // Lowered only once the window exists, so the limit meets the registration and not the
        // start. With 3, some values are written before a change is refused, and the result must
        // still not count as registered.
        Platform::SetRegistryChangesAllowed(allowed);
        prompter.shown.clear();
        main->mnuUriRegisterClick();
        EXPECT_EQ(Shown(), std::vector<std::string>{IndexedTexts[153]});
        EXPECT_FALSE(main->findChild<QAction*>("mnuUriUnregister")->isEnabled());
        EXPECT_FALSE(IsUrlProtocolRegistered(programPath));
    }
}
} // namespace

// Uses the real link against a panel process on loopback. The stored 9999 differs from the panel's
// 1234, so sending it unasked would leave "password refused" in the panel's output.
TEST_F(CommandLine, ALinkConnectsToThePanelAfterAskingItsPasswordWithTheAddressShown)
{
    LinkTest::TPanelProcess panel(
        {"--panel-password", "1234", "--version", "V 02.50", "--product", ModelName(9100)});
    UseRealLink();
    linkSettings.encipheredPort = panel.encipheredPort;
    linkSettings.plainPort = panel.plainPort;
    auto main = MainWith({"winvyn:IP=127.0.0.1/TYPE=vyn9100"});
    // A stored password and the automatic login would fill in a code elsewhere.
    main->SetPanelPassword("9999");
    main->SetAutoLogin(true);
    // The program's login with its data password, then the panel's code; the panel may ask
    // for it while the login still runs.
    prompter.modals.push_back(TypeLogin("admin", firstPassword));
    // Answers are used in order: the first two go to the data password, the third to the panel.
    prompter.passwords = {"data1", "data1", "1234"};
    main->TimerTimer();
    ASSERT_NE(main->CurrentUser(), nullptr);
    ASSERT_TRUE(main->LinkStarted());
    ASSERT_TRUE(RunEventsUntil([&] { return main->LoggedIn(); }, 20000));
    std::vector<std::string> panelPrompts;
    // Leaves out the data password prompts. Calling rfind with position 0 matches only at the
    // start of the text.
    for (const std::string& prompt : prompter.passwordPrompts)
        if (prompt.rfind("Installateurs Pincode", 0) == 0)
            panelPrompts.push_back(prompt);
    EXPECT_EQ(panelPrompts, std::vector<std::string>{"Installateurs Pincode\r\n127.0.0.1"});
    EXPECT_TRUE(panel.AwaitLine("password"));
    EXPECT_FALSE(panel.HasLine("password refused")) << "only the code typed was sent";
    EXPECT_EQ(main->CurrentLocation()->ProductCode(), 9100);
    main.reset();
}
