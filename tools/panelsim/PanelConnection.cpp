/*
 * Serves one program's link to a simulated panel: it reads XML requests from a socket, acts on the
 * shared TPanelSim and sends back XML answers. Receive takes bytes in and Serve feeds them to the
 * parser a tag at a time; the grammar's rows call the static On handlers, which hand text to
 * Answer, AnswerChange or m_stream. Flush moves gathered text to the queue and SendQueued to the
 * socket. Handlers see an element's start and end as separate calls, so request state is kept in
 * members between them. Configuration requests need a login followed by the installer's password.
 */
#include "tools/panelsim/PanelConnection.h"

#include "kov/runtime/Buffer.h"
#include "kov/runtime/XmlGet.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "tools/panelsim/PanelKeypad.h"
#include "tools/panelsim/PanelSim.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace KovLibrary;

namespace
{
// Stands in a row whose element is known but asks for no action. The user name of a login is such
// a row: it is read and not compared with anything.
std::uint16_t Ignore(T_XmlInstance*, T_XmlElement*, bool, bool)
{
    return 0;
}

// Token 0 marks the end of a table, so a new row has to go before it.
constexpr _xmlFnc End{0, nullptr, Ignore, nullptr, false};

// The panel's grammar of requests.
struct TRequestGrammar
{
    // The rows hold raw pointers into these vectors. Once the constructor has taken a data()
    // pointer, the vector behind it must not grow and the grammar must not be copied or moved.
    std::vector<_xmlFnc> kindSelector;
    std::vector<_xmlFnc> login;
    std::vector<_xmlFnc> set;
    std::vector<_xmlFnc> config;
    std::vector<_xmlFnc> sysdate;
    std::vector<_xmlFnc> root;

    // The tables are filled from the leaves up, because data() is taken as soon as a parent row is
    // written: kindSelector and sysdate come before config, and login, set and config before root.
    // A table filled after its parent would leave the parent with a pointer to nothing or to freed
    // rows.
    TRequestGrammar()
    {
        using C = TPanelConnection;
        // A CREATE or UPDATE picks its class's row here: its children are the class's fields.
        for (std::uint8_t cls = 1; cls < VYN_CLASS_COUNT; ++cls)
        {
            // A class without an element token is left out, since a row with token 0 would look
            // like the end of the table and hide the classes after it.
            if (ElementToken(cls))
                kindSelector.push_back({ElementToken(cls), nullptr, nullptr,
                                        TVynEntity::ElementTable(static_cast<T_VynClass>(cls)), false});
        }
        kindSelector.push_back({0, nullptr, nullptr, nullptr, false});
        login = {{XML_USERNAME, TXmlGet::Text, Ignore, nullptr, false},
                 {XML_PASS, TXmlGet::Text, C::OnLoginValue, nullptr, false},
                 End};
        set = {{XML_MSN, nullptr, C::OnNumber, nullptr, false},
               {XML_CLIP, nullptr, C::OnNumber, nullptr, false},
               {XML_NEW_STATE, TXmlGet::UnsignedDecimal, C::OnSetValue, nullptr, false},
               {XML_DIAGNOSED_ENTITY, TXmlGet::UnsignedDecimal, C::OnSetValue, nullptr, false},
               End};
        sysdate = {{XML_DATETIME, TXmlGet::Text, C::OnSysdateValue, nullptr, false},
                   {XML_UTC_DATETIME, TXmlGet::Text, C::OnSysdateValue, nullptr, false},
                   End};
        config = {{XML_CREATE, nullptr, C::OnEntityRequest, kindSelector.data(), false},
                  {XML_UPDATE, nullptr, C::OnEntityRequest, kindSelector.data(), false},
                  {XML_REMOVE, nullptr, C::OnRemove, nullptr, false},
                  {XML_SYSDATE, nullptr, C::OnSysdate, sysdate.data(), false},
                  End};
        root = {{XML_LOGIN, nullptr, C::OnLogin, login.data(), true},
                {XML_PASSWORD, TXmlGet::Text, C::OnPassword, nullptr, true},
                {XML_QUERY, nullptr, C::OnQuery, nullptr, true},
                {XML_CONFIG, nullptr, nullptr, config.data(), true},
                {XML_SET, nullptr, C::OnSet, set.data(), true},
                {XML_RESULT, nullptr, C::OnProgramResult, nullptr, true},
                {XML_HIJACK, nullptr, TPanelKeypad::OnHijack, TPanelKeypad::HijackRows(), true},
                {XML_FORCE_EXT_DIAGN, TXmlGet::UnsignedDecimal, C::OnForceExtDiagn, nullptr, true},
                {0, nullptr, Ignore, nullptr, true}};
    }
};

const _xmlFnc* RequestGrammar()
{
    // Built at the first connection and kept until the program ends, so the row pointers that
    // parsers hold stay good. It is const, and the connections share it.
    static const TRequestGrammar grammar;
    return grammar.root.data();
}

TPanelConnection* ConnectionOf(T_XmlInstance* instance)
{
    return instance ? XmlInstanceAs<TPanelConnection>(instance->instance) : nullptr;
}

// Text that does not start with a number gives 0, and trailing characters are passed over: 12a
// gives 12. The handlers count on this, as 0 stands for no single entity in their requests.
std::uint32_t NumberAttribute(T_XmlInstance* instance, T_XmlElement* element, std::uint16_t attribute)
{
    return static_cast<std::uint32_t>(
        std::strtoul(XmlAttributeText(instance, element, attribute).c_str(), nullptr, 10));
}

const char* Name(std::uint16_t token)
{
    return GetKeyword(XmlKeywords, token)->keyword;
}

// The element's text exactly as it came, its references resolved: nothing stripped from its
// start, and a NUL in it (a character reference) does not end it.
std::string ExactText(const T_XmlElement* element)
{
    if (!element || !element->data)
        return {};
    return std::string(element->data, element->length);
}

// Dutch text for the person at the program. EndUpload sends it when entities already answered as
// applied could not be written after all.
const char* const uploadNotWritten =
    "De upload kon niet worden opgeslagen; het paneel houdt zijn vorige configuratie.";
} // namespace

// Sets up two parsers: m_parser reads requests with the grammar and calls back with this
// connection as its instance, and m_writer only writes entity elements. The instance handed over
// is the object's own address, so a connection must stay where it was made.
TPanelConnection::TPanelConnection(TPanelSim* sim, int handle, bool enciphered)
    : TBaseClass("TPanelConnection"), m_sim(sim), m_handle(handle), m_enciphered(enciphered)
{
    m_client = {RequestGrammar(), XmlKeywords, XmlInstance(this)};
    m_parser = std::make_unique<TXmlParser>(&m_client);
    HideSecrets(*m_parser);
    // One client without grammar or instance is enough for all writers, as they never read. It is
    // static because the parsers keep using it after the constructor has returned.
    static T_XmlClient writerClient{nullptr, XmlKeywords, nullptr};
    m_writer = std::make_unique<TXmlParser>(&writerClient);
    // When not every link is logged, this one stays silent until its first accepted login. OnLogin
    // then writes the connected line late, and Close writes a closed line only if m_logged was set
    // by then.
    m_logged = m_sim->LogsEveryLink();
    if (m_logged)
        m_sim->Event("connected " + std::string(enciphered ? "enciphered" : "plain"));
    if (m_sim->Options().announce)
        Answer("<RESULT><PROT_VERSION>1</PROT_VERSION></RESULT>");
}

TPanelConnection::~TPanelConnection()
{
    Close();
}

// Ends the link once and settles all it leaves behind: buffers, an answer under way, an upload,
// refusals and the keypad. The strings are swapped with empty ones because clear() would keep
// their memory. The destructor calls this too, so a second call has to do nothing.
void TPanelConnection::Close()
{
    if (m_handle < 0)
        return;
    ::shutdown(m_handle, SHUT_RDWR);
    ::close(m_handle);
    // Set before the steps below, so that a call from one of them back into Close returns at the
    // check above.
    m_handle = -1;
    // What it held is given back at once: a dropped link may have held the cap.
    std::string().swap(m_queued);
    m_queuedAt = 0;
    std::string().swap(m_out);
    std::string().swap(m_pending);
    std::string().swap(m_pushed);
    m_stream = nullptr;
    // These records are offsets into m_out, which has just been emptied, so they have to go with
    // it.
    m_changeAnswers.clear();
    if (const std::string transfer = m_transfer.Ended(TPanelTransfer::T_Clock::now(), true);
        !transfer.empty())
        m_sim->Event(transfer);
    // An upload that ends with its link is written now; when that fails there is nobody left
    // to tell, and the panel goes back to what its file holds. A file that holds everything
    // already is left as it is. The closed line comes after the write, so whoever waits for it
    // finds the file in place.
    if (const TPanelSim::T_Saved saved = m_sim->SaveChanges(); saved == TPanelSim::T_Saved::Written)
        m_sim->Event("saved");
    else if (saved == TPanelSim::T_Saved::Failed)
        m_sim->Undo();
    // A link that never logged in is passed on with its number of refusals, which it may have
    // counted without writing a line.
    if (!m_everLoggedIn)
        m_sim->StrangerClosed(m_refusals);
    if (m_logged)
    {
        // The total of refusals comes before the closed line, so that the closed line ends the
        // link's part of the log.
        TellRefusals();
        m_sim->Event("closed " + std::to_string(m_sent) + " " + std::to_string(m_receivedTotal));
    }
    m_sim->Keypad().LinkClosed(this);
}

int TPanelConnection::MillisecondsToUploadIdle() const
{
    return m_transfer.MillisecondsToIdle(TPanelTransfer::T_Clock::now(),
                                         std::chrono::milliseconds(m_sim->Options().uploadTimeoutMs));
}

// Ends an upload that has gone quiet. The order matters: Close saves pending changes, so Undo has
// to run first, or half an upload would be written to the file as the panel's configuration.
void TPanelConnection::UploadIdle()
{
    m_sim->Event("upload quiet for " + std::to_string(m_sim->Options().uploadTimeoutMs) +
                 " ms: ended and undone");
    if (const std::string line = m_transfer.UploadEnded(); !line.empty())
        m_sim->Event(line);
    m_sim->Undo();
    Close();
}

// Gives the wait until a login is overdue: -1 when no limit applies, 0 when the time is up. One
// accepted login lifts the limit for the rest of the link, even if a later login is refused.
int TPanelConnection::MillisecondsToLogin() const
{
    const std::uint32_t timeout = m_sim->Options().loginTimeoutMs;
    if (Closed() || m_everLoggedIn || timeout == 0)
        return -1;
    // Rounded up, so that a wait of this length does not end just before the limit. With a limit
    // of 5000 ms and 1200.3 ms gone, 3799.7 ms are left and 3800 is returned.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(m_connectedAt + std::chrono::milliseconds(timeout) -
                                                     std::chrono::steady_clock::now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void TPanelConnection::LoginOverdue()
{
    if (m_logged)
        m_sim->Event("ended: no login within " + std::to_string(m_sim->Options().loginTimeoutMs) + " ms");
    Close();
}

// The amount of unread answers at which the link is no longer served. Until the installer's
// password is accepted, strangerHold caps it, whatever the option allows.
std::size_t TPanelConnection::HoldMark() const
{
    const std::size_t hold = m_sim->Options().holdQueued;
    return m_authorised ? hold : std::min(hold, strangerHold);
}

// True while more requests may be taken from the link. Serve stops on the same conditions, so
// bytes are not read in that it would then leave lying.
bool TPanelConnection::Open() const
{
    return !Closed() && !m_closeWhenSent && Queued() < HoldMark() && !AnswerHeld();
}

// Gives the time a held answer still has to wait, or -1 when nothing is held. Unlike
// MillisecondsToLogin it never returns 0: a moment that has passed counts as no wait. Rounding up
// makes 0.4 ms into 1.
int TPanelConnection::MillisecondsToAnswer() const
{
    if (Closed())
        return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(m_answerAt - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : -1;
}

// Reports a compared login or password under the peer's address and takes over the moment before
// which no answer may leave. m_authorised must have its new value before this is called, since it
// decides whether the address is also reported as accepted.
void TPanelConnection::Guessed(bool refused)
{
    unsigned char bytes[4] = {};
    if (!PeerAddress(bytes))
        return;
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    const steady_clock::time_point answerAt(milliseconds(m_sim->Guesses().Guessed(address, refused, now)));
    // The later moment wins, so a second guess in the same pass can lengthen the wait but not
    // shorten it.
    m_answerAt = std::max(m_answerAt, answerAt);
    if (m_authorised)
        m_sim->Guesses().Accepted(address, now);
}

// Reads once from the socket, deciphers what is complete and serves it. A link without the
// installer's password gets a smaller read. A result of 0 means the peer has closed, and an error
// other than an interrupted or empty read closes the link as well.
void TPanelConnection::Receive()
{
    char bytes[65536];
    const ssize_t n = ::recv(m_handle, bytes, m_authorised ? sizeof bytes : strangerRead, 0);
    if (n <= 0)
    {
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        Close();
        return;
    }
    // An upload's progress is its requests (OnEntityRequest, OnRemove): a link that sends
    // only blanks must not hold it open.
    if (!m_transfer.Uploading())
        m_transfer.Active(TPanelTransfer::T_Clock::now());
    m_received.append(bytes, static_cast<std::size_t>(n));
    m_receivedTotal += static_cast<std::uint64_t>(n);
    std::size_t ready = m_received.size();
    if (m_enciphered)
    {
        // The cipher works on blocks of 8 bytes. Of 21 bytes, 16 are deciphered now and 5 stay
        // enciphered in m_received until the next read completes their block.
        ready -= ready % 8;
        m_sim->Cipher()->Decrypt(reinterpret_cast<unsigned char*>(m_received.data()), ready);
    }
    m_pending.append(m_received, 0, ready);
    // Only the deciphered part is removed. What stays must still be enciphered text, or it would
    // be deciphered twice.
    m_received.erase(0, ready);
    Serve();
}

// Works through m_pending until it is used up, the link's share of answers for this pass is spent,
// the queue is at its hold mark, or an answer is held back. What is left stays in m_pending for a
// later pass. Answers gather in m_out and go out together in the Flush at the end.
void TPanelConnection::Serve()
{
    // The parser is handed a tag at a time, so that it has read at most one request whole when
    // the link's share of this pass is looked at, or its queue.
    const auto answered = [this] { return m_sent + Queued() + m_out.size(); };
    // The sum covers bytes sent, queued and not yet flushed, so an answer goes on counting while
    // it moves from one to the next. The difference from this start value is what the pass has
    // produced.
    const std::uint64_t before = answered();
    std::size_t at = 0;
    // While this is set, Answer gathers text without flushing each piece, and may add to m_out
    // directly because no pushed text can come between.
    m_receiving = true;
    while (!Closed() && !m_closeWhenSent && !AnswerHeld() && answered() - before < passAnswers)
    {
        // An answer under way goes before the requests after it, a piece at a time while the
        // queue is below the hold mark.
        if (m_stream)
        {
            // The answer keeps its place in m_stream and goes on in a later pass, before the
            // requests behind it.
            if (Queued() >= HoldMark())
                break;
            StreamPiece();
            continue;
        }
        if (at >= m_pending.size())
            break;
        const std::size_t tagEnd = m_pending.find('>', at);
        // A piece ends just after the next closing bracket, or at the end of what has arrived, and
        // is never longer than maxText. Its length is passed on as an unsigned short, so maxText
        // has to stay within 65535.
        const std::size_t end =
            std::min(tagEnd == std::string::npos ? m_pending.size() : tagEnd + 1, at + TXmlParser::maxText);
        // Has to run before the parser gets the piece, because the password handlers called from
        // there read m_controlInSecret.
        NoteControlBytes(std::string_view(m_pending).substr(at, end - at));
        // A link that has not logged in has nothing large to say.
        m_parser->SetDocumentLimit(m_authorised ? TXmlParser::defaultDocumentLimit : untrustedDocument);
        if (!m_parser->AnalyseData(m_pending.data() + at, static_cast<unsigned short>(end - at)))
            DocumentRefused();
        at = end;
    }
    m_receiving = false;
    if (Closed())
        return;
    // The served part is cut off once after the loop, so the rest is not moved for each tag.
    m_pending.erase(0, at);
    Flush();
}

void TPanelConnection::DocumentRefused()
{
    // A link whose lines are not logged counts it among its refusals.
    if (!m_logged)
    {
        ++m_refusals;
        return;
    }
    // At every power of two: a peer that keeps sending them costs a few lines.
    if (const std::uint64_t n = ++m_documentsRefused; (n & (n - 1)) == 0)
        m_sim->Event(std::string("document refused: ") + TXmlParser::RefusalText(m_parser->Refusal()) + " (" +
                     std::to_string(n) + " on this link)");
}

// Text takes one of three ways. On a link that is closed or closing it is dropped. If it comes
// from outside Serve while a streamed answer is under way it waits in m_pushed, because it would
// otherwise land in the middle of that answer's XML. Otherwise it joins m_out, and outside Serve
// it is flushed at once.
void TPanelConnection::Answer(const std::string& text)
{
    if (Closed() || m_closeWhenSent)
        return;
    if (m_stream && !m_receiving)
    {
        m_pushed += text;
        return;
    }
    m_out += text;
    // Answers past the cap go to the link at once, to see whether it takes them.
    if (!m_receiving || m_out.size() + Queued() > m_sim->Options().maxQueued)
        Flush();
}

void TPanelConnection::AnswerChange(const std::string& text, const std::string& refusal)
{
    // An answer tells the program its change is kept: it is on disk first, with the other
    // changes of the pass in one write (TPanelSim::WriteChanges). An upload is written whole
    // at its end, so that the file never holds half of one.
    if (Closed() || m_closeWhenSent)
        return;
    // The position is taken before the text is added, so it points at the answer's first byte.
    // Both answers have to be known now, as the outcome of the write comes later through
    // ChangesWritten.
    m_changeAnswers.push_back({m_out.size(), text.size(), refusal});
    m_out += text;
}

// Called with the outcome of the write. If it failed, each recorded answer in m_out is replaced by
// its refusal, while the answers between them stay as they are and keep their order.
void TPanelConnection::ChangesWritten(bool written)
{
    if (m_changeAnswers.empty())
        return;
    if (!written)
    {
        std::string out;
        std::size_t from = 0;
        // The records were made while m_out grew, so they are in ascending order and one walk is
        // enough. With one answer at 3 of length 4 in a text of 9 bytes, bytes 0 to 2 are copied,
        // the refusal is put in, and the rest is copied from 7 on.
        for (const T_ChangeAnswer& answer : m_changeAnswers)
        {
            out.append(m_out, from, answer.at - from);
            out += answer.refusal;
            from = answer.at + answer.length;
        }
        out.append(m_out, from);
        m_out.swap(out);
    }
    // Cleared before the flush, because the offsets mean nothing once m_out has been moved to the
    // queue.
    m_changeAnswers.clear();
    if (!m_receiving)
        Flush();
}

// Takes the next piece of the answer under way from m_stream, which returns true with its last
// piece. Text pushed in the meantime follows right behind that last piece.
void TPanelConnection::StreamPiece()
{
    std::string piece;
    const bool whole = m_stream(piece);
    // Cleared before Flush, which pads to a whole block only when no answer is under way. Left
    // set, the last bytes of an enciphered answer would go on waiting for a next piece.
    if (whole)
        m_stream = nullptr;
    m_out += piece;
    if (whole)
    {
        m_out += m_pushed;
        std::string().swap(m_pushed);
    }
    // The piece is flushed before a possible Close, which throws away whatever has not been sent.
    Flush();
    if (m_dropAfterPiece)
        Close();
}

// Notes whether a password came with raw control bytes, which makes OnLogin and OnPassword refuse
// it. It counts on Serve's pieces, which hold at most one tag, at their end. A control character
// written as a character reference consists of ordinary bytes here and is not noted.
void TPanelConnection::NoteControlBytes(std::string_view piece)
{
    const std::size_t open = piece.find('<');
    const std::string_view text = piece.substr(0, open);
    // Added to what was found before, since a long text can be spread over several pieces before
    // its end tag comes.
    m_controlInText =
        m_controlInText ||
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
    if (open == std::string_view::npos)
        return;
    // A password's end tag: its text is whole.
    if (const std::string_view tag = piece.substr(open + 1); tag.starts_with('/'))
    {
        // The name runs from behind the slash to the first blank, slash or bracket. For an end tag
        // called NAME the search stops at position 5, so 4 characters are taken from position 1.
        const std::string_view name = tag.substr(1, tag.find_first_of(" \t\r\n/>", 1) - 1);
        if (name == Name(XML_PASS) || name == Name(XML_PASSWORD))
            m_controlInSecret = m_controlInText;
    }
    // A tag ends the text before it, so the next text starts without a mark.
    m_controlInText = false;
}

// Sends as much of the queue as the socket takes and leaves the rest for a later call. While an
// answer is held nothing is sent at all, so later answers cannot pass it.
void TPanelConnection::SendQueued()
{
    if (AnswerHeld())
        return;
    // The fragment option sends the queue in single bytes, so that the reader gets its answers in
    // small parts.
    const std::size_t step = m_sim->Options().fragment ? 1 : Queued();
    while (Queued() && !Closed())
    {
        // Without MSG_NOSIGNAL, a send to a link the peer has closed would raise SIGPIPE and could
        // end the whole simulator. With it the send fails, and the link is closed below.
        const ssize_t n =
            ::send(m_handle, m_queued.data() + m_queuedAt, std::min(step, Queued()), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0)
        {
            Close();
            return;
        }
        m_queuedAt += static_cast<std::size_t>(n);
        m_sent += static_cast<std::uint64_t>(n);
    }
    // What was sent is cut off once it is half the queue, so that a long queue is not moved
    // at every send.
    if (m_queuedAt == m_queued.size())
    {
        m_queued.clear();
        m_queuedAt = 0;
    }
    else if (m_queuedAt > m_queued.size() / 2)
    {
        // With 100 bytes queued and 60 sent, the 60 are cut off; with 40 sent they stay and
        // m_queuedAt alone marks the place.
        m_queued.erase(0, m_queuedAt);
        m_queuedAt = 0;
    }
    // Close was put off until the last answer had left, and this is the moment.
    if (!Queued() && m_closeWhenSent)
        Close();
}

// Moves m_out to the send queue, enciphered if the link is, and tries to send it. On a closing
// link the text is thrown away. While changes wait to be written all of m_out stays back, not just
// the answers to them, so that answers leave in the order of their requests.
void TPanelConnection::Flush()
{
    if (m_out.empty() || Closed() || m_closeWhenSent)
    {
        m_out.clear();
        return;
    }
    if (ChangesWaiting())
        return;
    if (m_sim->Options().slowMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_sim->Options().slowMs));
    std::string bytes;
    bytes.swap(m_out);
    if (m_enciphered)
    {
        // In the middle of an answer under way, the bytes past the last whole block wait for
        // the next piece: no padding goes into an answer.
        if (m_stream)
        {
            // Of 21 bytes, the last 5 go back to m_out to be followed by the next piece, and 16 go
            // on to be enciphered.
            m_out.assign(bytes, bytes.size() / 8 * 8);
            bytes.resize(bytes.size() / 8 * 8);
            if (bytes.empty())
                return;
        }
        // Outside a streamed answer the text is filled up with NULs to a whole block: 21 bytes
        // become 24. A length that is already a multiple of 8 stays as it is.
        bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
        m_sim->Cipher()->Encrypt(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    }
    if (const std::uint64_t limit = m_sim->Options().dropAfterBytes;
        limit && m_sent + Queued() + bytes.size() >= limit)
    {
        // Cuts the text so that the link ends after exactly the set number of bytes. With a limit
        // of 1000, 600 sent and 300 queued, 100 bytes of the new text remain. The subtraction
        // cannot go below 0: after the limit is reached m_closeWhenSent lets no further text
        // through.
        bytes.resize(static_cast<std::size_t>(limit - m_sent - Queued()));
        m_closeWhenSent = true;
    }
    m_queued += bytes;
    SendQueued();
    // Checked after the attempt to send, so that only what the link did not take counts against
    // the cap.
    if (!Closed() && Queued() > m_sim->Options().maxQueued)
    {
        m_sim->Event("dropped: " + std::to_string(Queued()) + " bytes of answers not read");
        Close();
        return;
    }
    if (!Closed() && !m_held && Queued() >= HoldMark())
    {
        // Keeps the line from being written again at each flush while the queue stays above the
        // mark.
        m_held = true;
        m_sim->Event("held: " + std::to_string(Queued()) +
                     " bytes of answers not read; the link is read again once it reads");
    }
}

// Called after the refusal has been answered. Logins and passwords share one count, and when it
// reaches refusedLoginsAllowed the link is ended.
void TPanelConnection::LoginRefused()
{
    if (!m_everLoggedIn)
        m_sim->LoginAnswered(this, false);
    if (++m_refusedLogins < refusedLoginsAllowed)
        return;
    if (m_logged)
        m_sim->Event("ended: " + std::to_string(m_refusedLogins) + " refused logins or passwords");
    // Has to come before m_closeWhenSent is set, since Flush then throws m_out away and the last
    // refusal would be lost. If the answer is still queued, SendQueued closes the link after
    // sending it.
    Flush();
    m_closeWhenSent = true;
    if (!Queued())
        Close();
}

// Counts a request made without the needed passwords. The first refusalsLogged get a line of their
// own; after that the total is told at powers of two: 16 and 15 have no bit in common, so 16 is
// told, while 12 and 11 share one and 12 is not.
void TPanelConnection::Refused(const std::string& request)
{
    ++m_refusals;
    if (!m_logged)
        return;
    if (m_refusals <= refusalsLogged)
        m_sim->Event("refused " + request + ": not logged in", true);
    else if ((m_refusals & (m_refusals - 1)) == 0)
        TellRefusals();
}

// Tells the total unless the single lines have covered it or the same total was told before. Close
// and OnPassword can therefore call it without making a double line.
void TPanelConnection::TellRefusals()
{
    if (m_refusals <= refusalsLogged || m_refusals == m_refusalsTold)
        return;
    m_refusalsTold = m_refusals;
    m_sim->Event("refused " + std::to_string(m_refusals) + " requests in all: not logged in");
}

// Besides giving the answer, a false result has counted and perhaps logged the refusal, so it
// should be asked once per request.
bool TPanelConnection::Authorised(const std::string& request)
{
    if (!m_authorised)
        Refused(request);
    return m_authorised;
}

// A new login or password marks the end of an upload on this link. Without an upload, UploadEnded
// gives an empty line and nothing is saved here. If the write fails, the panel goes back to what
// its file holds and the program is told with an error message.
void TPanelConnection::EndUpload()
{
    const std::string line = m_transfer.UploadEnded();
    if (line.empty())
        return;
    m_sim->Event(line);
    // Its entities were answered as applied, to be written at its end: now.
    if (m_sim->SaveChanges() == TPanelSim::T_Saved::Failed)
    {
        m_sim->Undo();
        Answer("<RESULT><ERRORMSG>" + EscapedText(uploadNotWritten) + "</ERRORMSG></RESULT>");
    }
}

// Gives the peer's four address bytes in network order. It returns false and leaves the array
// alone if the link is closed or the peer has no IPv4 address.
bool TPanelConnection::PeerAddress(unsigned char address[4]) const
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (Closed() || ::getpeername(m_handle, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET)
        return false;
    std::memcpy(address, &peer.sin_addr.s_addr, 4);
    return true;
}

std::string TPanelConnection::Refusal(std::uint16_t type, std::uint16_t cls, const std::string& id) const
{
    return ResultStart(type, cls, -1) + "<ID>" + id + "</ID></RESULT>";
}

// Starts a RESULT and leaves it open: the caller adds the children and the end tag. A type or
// class of 0 leaves that attribute out. Negative codes are refusals; requests about one entity
// give its number back as the code when they succeed.
std::string TPanelConnection::ResultStart(std::uint16_t type, std::uint16_t cls, std::int32_t code) const
{
    std::string text = "<RESULT";
    if (type)
        text += std::string(" type=\"") + Name(type) + "\"";
    if (cls)
        text += std::string(" class=\"") + Name(cls) + "\"";
    text += " errorcode=\"" + std::to_string(code) + "\">";
    return text;
}

// Only keeps the password and its control-byte mark. The comparison waits for the end of the
// login, in OnLogin.
std::uint16_t TPanelConnection::OnLoginValue(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TPanelConnection* connection = ConnectionOf(instance);
    if (connection)
    {
        connection->m_loginPassword = ExactText(element);
        connection->m_loginPasswordControl = connection->m_controlInSecret;
    }
    return 0;
}

// Runs at the start and at the end of a login, or once if it has no children. The start clears the
// password, so that a login without one is not judged by the password of the login before it.
std::uint16_t TPanelConnection::OnLogin(T_XmlInstance* instance, T_XmlElement*, bool subBranch, bool final)
{
    TPanelConnection* connection = ConnectionOf(instance);
    if (!connection)
        return 0;
    if (subBranch && !final)
    {
        connection->m_loginPassword.clear();
        connection->m_loginPasswordControl = false;
        return 0;
    }
    // Comes before the new login is judged and answered, so that a message about a failed write
    // precedes the login's own answer.
    connection->EndUpload();
    TPanelSim* sim = connection->m_sim;
    connection->m_loggedIn =
        !connection->m_loginPasswordControl && connection->m_loginPassword == sim->Options().loginPassword;
    // Any login, accepted or not, takes back the installer's rights until the password is given
    // again. This comes before Guessed, which would otherwise report the address as accepted on
    // the old rights.
    connection->m_authorised = false;
    connection->Guessed(!connection->m_loggedIn);
    if (!connection->m_loggedIn)
    {
        sim->Event("login refused");
        connection->Answer(connection->ResultStart(XML_LOGIN, 0, -1) + "<ID>0</ID></RESULT>");
        connection->LoginRefused();
        return 0;
    }
    connection->m_everLoggedIn = true;
    sim->LoginAnswered(connection, true);
    if (!connection->m_logged)
    {
        connection->m_logged = true;
        sim->Event("connected " + std::string(connection->m_enciphered ? "enciphered" : "plain"));
    }
    sim->Event("login");
    sim->AddEvent({41, VYN_CLASS_USER, 8991, VYN_CLASS_SYSTEM, 1, "WinVyn", false});
    std::string answer = connection->ResultStart(XML_LOGIN, 0, 0);
    if (sim->Options().sendProduct)
        answer += "<PRODUCT>" + EscapedText(ModelName(sim->ProductCodeValue())) + "</PRODUCT>";
    answer += "<VERSION>" + EscapedText(sim->Options().version) + "</VERSION></RESULT>";
    if (sim->Options().garbage && !connection->m_garbageSent)
    {
        // The option adds its bytes behind the first accepted login of the link and not again, so
        // the program can go on after it.
        connection->m_garbageSent = true;
        static constexpr char garbage[] = "\x01\x02 garbage ~~ }{ \x7f\x1b[0m ;;; \xfe\xff";
        answer.append(garbage, sizeof garbage - 1);
    }
    connection->Answer(answer);
    return 0;
}

// Judges the installer's password, which opens the configuration. A refused one also takes back
// rights given earlier on the link.
std::uint16_t TPanelConnection::OnPassword(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TPanelConnection* connection = ConnectionOf(instance);
    if (!connection)
        return 0;
    connection->EndUpload();
    // The installer's password counts only on a link that has logged in.
    const bool accepted = connection->m_loggedIn && !connection->m_controlInSecret &&
                          connection->m_sim->Options().panelPassword == ExactText(element);
    // Has to be set before Guessed reads it.
    connection->m_authorised = accepted;
    // A password before the login is refused uncompared: no guess.
    if (connection->m_loggedIn)
        connection->Guessed(!accepted);
    if (accepted)
        connection->TellRefusals();
    connection->m_sim->Event(accepted ? "password" : "password refused");
    connection->Answer(connection->ResultStart(XML_PASSWORD, 0, accepted ? 0 : -1) + "<ID>0</ID></RESULT>");
    // Comes after Answer, because it may put the link in its closing state, in which Answer drops
    // its text.
    if (!accepted)
        connection->LoginRefused();
    return 0;
}

// Answers with all entities of a class. It only sets up m_stream; Serve then fetches the pieces as
// the queue empties, so a long list is not held in memory as a whole. A list that is absent or
// empty gets just the closing RESULT.
void TPanelConnection::AnswerKind(std::uint8_t kind)
{
    const std::uint16_t cls = ElementToken(kind);
    const TVynList* list = m_sim->Panel().GetList(static_cast<T_VynClass>(kind));
    const std::string end = std::string("<RESULT class=\"") + Name(cls) + "\"/>";
    if (!list || !list->First())
    {
        Answer(end);
        return;
    }
    m_transfer.Sent(static_cast<std::uint32_t>(list->Size()));
    // The entities from a number on: another link's change between two pieces is in the rest.
    m_stream = [this, kind, cls, end, next = std::uint32_t{0}, begun = false](std::string& out) mutable
    {
        TBuffer buffer(65535);
        if (!begun)
        {
            const std::string start = ResultStart(XML_CONFIG, cls, 0);
            buffer.Append(start.data(), static_cast<std::uint32_t>(start.size()));
            begun = true;
        }
        // Looked up anew for each piece, because entities may have been added or removed since the
        // last one. The function keeps a number, never a pointer, from one piece to the next.
        const TVynList* list = m_sim->Panel().GetList(static_cast<T_VynClass>(kind));
        const TVynEntity* entity = list ? list->Get(next) : nullptr;
        // If the entity with the wanted number is gone, the next higher one is taken. With next at
        // 5 and entities 4 and 7 left, 4 is passed over and the answer goes on with 7. This counts
        // on a list in ascending order.
        for (entity = entity ? entity : list ? list->First() : nullptr; entity && entity->Index() < next;)
            entity = entity->Next();
        for (; entity && buffer.Len() < answerPiece; entity = entity->Next())
        {
            WriteEntityElement(*m_writer, buffer, *entity);
            next = entity->Index() + 1;
            if (++m_entitiesSent == m_sim->Options().dropAfterEntity)
            {
                // The link is not closed here: Close sets m_stream to nullptr, which would destroy
                // this function while it runs. StreamPiece closes the link after flushing the
                // piece.
                m_dropAfterPiece = true;
                out.assign(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
                return true;
            }
        }
        // Reached with the list at its end, also when the remaining entities were removed between
        // two pieces. The open RESULT is closed, and the empty RESULT of the class follows as the
        // end mark.
        if (!entity)
            m_writer->EndElement(&buffer, XML_RESULT);
        out.assign(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
        if (entity)
            return false;
        out += end;
        return true;
    };
}

// Answers with one entity in a single text, or with code -3 if the panel has none with this
// number.
void TPanelConnection::AnswerEntity(std::uint8_t kind, std::uint32_t id)
{
    const std::uint16_t cls = ElementToken(kind);
    const TVynList* list = m_sim->Panel().GetList(static_cast<T_VynClass>(kind));
    const TVynEntity* entity = list ? list->Get(id) : nullptr;
    if (!entity)
    {
        Answer(ResultStart(XML_CONFIG, cls, -3) + "<ID>" + std::to_string(id) + "</ID></RESULT>");
        return;
    }
    TBuffer buffer(4096);
    WriteEntityElement(*m_writer, buffer, *entity);
    Answer(ResultStart(XML_CONFIG, cls, 0) +
           std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len()) + "</RESULT>");
}

// Sends all the numbers, empty ones too, as the position in the array is the id the program gets.
void TPanelConnection::AnswerNumbers(std::uint16_t listToken)
{
    const bool msn = listToken == XML_MSN_LIST;
    const auto& numbers = msn ? m_sim->Msn() : m_sim->Clip();
    const char* element = msn ? "MSN" : "CLIP";
    std::string answer = ResultStart(listToken, 0, 0);
    for (unsigned id = 0; id < numbers.size(); ++id)
        answer += std::string("<") + element + " id=\"" + std::to_string(id) + "\">" +
                  EscapedText(numbers[id]) + "</" + element + ">";
    Answer(answer + "</RESULT>");
}

// Modules and areas have live answers. Other classes get a plain result with code 0, so that the
// program is not left waiting.
void TPanelConnection::AnswerDiagnostics(std::uint16_t cls)
{
    TPanelLiveState& live = m_sim->Live();
    if (cls == XML_MBUS)
        Answer(live.ModulesAnswer());
    else if (cls == XML_AREA)
        Answer(live.AreasAnswer());
    else
        Answer(ResultStart(XML_DIAGNOSTICS, cls, 0) + "<ID>0</ID></RESULT>");
}

// Acts once, when the query is complete. The attributes are read here, and a refused query is
// answered with its own type, class and id.
std::uint16_t TPanelConnection::OnQuery(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                        bool final)
{
    TPanelConnection* connection = ConnectionOf(instance);
    if (!connection || (subBranch && !final))
        return 0;
    const std::uint16_t type = XmlAttributeToken(instance, element, XML_ATTR_TYPE);
    const std::uint16_t cls = XmlAttributeToken(instance, element, XML_ATTR_CLASS);
    const std::uint8_t kind = ClassOfToken(cls);
    const std::string id = XmlAttributeText(instance, element, XML_ATTR_ID);
    const std::string request = "QUERY " + XmlAttributeText(instance, element, XML_ATTR_TYPE) +
                                (type == XML_CONFIG ? std::string(" ") + Name(cls) : std::string());
    if (!connection->Admitted(request))
    {
        connection->Answer(connection->Refusal(type, cls, id));
        return 0;
    }
    switch (type)
    {
    case XML_MSN_LIST:
    case XML_CLIP_LIST:
        connection->AnswerNumbers(type);
        break;
    case XML_CONFIG:
        // No id, 0 or text without a number asks for the whole class; any other number asks for
        // one entity.
        if (id.empty() || std::strtoul(id.c_str(), nullptr, 10) == 0)
        {
            if (kind == VYN_CLASS_SYSTEM)
            {
                connection->m_transfer.DownloadStarted();
                connection->m_sim->AddEvent(
                    {21, VYN_CLASS_USER, 8991, VYN_CLASS_SYSTEM, 1, "Download", false});
            }
            connection->AnswerKind(kind);
        }
        else
        {
            connection->m_sim->Event(std::string("query CONFIG ") + Name(cls) + " " + id, true);
            connection->AnswerEntity(kind, static_cast<std::uint32_t>(std::strtoul(id.c_str(), nullptr, 10)));
        }
        break;
    case XML_LOGENTRY:
        // The range is read from the attributes now, since the function keeps just the cursor and
        // neither instance nor element. The cursor moves on with each piece until it is done.
        connection->m_stream =
            [connection, cursor = connection->m_sim->EventLog().Query(
                             NumberAttribute(instance, element, XML_ATTR_FROM),
                             NumberAttribute(instance, element, XML_ATTR_COUNT))](std::string& out) mutable
        {
            connection->m_sim->EventLog().AnswerPiece(cursor, answerPiece, out);
            return cursor.done;
        };
        break;
    case XML_DIAGNOSTICS:
        connection->AnswerDiagnostics(cls);
        break;
    default:
        // An unhandled type is answered as if it had worked: the id comes back both as the code
        // and in the ID element.
        connection->Answer(connection->ResultStart(
                               type, cls, static_cast<std::int32_t>(std::strtoul(id.c_str(), nullptr, 10))) +
                           "<ID>" + id + "</ID></RESULT>");
        break;
    }
    return 0;
}

// Handles CREATE and UPDATE in two halves. At the start the entity is found or made and given to
// the parser as childInstance, so that the fields which follow fill it; at the end the result is
// logged, recorded and answered. A request without children goes through both halves in one call.
std::uint16_t TPanelConnection::OnEntityRequest(T_XmlInstance* instance, T_XmlElement* element,
                                                bool subBranch, bool final)
{
    TPanelConnection* connection = ConnectionOf(instance);
    if (!connection)
        return 0;
    if (!subBranch || !final)
    {
        TPanelSim* sim = connection->m_sim;
        connection->m_requestToken = element->token;
        connection->m_requestClass = XmlAttributeToken(instance, element, XML_ATTR_CLASS);
        connection->m_requestId = NumberAttribute(instance, element, XML_ATTR_ID);
        const auto kind = static_cast<T_VynClass>(ClassOfToken(connection->m_requestClass));
        const auto type = static_cast<std::uint8_t>(NumberAttribute(instance, element, XML_ATTR_TYPE));
        // Another link's upload is written whole at its end: a change meanwhile would be
        // answered and not kept.
        const bool admitted = connection->m_authorised && !sim->UploadUnderWay(connection);
        // Without admission the list stays null, so a refused request cannot create a list.
        TVynList* list =
            admitted && kind && kind < VYN_CLASS_COUNT ? sim->Panel().GetOrCreateList(kind) : nullptr;
        TVynEntity* entity = list ? list->Get(connection->m_requestId) : nullptr;
        // Success is the entity's own number, and the branches below replace it by a negative
        // code, the first that applies. A CREATE for a number that exists matches none of them:
        // the entity is kept and its fields are filled in over the old ones.
        std::int32_t code = static_cast<std::int32_t>(connection->m_requestId);
        if (!connection->m_authorised)
            code = -1;
        else if (!admitted)
            code = busy;
        else if (sim->RefuseNext())
            code = -4;
        else if (!list || connection->m_requestId == 0)
            code = -1;
        else if (!entity && element->token == XML_UPDATE && kind != VYN_CLASS_SCHEDULE)
            code = -3; // the panel's schedules are built in: every number can be updated
        else if (!entity)
        {
            // A negative limit means no limit. With a limit of 8 and 8 entities in the list, a new
            // one is refused with -2, while an existing one can still be changed.
            const std::int32_t limit = MaxEntries(kind, sim->ProductCodeValue());
            if (limit >= 0 && static_cast<std::int32_t>(list->Size()) >= limit)
                code = -2;
            else if ((entity = TVynEntity::Create(kind, type, connection->m_requestId)) == nullptr)
                code = -1;
            else if (!list->Add(entity))
            {
                // The list did not take the entity over, so it has to be deleted here.
                delete entity;
                entity = nullptr;
                code = -1;
            }
        }
        // Kept for the end of the request, which comes in a later call after the fields have been
        // read.
        connection->m_requestCode = code;
        instance->childInstance = code >= 0 && entity ? XmlInstance(entity) : nullptr;
        // A refused request's fields find no handler of theirs and are passed over.
        if (subBranch && code >= 0 && instance->parser->NextParser())
            instance->parser->FindParser(ElementToken(kind));
        if (subBranch)
            return 0;
    }
    // Taken back so that no element after this request is read into the entity.
    instance->childInstance = nullptr;
    const std::int32_t code = connection->m_requestCode;
    connection->m_transfer.Stored(code >= 0);
    // Requests are what counts as an upload's progress, refused ones included, so this restarts
    // its idle time.
    connection->m_transfer.Active(TPanelTransfer::T_Clock::now());
    if (code >= 0)
    {
        // A module added while connected leaves its sub-entities to the panel; an upload
        // carries every entity itself.
        if (!connection->m_transfer.Uploading() && connection->m_requestToken == XML_CREATE &&
            ClassOfToken(connection->m_requestClass) == VYN_CLASS_MODULE)
            connection->m_sim->ModuleCreated(connection->m_requestId);
        connection->m_sim->Changed();
        connection->m_sim->AddEvent({std::uint8_t(connection->m_requestToken == XML_CREATE ? 35 : 36),
                                     VYN_CLASS_USER, 8991, ClassOfToken(connection->m_requestClass),
                                     connection->m_requestId, "", false});
    }
    const std::string request = std::string(Name(connection->m_requestToken)) + " " +
                                Name(connection->m_requestClass) + " " +
                                std::to_string(connection->m_requestId);
    if (!connection->m_authorised)
        connection->Refused(request);
    else if (code == busy)
        connection->m_sim->Event("refused " + request + ": an upload is under way", true);
    else
        connection->m_sim->Event((code >= 0 ? "applied " : "refused ") + request, true);
    const std::string answer =
        connection->ResultStart(connection->m_requestToken, connection->m_requestClass, code) + "<ID>" +
        std::to_string(connection->m_requestId) + "</ID></RESULT>";
    if (code >= 0)
        connection->AnswerChange(answer,
                                 connection->Refusal(connection->m_requestToken, connection->m_requestClass,
                                                     std::to_string(connection->m_requestId)));
    else
        connection->Answer(answer);
    return 0;
}

// Removes one entity, or with the system class resets the panel and starts an upload on this link.
// The number itself is the code of success; -3 says that there was no such entity.
std::uint16_t TPanelConnection::OnRemove(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                         bool final)
{
    TPanelConnection* connection = ConnectionOf(instance);
    if (!connection || (subBranch && !final))
        return 0;
    const std::uint16_t cls = XmlAttributeToken(instance, element, XML_ATTR_CLASS);
    const auto kind = static_cast<T_VynClass>(ClassOfToken(cls));
    const std::uint32_t id = NumberAttribute(instance, element, XML_ATTR_ID);
    TVynDB& panel = connection->m_sim->Panel();
    std::int32_t code = static_cast<std::int32_t>(id);
    if (!connection->Admitted(std::string("REMOVE ") + Name(cls)))
        code = -1;
    else if (connection->m_sim->UploadUnderWay(connection))
    {
        code = busy;
        connection->m_sim->Event(std::string("refused REMOVE ") + Name(cls) + " " + std::to_string(id) +
                                     ": an upload is under way",
                                 true);
    }
    else if (kind == VYN_CLASS_SYSTEM)
    {
        // Removing the system starts the panel afresh; its schedules are built in and stay.
        if (!connection->m_transfer.Uploading())
            connection->m_sim->UploadStarting();
        // The lists themselves stay and only lose their entities.
        for (TVynList* list = panel.FirstList(); list; list = list->Next())
        {
            if (list->Kind() != VYN_CLASS_SCHEDULE)
                list->RemoveAll();
        }
        // From here on this link is uploading. The idle time starts with the reset, so an upload
        // that sends nothing after it also ends.
        connection->m_transfer.UploadStarted();
        connection->m_transfer.Active(TPanelTransfer::T_Clock::now());
        connection->m_sim->Changed();
        connection->m_sim->Event("reset");
        connection->m_sim->AddEvent({37, VYN_CLASS_USER, 8991, VYN_CLASS_SYSTEM, 1, "", false});
    }
    else if (TVynEntity* entity =
                 kind && kind < VYN_CLASS_COUNT ? panel.FindEntity(kind, id ? id : 0xFFFFFFFF) : nullptr)
    {
        // The entity is not used after this; the lines below take class and number from the
        // request.
        entity->ClassList()->Remove(entity);
        connection->m_sim->Changed();
        connection->m_sim->AddEvent({37, VYN_CLASS_USER, 8991, kind, id, "", false});
        connection->m_sim->Event(std::string("applied REMOVE ") + Name(cls) + " " + std::to_string(id), true);
    }
    else
    {
        code = -3;
        connection->m_sim->Event(std::string("refused REMOVE ") + Name(cls) + " " + std::to_string(id), true);
    }
    const std::string answer =
        connection->ResultStart(XML_REMOVE, cls, code) + "<ID>" + std::to_string(id) + "</ID></RESULT>";
    if (code >= 0)
        connection->AnswerChange(answer, connection->Refusal(XML_REMOVE, cls, std::to_string(id)));
    else
        connection->Answer(answer);
    return 0;
}

// Sets the code to a refusal at the start, lets OnSysdateValue change it to 0 in between, and
// answers at the end. A request without a date-time therefore ends as refused.
std::uint16_t TPanelConnection::OnSysdate(T_XmlInstance* instance, T_XmlElement*, bool subBranch, bool final)
{
    TPanelConnection* connection = ConnectionOf(instance);
    if (!connection)
        return 0;
    // Refused unless a date-time the clock takes comes inside, on a link that logged in.
    if (!subBranch || !final)
        connection->m_requestCode = -1;
    if (subBranch && !final)
        return 0;
    if (!connection->Admitted("SYSDATE"))
        connection->m_requestCode = -1;
    connection->Answer(connection->ResultStart(XML_CONFIG, XML_SYSDATE, connection->m_requestCode) +
                       "<ID>0</ID></RESULT>");
    return 0;
}

std::uint16_t TPanelConnection::OnSysdateValue(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TPanelConnection* connection = ConnectionOf(instance);
    const std::unique_ptr<char[]> text = ElementText(instance, element);
    T_DateTime value;
    if (!connection || !connection->m_authorised || !ParsePanelDateTime(text.get(), value))
        return 0;
    const bool utc = element->token == XML_UTC_DATETIME;
    TPanelClock& clock = connection->m_sim->Clock();
    // A time the clock does not take leaves the code as it was. If one request brings both a local
    // and a UTC time, one of them being taken is enough for success.
    if (!clock.Set(value, utc))
        return 0;
    connection->m_requestCode = 0;
    connection->m_sim->Event(std::string("time set ") + (utc ? "UTC " : "local ") + text.get() + ", clock " +
                             TPanelClock::Text(clock.Now()));
    return 0;
}

// The start keeps class and number for OnSetValue and OnNumber, which run for the children, and
// clears what they report back. The end turns their reports into one answer.
std::uint16_t TPanelConnection::OnSet(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    TPanelConnection* connection = ConnectionOf(instance);
    if (!connection)
        return 0;
    // A SET without children is read whole at once: it begins and ends here.
    if (!subBranch || !final)
    {
        connection->m_requestClass = XmlAttributeToken(instance, element, XML_ATTR_CLASS);
        connection->m_requestId = NumberAttribute(instance, element, XML_ATTR_ID);
        connection->m_numbersSet = false;
        connection->m_numbersBusy = false;
    }
    if (subBranch && !final)
        return 0;
    // An upload sets the MSN and CLIP lists: a SET is part of one.
    if (!connection->Authorised("SET"))
    {
        connection->Answer(connection->Refusal(XML_SET, connection->m_requestClass, "0"));
        return 0;
    }
    if (connection->m_numbersBusy)
    {
        connection->m_numbersBusy = false;
        connection->m_sim->Event("refused SET: an upload is under way", true);
        connection->Answer(connection->ResultStart(XML_SET, connection->m_requestClass, busy) +
                           "<ID>0</ID></RESULT>");
        return 0;
    }
    // The number given in the request comes back as the code of success.
    const std::string answer = connection->ResultStart(XML_SET, connection->m_requestClass,
                                                       static_cast<std::int32_t>(connection->m_requestId)) +
                               "<ID>0</ID></RESULT>";
    // Numbers set are kept as the configuration is: on disk before the answer.
    if (connection->m_numbersSet)
    {
        connection->m_numbersSet = false;
        connection->m_sim->Changed();
        connection->AnswerChange(answer, connection->Refusal(XML_SET, connection->m_requestClass, "0"));
    }
    else
        connection->Answer(answer);
    return 0;
}

std::uint16_t TPanelConnection::OnNumber(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TPanelConnection* connection = ConnectionOf(instance);
    unsigned id = 0;
    std::string text;
    if (!connection || !connection->m_authorised || !ReadNumberElement(element, id, text))
        return 0;
    // Another link's upload is written whole at its end, or undone to what the file holds.
    if (connection->m_sim->UploadUnderWay(connection))
    {
        // Only noted here: OnSet gives one answer for the whole request, however many numbers it
        // carried.
        connection->m_numbersBusy = true;
        return 0;
    }
    auto& numbers = element->token == XML_MSN ? connection->m_sim->Msn() : connection->m_sim->Clip();
    numbers[id] = text;
    // OnSet reports the change once at the end, so a list of numbers leads to one write and one
    // answer.
    connection->m_numbersSet = true;
    return 0;
}

std::uint16_t TPanelConnection::OnProgramResult(T_XmlInstance* instance, T_XmlElement* element,
                                                bool subBranch, bool final)
{
    TPanelConnection* connection = ConnectionOf(instance);
    // The check for the end comes first, so that a refused RESULT with children is counted once
    // and not at its start as well.
    if (connection && (final || !subBranch) && connection->Admitted("RESULT") &&
        XmlAttributeToken(instance, element, XML_ATTR_TYPE) == XML_ACCESS)
        connection->m_sim->Event("access answer");
    return 0;
}

// Handles the values inside a SET, with the class and number that OnSet kept from its start. The
// answer is left to OnSet, also when a value is passed over here.
std::uint16_t TPanelConnection::OnSetValue(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TPanelConnection* connection = ConnectionOf(instance);
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!connection || !value || !connection->m_authorised)
        return 0;
    TPanelSim* sim = connection->m_sim;
    const std::uint16_t cls = connection->m_requestClass;
    const std::uint32_t id = connection->m_requestId;
    if (element->token == XML_NEW_STATE && cls == XML_AREA && id &&
        sim->Panel().FindEntity(VYN_CLASS_AREA, id))
    {
        // A new state of 2 arms the area and any other value disarms it: a 1 is logged as
        // disarmed, with event 13 in place of 14.
        sim->SetAreaArmed(id, *value == 2);
        sim->AddEvent(
            {std::uint8_t(*value == 2 ? 14 : 13), VYN_CLASS_USER, 8991, VYN_CLASS_AREA, id, "", false});
        sim->Event(std::string(*value == 2 ? "armed" : "disarmed") + " AREA " + std::to_string(id));
    }
    else if (element->token == XML_DIAGNOSED_ENTITY)
    {
        // A value of 0 or a SET without a class ends the diagnosis, and class and number are
        // cleared together.
        const bool diagnosed = *value != 0 && cls != 0;
        connection->m_diagnosedClass = diagnosed ? cls : 0;
        connection->m_diagnosedId = diagnosed ? id : 0;
        sim->Event(diagnosed ? std::string("diagnosed ") + Name(cls) + " " + std::to_string(id)
                             : "diagnosed none");
    }
    return 0;
}

// Answers for the entity that an earlier SET marked as diagnosed, so that SET has to come first.
// If the marked entity is not a module, or the module is no longer there, nothing is sent; a link
// that is not admitted does get a refusal.
std::uint16_t TPanelConnection::OnForceExtDiagn(T_XmlInstance* instance, T_XmlElement*, bool, bool)
{
    TPanelConnection* connection = ConnectionOf(instance);
    if (!connection)
        return 0;
    if (!connection->Admitted("FORCE_EXT_DIAGN"))
    {
        connection->Answer(connection->Refusal(XML_FORCE_EXT_DIAGN, 0, "0"));
        return 0;
    }
    if (connection->m_diagnosedClass != XML_MBUS)
        return 0;
    if (const TVynEntity* module =
            connection->m_sim->Panel().FindEntity(VYN_CLASS_MODULE, connection->m_diagnosedId))
        connection->Answer("<DIAGNOSTICS>" + connection->m_sim->Live().ModuleDiagnostics(*module) +
                           "</DIAGNOSTICS>");
    return 0;
}
