// The main window's side of server mode: the remote command message, the state display and
// its blinking text, the title, the temporary location and the RMS credentials.

#include "ServerTestSupport.h"

#include "winvyn/shell/Location.h"

#include <QLabel>
#include <QLineEdit>

namespace
{
using ServerMode = TServerTest;

// The rows run in order on one window, so each starts from the state the row before left. That is
// how 12345, a command outside the table, is tested: it follows 460 and must leave the window
// hidden and maximised with state 2. The last 462 then has to undo both at once. Moving a row
// changes what the rows after it should expect.
TEST_F(ServerMode, TheRemoteCommandMessageAppliesTheTableAtOnce)
{
    StartServer(false);
    main->show();
    struct
    {
        Platform::WPARAM command;
        bool hidden;
        bool maximized;
        int windowState;
    } cases[] = {
        {462, false, false, 0}, {461, false, true, 2},  {460, true, true, 2},
        {12345, true, true, 2}, {462, false, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        main->WndProc(WM_REMOTE_COMMAND, c.command, 0);
        EXPECT_EQ(main->isHidden(), c.hidden);
        EXPECT_EQ(bool(main->windowState() & Qt::WindowMaximized), c.maximized);
        EXPECT_EQ(main->ServerWindowState(), c.windowState);
    }
}

// The same showMinimized call is made without a manager and then with one, so the connection is
// the only difference. The showNormal between them is needed, or the second half would start from
// a window that is already minimised. The peer must stay in scope to the end, because its
// destructor closes the socket.
TEST_F(ServerMode, AMinimiseIsUndoneOnlyWhileAnRmsIsConnected)
{
    StartServer(false);
    main->show();
    main->showMinimized();
    EXPECT_TRUE(main->isMinimized()) << "no RMS: the user may minimise";
    main->showNormal();
    auto peer = Connect();
    main->showMinimized();
    EXPECT_FALSE(main->isMinimized());
}

TEST_F(ServerMode, TheRmsPanelBlinksDownloadAtMostEveryThreeHundredMilliseconds)
{
    // The clock is replaced before the main window is made, so that a time taken during its start
    // is also a fake one. From then on time passes only through Advance, which makes the 299 and
    // 300 millisecond limits exact.
    KovLibrary::TFakeClock clock({}, 1000000);
    KovLibrary::TScopedClock scoped(clock);
    StartServer(false);
    auto peer = Connect();
    auto* rms = main->findChild<QLabel*>("stpnlRms");
    main->ApplyServerState(3, false);
    EXPECT_EQ(rms->text(), " *** Download *** ");
    // Each advance adds to the time since the text last changed, not since the last call. After
    // 299 nothing changes, and 1 more makes 300 and flips the text. The next 100 is too early, but
    // with 200 more it is 300 again and the text flips back. ShowActivity is called at every step,
    // so calling it often must not speed up the blinking.
    struct
    {
        std::uint64_t advance;
        const char* shown;
    } steps[] = {{299, " *** Download *** "},
                 {1, "     Download     "},
                 {100, "     Download     "},
                 {200, " *** Download *** "},
                 {300, "     Download     "}};
    for (const auto& step : steps)
    {
        clock.Advance(step.advance);
        main->ShowActivity(false);
        EXPECT_EQ(rms->text().toStdString(), step.shown);
    }
    // No time passes before this call: a change of state has to replace the blinking text at once,
    // without waiting for the rest of the interval.
    main->SetServerState(2);
    EXPECT_EQ(rms->text(), "Connected with RMS");
    EXPECT_EQ(main->ServerState(), 2);
}

TEST_F(ServerMode, TheTitleNamesTheConfigurationAndThePanelModel)
{
    StartServer(false);
    // The model code is not simply printed: 9100 shows as VYN9100, but 100 as VYN1024NX-B. The
    // third row must close the location that the second opened, or its title would still end in a
    // panel name. In the last row a location is open, yet an empty configuration name drops the
    // whole addition, panel name included.
    struct
    {
        const char* name;
        std::int16_t model; // 0: no location
        const char* title;
    } cases[] = {
        {"Hal 3", 9100, "WinVyn 1.0 - Configuratie: Hal 3 (VYN9100)"},
        {"Hal 3", 100, "WinVyn 1.0 - Configuratie: Hal 3 (VYN1024NX-B)"},
        {"Hal 3", 0, "WinVyn 1.0 - Configuratie: Hal 3"},
        {"", 9100, "WinVyn 1.0"},
    };
    for (const auto& c : cases)
    {
        if (c.model)
            main->OpenTemporaryLocation(c.model);
        else
            main->SetCurrentLocation(nullptr);
        main->SetConfigurationName(c.name);
        EXPECT_EQ(main->windowTitle().toStdString(), c.title);
        EXPECT_EQ(main->ShownConfigurationName(), c.name);
    }
}

TEST_F(ServerMode, ATemporaryLocationReplacesTheOpenOneAndLeavesTheDatabaseAlone)
{
    StartServer(false);
    LogIn(*main);
    TLocationDB* group = main->ProgramDb().Groups().First();
    TLocation* stored = main->CreateLocation(group, "Kantoor", "10.0.0.5");
    // The stored location is opened first so that there is something to replace. Its group keeps
    // holding it, which the later comparison of group->First() with this same pointer relies on.
    main->SetCurrentLocation(stored);
    ASSERT_TRUE(main->OpenTemporaryLocation(100));
    TLocation* temporary = main->CurrentLocation();
    EXPECT_NE(temporary, stored);
    EXPECT_EQ(temporary->ProductCode(), 100);
    EXPECT_EQ(group->First(), stored) << "the database location stays in its group";
    EXPECT_FALSE(main->findChild<QWidget*>("SideToolBar")->isHidden());
    EXPECT_TRUE(main->findChild<QWidget*>("LocationInfoPanel")->isHidden());
    EXPECT_TRUE(main->findChild<QAction*>("MenuCloseLocation")->isEnabled());
    EXPECT_FALSE(main->findChild<QAction*>("MenuCloseConnection")->isEnabled());
    EXPECT_FALSE(main->findChild<QAction*>("MenuAddLocation")->isEnabled());
    // No configuration name has been set in this test, so the title stays bare although a location
    // is open.
    EXPECT_EQ(main->windowTitle().toStdString(), "WinVyn 1.0");
    // A second one frees the first, which is no longer open (a leak or a double free shows
    // under the memory checks).
    ASSERT_TRUE(main->OpenTemporaryLocation(9100));
    EXPECT_EQ(main->CurrentLocation()->ProductCode(), 9100);
}

TEST_F(ServerMode, TheRmsPasswordIsKeptEncipheredForTheAdapterAndReadAtTheNextStart)
{
    StartServer(false);
    LogIn(*main);
    ASSERT_TRUE(main->SetRmsPassword("beheer-42"));
    ASSERT_TRUE(main->SaveProgramDb());
    const std::string stored = main->ProgramDb().rmsPassword;
    // find_first_not_of gives npos when every character is in the set, so the stored text may hold
    // upper-case hexadecimal digits only. An empty text would pass here too; the first row of the
    // table below rules that out by reading the password back from it.
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(stored.find("beheer"), std::string::npos);

    struct
    {
        std::string stored;
        bool read;
        const char* password;
    } cases[] = {
        {stored, true, "beheer-42"},
        {stored + "7", true, "beheer-42"}, // an odd last digit is ignored
        {"ZZ" + stored, false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases)
    {
        // The server form was made with a reference to the main window, so it has to go first. The
        // file is then rewritten while no main window exists, and the next one starts from the
        // changed contents.
        server.reset();
        main.reset();
        {
            auto db = ReadBack();
            // Only this field changes; the rest of the saved database is written back as it was
            // read. A wrong result can then come only from the stored password, not from a damaged
            // file.
            db->rmsPassword = c.stored;
            KovLibrary::TBuffer buffer(128);
            db->WriteXml(&buffer);
            KovLibrary::T_EncryptionKey key{};
            DefaultKeyRecord(key);
            std::unique_ptr<KovLibrary::TEncryption> cipher(KovLibrary::TEncryption::Create(&key));
            ASSERT_TRUE(WriteProgramDatabaseFile(folder.path + "/Customers.db", buffer, *cipher));
        }
        main = MakeMain(false);
        // The shell holds a reference to this pointer, not a copy, so it must be set again for
        // each new window before the model asks about the open location.
        window = main.get();
        // Checked before LoadRmsPassword is called, so it shows what the start itself has read.
        // The explicit call after it tells a failed read from a password that was read.
        EXPECT_EQ(main->RmsPassword(), c.password);
        EXPECT_EQ(main->LoadRmsPassword(), c.read);
    }
    // Another machine: the adapter is not there.
    adapters.adapters = {{"wlan7", "10.1.1.1", "AA:BB:CC:DD:EE:FF"}};
    main.reset();
    main = MakeMain(false);
    window = main.get();
    EXPECT_TRUE(main->RmsPassword().empty());
    EXPECT_FALSE(main->SetRmsPassword("x"));
    EXPECT_TRUE(prompter.WasShown("Kan geen netwerkadapter vinden"));
}

TEST_F(ServerMode, TheCredentialsDialogRefusesEmptyFieldsAndSavesWhatChanged)
{
    StartServer(false);
    LogIn(*main);
    main->ProgramDb().rmsUser = "oud";
    std::vector<std::string> loginsOffered;
    // Makes one scripted answer to the dialog. The login and password are captured by value
    // because they are parameters that end when this lambda returns, long before the dialog opens.
    // The list of offered logins is captured by reference, so that all answers add to the same
    // one.
    auto type = [&](std::string login, std::string password)
    {
        return [&, login, password](QDialog& dialog)
        {
            loginsOffered.push_back(dialog.findChild<QLineEdit*>("EditLogin")->text().toStdString());
            if (loginsOffered.size() == 1)
                dialog.grab().save(KOV_TEST_BINARY_DIR "/rms-credentials.png");
            dialog.findChild<QLineEdit*>("EditLogin")->setText(QString::fromStdString(login));
            dialog.findChild<QLineEdit*>("EditPassword")->setText(QString::fromStdString(password));
            return int(QDialog::Accepted);
        };
    };
    // Both answers are queued before the single click. The first is refused for its empty login,
    // and the dialog that then opens again takes the second.
    prompter.modals.push_back(type("", "pw"));
    prompter.modals.push_back(type("nieuw", "geheim-rms"));
    main->mnuRmsLoginGlobalClick();
    EXPECT_TRUE(prompter.WasShown("Login/Paswoord mag niet leeg zijn. Probeer opnieuw."));
    EXPECT_TRUE(prompter.WasShown("New RMS authorisation data has been set."));
    EXPECT_EQ(loginsOffered, (std::vector<std::string>{"oud", "oud"})) << "back with the stored user";
    auto db = ReadBack();
    EXPECT_EQ(db->rmsUser, "nieuw");
    EXPECT_EQ(db->rmsPassword, main->ProgramDb().rmsPassword);
    EXPECT_EQ(main->RmsPassword(), "geheim-rms");

    // Only the login changed: the stored password is left as it was.
    const std::string storedPassword = db->rmsPassword;
    prompter.shown.clear();
    prompter.modals.push_back(type("derde", "geheim-rms"));
    main->mnuRmsLoginGlobalClick();
    db = ReadBack();
    EXPECT_EQ(db->rmsUser, "derde");
    EXPECT_EQ(db->rmsPassword, storedPassword);
    // Cancel: nothing changes.
    prompter.shown.clear();
    // No answer is queued for this click, which stands for the user cancelling. The messages were
    // cleared just before, so an empty list means that this click showed none.
    main->mnuRmsLoginGlobalClick();
    EXPECT_TRUE(prompter.shown.empty());
}
} // namespace

namespace
{
// Follows a link from up to down through the window's own messages. The link here is the fake,
// whose counters show what the window asked of it.
TEST_F(ServerMode, RemoteReadAndDisconnectActOnALiveLink)
{
    StartServer(false);
    main->OpenTemporaryLocation(9100);
    // The link is up and the panel identified.
    main->WndProc(WM_LINK_STATE, 1, Platform::LPARAM(std::uint32_t(9100) << 16 | 0x0250));
    ASSERT_TRUE(main->Connected());
    main->OnRemoteCommand(529);
    EXPECT_EQ(link->downloads, 1);
    EXPECT_EQ(main->ProgressCountdown(), 200);
    EXPECT_FALSE(main->findChild<QAction*>("MenuCloseLocation")->isEnabled());
    EXPECT_TRUE(main->findChild<QAction*>("MenuCloseConnection")->isEnabled());
    EXPECT_FALSE(main->findChild<QAction*>("MenuOpenConnection")->isEnabled());
    // This only asks the link to close. The window goes on counting as connected until the link
    // state message with 0 arrives, which the test has to send itself.
    main->OnRemoteCommand(40);
    EXPECT_EQ(link->closes, 1);
    // The link reports that it is down, as the real one does once closed.
    main->WndProc(WM_LINK_STATE, 0, 0);
    EXPECT_FALSE(main->Connected());
    // Not connected, a disconnect does nothing more.
    main->OnRemoteCommand(40);
    EXPECT_EQ(link->closes, 1);
    main->OnRemoteCommand(533);
    EXPECT_EQ(main->CurrentLocation(), nullptr);
    EXPECT_TRUE(main->PanelPassword().empty());
}
} // namespace
