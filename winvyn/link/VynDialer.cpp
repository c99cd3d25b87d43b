/*
 * Keeps a TCP connection to a dialling service and speaks XML with it: requests to connect,
 * disconnect or carry data go out, and the responses become MSG_DIALER_* events in the report
 * queue. Socket and timer events arrive through the object's own queue at OnEvent and are handled
 * in HandleEvent. Received bytes go to the parser, whose callbacks collect a response's texts in
 * members until EndResponse acts on them. Two flags, one for a call asked for and one for a tunnel
 * that is up, decide which events are reported. The public calls and the event handler share
 * m_lock, which the private helpers expect to be held already.
 */
#include "winvyn/link/VynDialer.h"

#include "kov/console/Console.h"
#include "kov/net/Socket.h"
#include "kov/runtime/Convert.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/link/ClassThreads.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/XmlVocabulary.h"

#include <cstdio>
#include <cstring>

using namespace KovLibrary;

TClassStatics TVynDialer::statics(TVynDialer::className);
TMessageScheduler* TVynDialer::pScheduler = nullptr;
TTimerList* TVynDialer::pTimerList = nullptr;

namespace
{
// One callback serves the three elements and tells them apart by token; the row with token 0 ends
// the table.
const _xmlFnc responseChildren[] = {
    {XML_DATA, nullptr, &TVynDialer::OnResponseText, nullptr, false},
    {XML_CAUSE, nullptr, &TVynDialer::OnResponseText, nullptr, false},
    {XML_ERROR, nullptr, &TVynDialer::OnResponseText, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

const _xmlFnc responseGrammar[] = {
    {XML_RESPONSE, nullptr, &TVynDialer::OnResponse, responseChildren, true},
    {0, nullptr, nullptr, nullptr, false},
};

const char* AttributeName(std::uint16_t attribute)
{
    const T_XmlKeyword* row = GetKeyword(XmlAttributes, attribute);
    return row && row->keyword ? row->keyword : "";
}

// An element's text without the blanks and line ends around it.
std::string Trimmed(const T_XmlElement* element)
{
    if (!element || !element->data)
        return {};
    std::string text(element->data, element->length);
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of blanks only must leave here: substr would throw on a start of npos.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    // Both ends are inclusive, hence the + 1: for " \r\n42 \n" first is 3 and last is 4, so two
    // characters from index 3 give "42".
    return text.substr(first, last - first + 1);
}
} // namespace

TVynDialer::TVynDialer(TObserver* reportQueue, const unsigned char address[4], std::uint16_t port)
    : TBaseClass(className), m_reportQueue(reportQueue), m_port(port)
{
    // Must come first: the scheduler and the timer list used below are shared by the class and
    // obtained here.
    EnterClassThreads(statics, timerResolutionMs, pScheduler, pTimerList);
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    m_queue = pScheduler->AddMessageQueue(&OnEvent);
    // OnEvent is static and finds its object only through this owner.
    m_queue->SetOwner(this);
    m_socket = std::make_unique<TSocket>(m_queue, className);
    m_client = {responseGrammar, XmlKeywords, XmlInstance(this)};
    m_parser = std::make_unique<TXmlParser>(&m_client);
    m_parser->SetDocumentLimit(documentLimit);
    m_connectTimer = pTimerList->Add("connect timer", m_queue);
    m_connectTimer->Set(connectTicks);
    // Last, because events can follow as soon as the socket opens, and their handling needs the
    // parser and the timer.
    Open(address, port);
}

TVynDialer::~TVynDialer()
{
    {
        // Taking the lock lets a handler that is just reporting finish; later ones post nothing.
        // It is released before the wait on the run lock below, since a running handler needs
        // m_lock to end.
        TLockGuard lock(m_lock);
        m_reporting = false;
    }
    TMessageScheduler* scheduler = m_queue->Scheduler();
    scheduler->Disable(m_queue);
    {
        // An event being handled ends before what it reaches (the timer among them) goes.
        TLockGuard run(m_queue->RunLock());
    }
    // The timer and the socket were both given the queue, so they go before it does.
    pTimerList->Delete(m_connectTimer);
    m_socket.reset();
    m_parser.reset();
    scheduler->DeleteMessageQueue(m_queue);
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    LeaveClassThreads(statics, pScheduler, pTimerList);
}

void TVynDialer::Open(const unsigned char address[4], std::uint16_t port)
{
    TLockGuard lock(m_lock);
    std::memcpy(m_address, address, sizeof m_address);
    m_port = port;
    m_serviceConnected = false;
    m_tunnelUp = false;
    m_callPending = false;
    Reconnect();
}

void TVynDialer::Reconnect()
{
    // Drops a half-received document, so that the next connection's bytes are not parsed as its
    // continuation.
    m_parser->Reset();
    if (!HasService())
    {
        // No service is set: nothing to call, nothing to retry.
        m_socket->Close();
        m_connectTimer->Stop();
        return;
    }
    m_socket->Open(m_address, m_port);
    // Runs alongside the attempt: if it expires before MSG_SOCKET_CONNECTED stops it, HandleEvent
    // calls Reconnect again, so attempts repeat until one succeeds.
    m_connectTimer->Start(false);
}

bool TVynDialer::IsServiceConnected()
{
    TLockGuard lock(m_lock);
    return m_serviceConnected;
}

bool TVynDialer::IsTunnelUp()
{
    TLockGuard lock(m_lock);
    return m_tunnelUp;
}

std::string TVynDialer::Msn()
{
    TLockGuard lock(m_lock);
    return m_msn;
}

void TVynDialer::Connect(const char* msn, const char* ip, std::uint16_t port)
{
    TLockGuard lock(m_lock);
    m_msn = std::string(msn ? msn : "").substr(0, maxMsn);
    // Without the service SendRequest drops the request, so no call may be marked pending;
    // otherwise a later loss would report the end of a call that was never asked for.
    if (m_serviceConnected)
        m_callPending = true;
    // A null ip becomes an empty text here because SendRequest takes null to mean that address and
    // port are left out.
    SendRequest(XML_ATTR_CONNECT, ip ? ip : "", port, nullptr, 0, false);
}

void TVynDialer::Disconnect()
{
    TLockGuard lock(m_lock);
    SendRequest(XML_ATTR_DISCONNECT, nullptr, 0, nullptr, 0, false);
}

void TVynDialer::SendData(const unsigned char* bytes, std::uint16_t length)
{
    TLockGuard lock(m_lock);
    SendRequest(XML_ATTR_DATA, nullptr, 0, bytes, length, true);
}

void TVynDialer::SendRequest(std::uint16_t type, const char* ip, std::uint16_t port,
                             const unsigned char* bytes, std::uint16_t length, bool withData)
{
    // Requests are dropped, not kept for later, while the service is away; the caller is not told.
    if (!m_serviceConnected)
        return;
    char attributes[64];
    std::snprintf(attributes, sizeof attributes, "%s=\"%s\"", AttributeName(XML_ATTR_TYPE),
                  AttributeName(type));
    TBuffer buffer(128);
    m_parser->BeginElement(&buffer, XML_REQUEST, attributes, false);
    m_parser->AddElement(&buffer, XML_MSN, &TXmlPut::Text, m_msn.c_str());
    if (ip)
    {
        m_parser->AddElement(&buffer, XML_IP, &TXmlPut::Text, ip);
        m_parser->AddElement(&buffer, XML_PORTNR, &TXmlPut::UnsignedDecimal, port);
    }
    if (withData)
    {
        // Null bytes count as length 0, so the data element is still written. The encoded text is
        // an array that this function must free.
        const std::unique_ptr<char[]> text(GetRadix64(bytes, bytes ? length : 0));
        m_parser->AddElement(&buffer, XML_DATA, &TXmlPut::Text, text.get());
    }
    m_parser->EndElement(&buffer, XML_REQUEST);
    m_socket->Write(&buffer);
}

void TVynDialer::Report(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length)
{
    if (m_reporting && m_reportQueue)
        m_reportQueue->PostMessageA(id, param, data, length, this);
}

void TVynDialer::OnEvent(TMessage* message)
{
    if (auto* dialer = dynamic_cast<TVynDialer*>(message->Owner()))
        dialer->HandleEvent(message);
}

void TVynDialer::HandleEvent(TMessage* message)
{
    // Held through the whole event, parser callbacks included, which is why those change the
    // members without locking.
    TLockGuard lock(m_lock);
    switch (message->id)
    {
    case MSG_TIMER_EXPIRED:
        // Stale when the service connected after it was posted: the connection stands.
        if (message->sender != m_connectTimer || !m_connectTimer->IsCurrent(*message))
            break;
        statics.Print(1, "Dialer Connect timeout\n");
        Reconnect();
        break;
    case MSG_SOCKET_CONNECTED:
        statics.Print(1, "Dialer socket connect\n");
        m_serviceConnected = true;
        m_connectTimer->Stop();
        Report(MSG_DIALER_LED_ON);
        break;
    case MSG_SOCKET_DATA:
        statics.Print(2, "Dialer socket data\n");
        if (message->data)
            m_parser->AnalyseData(reinterpret_cast<const char*>(message->data.get()), message->length);
        break;
    case MSG_SOCKET_CLOSED:
        statics.Print(1, "Dialer socket disconnect\n");
        ServiceLost();
        break;
    case MSG_SOCKET_ERROR:
        statics.Print(1, "Dialer socket failure\n");
        ServiceLost();
        break;
    default:
        break;
    }
}

void TVynDialer::ServiceLost()
{
    m_serviceConnected = false;
    Report(MSG_DIALER_LED_OFF);
    // Tested before the flags are cleared below. If a call is pending when the socket closes,
    // MSG_DIALER_CLOSED goes out once; a second loss event finds both flags false and repeats only
    // MSG_DIALER_LED_OFF.
    if (m_tunnelUp || m_callPending)
        Report(MSG_DIALER_CLOSED);
    m_tunnelUp = false;
    m_callPending = false;
    m_parser->Reset();
    // The retry waits for the timer to expire instead of reopening at once.
    if (HasService())
        m_connectTimer->Start(false);
}

bool TVynDialer::HasService() const
{
    static constexpr unsigned char none[4] = {};
    return std::memcmp(m_address, none, sizeof none) != 0;
}

std::uint16_t TVynDialer::OnResponseText(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* dialer = instance ? XmlInstanceAs<TVynDialer>(instance->instance) : nullptr;
    if (!dialer || !final)
        return 0;
    const std::string text = Trimmed(element);
    switch (element->token)
    {
    case XML_DATA:
    {
        unsigned char* bytes = nullptr;
        const unsigned short count = Radix64ToByte(text.c_str(), &bytes);
        // Frees the decoded array on leaving the case, after assign has copied it.
        const std::unique_ptr<unsigned char[]> owned(bytes);
        dialer->m_responseData.assign(bytes, bytes + count);
        // Tells an empty data element from a missing one: the empty one is still reported, with
        // length 0.
        dialer->m_responseHasData = true;
        break;
    }
    case XML_CAUSE:
        dialer->m_responseCause = text;
        break;
    case XML_ERROR:
        dialer->m_responseError = text;
        break;
    default:
        break;
    }
    return 0;
}

std::uint16_t TVynDialer::OnResponse(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                     bool final)
{
    auto* dialer = instance ? XmlInstanceAs<TVynDialer>(instance->instance) : nullptr;
    if (!dialer)
        return 0;
    // For a response with children only the final call counts, when their texts have been
    // collected; one without children is handled directly.
    if (subBranch && !final)
        return 0;
    dialer->EndResponse(instance, element);
    return 0;
}

void TVynDialer::EndResponse(T_XmlInstance* instance, T_XmlElement* element)
{
    const std::string type = XmlAttributeText(instance, element, XML_ATTR_TYPE);
    const std::uint16_t token =
        LookupToken(XmlAttributes, type.c_str(), static_cast<unsigned short>(type.size()));
    if (!m_responseError.empty())
        statics.Print(1, "Dialer service error: %s\n", m_responseError.c_str());
    switch (token)
    {
    case XML_ATTR_CONNECT:
        // A repeated connect response while the tunnel is up is not reported again.
        if (!m_tunnelUp)
        {
            m_tunnelUp = true;
            m_callPending = false;
            Report(MSG_DIALER_CONNECTED);
        }
        break;
    case XML_ATTR_DISCONNECT:
        statics.Print(1, "Dialer call ended: %s\n", m_responseCause.c_str());
        // Also covers a call that ends before it was ever connected: pending is true, the tunnel
        // flag false, and the close is still reported.
        if (m_tunnelUp || m_callPending)
            Report(MSG_DIALER_CLOSED);
        m_tunnelUp = false;
        m_callPending = false;
        break;
    case XML_ATTR_DATA:
        // The casts lose nothing, since the decoded count was an unsigned short, at most 65535.
        if (m_tunnelUp && m_responseHasData)
            Report(MSG_DIALER_DATA, static_cast<std::uint32_t>(m_responseData.size()), m_responseData.data(),
                   static_cast<std::uint16_t>(m_responseData.size()));
        break;
    default:
        break;
    }
    // Cleared for every type, unknown ones too, so that the next response does not inherit this
    // one's texts.
    m_responseData.clear();
    m_responseHasData = false;
    m_responseCause.clear();
    m_responseError.clear();
}
