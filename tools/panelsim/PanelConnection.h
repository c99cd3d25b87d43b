#pragma once

#include "kov/runtime/BaseClass.h"
#include "kov/runtime/XmlParser.h"
#include "tools/panelsim/PanelTransfer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TPanelSim;
class TVynEntity;

// One program's link to the simulated panel: deciphers what arrives (whole 8-byte blocks),
// reads the requests with the panel's grammar and answers them, applying the fault options
// to what it writes. Its socket never blocks: answers the link does not take at once wait in
// its queue. While that queue holds the holdQueued option's bytes the link is neither read nor
// answered (its requests wait); the answer that takes the queue past maxQueued drops the link,
// in the middle of what it sent. It reads its requests one by one, and Serve answers at most
// passAnswers bytes a call, so that no link holds up the others for long.
class TPanelConnection : public KovLibrary::TBaseClass
{
public:
    // Answers Serve makes for a link before the other links have their turn.
    static constexpr std::size_t passAnswers = std::size_t{64} << 10;
    // The errorcode of a change refused because another link's upload is under way.
    static constexpr std::int32_t busy = -5;
    // What one document of a link that has not logged in may keep in the parser.
    static constexpr KovLibrary::T_XmlDocumentLimit untrustedDocument{256, std::uint64_t{64} << 10};
    // Refused LOGINs and PASSWORDs after which the link is ended.
    static constexpr unsigned refusedLoginsAllowed = 3;
    // Requests refused before the login that are logged one by one; the rest are counted.
    static constexpr std::uint64_t refusalsLogged = 3;
    // A large answer (a kind's entities, the event log) is built this much at a time, while
    // the link's queue is below the hold mark: a link that does not read holds at most the
    // hold mark and one piece, and a pass hands no link more than its share.
    static constexpr std::size_t answerPiece = std::size_t{16} << 10;
    // What a link that has not given both passwords may hold: its answers are refusals and the
    // login's, and it is read this much at a time, so that many such links that ask and never
    // read hold little each.
    static constexpr std::size_t strangerHold = std::size_t{16} << 10;
    static constexpr std::size_t strangerRead = std::size_t{4} << 10;

    // handle: a connected non-blocking socket, owned from now on.
    TPanelConnection(TPanelSim* sim, int handle, bool enciphered);
    ~TPanelConnection() override;
    TPanelConnection(const TPanelConnection&) = delete;
    TPanelConnection& operator=(const TPanelConnection&) = delete;

    int Handle() const { return m_handle; }
    TPanelSim* Sim() const { return m_sim; }
    bool Closed() const { return m_handle < 0; }
    // Whether the link has logged in and given the installer's password.
    bool Trusted() const { return m_authorised; }
    // Whether the link has logged in (its LOGIN accepted) since it came.
    bool LoggedIn() const { return m_everLoggedIn; }
    // Time left for it to log in; -1 once it has, or without a time-out.
    int MillisecondsToLogin() const;
    // It has not logged in in time: closed.
    void LoginOverdue();
    bool Uploading() const { return m_transfer.Uploading(); }
    // Whether the link is to be read: open, nothing of what it sent waits, and its queue is
    // below the hold mark.
    bool WantsInput() const { return Open() && m_pending.empty() && !m_stream; }
    // Whether requests it sent wait to be answered, or an answer under way to be built (Serve).
    bool Runnable() const { return Open() && (!m_pending.empty() || m_stream); }
    // Reads what is waiting, then Serve; closes on end of stream or error.
    void Receive();
    // Answers the requests received so far, up to passAnswers bytes of answers.
    void Serve();
    // Queues answer text and sends it; while a received batch is read, with its last answer,
    // after what the batch changed is written down. What comes from elsewhere while a large
    // answer is under way follows that answer.
    void Answer(const std::string& text);
    // Whether answers of changes wait for the pass's write (TPanelSim::WriteChanges): they go
    // once the changes are on disk, and nothing after them before.
    bool ChangesWaiting() const { return !m_changeAnswers.empty(); }
    // The changes were written, or (written false) undone: their answers go, as refusals when
    // undone.
    void ChangesWritten(bool written);
    // The bytes it holds: received and not read, answers not sent.
    std::size_t Buffered() const
    {
        return m_received.size() + m_pending.size() + m_out.size() + m_pushed.size() + Queued();
    }
    // Whether queued output waits for the link to take it.
    bool Writing() const { return Queued() != 0; }
    // Whether it is to be written to: queued output, and no guess's answer held back.
    bool WantsOutput() const { return Writing() && !AnswerHeld(); }
    // Time left until the answer to a guess may go; -1 when none is held back.
    int MillisecondsToAnswer() const;
    // Sends what the link takes of the queued output, without waiting.
    void SendQueued();
    void Close();
    // The line of a download or upload that has ended, once; empty when none has.
    std::string TransferEnded() { return m_transfer.Ended(TPanelTransfer::T_Clock::now()); }
    int MillisecondsToTransferEnd() const
    {
        return m_transfer.MillisecondsToEnd(TPanelTransfer::T_Clock::now());
    }
    // Time left until its upload has been quiet for the time-out; -1 without one.
    int MillisecondsToUploadIdle() const;
    // Its upload has been quiet past the time-out: it ends as if the link had closed in the
    // middle of it, undone, and the link is closed.
    void UploadIdle();
    // A request that no upload carries: ends the upload under way, then Authorised.
    bool Admitted(const std::string& request)
    {
        EndUpload();
        return Authorised(request);
    }
    // The refusal of a request: its RESULT with errorcode -1.
    std::string Refusal(std::uint16_t type, std::uint16_t cls, const std::string& id) const;
    // The IPv4 address the link comes from; false when it has none.
    bool PeerAddress(unsigned char address[4]) const;
    // Whether the program diagnoses the entity of that class token and number on this link.
    bool Diagnosing(std::uint16_t cls, std::uint32_t id) const
    {
        return m_authorised && cls && m_diagnosedClass == cls && m_diagnosedId == id;
    }

    // The request grammar's handlers.
    static std::uint16_t OnLogin(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnLoginValue(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnPassword(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnQuery(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnEntityRequest(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnRemove(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnSysdate(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnSysdateValue(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnSet(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnNumber(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnProgramResult(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnSetValue(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);
    static std::uint16_t OnForceExtDiagn(KovLibrary::T_XmlInstance*, KovLibrary::T_XmlElement*, bool, bool);

private:
    void AnswerKind(std::uint8_t kind);
    void AnswerEntity(std::uint8_t kind, std::uint32_t id);
    void AnswerNumbers(std::uint16_t listToken);
    void AnswerDiagnostics(std::uint16_t cls);
    // Answers an applied change once the pass's changes are written (an upload's: applied,
    // written at the upload's end); when they cannot be written they are undone and refusal is
    // the answer.
    void AnswerChange(const std::string& text, const std::string& refusal);
    // Builds the next piece of the answer under way and queues it.
    void StreamPiece();
    void Flush();
    // Open, still answering, its queue below the hold mark and no guess's answer held back.
    bool Open() const;
    // The queue from which it is neither read nor answered: holdQueued, or strangerHold while
    // it has not given both passwords.
    std::size_t HoldMark() const;
    // The answer to a LOGIN or PASSWORD is held back until the time the guesses of its address
    // and of all addresses allow (TGuessThrottle); until then the link is neither read nor
    // written to.
    bool AnswerHeld() const { return std::chrono::steady_clock::now() < m_answerAt; }
    void Guessed(bool refused);
    // Notes raw control bytes in a piece handed to the parser: text up to at most one tag.
    void NoteControlBytes(std::string_view piece);
    std::size_t Queued() const { return m_queued.size() - m_queuedAt; }
    // A refused LOGIN or PASSWORD: after refusedLoginsAllowed of them the link ends once its
    // answers are sent.
    void LoginRefused();
    // Logs a request refused before the login: the first ones each, then the count in all,
    // at each power of two and when the link ends or logs in.
    void Refused(const std::string& request);
    void TellRefusals();
    // Logs a document the parser refused (a few lines however many), or counts it among the
    // refusals of a link whose lines are not logged.
    void DocumentRefused();
    std::string ResultStart(std::uint16_t type, std::uint16_t cls, std::int32_t code) const;
    // Whether the link has logged in and given the installer's password, as every request but
    // the login's needs; else the refusal is logged.
    bool Authorised(const std::string& request);
    // A request that no upload carries ends the upload under way (logged), which is written
    // then; when that fails, the upload is undone and the link told so.
    void EndUpload();

    TPanelSim* m_sim;
    int m_handle;
    bool m_enciphered;
    // Bytes of an 8-byte block not whole yet.
    std::string m_received;
    // Requests received and not yet read by the parser.
    std::string m_pending;
    std::string m_out;
    // The answer under way in pieces: appends the next one, true once it is whole.
    std::function<bool(std::string&)> m_stream;
    // Answers from elsewhere (pushed messages) that wait for the answer under way.
    std::string m_pushed;
    // Answers of changes in m_out that wait for the changes' write, and what each becomes
    // when they are undone.
    struct T_ChangeAnswer
    {
        std::size_t at;
        std::size_t length;
        std::string refusal;
    };
    std::vector<T_ChangeAnswer> m_changeAnswers;
    // The fault option's last entity went out in the piece under way: closed after it.
    bool m_dropAfterPiece{false};
    // Enciphered output the link has not taken yet: m_queued from m_queuedAt on.
    std::string m_queued;
    std::size_t m_queuedAt{0};
    // Nothing more is answered: close once what is queued is sent (the byte limit of the
    // fault options, or too many refused logins).
    bool m_closeWhenSent{false};
    // The link's queue has reached the hold mark once (logged the first time only).
    bool m_held{false};
    unsigned m_refusedLogins{0};
    std::uint64_t m_refusals{0};
    std::uint64_t m_refusalsTold{0};
    std::uint64_t m_documentsRefused{0};
    std::uint64_t m_sent{0};
    std::uint64_t m_receivedTotal{0};
    std::uint32_t m_entitiesSent{0};
    std::string m_loginPassword;
    bool m_loginPasswordControl{false};
    bool m_loggedIn{false};
    bool m_everLoggedIn{false};
    // Its connected and closed lines and its refusals are logged (TPanelSim::LogsEveryLink
    // when it came, or it logged in since); otherwise it is only counted.
    bool m_logged{false};
    bool m_authorised{false};
    bool m_garbageSent{false};
    std::chrono::steady_clock::time_point m_answerAt{};
    const std::chrono::steady_clock::time_point m_connectedAt{std::chrono::steady_clock::now()};
    // Raw control bytes came in the text since the last tag; in a password's, the parser's
    // dropping them would let a password other than the setting pass.
    bool m_controlInText{false};
    bool m_controlInSecret{false};
    bool m_receiving{false};
    TPanelTransfer m_transfer;
    // The request being read.
    std::uint16_t m_requestToken{0};
    std::uint16_t m_requestClass{0};
    std::uint32_t m_requestId{0};
    std::int32_t m_requestCode{0};
    // The entity the program diagnoses (SET DIAGNOSED_ENTITY); class 0: none.
    std::uint16_t m_diagnosedClass{0};
    // The SET being read set an MSN or CLIP number; or had one refused, another link uploading.
    bool m_numbersSet{false};
    bool m_numbersBusy{false};
    std::uint32_t m_diagnosedId{0};
    KovLibrary::T_XmlClient m_client{};
    std::unique_ptr<KovLibrary::TXmlParser> m_parser;
    std::unique_ptr<KovLibrary::TXmlParser> m_writer;
};
