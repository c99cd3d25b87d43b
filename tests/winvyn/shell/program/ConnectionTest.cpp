// Opening and closing a connection from the main window: the connect dialog, the route each
// choice takes, the dial-up through a scripted remote-access service, the close sequence and
// the connection state shown.

#include "ProgramTestSupport.h"

#include "platform/win/RemoteAccess.h"
#include "winvyn/link/LinkHost.h"
#include "winvyn/link/TlsRoute.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/ConnectForm.h"
#include "winvyn/shell/ProgressDialog.h"
#include "winvyn/shell/Rights.h"
#include "winvyn/shell/ShellTexts.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <map>

namespace
{
using namespace Platform;

// Taken from the window itself, so that the phone book of the fake and the window's lookups use
// the same key.
constexpr const char* entryName = TMainFM::dialupEntryName;
// Any value but 0 would do, as the window reports 0 when it holds no dial-up connection.
constexpr HRASCONN dialledHandle = 77;

// A phone book in memory, a dial dialog that answers as told, and a record of what was asked.
class TFakeRemoteAccess final : public TRemoteAccess
{
public:
    std::vector<RASDEVINFO> devices;
    // Handed out when the window asks for the size of an entry without naming one. With 0 the
    // window falls back to 2924; another value, such as 3000, is taken over as it is.
    DWORD defaultSize{0};
    std::map<std::string, RASENTRY> phonebook;
    // This and the two errors below make one step fail while they are not 0, so a test can choose
    // where dialling stops.
    DWORD getError{0};
    DWORD setError{0};
    DWORD paramsError{0};
    bool dialSucceeds{true};
    // One text per dial, the entry name and the number with a space between, whether or not the
    // dial succeeded.
    std::vector<std::string> dialled;
    // What was stored last. The tests read szPassword here to see whether a password was left
    // behind.
    RASDIALPARAMS params;
    int passwordsRemoved{0};
    std::vector<RASCONN> connections;
    std::vector<HRASCONN> hungUp;

    DWORD RasEnumDevices(std::vector<RASDEVINFO>& list) override
    {
        list = devices;
        return ERROR_SUCCESS;
    }
    // Serves two questions. Without a name it only reports the default size, which getError does
    // not affect; with a name it looks the entry up.
    DWORD RasGetEntryProperties(const char* name, RASENTRY* entry, DWORD& size) override
    {
        if (!name)
        {
            size = defaultSize;
            return ERROR_SUCCESS;
        }
        if (getError)
            return getError;
        auto found = phonebook.find(name);
        // An entry that is not there has its own code, so the window can tell "no modem entry"
        // from a phone book that cannot be read.
        if (found == phonebook.end())
            return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
        // The entry may be null when the caller only wants to know whether the name exists.
        if (entry)
            *entry = found->second;
        return ERROR_SUCCESS;
    }
    DWORD RasSetEntryProperties(const char* name, const RASENTRY& entry) override
    {
        // Returns before the phone book is touched, so a refused write leaves the old entry as it
        // was.
        if (setError)
            return setError;
        phonebook[name] = entry;
        return ERROR_SUCCESS;
    }
    DWORD RasValidateEntryName(const char* name) override
    {
        // An existing name is reported as an error, as the Windows call does; success means that
        // the name is still free.
        return phonebook.count(name) ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    }
    DWORD RasSetEntryDialParams(const RASDIALPARAMS& given, bool removePassword) override
    {
        // Handled before paramsError, so clearing the password works even in a test where storing
        // parameters fails. The entry and user names stay.
        if (removePassword)
        {
            params.szPassword.clear();
            ++passwordsRemoved;
            return ERROR_SUCCESS;
        }
        if (paramsError)
            return paramsError;
        params = given;
        return ERROR_SUCCESS;
    }
    bool RasDialDlg(const char* name, const char* number, HWND) override
    {
        // Recorded before the outcome is known, so a cancelled dial counts as asked.
        dialled.push_back(std::string(name) + " " + number);
        // The dialog returns only yes or no, so the handle has to be found through
        // RasEnumConnections. A cancelled dial leaves that list as it was.
        if (dialSucceeds)
            connections = {{412, dialledHandle, name}};
        return dialSucceeds;
    }
    DWORD RasEnumConnections(std::vector<RASCONN>& list) override
    {
        list = connections;
        return ERROR_SUCCESS;
    }
    DWORD RasGetProjectionInfo(HRASCONN, RASPPPIP& projection) override
    {
        // The same address for any handle; the tests expect it back from the window's
        // DialupProjection.
        projection.szIpAddress = "10.64.0.2";
        return ERROR_SUCCESS;
    }
    DWORD RasHangUp(HRASCONN connection) override
    {
        // Keeps the handle, repeats included, so that a test can also see a connection hung up
        // twice.
        hungUp.push_back(connection);
        connections.clear();
        return ERROR_SUCCESS;
    }
    // Puts the code into the text, so a test can recognise its own error in the box shown.
    std::string RasGetErrorString(DWORD error) override { return "RAS error " + std::to_string(error); }
};

enum T_Route
{
    // Returned by LastRoute when nothing has been opened; it is never recorded as an open.
    NO_ROUTE,
    SOCKET,
    TLS,
    DIALER,
};

// What the main window asked of the link; a close reports the link down, as the link does.
class TRouteLink final : public TMainLink
{
public:
    // One attempt to open the link. The msn is filled in only for the dialer route and is empty
    // for the other two.
    struct T_Open
    {
        T_Route route;
        std::string address;
        bool enciphered;
        std::string msn;
    };
    // Set by the fixture right after construction. CloseConnection posts to it, so it must not be
    // null while reportsClose is on.
    KovLibrary::TMessageQueue* queue{nullptr};
    std::vector<T_Open> opens;
    int closes{0};
    // What OpenLink returns; false plays a link that could not even start.
    bool opensStart{true};
    // Switched off to play a link that never says it is down, which leaves the window to its close
    // wait.
    bool reportsClose{true};
    struct T_Dialer
    {
        std::array<unsigned char, 4> address;
        std::uint16_t port;
        // Lets a test compare address and port in one EXPECT_EQ.
        friend bool operator==(const T_Dialer&, const T_Dialer&) = default;
    };
    std::vector<T_Dialer> dialers;

    // The transfer calls from here on do nothing or answer as an idle link would, as these tests
    // look only at opening and closing.
    bool IsUploading() const override { return false; }
    void SendPassword(const std::string&) override {}
    void StartDownload() override {}
    void ClearQueriedKinds() override {}
    void ParseData(const char*, std::size_t) override {}
    void SendEntity(TVynEntity*, bool) override {}
    void SendRemove(std::uint8_t, std::uint32_t) override {}
    void QueryRange(std::uint8_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void StartUpload() override {}
    void SuppressEntitySends(bool) override {}
    void SendNewState(const TVynEntity*, std::uint8_t) override {}
    void SendDiagnosedEntity(const TVynEntity*, std::uint8_t) override {}
    void SendForceExtDiagn(std::uint32_t) override {}
    void SendModuleTest(const std::string&) override {}
    void QueryDiagnostics(std::uint16_t) override {}
    void SendAreaState(std::uint32_t, bool) override {}
    void SendNumberList(const std::string (&)[8], std::uint16_t) override {}
    void ExtendBusyTimer(std::uint32_t) override {}
    bool IsBusy() override { return false; }
    void LoadLogBuffers(bool) override {}
    bool EraseLogBuffers() override { return true; }
    void CloseConnection() override
    {
        // Counted whether or not a report follows, so a test can see the request even when the
        // link stays silent.
        ++closes;
        if (reportsClose)
            queue->PostMessageA(MSG_LINK_CLOSED, 0, nullptr, nullptr);
    }
    bool OpenLink(const std::string& address, bool enciphered, TTlsClient* tls) override
    {
        // The TLS client pointer is what tells the two routes apart. The attempt is recorded even
        // when opensStart is off, so LastRoute also works for a link that fails to start.
        opens.push_back({tls ? TLS : SOCKET, address, enciphered, ""});
        return opensStart;
    }
    void OpenDialerLink(const std::string& msn, const std::string& ip, bool enciphered) override
    {
        opens.push_back({DIALER, ip, enciphered, msn});
    }
    void ReopenDialer(const unsigned char address[4], std::uint16_t port) override
    {
        // Copied byte by byte, because an array parameter is only a pointer to the caller's
        // memory.
        dialers.push_back({{address[0], address[1], address[2], address[3]}, port});
    }
    T_Route LastRoute() const { return opens.empty() ? NO_ROUTE : opens.back().route; }
};

// Fixture that gives the window a recording link and a scripted remote-access service. Its members
// are public because the close paths of one test are lambdas that reach them through a Connection
// reference.
class Connection : public TProgramTest
{
public:
    Connection()
    {
        makeLink = [this](TMainFM&, KovLibrary::TMessageQueue* queue, const KovLibrary::T_EncryptionKey&,
                          const T_LinkSettings&) -> std::unique_ptr<TMainLink>
        {
            auto made = std::make_unique<TRouteLink>();
            made->queue = queue;
            // The window owns the link; this pointer only watches it and is valid until that
            // window is destroyed.
            routeLink = made.get();
            return made;
        };
        connectionOptions.remoteAccess = &ras;
    }

    // A main window (a next start after the first) with the location Kantoor open.
    void Start(std::int16_t product = 2630)
    {
        // Destroyed first on its own, because assigning the new window directly would have both
        // alive for a moment, with the old one closing down after the new one had started.
        main.reset();
        main = MakeMain(firstStart);
        firstStart = false;
        LogIn(*main);
        TLocationDB* group = main->ProgramDb().Groups().First();
        // A later start finds the location that an earlier one stored, so a second Kantoor is not
        // created.
        location = group->First() ? group->First() : main->CreateLocation(group, "Kantoor", "10.0.0.5");
        location->SetIsdnAddress("0201234567");
        location->SetProduct(product);
        main->SetCurrentLocation(location);
        // As opening the location leaves them.
        Control<QWidget>("TopToolBar")->setEnabled(true);
        // Drops the boxes of the start and the login, so that tests can count their own from zero.
        prompter.shown.clear();
    }

    // Presses Connect and then the button of the connect dialog.
    void Connect(const char* button)
    {
        // Queued before the click, because the dialog opens and is answered inside that click.
        prompter.modals.push_back(
            [button](QDialog& dialog)
            {
                dialog.findChild<QToolButton*>(button)->click();
                return dialog.result();
            });
        Control<QToolButton>("BtnConnect")->click();
    }

    // The result is used without a check, so the name and the type must match a control of the
    // window.
    template <typename T> T* Control(const char* name) { return main->findChild<T*>(name); }
    QString Text(const char* name) { return Control<QLabel>(name)->text(); }
    bool MenuEnabled(const char* name) { return Control<QAction>(name)->isEnabled(); }

    // Declared before main, so it is destroyed after it. The window still clears the password and
    // hangs up through it while being destroyed.
    TFakeRemoteAccess ras;
    TRouteLink* routeLink{nullptr};
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
    bool firstStart{true};
};

// Opens the dialog for a model with ISDN and for one without, and checks that the remaining
// buttons close up and stay centred.
TEST_F(Connection, TheConnectDialogOffersIsdnOnlyForModelsThatCanBeDialled)
{
    const struct
    {
        std::int16_t product;
        bool isdn;
        const char* screenshot;
    } cases[] = {{2630, true, "/connect-dialog.png"}, {9100, false, "/connect-dialog-network-only.png"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.product);
        Start(c.product);
        // Shows that the script ran at all; without it the checks inside the lambda could be
        // skipped unnoticed.
        bool shown = false;
        prompter.modals.push_back(
            [&](QDialog& dialog)
            {
                auto& form = static_cast<TConnectForm&>(dialog);
                // Needed for the checks below, since Qt reports a child as not visible while its
                // window is hidden.
                dialog.show();
                shown = true;
                EXPECT_EQ(dialog.windowTitle(), QString("Verbinden met VYN"));
                EXPECT_EQ(dialog.findChild<QLabel*>("LabTitle")->text(), QString("Verbinden met VYN"));
                EXPECT_EQ(form.BtnIsdn()->isVisible(), c.isdn);
                // The visible buttons side by side, centred on the tool bar.
                std::vector<QToolButton*> visible;
                for (QToolButton* button : {form.BtnIsdn(), form.BtnNetwork(), form.BtnCancel()})
                    if (button->isVisible())
                        visible.push_back(button);
                // Half of the width that the buttons leave free. With a dialog 300 wide and two
                // buttons of 100, for instance, they would start at 50 and 150.
                int left = (dialog.width() - int(visible.size()) * TConnectForm::buttonWidth) / 2;
                for (QToolButton* button : visible)
                {
                    EXPECT_EQ(button->x(), left) << button->objectName().toStdString();
                    left += button->width();
                }
                // Saved for a person to look at; nothing compares the picture.
                dialog.grab().save(KOV_TEST_BINARY_DIR + QString(c.screenshot));
                form.BtnCancel()->click();
                return dialog.result();
            });
        Control<QToolButton>("BtnConnect")->click();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(routeLink->opens.empty()) << "Cancel opens nothing";
        EXPECT_TRUE(MenuEnabled("MenuOpenConnection"));
    }
}

TEST_F(Connection, ConnectWithoutAnOpenLocationSaysSo)
{
    Start();
    main->SetCurrentLocation(nullptr);
    bool asked = false;
    // Scripted only to notice a dialog that should not come. The test expects it to stay unused.
    prompter.modals.push_back(
        [&](QDialog&)
        {
            asked = true;
            return int(MR_NO);
        });
    main->MenuOpenConnectionClick(Control<QAction>("MenuOpenConnection"));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(routeLink->opens.empty());
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, "Geen locatie geselecteerd!");
}

// Goes through the combinations of button, location and dial result. Whatever happens on the way,
// one connect has to end in exactly one open.
TEST_F(Connection, EachChoiceTakesItsRoute)
{
    // A phone book entry is what makes ISDN dial. After a dial the link is a plain socket, also
    // for an RMS location. Without an entry, or when the dial is cancelled, the dialer service
    // takes over, or TLS for an RMS location. TLS rows expect enciphered false although
    // encryptLink is true; the others follow encryptLink.
    const struct
    {
        const char* name;
        const char* button;
        bool rms;
        bool phonebookEntry;
        bool dialSucceeds;
        bool encryptLink;
        T_Route route;
        bool enciphered;
        // True when the dial dialog was asked, which includes a cancelled dial; dialSucceeds tells
        // the two apart.
        bool dialled;
        // The connecting dialog is expected for ISDN without a dial-up connection of its own, so
        // not after a successful dial or for the network.
        bool progress;
    } cases[] = {
        {"network", "BtnNetwork", false, true, true, true, SOCKET, true, false, false},
        {"network, plain link", "BtnNetwork", false, false, true, false, SOCKET, false, false, false},
        {"network to an RMS location", "BtnNetwork", true, true, true, true, TLS, false, false, false},
        {"ISDN without a modem", "BtnIsdn", false, false, true, true, DIALER, true, false, true},
        {"ISDN without a modem to an RMS location", "BtnIsdn", true, false, true, true, TLS, false, false,
         true},
        {"ISDN dialled", "BtnIsdn", false, true, true, false, SOCKET, false, true, false},
        {"ISDN dialled to an RMS location", "BtnIsdn", true, true, true, true, SOCKET, true, true, false},
        {"ISDN, dial cancelled", "BtnIsdn", false, true, false, true, DIALER, true, true, true},
        {"ISDN, dial cancelled, RMS location", "BtnIsdn", true, true, false, true, TLS, false, true, true},
    };
    Start();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        location->SetRmsLocation(c.rms);
        main->SetEncryptLink(c.encryptLink);
        // All rows share one window and one fake, so what the row before left has to go before
        // this one is set up.
        ras.phonebook.clear();
        if (c.phonebookEntry)
            ras.phonebook[entryName] = {};
        ras.dialSucceeds = c.dialSucceeds;
        ras.dialled.clear();
        routeLink->opens.clear();

        Connect(c.button);
        ASSERT_EQ(routeLink->opens.size(), 1u);
        const TRouteLink::T_Open& open = routeLink->opens.back();
        EXPECT_EQ(open.route, c.route);
        EXPECT_EQ(open.address, "10.0.0.5");
        EXPECT_EQ(open.enciphered, c.enciphered);
        if (c.route == DIALER)
        {
            EXPECT_EQ(open.msn, "0201234567");
        }
        EXPECT_EQ(ras.dialled.size(), c.dialled ? 1u : 0u);
        if (c.dialled)
        {
            EXPECT_EQ(ras.dialled[0], std::string(entryName) + " 0201234567");
            // The number is also written into the phone book entry, not just handed to the dial
            // dialog.
            EXPECT_EQ(ras.phonebook[entryName].szLocalPhoneNumber, "0201234567");
        }
        // Only a dial that succeeded may leave a password, a handle and a projected address; a
        // cancelled one must have cleaned up by now.
        if (c.dialled && c.dialSucceeds)
        {
            EXPECT_EQ(ras.params.szEntryName, entryName);
            EXPECT_EQ(ras.params.szUserName, "QTR@LEN#WA");
            EXPECT_EQ(ras.params.szPassword, "3(opensky)");
            EXPECT_EQ(main->DialupConnection(), dialledHandle);
            EXPECT_EQ(main->DialupProjection().szIpAddress, "10.64.0.2");
        }
        else
        {
            EXPECT_EQ(main->DialupConnection(), 0u);
            EXPECT_TRUE(ras.params.szPassword.empty()) << "no password left stored";
        }
        EXPECT_EQ(main->ProgressDialog()->isVisible(), c.progress);
        // The tag is 1 while the dialog stands for a connect in progress and goes back to 0 when
        // that ends.
        EXPECT_EQ(main->ProgressDialog()->Tag(), c.progress ? 1 : 0);
        // The menu changes as soon as the link is being opened, before it reports itself up, so a
        // second connect or another location cannot come in between.
        EXPECT_FALSE(MenuEnabled("MenuOpenConnection"));
        EXPECT_TRUE(MenuEnabled("MenuCloseConnection"));
        EXPECT_FALSE(MenuEnabled("MenuCloseLocation"));
        EXPECT_FALSE(MenuEnabled("MenuOpenFile"));
        EXPECT_FALSE(MenuEnabled("MenuLogin"));
        EXPECT_TRUE(prompter.shown.empty());

        // The link that never came up: the window is back where it started.
        main->ShowConnectionState(false);
        EXPECT_FALSE(main->ProgressDialog()->isVisible());
        EXPECT_EQ(main->ProgressDialog()->Tag(), 0);
        EXPECT_EQ(main->DialupConnection(), 0u);
        EXPECT_TRUE(MenuEnabled("MenuOpenConnection"));
        // Removes what the state change showed, because the next row expects no box after
        // connecting.
        prompter.shown.clear();
    }
}

// Has OpenLink fail on the TLS route and then on the socket. The fake posts nothing in that case,
// so the window itself has to bring its state back.
TEST_F(Connection, TheRmsRouteUsesTheWindowsTlsClientAndALinkThatCannotStartIsShownDown)
{
    Start();
    location->SetRmsLocation(true);
    routeLink->opensStart = false;
    Connect("BtnNetwork");
    ASSERT_EQ(routeLink->LastRoute(), TLS);
    // Without the link's queue to take MSG_TLS_CLOSED, the window hears of it directly.
    ASSERT_TRUE(RunEventsUntil([&] { return prompter.WasShown("Verbinding verbroken"); }));
    EXPECT_TRUE(MenuEnabled("MenuOpenConnection"));
    EXPECT_FALSE(MenuEnabled("MenuCloseConnection"));
    location->SetRmsLocation(false);
    // Without this the box of the first half would satisfy the second wait at once.
    prompter.shown.clear();
    Connect("BtnNetwork");
    ASSERT_EQ(routeLink->LastRoute(), SOCKET);
    ASSERT_TRUE(RunEventsUntil([&] { return prompter.WasShown("Verbinding verbroken"); }));
    EXPECT_NE(main->TlsRoute(), nullptr);
}

// The question needs a system in the configuration, the right to change it, and a product that is
// not automatic. Model 9100 also needs a version range. When one of these is missing, the connect
// goes on without asking.
TEST_F(Connection, TheUploadIsOfferedOnlyForAConfigurationWithASystem)
{
    enum T_Answer
    {
        // Stands for a row where the question must not come, in the same field that otherwise
        // holds the scripted answer.
        NOT_ASKED = -1,
    };
    const struct
    {
        const char* name;
        bool system;
        std::uint32_t rights;
        std::int16_t product;
        std::uint32_t range;
        int answer;
        bool opened;
    } cases[] = {
        {"empty configuration", false, ALL_RIGHTS, 2630, 0, NOT_ASKED, true},
        {"download chosen", true, ALL_RIGHTS, 2630, 0, MR_NO, true},
        {"cancelled", true, ALL_RIGHTS, 2630, 0, MR_CANCEL, false},
        {"ModelSetA with a version range", true, ALL_RIGHTS, 9100, 1, MR_NO, true},
        {"ModelSetA without a version range", true, ALL_RIGHTS, 9100, 0, NOT_ASKED, true},
        {"automatic product", true, ALL_RIGHTS, PRODUCT_AUTO, 0, NOT_ASKED, true},
        {"without the right to change", true, ALL_RIGHTS & ~RIGHT_CHANGE_CONFIG, 2630, 0, NOT_ASKED, true},
    };
    Start();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        location->SetProduct(c.product);
        location->SetVersionRange(c.range);
        // Set for every row, since the last one takes away a single right and the window is
        // shared.
        main->CurrentUser()->SetRights(c.rights);
        // The configuration lives on from row to row, so the system is added only when the list is
        // empty and taken out when the row wants none.
        TVynList* systems = location->Configuration()->GetOrCreateList(VYN_CLASS_SYSTEM);
        if (c.system && !systems->First())
            systems->Add(TVynEntity::Create(VYN_CLASS_SYSTEM, 0, 1));
        if (!c.system)
            systems->RemoveAll();
        routeLink->opens.clear();
        prompter.shown.clear();
        if (c.answer != NOT_ASKED)
            prompter.messageAnswers = {c.answer};

        Connect("BtnNetwork");
        EXPECT_EQ(prompter.WasShown(MainText(68)), c.answer != NOT_ASKED);
        // Only Cancel stops the connect. No goes on to open the link, and the menu then no longer
        // offers to connect.
        EXPECT_EQ(routeLink->opens.size(), c.opened ? 1u : 0u);
        EXPECT_EQ(MenuEnabled("MenuOpenConnection"), !c.opened);
        main->ShowConnectionState(false);
    }
}

TEST_F(Connection, PressingConnectWhileConnectedCloses)
{
    Start();
    Connect("BtnNetwork");
    // Set by hand, because the recording link never reports itself up.
    main->ShowConnectionState(true);
    EXPECT_EQ(Control<QToolButton>("BtnConnect")->text(), QString("Verbreken"));
    bool asked = false;
    prompter.modals.push_back(
        [&](QDialog&)
        {
            asked = true;
            return int(MR_CANCEL);
        });
    Control<QToolButton>("BtnConnect")->click();
    // The same button opens the connect dialog when there is no link, so an unused script shows
    // that the closing branch was taken.
    EXPECT_FALSE(asked);
    EXPECT_EQ(routeLink->closes, 1);
}

// Covers three endings: the report arrives, it never arrives, and it cannot arrive because the
// window is still inside a message of the same queue.
TEST_F(Connection, ClosingWaitsForTheLinkToReportItselfDownAtMostTheCloseWait)
{
    KovLibrary::TFakeClock clock{{}, 1000};
    KovLibrary::TScopedClock scoped{clock};
    // Set before Start, so that the window is made with this wait.
    connectionOptions.closeWaitMs = 3000;
    Start();
    QAction* close = Control<QAction>("MenuCloseConnection");

    // The report comes: closing ends with it, however long the clock stands still.
    Connect("BtnNetwork");
    main->ShowConnectionState(true);
    main->MenuCloseConnectionClick(close);
    EXPECT_EQ(routeLink->closes, 1);
    EXPECT_FALSE(main->Connected());
    EXPECT_TRUE(prompter.WasShown("Verbinding verbroken"));
    // The fake clock has not moved, so the close ended through the report and not through the time
    // limit.
    EXPECT_EQ(clock.Tick(), 1000u);

    // It never comes: the clock moves 100 ms at each (real) millisecond; the window looks at it
    // at least every 10 ms of real time, so it stops within ten steps of the wait.
    Connect("BtnNetwork");
    main->ShowConnectionState(true);
    routeLink->reportsClose = false;
    QTimer advance;
    advance.setInterval(1);
    advance.setTimerType(Qt::PreciseTimer);
    // Runs inside the closing call below, which has to keep handling events while it waits;
    // otherwise the clock would stand still and the wait would not end.
    QObject::connect(&advance, &QTimer::timeout, [&] { clock.Advance(100); });
    advance.start();
    const std::uint64_t start = clock.Tick();
    main->MenuCloseConnectionClick(close);
    advance.stop();
    EXPECT_EQ(routeLink->closes, 2);
    // Giving up the wait does not make the link count as down; only its report does.
    EXPECT_TRUE(main->Connected());
    EXPECT_GE(clock.Tick() - start, 3000u);
    // Thirty steps of 100 reach the 3000. Noticing that up to ten steps late adds 1000, which
    // gives the upper bound.
    EXPECT_LE(clock.Tick() - start, 4000u);

    // Closed from inside a main-queue message (the report of what the firmware refused, at the
    // end of an upload), the link's report can only come after it: no waiting then.
    main->AddUnsupportedEntity("Ruimte");
    const std::uint64_t before = clock.Tick();
    advance.start();
    PostFromLinkThread(*main, MSG_UPLOAD_DONE, 0);
    ASSERT_TRUE(RunEventsUntil([&] { return routeLink->closes == 3; }));
    advance.stop();
    EXPECT_LT(clock.Tick() - before, 3000u);
}

// Each way of ending a dialled connection has to clear the stored password and hang up exactly
// once.
TEST_F(Connection, TheDialupPasswordIsClearedOnEveryClosePath)
{
    const struct
    {
        const char* name;
        // Takes the fixture as a parameter, so the lambdas need no capture and can even destroy
        // the window.
        std::function<void(Connection&)> close;
    } paths[] = {
        {"Close on the menu",
         [](Connection& t) { t.main->MenuCloseConnectionClick(t.Control<QAction>("MenuCloseConnection")); }},
        {"the progress dialog's Cancel", [](Connection& t) { t.main->ProgressDialog()->Cancel(); }},
        {"a cancelled panel password", [](Connection& t) { t.main->OnPasswordCancelled(); }},
        {"the link dropped", [](Connection& t) { t.main->OnLinkState(0, 0); }},
        {"the window closed", [](Connection& t) { t.main->close(); }},
        {"the window destroyed", [](Connection& t) { t.main.reset(); }},
    };
    for (const auto& path : paths)
    {
        SCOPED_TRACE(path.name);
        // Makes the ISDN button dial instead of going to the dialer service.
        ras.phonebook[entryName] = {};
        // Emptied before Start destroys the window of the previous path, so a second hang-up
        // during that destruction would show in the comparison below.
        ras.hungUp.clear();
        Start();
        Connect("BtnIsdn");
        main->ShowConnectionState(true);
        // Makes sure that a password was stored at all; finding it empty afterwards would prove
        // nothing otherwise.
        ASSERT_EQ(ras.params.szPassword, "3(opensky)");
        ASSERT_EQ(main->DialupConnection(), dialledHandle);
        path.close(*this);
        EXPECT_TRUE(ras.params.szPassword.empty());
        EXPECT_EQ(ras.hungUp, std::vector<HRASCONN>{dialledHandle});
        // The last path destroys the window, so there is nothing left to ask.
        if (main)
        {
            EXPECT_EQ(main->DialupConnection(), 0u);
        }
    }
}

// The entry is made while the window is constructed, so these rows build a window without logging
// in.
TEST_F(Connection, TheDialupEntryIsMadeOnTheFirstModem)
{
    // The fields an entry has to hold when it is made. Only the size differs between the rows and
    // is filled in below.
    RASENTRY expected;
    expected.dwSize = 2924;
    expected.szDeviceType = "modem";
    expected.szDeviceName = "Modem A";
    expected.dwfOptions = 0xC210318;
    expected.dwfOptions2 = 0x2C0;
    expected.dwfNetProtocols = 4;
    expected.dwFramingProtocol = 1;
    expected.dwFrameSize = 1500;
    expected.dwDialMode = 1;
    const struct
    {
        const char* name;
        std::vector<RASDEVINFO> devices;
        DWORD defaultSize;
        DWORD setError;
        bool made;
    } cases[] = {
        {"no device", {}, 0, 0, false},
        {"no modem", {{"isdn", "ISDN 1"}}, 0, 0, false},
        {"the first modem", {{"isdn", "ISDN 1"}, {"modem", "Modem A"}, {"modem", "Modem B"}}, 0, 0, true},
        {"the service's size", {{"modem", "Modem A"}}, 3000, 0, true},
        {"refused", {{"modem", "Modem A"}}, 0, 631, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Assigned in place, so the pointer that the connection options hold keeps pointing at the
        // same object.
        ras = TFakeRemoteAccess();
        ras.devices = c.devices;
        ras.defaultSize = c.defaultSize;
        ras.setError = c.setError;
        prompter.shown.clear();
        main.reset();
        main = MakeMain(firstStart);
        firstStart = false;
        ASSERT_TRUE(main->Constructed());
        ASSERT_EQ(ras.phonebook.count(entryName), c.made ? 1u : 0u);
        if (c.made)
        {
            RASENTRY made = expected;
            // A size of 3000 from the service is used as given; 0 means that it named none, and
            // 2924 is expected.
            made.dwSize = c.defaultSize ? c.defaultSize : 2924;
            EXPECT_EQ(ras.phonebook[entryName], made);
        }
        EXPECT_EQ(prompter.WasShown("RAS error 631"), c.setError != 0);
    }
}

// Reading the entry, writing it, storing the parameters and dialling can each fail. The first
// three stop before the dial dialog and show one error; a cancelled dial shows nothing. All four
// end at the dialer service with no password stored.
TEST_F(Connection, AFailedDialStepIsShownAndTheDialerServiceTakesOver)
{
    const struct
    {
        const char* name;
        DWORD getError;
        DWORD setError;
        DWORD paramsError;
        bool dialSucceeds;
        const char* shown;
        bool dialled;
    } cases[] = {
        {"entry unreadable", 611, 0, 0, true, "RAS error 611", false},
        {"entry not written", 0, 612, 0, true, "RAS error 612", false},
        {"parameters not stored", 0, 0, 613, true, "RAS error 613", false},
        {"dial cancelled", 0, 0, 0, false, nullptr, true},
    };
    Start();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Put back for every row, as ISDN would not try to dial without an entry.
        ras.phonebook[entryName] = {};
        ras.getError = c.getError;
        ras.setError = c.setError;
        ras.paramsError = c.paramsError;
        ras.dialSucceeds = c.dialSucceeds;
        ras.dialled.clear();
        prompter.shown.clear();
        Connect("BtnIsdn");
        EXPECT_EQ(routeLink->LastRoute(), DIALER);
        EXPECT_TRUE(main->ProgressDialog()->isVisible());
        EXPECT_EQ(ras.dialled.size(), c.dialled ? 1u : 0u);
        if (c.shown)
        {
            ASSERT_EQ(prompter.shown.size(), 1u);
            EXPECT_EQ(prompter.shown[0].text, c.shown);
            EXPECT_EQ(prompter.shown[0].type, MT_ERROR);
        }
        else
            EXPECT_TRUE(prompter.shown.empty());
        EXPECT_TRUE(ras.params.szPassword.empty());
        // Ends the attempt, so that the next row can connect again on the same window.
        main->ShowConnectionState(false);
    }
}

TEST_F(Connection, WithoutAModemIsdnGoesThroughTheDialerService)
{
    // Here there is no remote-access service at all, as opposed to one without an entry. It has to
    // be set before Start makes the window.
    connectionOptions.remoteAccess = nullptr;
    Start();
    Connect("BtnIsdn");
    EXPECT_EQ(routeLink->LastRoute(), DIALER);
    // A missing service is no error to the user; the connect just takes the other route.
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_TRUE(main->ProgressDialog()->isVisible());
}

// Takes one window from connecting to connected to dropped and checks the lamp, the texts, the
// menu and both progress dialogs on the way.
TEST_F(Connection, TheStateShownFollowsTheLink)
{
    Start();
    Connect("BtnIsdn");
    ASSERT_TRUE(main->ProgressDialog()->isVisible());
    main->TimerTimer();
    EXPECT_EQ(main->ProgressDialog()->Gauge()->value(), 1) << "the busy animation steps";
    main->ProgressDialog()->grab().save(KOV_TEST_BINARY_DIR "/connecting-dialog.png");
    // This is the dialog for transfers, tagged 0, apart from the window's own connecting dialog.
    // It has to survive the link coming up and disappear when the link is lost.
    progress.SetTag(0);
    progress.show();
    main->ShowConnectionState(true);
    EXPECT_TRUE(main->Connected());
    EXPECT_FALSE(main->ProgressDialog()->isVisible()) << "the connecting dialog closes";
    EXPECT_EQ(Control<QWidget>("LedConnected")->property("colour").toString(), QString("lime"));
    EXPECT_EQ(Text("LabConnectStatus"), QString("Verbinding"));
    EXPECT_EQ(Control<QToolButton>("BtnConnect")->text(), QString("Verbreken"));
    EXPECT_EQ(main->windowTitle(), QString("WinVyn 1.0 - Verbonden met Kantoor (10.0.0.5)"));
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_TRUE(progress.isVisible()) << "a transfer's progress stays while connected";
    main->grab().save(KOV_TEST_BINARY_DIR "/main-window-connected.png");

    // Locks the user interface as a transfer would, so the test can see that losing the link gives
    // it back.
    main->EnableUi(false);
    main->ShowConnectionState(false);
    EXPECT_FALSE(main->Connected());
    EXPECT_FALSE(main->UiDisabled());
    EXPECT_FALSE(progress.isVisible());
    EXPECT_EQ(Control<QWidget>("LedConnected")->property("colour").toString(), QString("grey"));
    EXPECT_EQ(Text("LabConnectStatus"), QString("Geen verbinding"));
    EXPECT_EQ(Control<QToolButton>("BtnConnect")->text(), QString("Verbinden"));
    EXPECT_EQ(main->windowTitle(), QString("WinVyn 1.0 - Configuratie Kantoor (10.0.0.5)"));
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, "Verbinding verbroken");
    EXPECT_EQ(prompter.shown[0].type, MT_INFORMATION);
    for (const char* name : {"MenuCloseLocation", "MenuOpenConnection", "MenuOpenFile", "MenuLogin"})
        EXPECT_TRUE(MenuEnabled(name)) << name;
    EXPECT_FALSE(MenuEnabled("MenuCloseConnection"));
}

// An accepted address is stored and passed on to the link at once; a refused or cancelled one
// changes neither. The rows run in order, so a refused row expects the address kept by an earlier
// one.
TEST_F(Connection, TheDialerServiceAddressIsAskedKeptAndUsed)
{
    linkSettings.dialerPort = 11555;
    const struct
    {
        std::optional<std::string> typed;
        std::array<std::uint8_t, 4> kept;
        bool reopened;
    } cases[] = {
        {"192.168.10.20", {192, 168, 10, 20}, true}, {"not an address", {192, 168, 10, 20}, false},
        {"10.0.0", {192, 168, 10, 20}, false},       {std::nullopt, {192, 168, 10, 20}, false},
        {"10.0.0.300", {10, 0, 0, 44}, true},
    };
    Start();
    EXPECT_TRUE(routeLink->dialers.empty()) << "no address kept yet";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed.value_or("cancelled"));
        // Remembered so that the check below counts only what this row added.
        const std::size_t reopened = routeLink->dialers.size();
        prompter.inputs = {c.typed};
        main->MenuPppdialerClick(Control<QAction>("MenuPppdialer"));
        EXPECT_EQ(main->ProgramDb().dialUpAddress, c.kept);
        // Reads the stored data again, to show that the address was saved and not just kept in
        // memory.
        EXPECT_EQ(ReadBack()->dialUpAddress, c.kept);
        ASSERT_EQ(routeLink->dialers.size(), reopened + (c.reopened ? 1 : 0));
        if (c.reopened)
        {
            EXPECT_EQ(routeLink->dialers.back(), (TRouteLink::T_Dialer{c.kept, 11555}));
        }
    }
    // The next start moves the dialer to the kept address.
    Start();
    // The new window has a new link with an empty list, so the single entry comes from the start
    // itself.
    ASSERT_EQ(routeLink->dialers.size(), 1u);
    EXPECT_EQ(routeLink->dialers[0], (TRouteLink::T_Dialer{{10, 0, 0, 44}, 11555}));
}
} // namespace
