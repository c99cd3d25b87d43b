#pragma once

#include "kov/runtime/BaseClass.h"
#include "kov/runtime/XmlParser.h"
#include "tools/panelsim/PanelTransfer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TPanelSim;
class TVynEntity;

// One program's link to the simulated panel: deciphers what arrives (whole 8-byte blocks),
// reads the requests with the panel's grammar and answers them, applying the fault options
// to what it writes. Its socket never blocks: answers the link does not take at once wait in
// its queue, and a link that lets the queue pass the maxQueued option is dropped.
class TPanelConnection : public KovLibrary::TBaseClass
{
public:
    // handle: a connected non-blocking socket, owned from now on.
    TPanelConnection(TPanelSim* sim, int handle, bool enciphered);
    ~TPanelConnection() override;
    TPanelConnection(const TPanelConnection&) = delete;
    TPanelConnection& operator=(const TPanelConnection&) = delete;

    int Handle() const { return m_handle; }
    TPanelSim* Sim() const { return m_sim; }
    bool Closed() const { return m_handle < 0; }
    bool LoggedIn() const { return m_loggedIn; }
    bool Uploading() const { return m_transfer.Uploading(); }
    // Reads what is waiting; closes on end of stream or error.
    void Receive();
    // Queues answer text and sends it; while a received batch is read, with its last answer,
    // after what the batch changed is written down.
    void Answer(const std::string& text);
    // Whether queued output waits for the link to take it.
    bool Writing() const { return !m_queued.empty(); }
    // Sends what the link takes of the queued output, without waiting.
    void SendQueued();
    void Close();
    // The line of a download or upload that has ended, once; empty when none has.
    std::string TransferEnded() { return m_transfer.Ended(TPanelTransfer::T_Clock::now()); }
    int MillisecondsToTransferEnd() const
    {
        return m_transfer.MillisecondsToEnd(TPanelTransfer::T_Clock::now());
    }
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
        return cls && m_diagnosedClass == cls && m_diagnosedId == id;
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
    // Answers an applied change; refusal takes its place when the change cannot be written.
    void AnswerChange(const std::string& text, const std::string& refusal);
    void Flush();
    std::string ResultStart(std::uint16_t type, std::uint16_t cls, std::int32_t code) const;
    // Whether the link has logged in and given the installer's password, as every request but
    // the login's needs; else the refusal is logged.
    bool Authorised(const std::string& request);
    // A request that no upload carries ends the upload under way (logged).
    void EndUpload();

    TPanelSim* m_sim;
    int m_handle;
    bool m_enciphered;
    std::string m_received;
    std::string m_out;
    // Answers in m_out of changes not yet written.
    struct T_ChangeAnswer
    {
        std::size_t at;
        std::size_t length;
        std::string refusal;
    };
    std::vector<T_ChangeAnswer> m_changeAnswers;
    // Enciphered output the link has not taken yet.
    std::string m_queued;
    // The byte limit of the fault options is queued: close once it is sent.
    bool m_dropWhenSent{false};
    std::uint64_t m_sent{0};
    std::uint64_t m_receivedTotal{0};
    std::uint32_t m_entitiesSent{0};
    std::string m_loginPassword;
    bool m_loggedIn{false};
    bool m_authorised{false};
    bool m_garbageSent{false};
    bool m_receiving{false};
    TPanelTransfer m_transfer;
    // The request being read.
    std::uint16_t m_requestToken{0};
    std::uint16_t m_requestClass{0};
    std::uint32_t m_requestId{0};
    std::int32_t m_requestCode{0};
    // The entity the program diagnoses (SET DIAGNOSED_ENTITY); class 0: none.
    std::uint16_t m_diagnosedClass{0};
    std::uint32_t m_diagnosedId{0};
    KovLibrary::T_XmlClient m_client{};
    std::unique_ptr<KovLibrary::TXmlParser> m_parser;
    std::unique_ptr<KovLibrary::TXmlParser> m_writer;
};
