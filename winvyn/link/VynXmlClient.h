#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/net/ReadBudget.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/DateTime.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Mutex.h"
#include "kov/runtime/Thread.h"
#include "kov/runtime/Timer.h"
#include "kov/runtime/XmlParser.h"
#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/link/EventLogFiles.h"
#include "winvyn/link/LinkHost.h"
#include "winvyn/link/TlsRoute.h"
#include "winvyn/link/VynDialer.h"
#include "winvyn/model/ProductVersion.h"
#include "winvyn/model/VynClass.h"
#include "winvyn/model/VynLink.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KovLibrary
{
class TSocket;
} // namespace KovLibrary

class TVynEntity;

// The panel link client: carries the XML requests and answers between the program and one
// panel at a time over its own TCP socket, enciphered (whole 8-byte blocks of the link
// cipher) or plain.
//
// Link events (socket, timers) are handled on the class-wide scheduler "TVynXmlClient";
// received plain text goes to the host's main window as WM_XML_RECEIVED (wParam the count,
// lParam a new[] block the window frees), whose handler passes it to AnalyseReceived on the
// GUI thread. Requests are built and sent on the GUI thread. The client's own re-entrant lock
// serialises the send buffer, parser, flags and cipher between the two threads. Reports go to
// the main queue (E_LinkMessage).
//
// Received bytes stay charged to the socket's read budget until the main window has parsed
// them, so a panel that sends faster than the GUI thread reads is held back by TCP. An answer
// past the document limit, or silence past the answer time-out after a request, ends the link
// as a failure (MSG_LINK_CLOSED with its E_LinkFailure).
class TVynXmlClient : public KovLibrary::TThread, public KovLibrary::TMutex, public TVynRouteSink
{
public:
    static constexpr const char* className = "TVynXmlClient";
    static KovLibrary::TClassStatics statics;
    static constexpr std::uint16_t timerResolutionMs = 100;
    static constexpr std::uint32_t loginTicks = 10;
    static constexpr std::uint32_t busyTicks = 10;
    static constexpr std::uint32_t entityBusyTicks = 50;
    static constexpr std::uint32_t testTicksPerUnit = 60;
    // A download keeps the configuration's lists until it ends, about 3,000 elements for the
    // largest panel: what one document of the panel may keep, ten times that.
    static constexpr KovLibrary::T_XmlDocumentLimit documentLimit{32768, std::uint64_t{8} << 20};

    // The host and the main queue must outlive the client; the key record keys the link
    // cipher (three-key triple DES).
    TVynXmlClient(KovLibrary::TObserver* mainQueue, TVynLinkHost* host,
                  const KovLibrary::T_EncryptionKey& key, const T_LinkSettings& settings = {});
    // Stops the thread and the link queue before anything they reach is freed.
    ~TVynXmlClient() override;
    TVynXmlClient(const TVynXmlClient&) = delete;
    TVynXmlClient& operator=(const TVynXmlClient&) = delete;

    void ExecuteThread() override;

    // Opens the own socket to the dotted address on the enciphered or plain port, or, with a
    // TLS client, connects that to the address on the enciphered port (blocking through the
    // handshake). The link is up only when the connected event arrives; false when the open
    // cannot start (the caller posts MSG_TLS_CLOSED for a TLS client). Like OpenDialerLink, it
    // takes the location's values that the login sends (GUI thread).
    bool OpenLink(const char* address, bool enciphered, TTlsClient* tls = nullptr);
    // Asks the dialer service to call the panel; without a service the link is closed at once.
    void OpenDialerLink(const char* msn, const char* ip, bool enciphered);
    void CloseLink();
    // Moves the dialer to another service (0.0.0.0: none).
    void ReopenDialer(const unsigned char address[4], std::uint16_t port);
    TVynDialer* Dialer() const { return m_dialer.get(); }
    // Sends the send buffer's blocks, each padded and enciphered alone on an enciphered link;
    // without a link they are dropped. Never waits for the peer, so that it may be called under
    // the lock: every route queues what the peer has not yet taken.
    void SendPending();
    void ExtendBusyTimer(std::uint32_t ticks);
    bool IsBusy();
    bool IsUploading();
    bool IsConnected();
    // Kinds asked for by the download and not yet answered.
    std::size_t PendingKinds();
    void ClearQueriedKinds();
    // Posts into the link queue; 0 when there is none.
    std::uint32_t PostToQueue(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length,
                              KovLibrary::TBaseClass* sender) override;
    // This end's IPv4 address as dotted text: of the TLS connection on that route, else of the
    // own socket.
    std::string LocalAddress();
    // The address the link was opened to as dotted text, as the route resolved it (on the TLS
    // route the host it connected to); empty without one.
    std::string PeerAddress();
    // Received text at trace level 3, with the texts of PINs and passwords as stars.
    void LogReceived(const char* bytes, std::uint32_t length);

    // Parses received plain text with the answer grammar (GUI thread). A text the client
    // handed over while an earlier link was up is dropped.
    void AnalyseReceived(const char* bytes, std::uint32_t length);

    // Requests.
    void SendLogin();
    void SendRmsAuth();
    void SendPassword(const char* password);
    void QueryConfig(std::uint8_t kind);
    void QueryRange(std::uint8_t kind, std::uint32_t id, std::uint32_t from, std::uint32_t count);
    void QueryDiagnostics(std::uint16_t token);
    void SendEntity(TVynEntity* entity, bool update);
    void SendRemove(std::uint8_t kind, std::uint32_t id);
    void SendNewState(const TVynEntity* entity, std::uint8_t value);
    void SendAreaState(std::uint32_t area, bool armed);
    void SendDiagnosedEntity(const TVynEntity* entity, std::uint8_t value);
    void SendForceExtDiagn(std::uint32_t value);
    void SendModuleTest(const char* text);
    void SendNumberList(const std::string (&texts)[8], std::uint16_t token);
    // A date-time value in days since 1899-12-30, the time as the fraction.
    void SetPanelTime(double dateTime, bool utc);
    void RequestVirtualKeypad(const TVynEntity* keypad, const char* address, std::uint16_t port);
    void StartDownload();
    void StartUpload();
    void UploadBegin();
    void UploadNext();

    // Configuration files and event-log files, on the client's cipher, parser and lock. The
    // hosts (the main window) must be set before a file is used and outlive the client.
    void SetFileHosts(TConfigurationFileHost* files, TEventLogHost* logs);
    // False when no file host is set, or as TConfigurationFile says.
    [[nodiscard]] bool SaveConfigurationFile(const std::string& path, const TVynLocation* location,
                                             bool encrypt, const std::string& password);
    bool LoadConfigurationFile(const std::string& path, const std::string& locationKey, bool decrypt);
    // Null until the hosts are set.
    TConfigurationFile* ConfigurationFile() const { return m_configurationFile.get(); }
    TEventLogFiles* LogBuffers() const { return m_logBuffers.get(); }

    // While suppressed, SendEntity sends nothing (the main window's bulk commits).
    void SuppressEntitySends(bool suppress) { m_sendsSuppressed = suppress; }

    // The live views' receiver of DIAGNOSTICS values; null drops them.
    void SetDiagnostics(TVynLinkDiagnostics* diagnostics) { m_diagnostics = diagnostics; }

    std::int16_t ProductCode() const { return m_productCode; }
    const T_VynProductVersion& Version() const { return m_version; }
    const T_LinkSettings& Settings() const { return m_settings; }
    KovLibrary::TKovTimer* TestTimer() const { return m_testTimer; }
    KovLibrary::TKovTimer* LoginTimer() const { return m_loginTimer; }
    KovLibrary::TKovTimer* BusyTimer() const { return m_busyTimer; }
    KovLibrary::TKovTimer* AnswerTimer() const { return m_answerTimer; }
    // Received bytes handed on and not yet parsed (or dropped), as the socket's budget counts them.
    std::uint32_t ReadHeld() const;
    KovLibrary::TXmlParser* Parser() const { return m_parser.get(); }
    // The link's send buffer, for what the configuration file writer puts together.
    KovLibrary::TBuffer* SendBuffer() const { return m_sendBuffer.get(); }
    static KovLibrary::TTimerList* TimerList() { return pTimerList; }

    // The answer grammar's handlers (the tables live with them).
    static std::uint16_t OnResult(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                  bool subBranch, bool final);
    static std::uint16_t OnPanelQuery(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                      bool subBranch, bool final);
    static std::uint16_t OnTest(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                bool subBranch, bool final);
    static std::uint16_t OnEntityElement(KovLibrary::T_XmlInstance* instance,
                                         KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t OnNumberElement(KovLibrary::T_XmlInstance* instance,
                                         KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t OnInfoElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                       bool subBranch, bool final);
    static std::uint16_t OnDiagnosedEntity(KovLibrary::T_XmlInstance* instance,
                                           KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t OnDiagnosticsValue(KovLibrary::T_XmlInstance* instance,
                                            KovLibrary::T_XmlElement* element, bool subBranch, bool final);

private:
    static void OnLinkEvent(KovLibrary::TMessage* message);
    void HandleLinkEvent(KovLibrary::TMessage* message);
    void LinkDown(const char* text, E_LinkFailure failure = LF_NONE);
    // Closes the route and reports the link down as failed.
    void EndLink(E_LinkFailure failure);
    // The open location's values as they were when the link opened: the link thread sends them
    // and must not read the location, which the window may close meanwhile.
    struct T_LoginValues
    {
        bool rmsLocation{false};
        std::string rmsUser;
        std::string rmsPassword;
        std::string mac;
    };
    // What the login sends of the host's open location (GUI thread). Taken before the client's
    // lock: the host is not called under it.
    T_LoginValues TakeLoginValues() const;
    // Disconnects the TLS client, or closes the socket and the dialer's tunnel.
    void CloseRoute();
    void HandData(const unsigned char* bytes, std::uint32_t length, bool viaCipher,
                  KovLibrary::TReadCharge charge = {});
    // Posts the texts that HandData put aside to the main window (called without the lock).
    void HandOver();
    void ForgetPendingTexts();
    void Report(std::uint16_t id, std::uint32_t param, const void* data = nullptr, std::size_t length = 0);
    void SendResultQuery(std::uint16_t type, std::uint16_t cls, std::int32_t id);
    // The changes (CREATE, UPDATE, CONNECT, DISCONNECT) sent and not yet answered, in order.
    void ChangeSent(std::uint16_t request, std::uint8_t kind, std::uint32_t id);
    void ChangeAnswered(std::uint16_t request, std::uint16_t cls);
    // While a change of the entity is unanswered, what the panel says of it is older than the
    // program's entity.
    bool ChangeUnanswered(std::uint8_t kind, std::uint32_t id) const;
    void SendUploadEntity(TVynEntity* entity, bool update);
    bool WriteEntityRequest(TVynEntity* entity, bool update);
    void OnUploadResult();
    void UploadFailed();
    void EndEntityElement();
    void ReadResultAttributes(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                              bool bookkeeping);
    const char* Keyword(std::uint16_t token);

    static KovLibrary::TMessageScheduler* pScheduler;
    static KovLibrary::TTimerList* pTimerList;

    TVynLinkHost* m_host;
    T_LinkSettings m_settings;
    T_LoginValues m_login;
    KovLibrary::TObserver* m_mainQueue;
    TVynLinkDiagnostics* m_diagnostics{nullptr};

    TVynLink m_currentEntity;
    TVynLink m_uploadCursor;
    std::uint16_t m_uploadPosition{0};
    // Requests of the upload sent and not yet answered.
    std::uint32_t m_uploadAwaiting{0};
    KovLibrary::TKovTimer* m_testTimer{nullptr};
    KovLibrary::TKovTimer* m_loginTimer{nullptr};
    KovLibrary::TKovTimer* m_busyTimer{nullptr};
    KovLibrary::TKovTimer* m_answerTimer{nullptr};
    bool m_sendsSuppressed{false};
    std::uint16_t m_resultType{0};
    std::uint16_t m_resultClass{0};
    std::int32_t m_resultCode{-1};
    // A RESULT with children is open.
    bool m_resultOpen{false};
    bool m_loginSent{false};
    std::vector<std::uint8_t> m_queriedKinds;
    struct T_Change
    {
        std::uint16_t request;
        std::uint8_t kind;
        std::uint32_t id;
    };
    std::vector<T_Change> m_unansweredChanges;
    KovLibrary::TMessageQueue* m_linkQueue{nullptr};
    std::unique_ptr<KovLibrary::TSocket> m_socket;
    // The TLS route's client (the main window's), or null for the own socket.
    TTlsClient* m_tls{nullptr};
    std::unique_ptr<TVynDialer> m_dialer;
    std::unique_ptr<KovLibrary::TBuffer> m_sendBuffer;
    std::unique_ptr<KovLibrary::TBuffer> m_receiveBuffer;
    bool m_uploading{false};
    bool m_connected{false};
    bool m_enciphered{false};
    std::unique_ptr<KovLibrary::TEncryption> m_cipher;
    KovLibrary::T_XmlClient m_client{};
    std::unique_ptr<KovLibrary::TXmlParser> m_parser;
    std::int16_t m_productCode{0};
    T_VynProductVersion m_version{};
    // The diagnosed entity whose values are being read.
    std::uint8_t m_diagnosedClass{0};
    std::uint32_t m_diagnosedId{0};
    // Texts handed to the main window and not yet parsed, of this link (with their read charge)
    // and of earlier ones.
    std::unordered_map<const unsigned char*, KovLibrary::TReadCharge> m_pendingTexts;
    std::unordered_set<const unsigned char*> m_staleTexts;
    // Received texts ready for the main window, in order; posted once the lock is let go.
    struct T_Text
    {
        unsigned char* block;
        std::uint32_t length;
    };
    std::vector<T_Text> m_handOver;
    std::unique_ptr<TConfigurationFile> m_configurationFile;
    std::unique_ptr<TEventLogFiles> m_logBuffers;
    // The receive trace is inside a secret's text.
    bool m_traceInSecret{false};
};

// The value converters of the panel link.
// A new T_VynProductVersion read from "V %X.%X" (both 0 when it does not match); the caller
// deletes it.
void* ParseProductVersion(const char* text, unsigned short length);
// A new std::int16_t: the code of the first model row from the second on whose name is the
// text; null when none.
void* ParseProductType(const char* text, unsigned short length);
// "V %02X.%02X" / the model's name, each as a new block of the buffer.
void WriteProductVersion(KovLibrary::TBuffer* buffer, const T_VynProductVersion& version);
void WriteProductType(KovLibrary::TBuffer* buffer, std::int16_t code);
// Days since 1899-12-30 with the time as the fraction, split into its fields (the
// milliseconds too).
KovLibrary::T_DateTime SplitDateTime(double dateTime);

// The root of the answer grammar; also reads a configuration file's LOCATION element.
const KovLibrary::_xmlFnc* AnswerGrammar();
// The children of the answers' DIAGNOSTICS element: the diagnostics window hangs its own
// table here (GUI thread, between messages); null puts back the built-in one, which hands
// every value to the client's TVynLinkDiagnostics.
void SetDiagnosticsGrammar(const KovLibrary::_xmlFnc* table);

// Replaces the texts of PIN and password elements in received text by stars; inSecret
// carries a text cut off at the end of one piece into the next.
void MaskSecrets(std::string& text, bool& inSecret);
