#pragma once

#include "kov/runtime/Message.h"
#include "kov/runtime/Mutex.h"
#include "kov/runtime/Timer.h"
#include "kov/runtime/XmlParser.h"
#include "winvyn/link/RouteMessages.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KovLibrary
{
class TSocket;
} // namespace KovLibrary

// The program's client of the ISDN dialer service: a TCP connection to the service, kept up
// (retried every 3 s) for the life of the dialer, over which the service is asked to call a
// panel and to carry the link's bytes.
//
// Requests (no blank or line break between elements; DATA in the library's radix-64):
//   <REQUEST type="connect"><MSN>number</MSN><IP>panel address</IP><PORTNR>port</PORTNR></REQUEST>
//   <REQUEST type="disconnect"><MSN>number</MSN></REQUEST>
//   <REQUEST type="data"><MSN>number</MSN><DATA>radix-64</DATA></REQUEST>
//
// Answers of the service, one RESPONSE document each; the dialer reads these and nothing else:
//   <RESPONSE type="connect">...</RESPONSE>     the call to the panel is up: the tunnel is up.
//   <RESPONSE type="disconnect">...</RESPONSE>  the call has ended, or could not be made; an
//                                               optional CAUSE text says why (traced only).
//   <RESPONSE type="data"><DATA>radix-64</DATA></RESPONSE>
//                                               bytes of the panel; taken only while the tunnel
//                                               is up.
// Any RESPONSE may carry MSN (ignored: one call at a time) and ERROR (the service's complaint
// about a request, traced only). Other documents are read and ignored.
//
// Reports to the report queue, sender the dialer: MSG_DIALER_LED_ON when the service connection
// comes up, MSG_DIALER_LED_OFF when it closes or fails; MSG_DIALER_CONNECTED when the tunnel is
// up; MSG_DIALER_CLOSED when a call that was up or being made ends, also when the service
// connection is lost meanwhile; MSG_DIALER_DATA with the decoded bytes.
//
// Socket and timer events run on the class-wide scheduler "TVynDialer"; the requests may be
// made from any thread. The dialer's own lock serialises both.
class TVynDialer : public virtual KovLibrary::TBaseClass
{
public:
    static constexpr const char* className = "TVynDialer";
    static KovLibrary::TClassStatics statics;
    static constexpr std::uint16_t timerResolutionMs = 100;
    static constexpr std::uint32_t connectTicks = 30;
    static constexpr std::size_t maxMsn = 16;
    static constexpr std::uint16_t defaultPort = 11000;
    // The service answers in a handful of elements.
    static constexpr KovLibrary::T_XmlDocumentLimit documentLimit{256, std::uint64_t{64} << 10};

    // The report queue must outlive the dialer. Starts connecting to the service at once; the
    // address 0.0.0.0 names no service, and the dialer then stays idle until Open.
    TVynDialer(KovLibrary::TObserver* reportQueue, const unsigned char address[4], std::uint16_t port);
    // No report is made once destruction has begun.
    ~TVynDialer() override;
    TVynDialer(const TVynDialer&) = delete;
    TVynDialer& operator=(const TVynDialer&) = delete;

    // Connects anew to another service (0.0.0.0: none); both flags are cleared first.
    void Open(const unsigned char address[4], std::uint16_t port);
    bool IsServiceConnected();
    bool IsTunnelUp();

    // The MSN is kept (its first 16 characters) and repeated in the later requests. Requests
    // made while the service is not connected are dropped.
    void Connect(const char* msn, const char* ip, std::uint16_t port);
    void Disconnect();
    void SendData(const unsigned char* bytes, std::uint16_t length);

    std::string Msn();
    KovLibrary::TKovTimer* ConnectTimer() const { return m_connectTimer; }
    // The class-wide timer list, null while no dialer exists.
    static KovLibrary::TTimerList* TimerList() { return pTimerList; }

    // The answer grammar's handlers.
    static std::uint16_t OnResponse(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                    bool subBranch, bool final);
    static std::uint16_t OnResponseText(KovLibrary::T_XmlInstance* instance,
                                        KovLibrary::T_XmlElement* element, bool subBranch, bool final);

private:
    static void OnEvent(KovLibrary::TMessage* message);
    void HandleEvent(KovLibrary::TMessage* message);
    void ServiceLost();
    bool HasService() const;
    void Reconnect();
    void SendRequest(std::uint16_t type, const char* ip, std::uint16_t port, const unsigned char* bytes,
                     std::uint16_t length, bool withData);
    void Report(std::uint16_t id, std::uint32_t param = 0, const void* data = nullptr,
                std::uint16_t length = 0);
    void EndResponse(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element);

    static KovLibrary::TMessageScheduler* pScheduler;
    static KovLibrary::TTimerList* pTimerList;

    KovLibrary::TMutex m_lock{true};
    KovLibrary::TMessageQueue* m_queue{nullptr};
    KovLibrary::TObserver* m_reportQueue;
    std::unique_ptr<KovLibrary::TSocket> m_socket;
    KovLibrary::T_XmlClient m_client{};
    std::unique_ptr<KovLibrary::TXmlParser> m_parser;
    KovLibrary::TKovTimer* m_connectTimer{nullptr};
    std::string m_msn;
    unsigned char m_address[4]{};
    std::uint16_t m_port;
    bool m_serviceConnected{false};
    bool m_tunnelUp{false};
    // A connect request went out and the service has not answered it yet.
    bool m_callPending{false};
    bool m_reporting{true};

    // The RESPONSE being read.
    std::vector<unsigned char> m_responseData;
    bool m_responseHasData{false};
    std::string m_responseCause;
    std::string m_responseError;
};
