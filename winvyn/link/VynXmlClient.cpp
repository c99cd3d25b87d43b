/*
 * Runs one XML connection to a panel over one of three routes: the client's own TCP socket, a
 * dialer tunnel or a TLS client. Route and timer events arrive on one link queue, where
 * OnLinkEvent handles them under the client's lock. Incoming bytes go through HandData, which
 * deciphers them where needed; HandOver then posts each text to the main window, and
 * AnalyseReceived parses it. Requests wait in the send buffer until SendPending writes them to the
 * route. Block addresses are kept as pending or stale, so that texts left over from an earlier
 * link are not read into the present one's document.
 */
#include "winvyn/link/VynXmlClient.h"

#include "kov/console/Console.h"
#include "kov/net/Socket.h"
#include "winvyn/link/ClassThreads.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/XmlVocabulary.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <utility>

using namespace KovLibrary;

TClassStatics TVynXmlClient::statics(TVynXmlClient::className);
// Both pointers are shared by the whole class: EnterClassThreads sets them in the constructor, and
// LeaveClassThreads takes them back at the end of the destructor.
TMessageScheduler* TVynXmlClient::pScheduler = nullptr;
TTimerList* TVynXmlClient::pTimerList = nullptr;

TVynXmlClient::TVynXmlClient(TObserver* mainQueue, TVynLinkHost* host, const T_EncryptionKey& key,
                             const T_LinkSettings& settings)
    : TBaseClass(className), TMutex(true), m_host(host), m_settings(settings), m_mainQueue(mainQueue)
{
    // Has to come first, since the queue and the timers below are made from the scheduler and
    // timer list it provides.
    EnterClassThreads(statics, timerResolutionMs, pScheduler, pTimerList);
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    m_linkQueue = pScheduler->AddMessageQueue(&OnLinkEvent);
    // OnLinkEvent is a static function and finds its client through this owner.
    m_linkQueue->SetOwner(this);
    m_testTimer = pTimerList->Add("test timer", m_linkQueue);
    m_busyTimer = pTimerList->Add("busy timer", m_linkQueue);
    m_busyTimer->Set(busyTicks);
    m_busyTimer->Start(false);
    m_loginTimer = pTimerList->Add("login timer", m_linkQueue);
    m_loginTimer->Set(loginTicks);
    m_answerTimer = pTimerList->Add("answer timer", m_linkQueue);
    // At least one tick, so a setting of 0 gives the shortest time-out instead of a timer set to
    // nothing.
    m_answerTimer->Set(std::max<std::uint32_t>(m_settings.answerTimeoutTicks, 1));
    m_dialer =
        std::make_unique<TVynDialer>(m_linkQueue, m_settings.dialerAddress.data(), m_settings.dialerPort);
    // Filled before the parser is made, because the parser is given a pointer to this member.
    m_client = {AnswerGrammar(), XmlKeywords, XmlInstance(this)};
    m_parser = std::make_unique<TXmlParser>(&m_client);
    m_parser->SetDocumentLimit(documentLimit);
    HideSecrets(*m_parser);
    m_parser->HideText(XML_PASS);
    m_parser->HideText(XML_RMS_PASS);
    m_socket = std::make_unique<TSocket>(m_linkQueue, className);
    m_socket->SetReadMark(m_settings.readMark);
    m_sendBuffer = std::make_unique<TBuffer>(128);
    m_receiveBuffer = std::make_unique<TBuffer>(128);
    m_cipher.reset(TEncryption::Create(&key));
    Start();
}

TVynXmlClient::~TVynXmlClient()
{
    Stop();
    TMessageScheduler* scheduler = m_linkQueue->Scheduler();
    // From here the queue takes no new events; the lock below then waits for one still running,
    // which could be using the timers, socket or parser freed next.
    scheduler->Disable(m_linkQueue);
    {
        // An event being handled ends before what it reaches goes; later posts are refused.
        TLockGuard run(m_linkQueue->RunLock());
    }
    for (TKovTimer* timer : {m_testTimer, m_busyTimer, m_loginTimer, m_answerTimer})
        pTimerList->Delete(timer);
    // The socket and dialer were built on the link queue and the configuration file on the parser,
    // so each goes before what it refers to.
    m_socket.reset();
    m_dialer.reset();
    m_configurationFile.reset();
    m_parser.reset();
    scheduler->DeleteMessageQueue(m_linkQueue);
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    // Comes last because deleting the timers and the queue still needs the shared timer list and
    // scheduler.
    LeaveClassThreads(statics, pScheduler, pTimerList);
}

void TVynXmlClient::ExecuteThread()
{
    // The client's work runs on the link scheduler's thread; this one only waits for its end.
    AwaitCancel();
}

TVynXmlClient::T_LoginValues TVynXmlClient::TakeLoginValues() const
{
    T_LoginValues login;
    login.rmsLocation = m_host && m_host->IsRmsLocation();
    login.rmsUser = m_host ? m_host->RmsUser() : std::string();
    login.rmsPassword = m_host ? m_host->RmsPassword() : std::string();
    login.mac = m_host ? m_host->MacAddress() : std::string();
    return login;
}

bool TVynXmlClient::OpenLink(const char* address, bool enciphered, TTlsClient* tls)
{
    T_LoginValues login = TakeLoginValues();
    TLockGuard lock(*this);
    m_login = std::move(login);
    m_enciphered = enciphered;
    m_loginSent = false;
    // Part of a cipher block left over from the last link would shift every block of this one and
    // spoil its decryption.
    m_receiveBuffer->Clear();
    // Stored even when null: SendPending, CloseLink and CloseRoute choose the route by this
    // pointer, so an old TLS client must not stay behind.
    m_tls = tls;
    if (!tls)
        return m_socket->Open(address, enciphered ? m_settings.encipheredPort : m_settings.plainPort);
    tls->SetPort(m_settings.encipheredPort);
    tls->SetHost(address ? address : "");
    return tls->Connect();
}

// Unlike OpenLink it leaves m_loginSent alone, as the dialer's connected event clears that flag
// for each tunnel. Without a service no call is started, so the closed report is sent from here.
void TVynXmlClient::OpenDialerLink(const char* msn, const char* ip, bool enciphered)
{
    T_LoginValues login = TakeLoginValues();
    TLockGuard lock(*this);
    m_login = std::move(login);
    m_enciphered = enciphered;
    m_tls = nullptr;
    m_receiveBuffer->Clear();
    if (m_dialer->IsServiceConnected())
        m_dialer->Connect(msn, ip, enciphered ? m_settings.encipheredPort : m_settings.plainPort);
    else
        Report(MSG_LINK_CLOSED, 0);
}

// Closes without a report of its own. Expiries of the test and answer timers that arrive later
// find m_connected false and do nothing. The parser and the receive buffer are left as they are;
// the next connected event resets them.
void TVynXmlClient::CloseLink()
{
    TLockGuard lock(*this);
    if (m_tls)
    {
        m_tls->Disconnect();
    }
    else
    {
        m_dialer->Disconnect();
        m_socket->Close();
    }
    m_connected = false;
    m_uploading = false;
}

void TVynXmlClient::ReopenDialer(const unsigned char address[4], std::uint16_t port)
{
    m_dialer->Open(address, port);
}

void TVynXmlClient::SetFileHosts(TConfigurationFileHost* files, TEventLogHost* logs)
{
    TLockGuard lock(*this);
    // Works on the link's own cipher and parser, so it must be destroyed before them, as the
    // destructor does. A null host removes the object, and saving and loading then return false.
    m_configurationFile =
        files ? std::make_unique<TConfigurationFile>(*m_cipher, *m_parser, *this, *files, statics.pConsole())
              : nullptr;
    m_logBuffers = logs ? std::make_unique<TEventLogFiles>(*logs, ".", statics.pConsole()) : nullptr;
}

bool TVynXmlClient::SaveConfigurationFile(const std::string& path, const TVynLocation* location, bool encrypt,
                                          const std::string& password)
{
    return m_configurationFile &&
           m_configurationFile->SaveConfigurationFile(path, location, encrypt, password);
}

bool TVynXmlClient::LoadConfigurationFile(const std::string& path, const std::string& locationKey,
                                          bool decrypt)
{
    return m_configurationFile && m_configurationFile->LoadConfigurationFile(path, locationKey, decrypt);
}

// Lengthens the busy time and cuts it short only for 0, which ends it. With 30 ticks left, a call
// for 10 changes nothing; with 5 left, the timer is stopped, set and started again at 10.
void TVynXmlClient::ExtendBusyTimer(std::uint32_t ticks)
{
    if (ticks == 0)
    {
        m_busyTimer->Stop();
        return;
    }
    if (m_busyTimer->Running() && m_busyTimer->TicksLeft() >= ticks)
        return;
    m_busyTimer->Stop();
    m_busyTimer->Set(ticks);
    m_busyTimer->Start(false);
}

bool TVynXmlClient::IsBusy()
{
    return m_busyTimer->Running();
}

bool TVynXmlClient::IsUploading()
{
    TLockGuard lock(*this);
    return m_uploading;
}

bool TVynXmlClient::IsConnected()
{
    TLockGuard lock(*this);
    return m_connected;
}

std::size_t TVynXmlClient::PendingKinds()
{
    TLockGuard lock(*this);
    return m_queriedKinds.size();
}

void TVynXmlClient::ClearQueriedKinds()
{
    TLockGuard lock(*this);
    m_queriedKinds.clear();
}

std::uint32_t TVynXmlClient::PostToQueue(std::uint16_t id, std::uint32_t param, const void* data,
                                         std::uint16_t length, TBaseClass* sender)
{
    return m_linkQueue ? m_linkQueue->PostMessageA(id, param, data, length, sender) : 0;
}

std::string TVynXmlClient::LocalAddress()
{
    TLockGuard lock(*this);
    // The panel calls this address back: on the TLS route it is this end of the TLS
    // connection, never the panel's host.
    if (m_tls)
        return m_tls->LocalAddress();
    unsigned char address[4]{};
    m_socket->OwnAddress(address);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    return text;
}

std::string TVynXmlClient::PeerAddress()
{
    TLockGuard lock(*this);
    if (m_tls)
        return m_tls->PeerAddress();
    // Through the dialer's tunnel the panel is not where the own socket was last opened to.
    if (!m_connected || m_dialer->IsTunnelUp())
        return {};
    const in_addr address = m_socket->Address().sin_addr;
    // A socket that holds no address gives an empty text rather than 0.0.0.0.
    if (address.s_addr == 0)
        return {};
    // Starts as all zeros, so a failed conversion returns an empty string.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

void TVynXmlClient::Report(std::uint16_t id, std::uint32_t param, const void* data, std::size_t length)
{
    if (!m_mainQueue)
        return;
    // A message carries at most 65,535 bytes.
    const auto capped = static_cast<std::uint16_t>(std::min<std::size_t>(length, 0xFFFF));
    // Anything longer is cut: of 70,000 bytes the first 65,535 are sent, where a bare cast would
    // have kept only the low 16 bits of the length, 4,464.
    m_mainQueue->PostMessageA(id, param, data, capped, this);
}

void TVynXmlClient::SendPending()
{
    TLockGuard lock(*this);
    ExtendBusyTimer(busyTicks);
    while (m_sendBuffer->Count() > 0)
    {
        if (m_connected)
        {
            // Works on the buffer in place, so the routes below must read the data and length
            // afterwards; padding can make the block longer.
            if (m_enciphered && m_cipher)
                m_cipher->Encrypt(m_sendBuffer.get());
            Report(MSG_LINK_SENDING, 0);
            // One route: the dialer's tunnel when it is up, else the TLS client, else the socket.
            if (m_dialer->IsTunnelUp())
            {
                const unsigned char* bytes = m_sendBuffer->Data();
                // SendData is given a 16-bit count, so a long block goes in pieces: 100,000 bytes
                // as 65,535 and then 34,465.
                for (std::uint32_t left = m_sendBuffer->Len(); left > 0;)
                {
                    const auto piece = static_cast<std::uint16_t>(std::min<std::uint32_t>(left, 0xFFFF));
                    m_dialer->SendData(bytes, piece);
                    bytes += piece;
                    left -= piece;
                }
            }
            else if (m_tls)
            {
                m_tls->Send(m_sendBuffer->Data(), m_sendBuffer->Len());
            }
            else
            {
                m_socket->Write(m_sendBuffer.get());
            }
            // Traffic in either direction puts off the idle test, here and in HandData; a test
            // timer that is not running stays off.
            if (m_testTimer->Running())
                m_testTimer->Start(false);
            // From the first request not answered yet: later ones do not put the time-out off.
            if (!m_answerTimer->Running())
                m_answerTimer->Start(false);
        }
        // Stands outside the test for a link: unsent blocks are dropped too, and without this step
        // the loop would not end.
        m_sendBuffer->Remove();
    }
}

void TVynXmlClient::OnLinkEvent(TMessage* message)
{
    if (auto* client = dynamic_cast<TVynXmlClient*>(message->Owner()))
    {
        {
            TLockGuard lock(*client);
            client->HandleLinkEvent(message);
        }
        // Handed to the main window outside the lock: its handler takes the lock at once.
        // The client outlives this: its destructor waits for the event being handled.
        client->HandOver();
    }
}

// Leaves the client ready for another link. Runs with the lock held, and also when no link was up,
// so an open that ends in a closed event is reported too.
void TVynXmlClient::LinkDown(const char* text, E_LinkFailure failure)
{
    Report(MSG_LINK_CLOSED, failure);
    statics.Print(1, "%s", text);
    m_answerTimer->Stop();
    m_connected = false;
    m_uploading = false;
    m_resultOpen = false;
    m_parser->Reset();
    ForgetPendingTexts();
    // Their answers will never be read: the texts of this link are forgotten.
    m_unansweredChanges.clear();
}

// Called with the lock held, from the link thread on a time-out and from AnalyseReceived on an
// oversized answer. The test of m_connected keeps a link that is already down from being reported
// again.
void TVynXmlClient::EndLink(E_LinkFailure failure)
{
    if (!m_connected)
        return;
    CloseRoute();
    LinkDown(failure == LF_NO_ANSWER ? "XML client disconnected: no answer\n"
                                     : "XML client disconnected: answer past its limit\n",
             failure);
}

std::uint32_t TVynXmlClient::ReadHeld() const
{
    return m_socket->ReadHeld();
}

void TVynXmlClient::CloseRoute()
{
    if (m_tls)
    {
        m_tls->Disconnect();
    }
    else
    {
        m_socket->Close();
        m_dialer->Disconnect();
    }
}

void TVynXmlClient::HandleLinkEvent(TMessage* message)
{
    switch (message->id)
    {
    case MSG_TIMER_EXPIRED:
        // An expiry posted before its timer was started again or stopped is stale: the panel's
        // traffic that came meanwhile, or the login sent, has overtaken it.
        if (message->sender == m_testTimer && m_testTimer->IsCurrent(*message) && m_connected)
        {
            // Since sends and receives restart this timer, its expiry while connected means that
            // the link was silent for the timer's whole run.
            CloseRoute();
            LinkDown("XML client disconnected\n");
        }
        else if (message->sender == m_loginTimer && m_loginTimer->IsCurrent(*message))
        {
            SendLogin();
        }
        else if (message->sender == m_answerTimer && m_answerTimer->IsCurrent(*message))
        {
            EndLink(LF_NO_ANSWER);
        }
        break;
    case MSG_SOCKET_CONNECTED:
    case MSG_DIALER_CONNECTED:
    case MSG_TLS_CONNECTED:
        if (message->id == MSG_SOCKET_CONNECTED && message->sender != m_socket.get())
            break;
        // A tunnel is opened without OpenLink: each new one gets its LOGIN.
        if (message->id == MSG_DIALER_CONNECTED)
            m_loginSent = false;
        // Set before anything is sent, as SendPending drops its blocks while this is false.
        m_connected = true;
        // Clears what a link may have left behind when it ended without LinkDown, as after
        // CloseLink, so that the new link starts with a fresh document.
        m_resultOpen = false;
        m_parser->Reset();
        ForgetPendingTexts();
        m_unansweredChanges.clear();
        m_receiveBuffer->Clear();
        m_answerTimer->Stop();
        if (m_login.rmsLocation)
            SendRmsAuth();
        // The login does not go out at once: the expiry comes back as an event of its own, which
        // calls SendLogin. On an RMS location SendRmsAuth has run before it.
        m_loginTimer->Start(false);
        break;
    case MSG_SOCKET_CLOSED:
        // Events of other sockets are not the link's.
        if (message->sender == m_socket.get())
            LinkDown("XML client disconnected\n");
        break;
    case MSG_DIALER_CLOSED:
    case MSG_TLS_CLOSED:
        LinkDown("XML client disconnected\n");
        break;
    case MSG_SOCKET_DATA:
        if (message->sender != m_socket.get())
            break;
        if (auto* charged = dynamic_cast<TChargedMessage*>(message))
        {
            // Takes the read charge out of the message, so that it lasts until the text is parsed
            // rather than ending with the message. An uncharged message falls through to the plain
            // call.
            HandData(message->data.get(), message->length, m_enciphered, charged->TakeCharge());
            break;
        }
        [[fallthrough]];
    case MSG_DIALER_DATA:
        HandData(message->data.get(), message->length, m_enciphered);
        break;
    case MSG_TLS_DATA:
        // The TLS client delivers plain text, so the link cipher is left out whatever m_enciphered
        // says.
        HandData(message->data.get(), message->length, false);
        break;
    case MSG_SOCKET_ERROR:
        statics.Print(1, "XML client socket failure\n");
        break;
    case MSG_DIALER_LED_ON:
    case MSG_DIALER_LED_OFF:
        Report(message->id, message->param);
        break;
    default:
        break;
    }
}

void TVynXmlClient::HandData(const unsigned char* bytes, std::uint32_t length, bool viaCipher,
                             TReadCharge charge)
{
    if (m_testTimer->Running())
        m_testTimer->Start(false);
    // Any data counts as an answer, even too little for a whole cipher block; the next SendPending
    // starts the timer anew.
    m_answerTimer->Stop();
    Report(MSG_SOCKET_DATA, 0);
    if (!bytes || length == 0)
        return;
    std::uint32_t ready = length;
    unsigned char* block = nullptr;
    if (viaCipher && m_cipher)
    {
        // Only whole cipher blocks can be deciphered, and TCP cuts the stream anywhere. With
        // 8-byte blocks, 5 bytes held over and 20 new ones make 25: 24 are deciphered and handed
        // on, and 1 stays, still enciphered, for the next call. Fewer than 8 in all hand on
        // nothing yet.
        m_receiveBuffer->AppendBytes(bytes, length);
        const std::uint32_t total = m_receiveBuffer->Len();
        const std::uint32_t rest = total % m_cipher->BlockSize();
        ready = total - rest;
        if (ready == 0)
            return;
        m_cipher->Decrypt(m_receiveBuffer->Data(), ready);
        block = new unsigned char[ready];
        m_receiveBuffer->RemoveBytes(ready, block);
    }
    else
    {
        // Copied because the window reads the text later, when the message that brought it may be
        // gone.
        block = new unsigned char[length];
        std::memcpy(block, bytes, length);
    }
    LogReceived(reinterpret_cast<const char*>(block), ready);
    m_staleTexts.erase(block); // freed since, its address taken again
    // Assigns rather than just inserts: if an entry is left for an address that the heap has given
    // out again, it takes the new charge.
    m_pendingTexts.insert_or_assign(block, std::move(charge));
    m_handOver.push_back({block, ready});
}

void TVynXmlClient::HandOver()
{
    std::vector<T_Text> texts;
    Platform::HWND window = nullptr;
    {
        TLockGuard lock(*this);
        if (m_handOver.empty())
            return;
        // Swapping empties the member, so each text is posted once and the loop below can run
        // without the lock.
        texts.swap(m_handOver);
        window = m_host ? m_host->MainWindow() : nullptr;
    }
    for (const T_Text& text : texts)
    {
        // The main window frees each text it handles; one it never will (its handle gone
        // first) is freed here. A freed address taken again is cleared from the sets by HandData.
        unsigned char* block = text.block;
        if (window &&
            Platform::PostMessageThen(window, WM_XML_RECEIVED, text.length,
                                      reinterpret_cast<Platform::LPARAM>(block), [block] { delete[] block; }))
            continue;
        // The block may already be freed at this point; its address serves only as a key.
        TLockGuard lock(*this);
        m_pendingTexts.erase(block);
        m_staleTexts.erase(block);
        // Only for a block that was not passed to PostMessageThen. Once that is called it has the
        // deleter, and the freeing is left to it.
        if (!window)
            delete[] block;
    }
}

// Moves the addresses to the stale set instead of just dropping them: messages for these blocks
// may still be waiting at the window, and AnalyseReceived must recognise them when they come.
// Clearing the map also gives up their read charges.
void TVynXmlClient::ForgetPendingTexts()
{
    for (const auto& pending : m_pendingTexts)
        m_staleTexts.insert(pending.first);
    m_pendingTexts.clear();
}

void TVynXmlClient::AnalyseReceived(const char* bytes, std::uint32_t length)
{
    TLockGuard lock(*this);
    // Text that a link received before it went down is not read into the next one.
    const auto* block = reinterpret_cast<const unsigned char*>(bytes);
    // Erasing ends the mark as well, so it cannot hit a later text that gets the same address.
    if (m_staleTexts.erase(block) > 0)
        return;
    // Charged until parsed: the socket reads on only as the window catches up.
    const auto pending = m_pendingTexts.extract(block);
    while (length > 0)
    {
        // The parser takes a 16-bit length, so a text of 70,000 bytes is parsed as 65,535 and then
        // 4,465.
        const auto piece = static_cast<unsigned short>(std::min<std::uint32_t>(length, 0xFFFF));
        if (!m_parser->AnalyseData(bytes, piece))
        {
            // Read before EndLink, which resets the parser. Only the three refusals for size,
            // count and depth end the link; after another one the loop goes on with the next
            // piece.
            const E_XmlRefusal refusal = m_parser->Refusal();
            if (refusal == E_XmlRefusal::tooMany || refusal == E_XmlRefusal::tooLarge ||
                refusal == E_XmlRefusal::tooDeep)
            {
                statics.Print(1, "XML client: %s\n", TXmlParser::RefusalText(refusal));
                EndLink(LF_DOCUMENT_TOO_LARGE);
                return;
            }
        }
        bytes += piece;
        length -= piece;
    }
}

namespace
{
// Elements whose text never reaches a trace.
constexpr const char* secretElements[] = {"PIN>",          "PASS>",          "PASSWORD>",
                                          "INST_PIN>",     "MASTER_PIN>",    "PIN_CODE>",
                                          "PPP_PASSWORD>", "DES3_PASSWORD>", "RMS_PASS>"};

// The names end in '>', so the entry for PIN does not match PIN_CODE, which has its own. The
// length test comes first and keeps the comparison inside the text.
bool OpensSecret(const char* text, std::uint32_t at, std::uint32_t length)
{
    for (const char* name : secretElements)
    {
        const std::size_t n = std::strlen(name);
        if (at + n <= length && std::memcmp(text + at, name, n) == 0)
            return true;
    }
    return false;
}
} // namespace

// Works in place and keeps the length: "<PIN>1234</PIN>" becomes "<PIN>****</PIN>". If one piece
// ends as "<PASS>ab" and the next begins "cd</PASS>", inSecret is still true at the start of the
// second call, so both halves become stars.
void MaskSecrets(std::string& text, bool& inSecret)
{
    const std::size_t length = text.size();
    for (std::size_t i = 0; i < length; ++i)
    {
        if (inSecret)
        {
            if (text[i] == '<')
                inSecret = false;
            else
                text[i] = '*';
        }
        else if (text[i] == '<' && i + 1 < length && text[i + 1] != '/' &&
                 OpensSecret(text.data(), static_cast<std::uint32_t>(i + 1),
                             static_cast<std::uint32_t>(length)))
        {
            // Jumps to the '>' that OpensSecret has just matched, so the search succeeds; the
            // loop's own step then lands on the first character of the secret.
            i = text.find('>', i);
            inSecret = true;
        }
    }
}

void TVynXmlClient::LogReceived(const char* bytes, std::uint32_t length)
{
    TConsole* console = statics.pConsole();
    if (!console || !bytes)
        return;
    // A copy, because the block itself still has to be parsed with its real text.
    std::string text(bytes, length);
    // Masked even when not shown: a secret cut between two pieces is masked in both.
    MaskSecrets(text, m_traceInSecret);
    if (console->Admits(3))
    {
        // The text is passed on as a C string, which would end at the first zero byte.
        std::erase(text, '\0');
        console->TextOutA(3, text.c_str());
    }
}
