/*
 * Runs the window through which remote RMS peers drive the program, and shows the traffic. Socket
 * events reach WndProc as queue messages; an accepted peer passes the address list and the
 * admission rules, and its data goes through Feed into a parser of its own. The grammar tables
 * call the static handlers, which hand configurations and locations to the main window and queue
 * commands until the RMS element ends. A handler may let events through, so much of the code
 * guards against being entered again. The form also writes the current configuration and the
 * monitor's text to files.
 */
#include "winvyn/shell/ServerForm.h"

#include "kov/console/Console.h"
#include "kov/net/ServerSocket.h"
#include "kov/net/Socket.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/FileReplacement.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/XmlGet.h"
#include "platform/forms/Text.h"
#include "winvyn/link/FileStream.h"
#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/FileTexts.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ShellTexts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
// Ids the server socket's messages carry; OnSocketEvent tells them apart.
constexpr std::uint16_t msgAccepted = 101;
constexpr std::uint16_t msgClosed = 102;
constexpr std::uint16_t msgData = 103;

// Accepted inside a WINDOW element. The same four stand in rmsCommands too, so they also work
// directly under the RMS element.
constexpr std::uint16_t windowCommands[] = {XML_MINIMIZE, XML_MAXIMIZE, XML_RESTORE, XML_CLOSE};
constexpr std::uint16_t rmsCommands[] = {
    XML_MINIMIZE,     XML_MAXIMIZE,        XML_RESTORE,          XML_CLOSE,      XML_READ_CONFIG,
    XML_WRITE_CONFIG, XML_READ_CONFIG_SSL, XML_WRITE_CONFIG_SSL, XML_DISCONNECT, XML_CLOSE_LOCATION};

// Token 0 ends a table: RowOf stops at it, so each table must have this row last.
constexpr _xmlFnc IgnoredRow{0, nullptr, nullptr, nullptr, false};

// The row of the token in a handler table; null when only the default row is left.
const _xmlFnc* RowOf(const _xmlFnc* table, std::uint16_t token)
{
    for (; table && table->token != 0; ++table)
        if (table->token == token)
            return table;
    return nullptr;
}

// The link's configuration rows: what its answer grammar reads inside a stored location's
// CONFIG element, so a configuration handed over is read exactly as a panel's.
const _xmlFnc* LinkConfigurationRows()
{
    // Either lookup may find nothing; the result is then null and CONFIGURATION gets no child
    // rows.
    const _xmlFnc* location = RowOf(AnswerGrammar(), XML_LOCATION);
    const _xmlFnc* config = location ? RowOf(location->children, XML_CONFIG) : nullptr;
    return config ? config->children : nullptr;
}

// The tables of the RMS document, linked by pointers into this object's own arrays. A copy would
// still point into the arrays of the object it was copied from, so the one instance is built in
// place and not moved.
struct TRmsGrammar
{
    std::array<_xmlFnc, 3> config{};
    std::array<_xmlFnc, 4> set{};
    std::array<_xmlFnc, std::size(windowCommands) + 1> window{};
    // The ten commands, the rows for SET, WINDOW and ERRORMSG, and the ending row make 14. A row
    // added below needs the size raised with it.
    std::array<_xmlFnc, std::size(rmsCommands) + 4> rms{};
    std::array<_xmlFnc, 2> root{};

    TRmsGrammar()
    {
        using F = TServerForm;
        config = {{{XML_NAME, TXmlGet::Text, F::OnConfigNameElement, nullptr, true},
                   {XML_CONFIGURATION, nullptr, nullptr, LinkConfigurationRows(), false},
                   IgnoredRow}};
        // LOGIN and LOCATION share one handler, which tells them apart by token.
        set = {{{XML_CONFIG, nullptr, F::OnConfigElement, config.data(), false},
                {XML_LOGIN, TXmlGet::Text, F::OnRmsSetElement, nullptr, true},
                {XML_LOCATION, nullptr, F::OnRmsSetElement, LocationRows, false},
                IgnoredRow}};
        std::size_t at = 0;
        for (std::uint16_t token : windowCommands)
            window[at++] = {token, nullptr, F::QueueRemoteCommand, nullptr, true};
        window[at] = IgnoredRow;
        at = 0;
        rms[at++] = {XML_SET, nullptr, nullptr, set.data(), true};
        rms[at++] = {XML_WINDOW, nullptr, nullptr, window.data(), true};
        rms[at++] = {XML_ERRORMSG, TXmlGet::Text, F::OnErrorMsgElement, nullptr, true};
        for (std::uint16_t token : rmsCommands)
            rms[at++] = {token, nullptr, F::QueueRemoteCommand, nullptr, true};
        rms[at] = IgnoredRow;
        root = {{{XML_RMS, nullptr, F::OnRmsElement, rms.data(), true}, IgnoredRow}};
    }
};

const _xmlFnc* RmsGrammar()
{
    // Made on first use and kept until the program ends, as m_client holds a pointer into it.
    static const TRmsGrammar grammar;
    return grammar.root.data();
}

std::string TextOf(T_XmlInstance* instance, T_XmlElement* element)
{
    const std::unique_ptr<char[]> text = ElementText(instance, element);
    return text ? std::string(text.get()) : std::string();
}

// Stars in place of the text of every LOGIN element; inLogin carries a text cut off at the
// end of one piece into the next.
void MaskLogin(std::string& text, bool& inLogin)
{
    static constexpr char open[] = "<LOGIN";
    constexpr std::size_t openLength = sizeof open - 1;
    // A LOGIN text of "abc" becomes three stars, and the "<" of its end tag switches masking off.
    // The name must be followed by ">" or a space, so an element whose name merely begins with
    // LOGIN is left alone.
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (inLogin)
        {
            if (text[i] == '<')
                inLogin = false;
            else
                text[i] = '*';
        }
        else if (text.compare(i, openLength, open) == 0 && i + openLength < text.size() &&
                 (text[i + openLength] == '>' || text[i + openLength] == ' '))
        {
            const std::size_t close = text.find('>', i);
            if (close == std::string::npos)
                break;
            // An empty element <LOGIN/> has no text to hide.
            inLogin = text[close - 1] != '/';
            // Goes on after the tag's closing bracket, so the tag itself is not starred.
            i = close;
        }
    }
}

} // namespace

// The parser of one peer's RMS documents; it lets the static handlers find their form and
// the peer.
class TServerForm::TRmsParser final : public TXmlParser
{
public:
    TRmsParser(T_XmlClient* client, TServerForm& owner, const void* from)
        : TBaseClass(className), TXmlParser(client), form(owner), peer(from)
    {
        HideSecrets(*this);
        for (std::uint16_t token : {XML_LOGIN, XML_PASS, XML_RMS_PASS})
            HideText(token);
    }
    // Null for a missing instance or for a parser of another class; the handlers then return
    // without doing anything.
    static TRmsParser* Of(T_XmlInstance* instance)
    {
        return instance ? dynamic_cast<TRmsParser*>(instance->parser) : nullptr;
    }
    static TServerForm* FormOf(T_XmlInstance* instance)
    {
        TRmsParser* parser = Of(instance);
        return parser ? &parser->form : nullptr;
    }

    TServerForm& form;
    // Null for the form's writer.
    const void* peer;
    // Commands the current document has queued. OnRmsElement sets it to 0 when a document starts,
    // and QueueRemoteCommand holds it against commandsPerDocument.
    std::size_t documentCommands{0};
};

TClassStatics TServerFormConsoleClass::statics(TServerFormConsoleClass::className);

TServerFormConsoleClass::TServerFormConsoleClass() : TBaseClass(className)
{
    statics.Enter();
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
}

TServerFormConsoleClass::~TServerFormConsoleClass()
{
    statics.Leave();
}

// Commands waiting for their RMS document to end, oldest first. Entry i was sent by the peer in
// entry i of m_commandPeers, so the two lists must change together.
std::deque<std::uint16_t> TServerForm::remoteCommands;
// True while a document's commands run, so that an RMS element ending meanwhile does not start a
// second run inside the first.
bool TServerForm::runningCommands = false;
// The location a LOCATION element is filling. The main window is given ownership at the element's
// start; this pointer is set to null when the element ends or the hand-over is lost.
TLocation* TServerForm::rmsLocation = nullptr;

// Picks the address to listen on. A configured one wins; otherwise an admitted address outside the
// loopback network gives the empty text, which the constructor passes to the socket as null, and
// without such an address the server listens on loopback alone.
std::string ServerListenAddress(const T_ServerSettings& settings)
{
    if (!settings.bindAddress.empty())
        return settings.bindAddress;
    // A text that is no address admits nobody.
    for (const std::string& admitted : settings.admittedAddresses)
    {
        in_addr address{};
        // In host byte order the shift by 24 leaves the address's first byte, which is 127
        // throughout the loopback network.
        if (inet_pton(AF_INET, admitted.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) != 127)
            return {};
    }
    return "127.0.0.1";
}

// Builds the window, the parser and the message queue before it opens the port, because peers can
// connect as soon as it is open. When the port cannot be opened the form still exists, with
// m_listening false.
TServerForm::TServerForm(TMainFM& main, const T_ServerSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), m_main(main), m_settings(settings),
      m_admission(
          [&]
          {
              TAdmission::T_Limits limits;
              limits.logins = false;
              limits.links = settings.maxPeers;
              limits.strangers = settings.maxPeers;
              limits.perAddress = settings.maxPeersPerAddress;
              limits.idleTimeoutMs = settings.idleTimeoutMs;
              return limits;
          }())
{
    setObjectName("ServerForm");
    setWindowTitle("Communications monitor / Remote control server form");
    resize(779, 499);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName("Memo1");
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_memo, 1);
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    panel->setFixedHeight(109);
    layout->addWidget(panel);
    struct
    {
        const char* name;
        const char* caption;
        int left;
        void (TServerForm::*handler)();
    } buttons[] = {{"SpeedButton1", "Save current config", 8, &TServerForm::SpeedButton1Click},
                   {"SpeedButton2", "Clear text", 160, &TServerForm::SpeedButton2Click},
                   {"btnSaveText", "Save text", 312, &TServerForm::btnSaveTextClick}};
    for (const auto& row : buttons)
    {
        auto* button = new QToolButton(panel);
        button->setObjectName(row.name);
        button->setText(row.caption);
        button->setGeometry(row.left, 12, 144, 28);
        connect(button, &QToolButton::clicked, this, row.handler);
    }
    panel->findChild<QToolButton*>("SpeedButton1")->setToolTip("Save current configuration in XML format");
    m_chbShowCfg = new QCheckBox("Show incoming communication", panel);
    m_chbShowCfg->setObjectName("chbShowCfg");
    m_chbShowCfg->setGeometry(8, 52, 300, 22);
    m_chbPurifyXml = new QCheckBox("\"Purify\" the saved XML", panel);
    m_chbPurifyXml->setObjectName("chbPurifyXml");
    m_chbPurifyXml->setGeometry(8, 78, 300, 22);
    m_chbPurifyXml->setToolTip("Make the XML readable by the MS XML Notepad (remove end of lines and xml "
                               "version tags , wrap the contents in an additional top level tag)");
    m_noDataTimer = new QTimer(this);
    m_noDataTimer->setObjectName("noDataTimer");
    m_noDataTimer->setInterval(1000);
    connect(m_noDataTimer, &QTimer::timeout, this, &TServerForm::noDataTimerTimer);

    m_handle = Platform::CreateWindowHandle(this);
    m_console = std::make_unique<TServerFormConsoleClass>();
    // The configuration rows are the link's own, so their handlers need the link client to read
    // into. It stays null when the main window's client is of another class.
    void* linkClient = nullptr;
    if (auto* link = dynamic_cast<TMainFMLink*>(main.XmlClient()))
        linkClient = XmlInstance(&link->Client());
    m_client = {RmsGrammar(), XmlKeywords, linkClient};
    m_parser = std::make_unique<TRmsParser>(&m_client, *this, nullptr);
    m_scheduler = std::make_unique<TMessageScheduler>("TServerForm");
    // Messages put on this queue arrive in WndProc as WM_FORM_QUEUE, so the handle must exist
    // first.
    m_formQueue = m_scheduler->AddMessageQueue(m_handle, WM_FORM_QUEUE);
    m_outputBuffer = std::make_unique<TBuffer>(128);
    m_serverSocket = std::make_unique<TServerSocket>(m_formQueue, nullptr);
    // Newcomers besides the peers while their place is decided; the rest wait their turn.
    m_serverSocket->SetMostConnections(m_admission.Limits().links + 4);
    m_serverSocket->SetReadMark(readMark);
    const std::string listenAddress = ServerListenAddress(m_settings);
    m_listening =
        m_serverSocket->Open(listenAddress.empty() ? nullptr : listenAddress.c_str(), m_settings.port);
    if (m_listening)
    {
        unsigned char address[4];
        // OwnAddress fills the four address bytes and returns the port, so both members tell what
        // the socket really uses.
        m_port = m_serverSocket->OwnAddress(address);
        char text[INET_ADDRSTRLEN]{};
        inet_ntop(AF_INET, address, text, sizeof text);
        m_address = text;
    }
    else
    {
        // Another program holds the port (one started with another runtime folder): the user
        // must know that remote control does not reach this one.
        char text[512];
        std::snprintf(text, sizeof text, ShellText(ST_SERVER_PORT_TAKEN),
                      static_cast<unsigned>(m_settings.port));
        m_main.Prompter().MessageDlg(text, MT_WARNING, MB_OK);
    }
    m_main.SetServerForm(this);
    setVisible(m_main.ShowServerConsole());
}

// Takes things down in the reverse of their dependence: the main window forgets the form, the
// timer stops, the window handle goes, then the socket, and after it the queue it posts to.
TServerForm::~TServerForm()
{
    m_main.SetServerForm(nullptr);
    m_noDataTimer->stop();
    // The socket's last reports, sent while this thread waits for the socket to go, find no
    // window and return at once.
    Platform::DestroyWindowHandle(m_handle);
    // Disabled before the socket closes but deleted after it is gone, because the socket was given
    // a pointer to this queue.
    m_scheduler->Disable(m_formQueue);
    m_serverSocket->Close();
    m_serverSocket.reset();
    m_scheduler->DeleteMessageQueue(m_formQueue);
    m_scheduler.reset();
    m_outputBuffer.reset();
    m_parsers.clear();
    m_parser.reset();
    m_console.reset();
    // Static, so its entries would outlast the form while the list of their peers would not.
    remoteCommands.clear();
    m_commandPeers.clear();
}

Platform::LRESULT TServerForm::WndProc(Platform::UINT message, Platform::WPARAM, Platform::LPARAM lParam)
{
    if (message == WM_FORM_QUEUE)
        OnSocketEvent(reinterpret_cast<TMessage*>(lParam));
    return 0;
}

// Compares text with text, so an entry must be spelled as the socket writes the address; ranges
// are not understood. An empty list admits nobody.
bool TServerForm::Admitted(const char* address) const
{
    for (const std::string& admitted : m_settings.admittedAddresses)
        if (address && admitted == address)
            return true;
    return false;
}

void TServerForm::Console(const char* text)
{
    TServerFormConsoleClass::statics.Print(1, "%s\n", text);
}

// Handles a peer's arrival, its data and its end. An arrival goes through fixed steps: the address
// list, the closing of overdue peers, a Heard for each peer with unread bytes, then Admit, whose
// verdict may name a peer to close. Admit must come after the others, as it judges by what they
// have updated.
void TServerForm::OnSocketEvent(TMessage* message)
{
    if (!message)
        return;
    switch (message->id)
    {
    case msgAccepted:
    {
        auto* peer = dynamic_cast<TSocket*>(message->sender);
        if (!peer)
            return;
        const char* address = peer->GetRemoteAddr(nullptr);
        in_addr from{};
        if (!Admitted(address) || ::inet_pton(AF_INET, address, &from) != 1)
        {
            peer->Close();
            return;
        }
        // Idle peers must neither take every descriptor nor keep the RMS out: the one quiet
        // longest goes for a newcomer.
        CloseIdlePeers();
        // A peer whose bytes are on their way to the form has spoken, though the form has not
        // got to them yet: a newcomer must not take its place for that.
        for (const void* held : m_peers)
            if (auto* socket = dynamic_cast<const TSocket*>(static_cast<const TBaseClass*>(held));
                socket && socket->ReadHeld() > 0)
                m_admission.Heard(reinterpret_cast<TAdmission::T_Link>(held), TClock::Current().Tick());
        // The peer's pointer value is its link id, and the address goes in host byte order.
        const TAdmission::T_Verdict verdict =
            m_admission.Admit(reinterpret_cast<TAdmission::T_Link>(message->sender), ntohl(from.s_addr),
                              TClock::Current().Tick());
        if (const auto* evicted = reinterpret_cast<const void*>(verdict.evicted); m_peers.contains(evicted))
        {
            Console("RMS link closed for a newcomer: idle");
            ClosePeer(evicted);
        }
        if (!verdict.admitted)
        {
            // It was not entered in m_peers, so closing the socket is enough: its later close
            // message gets no further than m_admission.Closed.
            peer->Close();
            return;
        }
        // Kept as the TBaseClass pointer it arrives as. The way back casts from void to TBaseClass
        // and then dynamically to TSocket, so storing a TSocket pointer here could give a wrong
        // address.
        m_peers.insert(message->sender);
        m_rmsConnected = true;
        m_main.SetServerState(2);
        Console("RMS connected");
        m_noDataTimer->start();
        return;
    }
    case msgClosed:
        // May follow a ClosePeer that has already removed the peer; PeerGone then stops early.
        PeerGone(message->sender);
        return;
    case msgData:
    {
        // Messages of a peer the form has closed may still be on the queue and are dropped here.
        if (!m_peers.contains(message->sender) || !message->data)
            return;
        std::string data(reinterpret_cast<const char*>(message->data.get()), message->length);
        m_admission.Heard(reinterpret_cast<TAdmission::T_Link>(message->sender), TClock::Current().Tick());
        m_bytesReceived += data.size();
        // Only the copy is masked, since the parser needs the bytes as they came.
        std::string shown = data;
        MaskText(shown, m_rmsMask);
        TServerFormConsoleClass::statics.Print(1, "%s", shown.c_str());
        if (isVisible() && m_chbShowCfg->isChecked())
            AppendToMonitor(shown);
        auto* charged = dynamic_cast<TChargedMessage*>(message);
        // The message's charge moves along with its bytes and ends when they have been fed, not
        // when the message does.
        Feed(std::move(data), charged ? charged->TakeCharge() : TReadCharge{}, message->sender);
        m_main.ShowActivity(false);
        m_idleTicks = 0;
        return;
    }
    default:
        return;
    }
}

// Queues the bytes and, unless a feed is already running, parses all that is queued in order of
// arrival. When a handler lets events through and they bring more data, the inner call just
// appends it and returns, so no parser is entered twice; the outer loop then picks the data up.
void TServerForm::Feed(std::string data, TReadCharge charge, TBaseClass* sender)
{
    m_pendingData.push_back(T_PendingData{std::move(data), std::move(charge), sender});
    if (m_feeding)
        return;
    m_feeding = true;
    while (!m_pendingData.empty())
    {
        const T_PendingData pending = std::move(m_pendingData.front());
        m_pendingData.pop_front();
        const std::string& next = pending.bytes;
        // A peer gone meanwhile is not read any more; one that sends gets its parser.
        TRmsParser* parser = nullptr;
        if (m_peers.contains(pending.sender))
        {
            std::unique_ptr<TRmsParser>& own = m_parsers[pending.sender];
            if (!own)
                own = std::make_unique<TRmsParser>(&m_client, *this, pending.sender);
            // Stays valid even if the peer goes during AnalyseData, because PeerGone then moves
            // the parser to m_goneParsers instead of deleting it.
            parser = own.get();
        }
        m_feedingPeer = pending.sender;
        for (std::size_t at = 0; parser && at < next.size();)
        {
            // AnalyseData takes its length as an unsigned short, so longer data is cut: 100000
            // bytes go in as 65535 and 34465.
            const auto piece = static_cast<unsigned short>(std::min<std::size_t>(next.size() - at, 0xFFFF));
            parser->AnalyseData(next.data() + at, piece);
            at += piece;
            m_bytesFed += piece;
            // A handler may have refused the document or lost the peer during this piece, and the
            // rest must then stay unread.
            if (m_commandsRefused || !m_peers.contains(pending.sender))
                break;
        }
        if (m_commandsRefused)
        {
            // Cleared before the loop goes on, so that the refusal does not strike the next peer
            // in the queue.
            m_commandsRefused = false;
            Console("RMS document refused: too many commands");
            // Nothing more of this peer is read.
            std::erase_if(m_pendingData,
                          [&](const T_PendingData& data) { return data.sender == pending.sender; });
            if (m_peers.contains(pending.sender))
                ClosePeer(pending.sender);
        }
        // The timer asked for this during the feed; at this point no parser is at work any more.
        if (m_resetPending)
        {
            m_resetPending = false;
            ResetParsers();
        }
    }
    m_feedingPeer = nullptr;
    m_feeding = false;
    // The loop is over, so none of these parsers is still running a handler and they can be
    // deleted.
    m_goneParsers.clear();
}

// Drops the half-read document of each peer, and with it the claim to a hand-over. Must not be
// called while a parser is feeding; the timer sets m_resetPending instead.
void TServerForm::ResetParsers()
{
    for (auto& [peer, parser] : m_parsers)
        parser->Reset();
    m_handOverPeer = nullptr;
}

std::uint64_t TServerForm::ReadHeld() const
{
    std::uint64_t held = 0;
    for (const void* peer : m_peers)
        if (auto* socket = dynamic_cast<const TSocket*>(static_cast<const TBaseClass*>(peer)))
            held += socket->ReadHeld();
    return held;
}

// Includes the visits PeerGone saved from deleted parsers, so the total does not fall when a peer
// leaves.
std::uint64_t TServerForm::ParserVisits() const
{
    std::uint64_t visits = m_goneVisits;
    for (const auto& [peer, parser] : m_parsers)
        visits += parser->Visited();
    return visits;
}

bool TServerForm::NoDataTimerActive() const
{
    return m_noDataTimer->isActive();
}

// Called at each timer tick and again before a newcomer is judged, so that a place held by an
// overdue peer is free by then.
void TServerForm::CloseIdlePeers()
{
    for (const TAdmission::T_Link link : m_admission.Overdue(TClock::Current().Tick()))
    {
        const auto* peer = reinterpret_cast<const void*>(link);
        if (!m_peers.contains(peer))
            continue;
        Console("RMS link closed: idle");
        ClosePeer(peer);
    }
}

void TServerForm::ClosePeer(const void* peer)
{
    // Gone from the count at once: its close reaches the form only later, and a newcomer
    // meanwhile must not find its place taken.
    PeerGone(peer);
    if (auto* socket = dynamic_cast<TSocket*>(static_cast<TBaseClass*>(const_cast<void*>(peer))))
        socket->Close();
}

// Removes what the form holds for a peer: its admission, its place, its parser, its queued
// commands and its claim to a hand-over. It is reached both when the form closes a peer and when
// the socket reports the close; the erase from m_peers lets the first call do the work and ends
// the second.
void TServerForm::PeerGone(const void* peer)
{
    m_admission.Closed(reinterpret_cast<TAdmission::T_Link>(peer));
    if (m_peers.erase(peer) == 0)
        return;
    // Its unfinished document goes with it, and the commands it queued.
    if (const auto found = m_parsers.find(peer); found != m_parsers.end())
    {
        // Saved before the parser goes, for ParserVisits.
        m_goneVisits += found->second->Visited();
        // A feed may be running its handlers.
        if (m_feeding)
            m_goneParsers.push_back(std::move(found->second));
        m_parsers.erase(found);
    }
    DropCommandsOf(peer);
    // The element that was being filled will get no end, so the claim and the pointer are cleared;
    // the location object was already handed to the main window.
    if (m_handOverPeer == peer)
    {
        m_handOverPeer = nullptr;
        rmsLocation = nullptr;
    }
    m_rmsConnected = false;
    m_main.SetServerState(1);
    Console("RMS disconnected");
    // The others' idle time-outs go on.
    if (m_peers.empty())
        m_noDataTimer->stop();
}

// Runs once a second while the timer is on. Data from any peer sets m_idleTicks back to 0; on tick
// idleTicksLimit + 1 of silence the half-read documents are dropped, so that the remains of one
// cut off do not run into the next.
void TServerForm::noDataTimerTimer()
{
    CloseIdlePeers();
    if (++m_idleTicks <= idleTicksLimit)
        return;
    // The tick may come from events let through by a handler, with a parser still further up the
    // call stack, so Feed does the reset later.
    if (m_feeding)
        m_resetPending = true;
    else
        ResetParsers();
    m_idleTicks = 0;
}

void TServerForm::MaskText(std::string& text, T_MaskState& state)
{
    MaskLogin(text, state.login);
    MaskSecrets(text, state.secret);
}

// Starts with a fresh state, so the text is masked on its own and nothing carries over from or
// into another.
std::string TServerForm::MaskedText(const std::string& text)
{
    std::string masked = text;
    T_MaskState state;
    MaskText(masked, state);
    return masked;
}

void TServerForm::AppendToMonitor(const std::string& text)
{
    if (!m_chbShowCfg->isChecked())
        return;
    const std::string masked = MaskedText(text);
    m_memo->setUpdatesEnabled(false);
    // Moves to the end first, so the text does not land where the user has put the cursor.
    // insertPlainText adds no line break, so the pieces of one stream join up.
    m_memo->moveCursor(QTextCursor::End);
    m_memo->insertPlainText(Forms::FromBytes(masked));
    m_memo->setUpdatesEnabled(true);
}

void TServerForm::AppendLinkText(const char* bytes, std::size_t length)
{
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] != '\0')
            text += bytes[i];
    // Runs even when the box is unchecked, so that m_linkMask follows the stream and an element
    // cut between two calls is still masked if the user checks the box halfway.
    MaskText(text, m_linkMask);
    AppendToMonitor(text);
}

// Writes the opening tags and the name, then the configuration's body, then the closing tags in
// reverse order. The result is false when the body or any write to the stream failed.
bool TServerForm::WriteConfigurationXml(TFileStream& stream, const std::string& name)
{
    TBuffer& buffer = *m_outputBuffer;
    auto flush = [&]
    {
        // Writes the buffer out block by block; Remove takes off the block just dealt with, so the
        // loop ends with an empty buffer.
        while (buffer.Count() > 0)
        {
            if (buffer.Len() > 0)
                stream.Write(buffer.Data(), buffer.Len());
            buffer.Remove();
        }
    };
    for (std::uint16_t token : {XML_WINVYN, XML_SET, XML_CONFIG})
        m_parser->BeginElement(&buffer, token, nullptr, false);
    m_parser->BeginElement(&buffer, XML_NAME, nullptr, false);
    TXmlParser::EncodeData(&buffer, name.c_str());
    m_parser->EndElement(&buffer, XML_NAME);
    m_parser->BeginElement(&buffer, XML_CONFIGURATION, nullptr, false);
    // The body goes straight to the stream, past the buffer, so the opening tags must be out
    // before it.
    flush();
    // Without an open location the configuration is empty.
    const bool body = !m_main.CurrentLocation() || m_main.WriteConfigurationBody(stream);
    for (std::uint16_t token : {XML_CONFIGURATION, XML_CONFIG, XML_SET, XML_WINVYN})
        m_parser->EndElement(&buffer, token);
    flush();
    return body && !stream.Failed();
}

bool TServerForm::SaveCurrentConfig(const std::string& path)
{
    // Written beside the file and put in its place only when whole.
    using T_Written = KovLibrary::TFileReplacement::T_Written;
    KovLibrary::TFileReplacement file(path);
    T_Written written = T_Written::Not;
    if (file.IsOpen())
    {
        TFileStream stream(file.Handle());
        // Flush comes before Commit, or bytes still held in the stream would be missing from the
        // file put in place. When Commit fails although the file was placed, the new content is
        // there but not confirmed on disk, which counts as Unsynced.
        if (WriteConfigurationXml(stream, "CURRENT") && stream.Flush())
            written = file.Commit() ? T_Written::Done : file.Placed() ? T_Written::Unsynced : T_Written::Not;
    }
    return TellWritten(written, path);
}

// Tells the user of any result but full success and returns whether the new content is at the
// path. Unsynced therefore gives a warning and still true.
bool TServerForm::TellWritten(KovLibrary::TFileReplacement::T_Written written, const std::string& path)
{
    switch (written)
    {
    case KovLibrary::TFileReplacement::T_Written::Done:
        return true;
    case KovLibrary::TFileReplacement::T_Written::Unsynced:
        m_main.Prompter().MessageDlg(FileText(FT_UNSYNCED, path, 0), MT_WARNING, MB_OK);
        return true;
    case KovLibrary::TFileReplacement::T_Written::Not:
        break;
    }
    m_main.Prompter().MessageDlg("Cannot create file \"" + path + "\".", MT_ERROR, MB_OK);
    return false;
}

std::string TServerForm::PurifiedText(std::string text)
{
    static constexpr std::string_view declaration = "<?xml version=\"1.0\"?>";
    for (std::size_t at = text.find(declaration); at != std::string::npos; at = text.find(declaration))
        text.erase(at, declaration.size());
    // Takes out tabs as well as line breaks. The cast keeps bytes above 127, which would be
    // negative as signed characters, from being removed with them.
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 32; });
    return "<WINVYN_COMMUNICATION>" + text + "</WINVYN_COMMUNICATION>";
}

// Saves the monitor's text with each line ended by CR LF, whatever break it had. The text "a", LF,
// "b" comes out as two ended lines; "a", LF gives one, because the loop stops when start reaches
// the text's end. An empty monitor gives an empty file.
bool TServerForm::SaveMonitorText(const std::string& path)
{
    std::string text = Forms::ToBytes(m_memo->toPlainText());
    if (m_chbPurifyXml->isChecked())
        text = PurifiedText(std::move(text));
    std::string lines;
    std::size_t start = 0;
    while (start <= text.size())
    {
        std::size_t end = text.find_first_of("\r\n", start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        // A last line without a break still counts; no empty line after a final break.
        if (end == std::string::npos && start == text.size())
            break;
        lines.append(text, start, stop - start);
        lines += "\r\n";
        if (end == std::string::npos)
            break;
        // A CR LF pair is stepped over as one break; stepping by 1 would add an empty line after
        // each.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return TellWritten(KovLibrary::TFileReplacement::WriteFile(path, lines.data(), lines.size()), path);
}

// Returns the empty text when the user cancels, which the callers take as no save. A name typed
// without an extension gets "txt".
std::string TServerForm::AskSaveFile()
{
    QFileDialog dialog(this);
    dialog.setObjectName("SaveDialog1");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("txt");
    dialog.setNameFilters({"*.txt (*.txt)", "*.* (*)"});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return Forms::ToBytes(dialog.selectedFiles().first());
}

void TServerForm::SpeedButton1Click()
{
    // A save that failed was told.
    if (const std::string file = AskSaveFile(); !file.empty())
        (void)SaveCurrentConfig(file);
}

void TServerForm::SpeedButton2Click()
{
    m_memo->clear();
}

void TServerForm::btnSaveTextClick()
{
    // A save that failed was told.
    if (const std::string file = AskSaveFile(); !file.empty())
        (void)SaveMonitorText(file);
}

// Closing the window only minimizes it, so the server goes on listening until the form is
// destroyed.
void TServerForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
    showMinimized();
}

// Runs the peer's queued commands in order of arrival and leaves those of others. For the senders
// A, B, A it takes index 0, then index 1 of what is left, and B's command stays.
void TServerForm::RunCommandsOf(const void* peer)
{
    // A command may let events through that queue or drop others.
    for (auto at = std::find(m_commandPeers.begin(), m_commandPeers.end(), peer); at != m_commandPeers.end();
         at = std::find(m_commandPeers.begin(), m_commandPeers.end(), peer))
    {
        const auto index = at - m_commandPeers.begin();
        const std::uint16_t command = remoteCommands[std::size_t(index)];
        // Off both lists before it runs, so that a command which lets events through finds the
        // lists in step and is not found again itself.
        remoteCommands.erase(remoteCommands.begin() + index);
        m_commandPeers.erase(at);
        m_main.OnRemoteCommand(command);
    }
}

// Closes the gaps in both lists with one shared index, so they stay parallel and the others keep
// their order. Dropping A from the senders A, B, A moves B's entry from 1 to 0 and leaves one.
void TServerForm::DropCommandsOf(const void* peer)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < remoteCommands.size(); ++i)
        if (m_commandPeers[i] != peer)
        {
            remoteCommands[kept] = remoteCommands[i];
            m_commandPeers[kept] = m_commandPeers[i];
            ++kept;
        }
    remoteCommands.resize(kept);
    m_commandPeers.resize(kept);
}

// Makes the peer the holder of the one hand-over that can be under way, since the peers share
// rmsLocation and the main window. The latest to start wins: the former holder's half-read
// document is dropped. A second call for the same peer changes nothing.
void TServerForm::TakeHandOver(const void* peer)
{
    if (m_handOverPeer && m_handOverPeer != peer)
    {
        // Only the peer being fed is inside its parser: the other's may be reset at once.
        if (const auto found = m_parsers.find(m_handOverPeer); found != m_parsers.end())
            found->second->Reset();
        rmsLocation = nullptr;
        Console("RMS hand-over of another link dropped");
    }
    m_handOverPeer = peer;
}

// Called at the start of an RMS element, with subBranch set and final not, and again at its end.
// The start prepares the counters; the end runs the commands, which thus find the configuration
// sent in the same document already in place.
std::uint16_t TServerForm::OnRmsElement(T_XmlInstance* instance, T_XmlElement*, bool subBranch, bool final)
{
    TRmsParser* parser = TRmsParser::Of(instance);
    if (!parser)
        return 0;
    TServerForm* form = &parser->form;
    if (subBranch && !final)
    {
        form->m_configurationReceived = false;
        // A peer that opens a document is a manager: strangers that send nothing of use go
        // before it.
        if (form->m_feedingPeer)
            form->m_admission.Served(reinterpret_cast<TAdmission::T_Link>(form->m_feedingPeer),
                                     TClock::Current().Tick());
        parser->documentCommands = 0;
        return 0;
    }
    if (runningCommands)
        return 0;
    runningCommands = true;
    form->RunCommandsOf(parser->peer);
    // A command may have left the form in another state.
    if (form->m_main.ServerState() != 2)
        form->m_main.SetServerState(2);
    runningCommands = false;
    return 0;
}

// At the element's start it claims the hand-over and has the main window prepare for a new
// configuration, which the child rows then read in; at the end it releases the claim and applies
// the result.
std::uint16_t TServerForm::OnConfigElement(T_XmlInstance* instance, T_XmlElement*, bool subBranch, bool final)
{
    TRmsParser* parser = TRmsParser::Of(instance);
    if (!parser)
        return 0;
    TServerForm* form = &parser->form;
    if (subBranch && !final)
    {
        form->TakeHandOver(parser->peer);
        // The rows below read into the link's client, so an answer its own parser has half read is
        // dropped first.
        if (auto* link = dynamic_cast<TMainFMLink*>(form->m_main.XmlClient()))
            link->Client().Parser()->Reset();
        form->m_main.BeginServerConfiguration();
        return 0;
    }
    if (form->m_handOverPeer == parser->peer)
        form->m_handOverPeer = nullptr;
    form->m_configurationReceived = true;
    form->m_main.ApplyServerState(2, true);
    return 0;
}

std::uint16_t TServerForm::OnConfigNameElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    if (TServerForm* form = TRmsParser::FormOf(instance))
        form->m_configurationName = TextOf(instance, element);
    return 0;
}

// Serves LOGIN and LOCATION. A LOGIN text becomes the panel password at once, while an empty one
// leaves the present password alone. A LOCATION gets a new, empty location at its start, which the
// child rows fill through childInstance, and has it opened in the main window at its end.
std::uint16_t TServerForm::OnRmsSetElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                           bool final)
{
    TRmsParser* parser = TRmsParser::Of(instance);
    if (!parser || !element)
        return 0;
    TServerForm* form = &parser->form;
    TMainFM& main = form->m_main;
    if (element->token == XML_LOGIN)
    {
        const std::string password = TextOf(instance, element);
        if (!password.empty())
            main.SetPanelPassword(password);
        return 0;
    }
    if (subBranch && !final)
    {
        form->TakeHandOver(parser->peer);
        main.RemoteCloseLocation();
        auto location = std::make_unique<TLocation>(0);
        // Taken before the move, which leaves the unique_ptr null.
        rmsLocation = location.get();
        main.KeepTemporaryLocation(std::move(location));
        instance->childInstance = rmsLocation;
        return 0;
    }
    // Its later siblings read into the link client again.
    instance->childInstance = nullptr;
    if (form->m_handOverPeer == parser->peer)
        form->m_handOverPeer = nullptr;
    // Cleared before the location is opened, because the events let through below must not find it
    // still marked as being filled.
    TLocation* location = rmsLocation;
    rmsLocation = nullptr;
    if (!location)
        return 0;
    main.OpenLocation(location);
    main.ShowConfigurationView();
    // Lets the view just shown settle before its items are clicked. Data that arrives here is only
    // queued, as this runs inside a feed.
    QCoreApplication::processEvents();
    main.SelectSideToolBarItem(1);
    QCoreApplication::processEvents();
    main.SelectSideToolBarItem(2);
    main.RefreshToolBars(false);
    return 0;
}

// Shows the peer's error text, if there is one. The server state is applied even for an empty
// text, with false where a received configuration gives true.
std::uint16_t TServerForm::OnErrorMsgElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TServerForm* form = TRmsParser::FormOf(instance);
    if (!form)
        return 0;
    const std::string text = TextOf(instance, element);
    if (!text.empty())
        form->m_main.Prompter().MessageDlg(text, MT_ERROR, MB_OK);
    form->m_main.ApplyServerState(2, false);
    return 0;
}

// Stores the command with its sender for OnRmsElement to run. A document with too many commands
// costs its sender the link; a full queue costs the link of the peer that holds most of it. If A
// holds 6 and the sender B holds 4, A is closed and its 6 entries make room; at 5 each, B is
// refused.
std::uint16_t TServerForm::QueueRemoteCommand(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TRmsParser* parser = TRmsParser::Of(instance);
    if (!parser || !element)
        return 0;
    TServerForm* form = &parser->form;
    if (parser->documentCommands >= commandsPerDocument)
    {
        form->RefuseCommands();
        return 0;
    }
    if (remoteCommands.size() >= queuedCommandsLimit)
    {
        // The peer that holds most of the queue goes, not the one that happens to fill it.
        std::map<const void*, std::size_t> held;
        for (const void* peer : form->m_commandPeers)
            ++held[peer];
        const void* most = parser->peer;
        // Gives 0 when the sender has nothing queued yet, so any peer with a queued command
        // outweighs it.
        std::size_t mostHeld = held[most];
        for (const auto& [peer, count] : held)
            if (count > mostHeld)
            {
                most = peer;
                mostHeld = count;
            }
        if (most == parser->peer)
        {
            form->RefuseCommands();
            return 0;
        }
        form->Console("RMS document refused: too many commands");
        // PeerGone drops that peer's commands on the way, which makes the room needed below.
        form->ClosePeer(most);
    }
    remoteCommands.push_back(element->token);
    form->m_commandPeers.push_back(parser->peer);
    ++parser->documentCommands;
    return 0;
}

// Refuses the document being fed. It runs inside a handler of that peer's parser, so the link is
// not closed here: Feed finds m_commandsRefused set once AnalyseData returns, and closes the peer
// then.
void TServerForm::RefuseCommands()
{
    // Kept commands of its dropped documents go too, or a full queue would refuse every
    // document of it.
    DropCommandsOf(m_feedingPeer);
    m_commandsRefused = true;
    if (const auto found = m_parsers.find(m_feedingPeer); found != m_parsers.end())
    {
        found->second->documentCommands = 0;
        found->second->Reset();
    }
}
