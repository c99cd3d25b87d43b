#pragma once

#include "kov/runtime/BaseClass.h"
#include "kov/runtime/XmlParser.h"
#include "tools/panelsim/PanelTransfer.h"

#include <cstdint>
#include <memory>
#include <string>

class TPanelSim;
class TVynEntity;

// One program's link to the simulated panel: deciphers what arrives (whole 8-byte blocks),
// reads the requests with the panel's grammar and answers them, applying the fault options
// to what it writes.
class TPanelConnection : public KovLibrary::TBaseClass
{
public:
    TPanelConnection(TPanelSim* sim, int handle, bool enciphered);
    ~TPanelConnection() override;
    TPanelConnection(const TPanelConnection&) = delete;
    TPanelConnection& operator=(const TPanelConnection&) = delete;

    int Handle() const { return m_handle; }
    TPanelSim* Sim() const { return m_sim; }
    bool Closed() const { return m_handle < 0; }
    // Reads what is waiting; closes on end of stream or error.
    void Receive();
    // Queues answer text and sends it; while a received batch is read, with its last answer,
    // after what the batch changed is written down.
    void Answer(const std::string& text);
    void Close();
    // The line of a download or upload that has ended, once; empty when none has.
    std::string TransferEnded() { return m_transfer.Ended(TPanelTransfer::T_Clock::now()); }
    int MillisecondsToTransferEnd() const
    {
        return m_transfer.MillisecondsToEnd(TPanelTransfer::T_Clock::now());
    }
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
    void Flush();
    void WriteAll(const unsigned char* bytes, std::size_t length);
    std::string ResultStart(std::uint16_t type, std::uint16_t cls, std::int32_t code) const;
    // Whether the link has logged in and given the installer's password, as the configuration
    // requests need; else the refusal is logged.
    bool Authorised(const std::string& request);

    TPanelSim* m_sim;
    int m_handle;
    bool m_enciphered;
    std::string m_received;
    std::string m_out;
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
