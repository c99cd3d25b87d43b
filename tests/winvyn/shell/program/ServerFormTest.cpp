// The remote control server on loopback: who is taken in, when the commands of a document
// run, the idle drop, the configuration and location handed over, and the monitor.

#include "ServerTestSupport.h"

#include "kov/net/Socket.h"
#include "tests/fixtures/FullConfiguration.h"
#include "tests/winvyn/link/LinkTestSupport.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/link/FileStream.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/ShellTexts.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// A missing file and an empty one both give an empty string, because the stream just fails, so a
// check for "" cannot tell the two apart. Binary mode keeps the \r\n line ends that the saved
// monitor text is compared on.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Counts 0 for no location, no configuration or no list of the class alike, so a polling condition
// can call it while the location is still being set up.
std::size_t CountOf(const TLocation* location, T_VynClass cls)
{
    const TVynList* list =
        location && location->Configuration() ? location->Configuration()->GetList(cls) : nullptr;
    return list ? std::size_t(list->Size()) : 0;
}

using ServerForm = TServerTest;

// Follows one manager through connecting and closing, then two at once. The close of a connection
// reaches the server through the event loop, so the state is read after RunEventsUntil has seen
// the flag fall.
TEST_F(ServerForm, AnAdmittedPeerConnectsAndItsCloseClosesTheLocation)
{
    StartServer(false);
    // Opened before the peer arrives, so that the same location can be seen to survive the connect
    // and then to go with the disconnect.
    main->OpenTemporaryLocation(9100);
    auto peer = Connect();
    auto* rms = main->findChild<QLabel*>("stpnlRms");
    EXPECT_EQ(main->ServerState(), 2);
    EXPECT_FALSE(rms->isHidden());
    EXPECT_EQ(rms->text(), "Connected with RMS");
    EXPECT_TRUE(server->NoDataTimerActive());
    EXPECT_NE(main->CurrentLocation(), nullptr) << "a connecting RMS leaves the location open";

    peer->Close();
    ASSERT_TRUE(RunEventsUntil([&] { return !server->RmsConnected(); }));
    EXPECT_EQ(main->ServerState(), 1);
    EXPECT_TRUE(rms->isHidden());
    EXPECT_FALSE(server->NoDataTimerActive());
    EXPECT_EQ(main->CurrentLocation(), nullptr) << "the RMS gone, its location is closed";

    // Peers are not told apart: the first of two to close clears the flag.
    auto first = Connect();
    // Still connected when the first one closes, which is why the flag and state 1 below cannot be
    // explained by an empty server.
    auto second = Connect();
    first->Close();
    ASSERT_TRUE(RunEventsUntil([&] { return !server->RmsConnected(); }));
    EXPECT_EQ(main->ServerState(), 1);
}

TEST_F(ServerForm, APeerOutsideTheAdmittedAddressesIsDroppedWithoutSideEffects)
{
    StartServer(false);
    main->OpenTemporaryLocation(9100);
    TLocation* open = main->CurrentLocation();
    TRmsPeer stranger(server->Port(), "127.0.0.2");
    ASSERT_TRUE(stranger.connected);
    // The login and the close would leave marks if they ran: the password would be set and the
    // open location would go. Both are checked at the end.
    stranger.Send("<RMS><SET><LOGIN>9999</LOGIN></SET><CLOSE_LOCATION/><MINIMIZE/></RMS>");
    ASSERT_TRUE(RunEventsUntil([&] { return stranger.ClosedByServer(); }));
    EXPECT_FALSE(server->RmsConnected());
    // State 0 is what holds before any manager was admitted. One that was admitted and has gone
    // leaves 1 instead, so 0 shows that the stranger never counted.
    EXPECT_EQ(main->ServerState(), 0);

    // Everything of the stranger is handled before the next peer's arrival.
    auto peer = Connect();
    // Zero bytes fed means the document did not even reach the parser, which is stronger than its
    // commands having had no effect.
    EXPECT_EQ(server->BytesFed(), 0u);
    EXPECT_TRUE(TServerForm::RemoteCommands().empty());
    EXPECT_EQ(main->CurrentLocation(), open);
    EXPECT_TRUE(main->PanelPassword().empty());
}

TEST_F(ServerForm, ItListensOnLoopbackUnlessAnAddressOutsideItIsAdmitted)
{
    main = MakeMain();
    window = main.get();
    struct T_Case
    {
        std::vector<std::string> admitted;
        std::string bindAddress;
        const char* listens;
    };
    // Built from the default settings and not from a literal list, so a change of the defaults
    // that opened the server to the network would fail here.
    const T_Case defaults{T_ServerSettings{}.admittedAddresses, "", "127.0.0.1"};
    for (const T_Case& c :
         {defaults, T_Case{{"127.0.0.1", "127.0.0.5"}, "", "127.0.0.1"},
          T_Case{{"127.0.0.1", "geen adres"}, "", "127.0.0.1"},
          T_Case{{"127.0.0.1", "192.168.1.20"}, "", "0.0.0.0"}, T_Case{{"10.0.0.7"}, "", "0.0.0.0"},
          T_Case{{"10.0.0.7"}, "127.0.0.1", "127.0.0.1"}})
    {
        // Reads the last admitted address, so each case needs a list that is not empty, the
        // defaults included.
        SCOPED_TRACE(c.admitted.back() + " " + c.bindAddress);
        T_ServerSettings settings;
        settings.admittedAddresses = c.admitted;
        settings.bindAddress = c.bindAddress;
        // Port 0 lets the system choose a free port, so the cases do not collide with each other
        // or with a running program.
        settings.port = 0;
        TServerForm listening(*main, settings);
        ASSERT_TRUE(listening.Listening());
        EXPECT_EQ(listening.Address(), c.listens);
    }
}

// A second program (another runtime folder) finds the port taken: it runs without the server,
// and says so.
TEST_F(ServerForm, APortTakenByAnotherProgramIsReported)
{
    // The window is made by hand and not through StartServer, because this test constructs its own
    // server objects around the taken port.
    main = MakeMain();
    window = main.get();
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    // The bind above passed port 0, so the kernel picked one. This call writes the chosen port
    // back into address, in network byte order.
    ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const unsigned port = ntohs(address.sin_port);

    T_ServerSettings settings;
    settings.port = static_cast<std::uint16_t>(port);
    // Cleared so that the count of exactly one message covers the server's construction and
    // nothing the window showed earlier.
    prompter.shown.clear();
    {
        TServerForm server(*main, settings);
        EXPECT_FALSE(server.Listening());
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_NE(prompter.shown[0].text.find("poort " + std::to_string(port)), std::string::npos)
            << prompter.shown[0].text;
    }
    ::close(other);

    // Free again: listening, nothing said.
    prompter.shown.clear();
    // The port is free at once: the listening socket never accepted a connection, so no closed
    // connection lingers on the port.
    TServerForm server(*main, settings);
    EXPECT_TRUE(server.Listening());
    EXPECT_TRUE(prompter.shown.empty());
}

// Sends each document in two parts, everything up to the end tag and then the end tag, and
// compares the window before, between and after. The order shows in the result: MINIMIZE then
// RESTORE leaves the window visible, while the reverse would leave it hidden.
TEST_F(ServerForm, CommandsRunInTheirOrderOnlyAtTheEndOfTheDocument)
{
    StartServer(false);
    auto peer = Connect();
    // The cases are told apart by whether the window is hidden, so it has to start out visible.
    main->show();
    struct
    {
        const char* commands;
        // Commands expected in the queue before the end tag. The unknown element in the third case
        // adds none, so its three elements give 2.
        std::size_t queued;
        bool hidden;
        int windowState;
    } cases[] = {
        {"<WINDOW><MINIMIZE/></WINDOW><RESTORE/>", 2, false, 0},
        {"<MAXIMIZE/><WINDOW><MINIMIZE/></WINDOW>", 2, true, 2},
        {"<RESTORE/><UNKNOWN_THING/><MINIMIZE/>", 2, true, 0},
        {"<MINIMIZE/><WINDOW><MAXIMIZE/></WINDOW>", 2, false, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.commands);
        // Each case starts from what the previous one left, so the state is taken here and not
        // assumed. The third case, for example, starts hidden because the second ended with
        // MINIMIZE.
        const bool hiddenBefore = main->isHidden();
        const int stateBefore = main->ServerWindowState();
        Send(*peer, std::string("<RMS>") + c.commands);
        EXPECT_EQ(TServerForm::RemoteCommands().size(), c.queued);
        EXPECT_EQ(main->isHidden(), hiddenBefore) << "nothing runs before </RMS>";
        EXPECT_EQ(main->ServerWindowState(), stateBefore);
        Send(*peer, "</RMS>");
        EXPECT_TRUE(TServerForm::RemoteCommands().empty());
        EXPECT_EQ(main->isHidden(), c.hidden);
        EXPECT_EQ(main->ServerWindowState(), c.windowState);
        // A hidden window is left out: its state is checked through ServerWindowState above, and
        // Qt's own flag is compared once the window is on screen.
        if (!c.hidden && c.windowState == 2)
        {
            EXPECT_TRUE(main->windowState() & Qt::WindowMaximized);
        }
    }
}

// A remote manager that queues more commands than a document or the queue may hold: the
// document is refused before any of them runs, the queue is emptied, the manager is closed,
// and the next manager is served at once.
TEST_F(ServerForm, CommandsPastTheBoundsRefuseTheDocumentAndCloseTheManager)
{
    StartServer(false);
    auto repeat = [](const std::string& text, std::size_t times)
    {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += text;
        return out;
    };
    // The cases are built from the server's own constants, so they stay exactly at and just past
    // the bounds when those change.
    constexpr std::size_t perDocument = TServerForm::commandsPerDocument;
    // The smallest number of unfinished documents whose commands together pass the queue's limit.
    // The division rounds down and the 1 steps over it: with a limit of 100 and 9 commands each it
    // would give 12, since 11 hold 99 and 12 hold 108. Each document stays one command under its
    // own bound, so it is the queue's limit that refuses the last.
    constexpr std::size_t dropped = TServerForm::queuedCommandsLimit / (perDocument - 1) + 1;
    // A document dropped unfinished (its end tag closes nothing) keeps its commands queued.
    const std::string unfinished = "<RMS>" + repeat("<MINIMIZE/>", perDocument - 1) + "</NOT_OPEN>";
    struct
    {
        const char* name;
        // Each piece but the last is parsed before the next is sent.
        std::vector<std::string> pieces;
        // True when the last piece must get the manager closed with nothing run. False when the
        // whole document is to run and the manager stays connected.
        bool refused;
    } cases[] = {
        {"a document at its bound", {"<RMS>" + repeat("<MINIMIZE/>", perDocument) + "</RMS>"}, false},
        {"a document at its bound in window elements",
         {"<RMS>" + repeat("<WINDOW><MINIMIZE/></WINDOW>", perDocument) + "</RMS>"},
         false},
        {"one endless document", {"<RMS>" + repeat("<MINIMIZE/>", perDocument + 1)}, true},
        {"one endless document of each command",
         {"<RMS>" + repeat("<RESTORE/><MAXIMIZE/><DISCONNECT/><MINIMIZE/>", perDocument)},
         true},
        {"one endless window element", {"<RMS><WINDOW>" + repeat("<MINIMIZE/>", perDocument + 1)}, true},
        {"window elements past the document's bound",
         {"<RMS>" + repeat("<WINDOW><MINIMIZE/></WINDOW>", perDocument + 1)},
         true},
        {"documents dropped unfinished, their commands kept", std::vector<std::string>(dropped, unfinished),
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A hidden window is the sign that a MINIMIZE ran, and accepted cases leave it hidden, so
        // it is shown again for each case.
        main->show();
        auto peer = Connect();
        // Written as i + 1 < size so that the last piece is left over. It is the one that decides
        // the case and is sent separately below.
        for (std::size_t i = 0; i + 1 < c.pieces.size(); ++i)
            Send(*peer, c.pieces[i]);
        if (!c.refused)
        {
            Send(*peer, c.pieces.back());
            EXPECT_TRUE(main->isHidden());
            EXPECT_TRUE(TServerForm::RemoteCommands().empty());
            EXPECT_FALSE(peer->ClosedByServer());
            // The connection is ended and its departure awaited before the next case, so no
            // earlier manager is counted among the admitted peers then.
            peer.reset();
            EXPECT_TRUE(RunEventsUntil([&] { return server->AdmittedPeers() == 0; }));
            continue;
        }
        ASSERT_TRUE(peer->Send(c.pieces.back()));
        // Refusal has to show in the closed connection, in the emptied queue and in a window that
        // is still visible, although each refused case contains MINIMIZE commands.
        EXPECT_TRUE(RunEventsUntil([&] { return peer->ClosedByServer(); }));
        EXPECT_TRUE(RunEventsUntil([&] { return server->AdmittedPeers() == 0; }));
        EXPECT_TRUE(TServerForm::RemoteCommands().empty());
        EXPECT_FALSE(main->isHidden()) << "no command of the refused document ran";
        // A fresh connection running a one-command document shows that neither queue entries nor a
        // half-read document of the refused manager remain in its way.
        auto next = Connect();
        Send(*next, "<RMS><MINIMIZE/></RMS>");
        EXPECT_TRUE(main->isHidden()) << "the next manager is served";
        next.reset();
        EXPECT_TRUE(RunEventsUntil([&] { return server->AdmittedPeers() == 0; }));
    }
}

// Two managers at once: what one has sent of its document neither breaks nor joins the
// other's, and a bound one of them passes closes that one only.
TEST_F(ServerForm, OneManagersUnfinishedDocumentLeavesAnothersWhole)
{
    const auto repeat = [](const std::string& text, std::size_t times)
    {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += text;
        return out;
    };
    // Dropped unfinished, its commands kept: four of them, each sent on its own, nearly fill
    // the queue.
    const std::string dropped = "<RMS>" + repeat("<MINIMIZE/>", 60) + "</NOT_OPEN>";
    struct T_Step
    {
        // Index into the pair of connected peers: 0 for the first manager, 1 for the second.
        int peer;
        std::string text;
    };
    // The bounds in numbers: 63 commands of one manager and 2 of the other make 65 and are both
    // accepted, whereas 65 in a single document close their sender. For the queue, four dropped
    // documents of 60 leave 240 with the first manager. The second's 20 more pass the limit, and
    // the first is closed because it holds the most, while the second's MAXIMIZE commands still
    // run.
    struct
    {
        const char* name;
        std::vector<T_Step> steps;
        // What shows at the end: the error box, the window state, whether hidden, and who is
        // closed.
        const char* shown;
        // Each case expects 2, the maximized state, which comes from the MAXIMIZE of the document
        // that is allowed to finish. A MINIMIZE that ran by mistake would show as hidden instead.
        int windowState;
        bool hidden;
        bool firstClosed;
        bool secondClosed;
    } cases[] = {
        {"a name cut off",
         {{0, "<RMS><ERRORM"}, {1, "<RMS><MAXIMIZE/></RMS>"}, {0, "SG>een</ERRORMSG></RMS>"}},
         "een",
         2,
         false,
         false,
         false},
        {"a text cut off",
         {{0, "<RMS><ERRORMSG>tw"}, {1, "<RMS><MAXIMIZE/></RMS>"}, {0, "ee</ERRORMSG></RMS>"}},
         "twee",
         2,
         false,
         false,
         false},
        {"an attribute cut off",
         {{0, "<RMS><NOTE a=\"x"}, {1, "<RMS><MAXIMIZE/></RMS>"}, {0, "\"/><ERRORMSG>drie</ERRORMSG></RMS>"}},
         "drie",
         2,
         false,
         false,
         false},
        {"commands wait for their own document's end",
         {{0, "<RMS><MINIMIZE/>"}, {1, "<RMS><MAXIMIZE/></RMS>"}},
         nullptr,
         2,
         false,
         false,
         false},
        {"commands run at their own document's end",
         {{0, "<RMS><MAXIMIZE/>"}, {1, "<RMS><RESTORE/>"}, {0, "</RMS>"}},
         nullptr,
         2,
         false,
         false,
         false},
        {"each document its own bound",
         {{0, "<RMS>" + repeat("<RESTORE/>", 63)}, {1, "<RMS><RESTORE/><MAXIMIZE/></RMS>"}},
         nullptr,
         2,
         false,
         false,
         false},
        {"past a document's bound only its manager goes",
         {{0, "<RMS><MAXIMIZE/>"}, {1, "<RMS>" + repeat("<MINIMIZE/>", 65)}, {0, "</RMS>"}},
         nullptr,
         2,
         false,
         false,
         true},
        {"past the queue's bound the manager that holds most goes",
         {{0, dropped},
          {0, dropped},
          {0, dropped},
          {0, dropped},
          {1, "<RMS>" + repeat("<MAXIMIZE/>", 20) + "</RMS>"}},
         nullptr,
         2,
         false,
         true,
         false},
        {"a location handed over in the order the documents end",
         {{0, "<RMS><SET><LOCATION><PRODUCT>VYN9100</PRODUCT><NAME>Eerste"},
          {1, "<RMS><SET><LOCATION><PRODUCT>VYN9100</PRODUCT><NAME>Tweede</NAME></LOCATION></SET><MAXIMIZE/"
              "></RMS>"},
          {0, "</NAME></LOCATION></SET></RMS>"}},
         nullptr,
         2,
         false,
         false,
         false},
    };
    StartServer(false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        main->show();
        main->OnRemoteCommand(462);
        // Boxes of earlier cases are forgotten, so that a text found at the end was shown during
        // this case.
        prompter.shown.clear();
        // Both are connected before the first step, and a braced list is evaluated left to right,
        // so index 0 is the one that came first.
        std::unique_ptr<TRmsPeer> peers[] = {Connect(), Connect()};
        for (const T_Step& step : c.steps)
        {
            // A manager closed by an earlier step gets no further text, and the remaining steps of
            // the other one still run.
            if (peers[step.peer]->ClosedByServer())
                continue;
            Send(*peers[step.peer], step.text);
        }
        // An expected close may still be on its way through the event loop and is waited for.
        // Where no close is expected, the condition is met as long as the connection is open.
        EXPECT_TRUE(RunEventsUntil([&] { return peers[0]->ClosedByServer() == c.firstClosed; }));
        EXPECT_TRUE(RunEventsUntil([&] { return peers[1]->ClosedByServer() == c.secondClosed; }));
        if (c.shown)
        {
            EXPECT_TRUE(prompter.WasShown(c.shown));
        }
        EXPECT_EQ(main->ServerWindowState(), c.windowState);
        EXPECT_EQ(main->isHidden(), c.hidden);
        // The case is picked by the start of its name, so renaming it would silently leave out
        // this check. "Eerste" was begun first but its document ends last, and so its location is
        // the current one.
        if (std::string(c.name).starts_with("a location"))
        {
            ASSERT_NE(main->CurrentLocation(), nullptr);
            EXPECT_EQ(main->CurrentLocation()->Name(), "Eerste");
        }
        // Some cases end with commands still queued, such as the MINIMIZE of a document that never
        // got its end tag. Closing both managers must clear those as well.
        peers[0].reset();
        peers[1].reset();
        EXPECT_TRUE(RunEventsUntil([&] { return server->AdmittedPeers() == 0; }));
        EXPECT_TRUE(TServerForm::RemoteCommands().empty()) << "a manager's commands go with it";
    }
}

// Runs the same unfinished document with 10 idle ticks and then with 11, one on each side of the
// limit. At 10 the end tag still finds its document and runs both commands; at 11 the document is
// gone but its commands stay queued.
TEST_F(ServerForm, AnUnfinishedDocumentIsDroppedAtTheEleventhIdleTickItsCommandsKept)
{
    StartServer(false);
    auto peer = Connect();
    for (std::uint32_t ticks : {10u, 11u})
    {
        SCOPED_TRACE(ticks);
        main->show();
        Send(*peer, "<RMS><READ_CONFIG_SSL/><MINIMIZE/>");
        // The queue holds the command numbers in order of arrival: 531 for READ_CONFIG_SSL, then
        // 460 for MINIMIZE.
        EXPECT_EQ(TServerForm::RemoteCommands(), (std::deque<std::uint16_t>{531, 460}));
        // The timer's handler is called directly, so the idle time passes without waiting for it.
        for (std::uint32_t i = 0; i < ticks; ++i)
            server->noDataTimerTimer();
        Send(*peer, "</RMS>");
        EXPECT_EQ(server->IdleTicks(), 0u) << "data starts the count again";
        if (ticks <= TServerForm::idleTicksLimit)
        {
            EXPECT_TRUE(TServerForm::RemoteCommands().empty());
            EXPECT_TRUE(main->isHidden());
            continue;
        }
        // The end tag found no document; the commands wait for the next whole one.
        EXPECT_EQ(TServerForm::RemoteCommands().size(), 2u);
        EXPECT_FALSE(main->isHidden());
        // An empty document adds no command of its own, so the window hiding here comes from the
        // MINIMIZE left over from the dropped one.
        Send(*peer, "<RMS></RMS>");
        EXPECT_TRUE(TServerForm::RemoteCommands().empty());
        EXPECT_TRUE(main->isHidden());
    }
}

// Takes a full configuration around the whole loop: it is built in a location, written to a file
// by the server, wrapped as a manager's document and fed back. Expected counts per class are
// collected first, because the hand-over puts another location in place of the source.
TEST_F(ServerForm, AConfigurationHandedOverBuildsItsEntitiesAndTheTitle)
{
    StartServer(true);
    // The configuration as the form writes the open one ("Save current config").
    main->OpenTemporaryLocation(FullConfiguration::largestModel);
    TLocation* source = main->CurrentLocation();
    const FullConfiguration::T_Summary summary =
        FullConfiguration::BuildFullConfiguration(*source->Configuration());
    // Guards against a fixture that has shrunk so far that matching counts would prove little.
    ASSERT_GT(summary.entities, 100u);
    // Classes without an entry here are not compared at the end, which is how the Mobitex paths
    // are left out.
    std::map<T_VynClass, std::size_t> counts;
    // Mobitex paths go only with the older panels' first version range.
    for (T_VynClass cls : FullConfiguration::Classes())
        if (cls != VYN_CLASS_MOBITEX)
            counts[cls] = CountOf(source, cls);
    // What belongs on a module is read only with its module: the fixture's outputs past the
    // modules' ones hang on none.
    for (T_VynClass cls : {VYN_CLASS_KEYPAD, VYN_CLASS_INPUT, VYN_CLASS_OUTPUT, VYN_CLASS_TAMPER,
                           VYN_CLASS_BANDIT, VYN_CLASS_KEYFOB, VYN_CLASS_GE_DEVICE, VYN_CLASS_CARD_READER,
                           VYN_CLASS_DOOR_CONTROLLER, VYN_CLASS_LED_TABLET, VYN_CLASS_SMOKE})
    {
        // The lookup with contains keeps a class that was never counted out of the map. Its list
        // stays null and the loop below does nothing.
        const TVynList* list = counts.contains(cls) ? source->Configuration()->GetList(cls) : nullptr;
        // Takes one off for each entity that refers to no module: 10 inputs of which 2 hang on
        // none would leave 8. Every entity in the list was counted once before, so the unsigned
        // count cannot go below zero.
        for (const TVynEntity* entity = list ? list->First() : nullptr; entity; entity = entity->Next())
            counts[cls] -= entity->Reference(VYN_CLASS_MODULE, 0) ? 0 : 1;
    }
    // Checked after the subtraction, so that many outputs remain to be compared even without those
    // that hang on no module.
    ASSERT_GT(counts[VYN_CLASS_OUTPUT], 500u);
    const std::string path = folder.path + "/handed.txt";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        TFileStream stream(fd);
        // The ampersand in the name has to be written as an entity and read back as a plain
        // character. Both ends are checked below.
        ASSERT_TRUE(server->WriteConfigurationXml(stream, "Kantoor & Co"));
        // Flushed before the descriptor is closed, so that the file read back next is complete.
        ASSERT_TRUE(stream.Flush());
        ::close(fd);
    }
    std::string document = ReadFile(path);
    const std::string head = "<WINVYN><SET><CONFIG><NAME>Kantoor &amp; Co</NAME><CONFIGURATION>";
    ASSERT_EQ(document.substr(0, head.size()), head);
    ASSERT_EQ(document.substr(document.size() - 9), "</WINVYN>");
    // Swaps the outer element, since a manager's document is wrapped in RMS. The start tag
    // <WINVYN> has 8 characters and the end tag </WINVYN> has 9, so the inner text starts at 8 and
    // is 17 shorter than the whole.
    document = "<RMS>" + document.substr(8, document.size() - 17) + "</RMS>";

    auto peer = Connect();
    Send(*peer, document);
    EXPECT_TRUE(server->ConfigurationReceived());
    EXPECT_EQ(server->ConfigurationName(), "Kantoor & Co");
    TLocation* received = main->CurrentLocation();
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->ProductCode(), 100);
    for (const auto& [cls, count] : counts)
        EXPECT_EQ(CountOf(received, cls), count) << "class " << int(cls);
    EXPECT_EQ(main->windowTitle().toStdString(), "WinVyn 1.0 - Configuratie: Kantoor & Co (VYN1024NX-B)");
    EXPECT_EQ(main->ServerState(), 2);
    EXPECT_TRUE(main->ServerSideBar());
    EXPECT_FALSE(main->findChild<QWidget*>("SideToolBar")->isHidden());
    EXPECT_TRUE(main->findChild<QWidget*>("LocationInfoPanel")->isHidden());
}

// A configuration handed over with unknown elements held before its rows, as many as a
// document may keep: each row steps on a few elements, not on every held one again.
TEST_F(ServerForm, ElementsAHandOverHoldsAreNotWalkedAgainForEachRow)
{
    StartServer(true);
    // These elements come before the rows inside the same AREAS element, so a parser that searched
    // from the first child for every row would pass all of them each time.
    constexpr int held = 15000;
    constexpr int rows = 1000;
    std::string document = "<RMS><SET><CONFIG><NAME>Vast</NAME><CONFIGURATION><AREAS>";
    for (int i = 0; i < held; ++i)
        document += "<NOTE/>";
    // The numbers cycle through 1 to 8: i = 7 gives 8 and i = 8 gives 1 again. The 1000 rows
    // therefore end up as 8 areas.
    for (int i = 0; i < rows; ++i)
        document += "<AREA id=\"" + std::to_string(1 + i % 8) + "\"><NAME>Gebied</NAME></AREA>";
    document += "</AREAS></CONFIGURATION></CONFIG></SET></RMS>";
    auto peer = Connect();
    // The counter runs on over the server's life, so the document's share is the difference.
    const std::uint64_t before = server->ParserVisits();
    Send(*peer, document);
    // Allows one pass over the held elements and 8 steps a row: 15000 + 8000 = 23000. Walking the
    // held ones again for each row would take about 15 million, so the check does not depend on
    // the machine's speed.
    EXPECT_LE(server->ParserVisits() - before, std::uint64_t{held} + 8 * rows);
    EXPECT_TRUE(server->ConfigurationReceived());
    EXPECT_EQ(CountOf(main->CurrentLocation(), VYN_CLASS_AREA), 8u) << "the rows were read";
}

// A single document sets up the location, logs in and starts a download from a simulated panel in
// its own process. The order inside the document matters, as closing the old location takes an
// earlier login with it.
TEST_F(ServerForm, ALocationWithItsLoginAndReadConfigDownloadsFromThePanel)
{
    const std::string sample = folder.path + "/sample.xml";
    // The simulator first writes a sample configuration and is then started on that file, which is
    // where the counts awaited below come from.
    ASSERT_EQ(std::system((std::string(PANELSIM_PATH) + " --write-sample '" + sample + "'").c_str()), 0);
    LinkTest::TPanelProcess panel(
        {"--panel-password", "1234", "--version", "V 02.50", "--product", "VYN9100", "--config", sample});
    // The panel's ports are known once its process runs, so they are filled in between starting
    // the panel and starting the server.
    linkSettings.encipheredPort = panel.encipheredPort;
    linkSettings.plainPort = panel.plainPort;
    StartServer(true);
    // Cleared so that an empty list at the end means the download itself asked for no password.
    prompter.passwordPrompts.clear();
    auto peer = Connect();
    // The LOGIN before the LOCATION is lost to the location's close; the one after counts.
    peer->Send("<RMS><SET><LOGIN>0000</LOGIN><LOCATION><NAME>Op afstand</NAME><IP_ADDRESS>127.0.0.1"
               "</IP_ADDRESS><PRODUCT>VYN9100</PRODUCT></LOCATION><LOGIN>1234</LOGIN></SET>"
               "<READ_CONFIG/></RMS>");
    // Three classes have to be complete at the same time, so a download that is still under way
    // does not pass. The location may be missing at first, which CountOf takes as 0.
    auto downloaded = [&]
    {
        const TLocation* location = main->CurrentLocation();
        return CountOf(location, VYN_CLASS_AREA) == 4 && CountOf(location, VYN_CLASS_USER) == 3 &&
               CountOf(location, VYN_CLASS_INPUT) == 8;
    };
    ASSERT_TRUE(RunEventsUntil(downloaded, 20000));
    EXPECT_TRUE(main->LoggedIn());
    EXPECT_TRUE(panel.AwaitLine("password"));
    // Would be logged if the lost 0000 had been tried before 1234.
    EXPECT_FALSE(panel.HasLine("password refused"));
    EXPECT_TRUE(prompter.passwordPrompts.empty()) << "the RMS gave the password";
    const TLocation* location = main->CurrentLocation();
    EXPECT_EQ(location->Name(), "Op afstand");
    EXPECT_EQ(location->IpAddress(), "127.0.0.1");
    EXPECT_EQ(location->ProductCode(), 9100);
    EXPECT_EQ(main->PanelPassword(), "1234");

    // The download's end lets the timer give the commands back, the disconnect among them.
    ASSERT_TRUE(RunEventsUntil([&] { return main->ProgressCountdown() == 10; }));
    // The countdown's ten steps are made by calling the timer's handler, without waiting for the
    // real timer.
    for (int tick = 0; tick < 10; ++tick)
        main->TimerTimer();
    // The disconnect sent next is among the commands that are disabled during a download, so they
    // have to be back first.
    ASSERT_FALSE(main->UiDisabled());
    // Hung up before the window goes, so that no report of the link waits for it.
    Send(*peer, "<RMS><DISCONNECT/></RMS>");
    // The close waits for no report of the link here: the report comes through the queue.
    ASSERT_TRUE(RunEventsUntil([&] { return !main->Connected(); }));
    ASSERT_TRUE(RunEventsUntil([&] { return panel.HasLine("closed"); }));
    auto* status = main->findChild<QLabel*>("LabConnectStatus");
    // Awaited last, because the label changes with the link's report, which arrives through the
    // event queue after the connection itself is down.
    ASSERT_TRUE(RunEventsUntil([&] { return status->text() == "Geen verbinding"; }));
}

// Gives the location and login in one document and the write in another, with no connect command
// in between. The write has to bring up the link itself and hold the upload until the panel has
// accepted the password.
TEST_F(ServerForm, AWriteBeforeTheLinkIsUpUploadsOnceThePanelHasTakenTheLogin)
{
    const std::string saved = folder.path + "/saved.xml";
    LinkTest::TPanelProcess panel(
        {"--panel-password", "1234", "--version", "V 02.50", "--product", "VYN9100", "--save", saved});
    linkSettings.encipheredPort = panel.encipheredPort;
    linkSettings.plainPort = panel.plainPort;
    StartServer(true);
    // Any question of the upload's checks is answered Yes.
    prompter.answerQuestion = [](const std::string&) { return MR_YES; };
    auto peer = Connect();
    Send(*peer,
         "<RMS><SET><LOCATION><NAME>Op afstand</NAME><IP_ADDRESS>127.0.0.1</IP_ADDRESS><PRODUCT>VYN9100"
         "</PRODUCT></LOCATION><LOGIN>1234</LOGIN></SET></RMS>");
    TLocation* location = main->CurrentLocation();
    ASSERT_NE(location, nullptr);
    // Number 3 identifies the area again in the file the panel saves, so it has to match the
    // FindEntity call at the end.
    TVynEntity* area = TVynEntity::Create(VYN_CLASS_AREA, 0, 3);
    area->SetName("Magazijn");
    ASSERT_TRUE(location->Configuration()->GetOrCreateList(VYN_CLASS_AREA)->Add(area));
    // The starting point of the test: were the link already up here, the deferred upload would not
    // be exercised.
    EXPECT_FALSE(main->Connected());
    Send(*peer, "<RMS><WRITE_CONFIG/></RMS>");
    ASSERT_TRUE(RunEventsUntil([&] { return prompter.WasShown(ShellText(ST_UPLOAD_DONE)); }, 20000));
    EXPECT_EQ(main->CurrentLocation(), location);

    // What the panel saved by the time it logs the link's close holds the area sent.
    ASSERT_FALSE(main->UiDisabled());
    Send(*peer, "<RMS><DISCONNECT/></RMS>");
    ASSERT_NE(panel.WaitLine("closed "), "");
    // The panel's file is read into a separate database, so what is found in it was sent over the
    // link and not taken from the window's own configuration.
    TVynDB panelConfiguration;
    ASSERT_TRUE(ReadPanelConfigurationFile(panelConfiguration, saved));
    const TVynEntity* sent = panelConfiguration.FindEntity(VYN_CLASS_AREA, 3);
    ASSERT_NE(sent, nullptr);
    EXPECT_STREQ(sent->Name(), "Magazijn");
}

TEST_F(ServerForm, TheMonitorShowsTheTrafficWithEverySecretAsStars)
{
    StartServer(false, true);
    ASSERT_TRUE(server->isVisible()) << "the show-server-console switch shows the form";
    // The monitor takes text while this box is checked, so it is set before the first traffic.
    server->ShowCfg()->setChecked(true);
    auto peer = Connect();
    Send(*peer, "<RMS><SET><LOGIN>7531</LOGIN></SET></RMS>");
    // The PIN is cut in the middle, so the masking has to remember between calls that it is inside
    // a secret element. The two halves 24 and 68 come out as four stars in a row.
    for (std::string piece : {"<RESULT><USER><PIN>24", "68</PIN><NAME>Jan</NAME></USER></RESULT>"})
        server->AppendLinkText(piece.data(), piece.size());
    const std::string memo = server->Memo()->toPlainText().toStdString();
    EXPECT_EQ(memo, "<RMS><SET><LOGIN>****</LOGIN></SET></RMS><RESULT><USER><PIN>****</PIN><NAME>Jan</NAME>"
                    "</USER></RESULT>");
    // The server must take the login from the real text: were the stars fed to the parser, the
    // panel would get the wrong password.
    EXPECT_EQ(main->PanelPassword(), "7531") << "masked in the monitor only";

    // One star stands for each character, so six letters give six stars. An empty <LOGIN/> must
    // not start a secret, or the NAME after it would be masked, and LOGINS must not match just
    // because it begins with LOGIN.
    struct
    {
        const char* text;
        const char* shown;
    } cases[] = {
        {"<LOGIN>geheim</LOGIN>", "<LOGIN>******</LOGIN>"},
        {"<LOGIN/><NAME>x</NAME>", "<LOGIN/><NAME>x</NAME>"},
        {"<PASSWORD>abc</PASSWORD><INST_PIN>1</INST_PIN>", "<PASSWORD>***</PASSWORD><INST_PIN>*</INST_PIN>"},
        {"<LOGINS>zichtbaar</LOGINS>", "<LOGINS>zichtbaar</LOGINS>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TServerForm::MaskedText(c.text), c.shown);

    server->ShowCfg()->setChecked(false);
    server->AppendToMonitor("<RMS/>");
    EXPECT_EQ(server->Memo()->toPlainText().toStdString(), memo) << "unchecked, nothing is shown";
    server->ShowCfg()->setChecked(true);
    server->grab().save(KOV_TEST_BINARY_DIR "/server-form.png");
}

TEST_F(ServerForm, SavedTextIsPurifiedIntoOneLineWhenAsked)
{
    StartServer(false, true);
    const std::string path = folder.path + "/monitor.txt";
    ASSERT_TRUE(server->SaveMonitorText(path));
    EXPECT_EQ(ReadFile(path), "") << "an empty monitor has no lines";
    server->ShowCfg()->setChecked(true);
    // Holds two documents with a declaration each, line breaks and a tab, and no line break at the
    // end: everything the two ways of saving treat differently.
    server->AppendToMonitor(
        "<?xml version=\"1.0\"?>\n<RMS>\n\t<MINIMIZE/>\n</RMS>\n<?xml version=\"1.0\"?>\n<RMS></RMS>");
    ASSERT_TRUE(server->SaveMonitorText(path));
    // Each line ends in \r\n in the file, the last one too, although the monitor's text had no
    // break there.
    EXPECT_EQ(ReadFile(path),
              "<?xml version=\"1.0\"?>\r\n<RMS>\r\n\t<MINIMIZE/>\r\n</RMS>\r\n<?xml version=\"1.0\"?>\r\n"
              "<RMS></RMS>\r\n");
    server->PurifyXml()->setChecked(true);
    ASSERT_TRUE(server->SaveMonitorText(path));
    // The declarations and the white space between the elements are gone, and one outer element
    // holds both documents, as XML allows a single root.
    EXPECT_EQ(ReadFile(path),
              "<WINVYN_COMMUNICATION><RMS><MINIMIZE/></RMS><RMS></RMS></WINVYN_COMMUNICATION>\r\n");
    EXPECT_FALSE(server->SaveMonitorText(folder.path + "/no/such/folder/monitor.txt"));
    EXPECT_EQ(ReadFile(path).substr(0, 22), "<WINVYN_COMMUNICATION>") << "a failed save leaves the old file";

    // "Save current config" without an open location: the frame around an empty configuration.
    ASSERT_EQ(main->CurrentLocation(), nullptr);
    ASSERT_TRUE(server->SaveCurrentConfig(path));
    EXPECT_EQ(ReadFile(path),
              "<WINVYN><SET><CONFIG><NAME>CURRENT</NAME><CONFIGURATION></CONFIGURATION></CONFIG></SET>"
              "</WINVYN>");
}
} // namespace

namespace
{
TEST_F(ServerForm, AnErrorFromTheRmsIsShownOnlyWithTextAndHidesTheSideBar)
{
    StartServer(false);
    auto peer = Connect();
    struct
    {
        const char* document;
        // The percent sign in the second text has to reach the box as it stands, so the message
        // must not be used as a format string.
        const char* shown; // null: no box
    } cases[] = {
        {"<RMS><ERRORMSG></ERRORMSG></RMS>", nullptr},
        {"<RMS><ERRORMSG>Locatie 12 onbekend %s</ERRORMSG></RMS>", "Locatie 12 onbekend %s"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.document);
        prompter.shown.clear();
        // Starts from another state with the side bar on, so that the change to state 2 without
        // the side bar shows in both cases, also in the one where no box appears.
        main->ApplyServerState(3, true);
        Send(*peer, c.document);
        EXPECT_EQ(prompter.shown.size(), c.shown ? 1u : 0u);
        if (c.shown)
        {
            EXPECT_TRUE(prompter.WasShown(c.shown));
        }
        EXPECT_EQ(main->ServerState(), 2);
        EXPECT_FALSE(main->ServerSideBar());
        EXPECT_TRUE(main->findChild<QWidget*>("SideToolBar")->isHidden());
    }
}

// The box opens from within the feed, while the parser is halfway through the piece. The idle
// ticks arrive in that moment, and the drop they cause has to wait until the feed returns.
TEST_F(ServerForm, AnIdleDropFallingDueWhileABoxIsOpenWaitsForTheRunningFeed)
{
    StartServer(false);
    auto peer = Connect();
    main->show();
    int boxes = 0;
    prompter.whileOpen = [&](const std::string&)
    {
        ++boxes;
        // Counting from 0 up to and including the limit gives one tick more than the limit, the
        // first at which an unfinished document is dropped.
        for (std::uint32_t i = 0; i <= TServerForm::idleTicksLimit; ++i)
            server->noDataTimerTimer();
    };
    // The rest of the piece after the box is still read; then the document is dropped.
    Send(*peer, "<RMS><ERRORMSG>Even geduld</ERRORMSG><MINIMIZE/>");
    // Taken away before the next documents, since the callback would make the ticks fall due again
    // at any later box and refers to a local of this test.
    prompter.whileOpen = nullptr;
    EXPECT_EQ(boxes, 1);
    // MINIMIZE stands after the message in the piece, so its presence in the queue shows that the
    // feed went on after the box closed.
    EXPECT_EQ(TServerForm::RemoteCommands(), (std::deque<std::uint16_t>{460}));
    Send(*peer, "</RMS>");
    EXPECT_FALSE(main->isHidden()) << "the document was dropped";
    // Runs the command the dropped document left behind, which shows that the drop did not discard
    // it.
    Send(*peer, "<RMS></RMS>");
    EXPECT_TRUE(main->isHidden());
}

// One SET holds a LOCATION for a VYN9100 and then a CONFIG with two areas. The CONFIG opens a
// location of its own with product code 100, and the areas must land there and not in the one
// opened just before.
TEST_F(ServerForm, ALocationBeforeAConfigurationDoesNotTakeItsEntities)
{
    StartServer(true);
    auto peer = Connect();
    Send(*peer,
         "<RMS><SET><LOCATION><NAME>Eerst</NAME><PRODUCT>VYN9100</PRODUCT></LOCATION>"
         "<CONFIG><NAME>Daarna</NAME><CONFIGURATION><AREAS><AREA type=\"0\" id=\"1\"><NAME>Hal</NAME>"
         "</AREA><AREA type=\"0\" id=\"2\"><NAME>Kantine</NAME></AREA></AREAS></CONFIGURATION></CONFIG>"
         "</SET></RMS>");
    const TLocation* location = main->CurrentLocation();
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->ProductCode(), 100) << "the configuration's own temporary location";
    EXPECT_EQ(location->Name(), "") << "the LOCATION's children went to its own object only";
    EXPECT_EQ(CountOf(location, VYN_CLASS_AREA), 2u);
    EXPECT_EQ(main->windowTitle().toStdString(), "WinVyn 1.0 - Configuratie: Daarna (VYN1024NX-B)");
}
// A remote manager that floods the port: the server holds no more than one read mark of it
// unparsed, the window answers within a second throughout, another manager is taken in
// meanwhile, and every byte is parsed in the end.
TEST_F(ServerForm, AFloodIsHeldAtTheReadMarkAndTheWindowStaysResponsive)
{
    StartServer(false);
    auto peer = Connect();
    // 8 shifted by 20 bits is 8388608 bytes.
    constexpr std::size_t total = std::size_t{8} << 20;
    std::string chunk;
    // The element is 8 bytes long, so 8192 of them make exactly 65536. The total is then a whole
    // 128 chunks, which is why the bytes fed can be compared for equality at the end.
    while (chunk.size() < 64 * 1024)
        chunk += "<NOISE/>";
    std::atomic<bool> sent{false};
    // Sending needs its own thread: once the server stops reading at its mark the socket's buffers
    // fill and the send blocks, while this thread has to keep the event loop going. Up to the
    // join, nothing here may return early, as destroying a thread that is still joinable ends the
    // program.
    std::thread flood(
        [&]
        {
            bool ok = true;
            for (std::size_t at = 0; ok && at < total; at += chunk.size())
                ok = peer->Send(chunk);
            sent = ok;
        });
    std::uint64_t mostHeld = 0;
    qint64 longest = 0;
    std::unique_ptr<TRmsPeer> second;
    QElapsedTimer patience;
    patience.start();
    // Ends when everything is parsed or the time is up. The limit is stretched for sanitizer
    // builds, which run slower.
    while (server->BytesFed() < total && patience.elapsed() < 60000 * TestSupport::sanitizerSlowdown)
    {
        QElapsedTimer pass;
        pass.start();
        // A pass is asked to take about 20 ms. It lasts much longer only if a single handler keeps
        // the thread, and that is what the longest pass measures.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        longest = std::max(longest, pass.elapsed());
        mostHeld = std::max(mostHeld, server->ReadHeld());
        // Connects after a quarter of the bytes, about 2 MiB, when most of the flood is still to
        // come.
        if (!second && server->BytesFed() > total / 4)
            second = Connect();
    }
    flood.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(server->BytesFed(), total);
    // One read more than the mark is allowed, since a read begun just under the mark can still
    // bring in a full buffer.
    EXPECT_LE(mostHeld, KovLibrary::TReadBudget::defaultMark + KovLibrary::TSocketClient::readSize);
    EXPECT_LT(longest, 1000);
    EXPECT_TRUE(second) << "the second manager came during the flood";
}

} // namespace
