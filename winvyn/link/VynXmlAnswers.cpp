/*
 * Reads the panel's XML answers through a table-driven grammar whose rows name the handler, value
 * parser and child table of an element. One grammar is built on first use and shared by its users,
 * while what an answer says so far is kept in the client that the handlers find through the
 * instance. The opening of a RESULT stores its type, class and code there, its children are read
 * in that light, and its end acts on them: it reports a login, moves an upload on, or asks the
 * panel for the changed entity. An entity element becomes the parser's child instance at its
 * opening, so that its children fill it, and is committed or dropped at its end. Handlers for
 * elements with children therefore work in two calls, told apart by subBranch and final.
 */
#include "winvyn/link/VynXmlClient.h"

#include "kov/net/Socket.h"
#include "kov/runtime/XmlGet.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynDevice.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace KovLibrary;

namespace
{
std::uint16_t IgnoreElement(T_XmlInstance*, T_XmlElement*, bool, bool)
{
    return 0;
}

std::uint16_t IgnoreListElement(T_XmlInstance*, T_XmlElement*, bool, bool)
{
    return 0;
}

// Takes the element's text and lets it go, for values that the program reads past without using.
// ElementText hands back an owning pointer, so the discarded result is freed at the end of the
// statement.
std::uint16_t DropElementData(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    ElementText(instance, element);
    return 0;
}

std::uint16_t DropKeyData(T_XmlInstance* instance, T_XmlElement* element, bool subBranch, bool final)
{
    return DropElementData(instance, element, subBranch, final);
}

// Builds the token 0 row that closes a table; its handler receives what the other rows do not
// name.
constexpr _xmlFnc EndRow(XmlElementHandler handler, bool execute)
{
    return {0, nullptr, handler, nullptr, execute};
}

// Entity elements of an answer, in the grammar's order.
constexpr std::uint16_t entityRowTokens[] = {
    XML_BANDIT,
    XML_PAC,
    XML_MBUS,
    XML_SYSTEM,
    XML_AREA,
    XML_USER,
    XML_CARD,
    XML_KEYPAD,
    XML_LED_TABLET,
    XML_INPUT,
    XML_OUTPUT,
    XML_TAMPER,
    XML_SCHEDULE,
    XML_DUTY_SCHEDULE,
    XML_ACTION,
    XML_WALK_ROUTE,
    XML_LOGENTRY,
    XML_HOLIDAY_SCHEDULE,
    XML_KEYFOB,
    XML_GPRS,
    XML_MOBITEX,
    XML_ETH,
    XML_RMS_SERVER,
    XML_VOP_SERVER,
    XML_UPDATE_SW_SERVER,
    XML_NTP_SERVER,
    XML_UVS_SERVER,
    XML_GE_DEVICE,
    XML_USER_GROUP,
    XML_DOOR,
    XML_DOOR_GROUP,
    XML_CARD_READER,
    XML_DOOR_CONTROLLER,
    XML_SMOKE,
    XML_INOVONICS_BUTTON,
    XML_INOVONICS,
};
// Adding or removing an entity token fails the build until this count is changed too.
static_assert(std::size(entityRowTokens) == 36);

// Lists inside CONFIG. XML_USERS stands here and in laterListTokens, but both rows come out
// identical, so it makes no difference which of them is matched.
constexpr std::uint16_t firstListTokens[] = {
    XML_PACS,       XML_DEVICES,     XML_SYSTEMS,        XML_AREAS,
    XML_USERS,      XML_CARDS,       XML_KEYPADS,        XML_LED_TABLETS,
    XML_INPUTS,     XML_OUTPUTS,     XML_TAMPERS,        XML_TASKS,
    XML_BANDITS,    XML_SCHEDULES,   XML_DUTY_SCHEDULES, XML_HOLIDAY_SCHEDULES,
    XML_ACTIONS,    XML_WALK_ROUTES, XML_LOGBUFFER,      XML_KEYFOBS,
    XML_GE_DEVICES,
};
// Entities that stand directly under CONFIG with no list around them, so their configuration rows
// carry the entity handler and element table themselves.
constexpr std::uint16_t bareEntityTokens[] = {XML_GPRS,       XML_MOBITEX,    XML_ETH,
                                              XML_RMS_SERVER, XML_VOP_SERVER, XML_UPDATE_SW_SERVER,
                                              XML_NTP_SERVER, XML_UVS_SERVER};
// XML_INOVONICS is an entity in the answer table but a list here: directly under CONFIG it has no
// handler of its own, and its children are read as entity rows.
constexpr std::uint16_t laterListTokens[] = {XML_USERS,        XML_DOORS,
                                             XML_DOOR_GROUPS,  XML_USER_GROUPS,
                                             XML_CARD_READERS, XML_DOOR_CONTROLLERS,
                                             XML_SMOKES,       XML_INOVONICS_BUTTONS,
                                             XML_INOVONICS};

// The answer grammar. Entity rows take each kind's element table from the model's factory,
// so a kind that gains an XML form is read without a change here.
struct TAnswerGrammar
{
    // Rows hold raw addresses of the sibling tables. The object must therefore stay where it was
    // built, since the rows of a copy would still point into the original.
    std::vector<_xmlFnc> answer;
    std::vector<_xmlFnc> configuration;
    std::array<_xmlFnc, 3> location{};
    std::array<_xmlFnc, 4> userQuery{};
    std::array<_xmlFnc, 2> panelQuery{};
    std::array<_xmlFnc, 1> diagnosticsValues{};
    std::array<_xmlFnc, 3> diagnostics{};
    std::array<_xmlFnc, 6> root{};

    // Builds the tables from the innermost outwards: answer, then configuration, location and
    // root. A table must be complete before another one takes its address.
    TAnswerGrammar()
    {
        using C = TVynXmlClient;
        for (std::uint16_t token : entityRowTokens)
            answer.push_back({token, nullptr, C::OnEntityElement,
                              TVynEntity::ElementTable(static_cast<T_VynClass>(ClassOfToken(token))), true});
        answer.push_back({XML_MSN, nullptr, C::OnNumberElement, nullptr, false});
        answer.push_back({XML_CLIP, nullptr, C::OnNumberElement, nullptr, false});
        // The value parser in the second column fixes the type that OnInfoElement casts back to:
        // char[] for Text, T_VynProductVersion and std::int16_t for the other two. Change a row
        // and its case there together.
        answer.push_back({XML_TEXT, TXmlGet::Text, C::OnInfoElement, nullptr, false});
        answer.push_back({XML_ERRORMSG, TXmlGet::Text, C::OnInfoElement, nullptr, false});
        answer.push_back({XML_VERSION, ParseProductVersion, C::OnInfoElement, nullptr, false});
        answer.push_back({XML_PRODUCT, ParseProductType, C::OnInfoElement, nullptr, false});
        answer.push_back({XML_PROT_VERSION, TXmlGet::Text, C::OnInfoElement, nullptr, false});
        // Last row of answer. The rows below take answer.data(), and a push_back after that could
        // move the storage and leave them dangling.
        answer.push_back(EndRow(IgnoreElement, false));

        configuration.push_back({XML_PRODUCT, ParseProductType, C::OnInfoElement, nullptr, false});
        for (std::uint16_t token : firstListTokens)
            configuration.push_back({token, nullptr, nullptr, answer.data(), false});
        for (std::uint16_t token : bareEntityTokens)
            configuration.push_back({token, nullptr, C::OnEntityElement,
                                     TVynEntity::ElementTable(static_cast<T_VynClass>(ClassOfToken(token))),
                                     true});
        // Both lists lead back to the answer table, where the MSN and CLIP rows pass their entries
        // to OnNumberElement.
        configuration.push_back({XML_MSN_LIST, nullptr, IgnoreListElement, answer.data(), true});
        configuration.push_back({XML_CLIP_LIST, nullptr, IgnoreListElement, answer.data(), true});
        for (std::uint16_t token : laterListTokens)
            configuration.push_back({token, nullptr, nullptr, answer.data(), false});
        configuration.push_back(EndRow(IgnoreElement, false));

        location = {{{XML_CONFIG, nullptr, nullptr, configuration.data(), false},
                     {XML_KEY, TXmlGet::Text, DropKeyData, nullptr, true},
                     EndRow(IgnoreElement, false)}};
        // The fields a panel sends with a user query are consumed here and dropped; OnPanelQuery
        // builds its answer without them.
        userQuery = {{{XML_KEYPAD, nullptr, DropElementData, nullptr, false},
                      {XML_PIN, nullptr, DropElementData, nullptr, false},
                      {XML_CARDNUMBER, nullptr, DropElementData, nullptr, false},
                      EndRow(IgnoreElement, false)}};
        panelQuery = {
            {{XML_USER, nullptr, IgnoreElement, userQuery.data(), false}, EndRow(IgnoreElement, false)}};
        // The single row has token 0 but a real handler: diagnostic values need no row per name,
        // because OnDiagnosticsValue passes on the token of the element itself.
        diagnosticsValues = {{{0, TXmlGet::Text, C::OnDiagnosticsValue, nullptr, false}}};
        diagnostics = {{{XML_MBUS, nullptr, C::OnDiagnosedEntity, diagnosticsValues.data(), false},
                        {XML_CARD_READER, nullptr, C::OnDiagnosedEntity, diagnosticsValues.data(), false},
                        EndRow(IgnoreElement, false)}};
        // XML_DIAGNOSTICS must stay the second row, since SetDiagnosticsGrammar replaces the
        // children of root[1] by position.
        root = {{{XML_RESULT, nullptr, C::OnResult, answer.data(), true},
                 {XML_DIAGNOSTICS, nullptr, nullptr, diagnostics.data(), false},
                 {XML_LOCATION, nullptr, nullptr, location.data(), true},
                 {XML_QUERY, nullptr, C::OnPanelQuery, panelQuery.data(), true},
                 {XML_TEST, TXmlGet::UnsignedDecimal, C::OnTest, nullptr, true},
                 EndRow(IgnoreElement, true)}};
    }
};

// The client behind a parser instance. Handlers treat null as "not ours" and return 0 without
// touching anything.
TVynXmlClient* ClientOf(T_XmlInstance* instance)
{
    return instance ? XmlInstanceAs<TVynXmlClient>(instance->instance) : nullptr;
}

// The type and id attributes of an element; absent ones leave the outputs as they are.
void XmlTypeAndId(T_XmlInstance* instance, T_XmlElement* element, std::uint32_t& id, std::uint8_t& type)
{
    // Text without digits reads as 0, and the type keeps its low 8 bits: "258" gives 2.
    const std::string typeText = XmlAttributeText(instance, element, XML_ATTR_TYPE);
    if (!typeText.empty())
        type = static_cast<std::uint8_t>(std::strtoul(typeText.c_str(), nullptr, 10));
    const std::string idText = XmlAttributeText(instance, element, XML_ATTR_ID);
    if (!idText.empty())
        id = static_cast<std::uint32_t>(std::strtoul(idText.c_str(), nullptr, 10));
}

// The element's character data after its attributes.
std::string ElementContent(const T_XmlElement* element)
{
    // With the data id="3" 5551/ the first round passes the attribute, the second finds the name
    // 5551/ without "=" and stops, and the content is 5551. An element closed in its own tag,
    // id="3"/, leaves just the slash and so gives an empty text.
    if (!element || !element->data)
        return {};
    const char* text = element->data;
    const char* end = text + element->length;
    const char* at = text;
    // Each round takes one complete name="value" pair. The position moves on only after the
    // closing quote is found, so text that merely starts like an attribute, such as a=b, stays in
    // the content whole.
    for (;;)
    {
        const char* p = at;
        while (p < end && *p == ' ')
            ++p;
        const char* name = p;
        while (p < end && *p != '=' && *p != ' ' && *p != '"')
            ++p;
        const char* nameEnd = p;
        // Blanks may stand around "=": configuration files write "id = \"0\"".
        while (p < end && *p == ' ')
            ++p;
        if (nameEnd == name || p >= end || *p != '=')
            break;
        ++p;
        while (p < end && *p == ' ')
            ++p;
        if (p >= end || *p != '"')
            break;
        const char* close =
            static_cast<const char*>(std::memchr(p + 1, '"', static_cast<std::size_t>(end - p - 1)));
        if (!close)
            break;
        at = close + 1;
    }
    while (at < end && *at == ' ')
        ++at;
    // The slash of a self-closing tag is part of the element's data and does not belong to the
    // text.
    std::string content(at, end);
    if (!content.empty() && content.back() == '/')
        content.pop_back();
    return content;
}

// Kinds that make no sense without the module they are wired to: EndEntityElement drops such an
// entity when its reference 0 to a module is empty.
const std::uint8_t moduleBoundKinds[] = {
    VYN_CLASS_KEYPAD,          VYN_CLASS_INPUT,      VYN_CLASS_OUTPUT,    VYN_CLASS_TAMPER,
    VYN_CLASS_BANDIT,          VYN_CLASS_KEYFOB,     VYN_CLASS_GE_DEVICE, VYN_CLASS_CARD_READER,
    VYN_CLASS_DOOR_CONTROLLER, VYN_CLASS_LED_TABLET, VYN_CLASS_SMOKE};
} // namespace

namespace
{
// Built by the first caller; the language guarantees a single construction even when several
// threads arrive together.
TAnswerGrammar& Grammar()
{
    static TAnswerGrammar grammar;
    return grammar;
}
} // namespace

const _xmlFnc* AnswerGrammar()
{
    return Grammar().root.data();
}

// Swaps the children of DIAGNOSTICS for everyone who uses the shared grammar, and null puts the
// built-in table back. The table is not copied, so it must live as long as it is set.
void SetDiagnosticsGrammar(const _xmlFnc* table)
{
    TAnswerGrammar& grammar = Grammar();
    grammar.root[1].children = table ? table : grammar.diagnostics.data();
}

// Returns a new object that the caller owns; OnInfoElement frees it. A null text is read as an
// empty version text, so the result itself is not null.
void* ParseProductVersion(const char* text, unsigned short length)
{
    // The text comes with a length, so it is copied to gain the terminating NUL that
    // ReadProductVersion needs.
    const std::string value(text ? text : "", text ? length : 0);
    return new T_VynProductVersion(ReadProductVersion(value.c_str()));
}

// Turns a model name into its code by exact, case-sensitive comparison. An unknown name gives
// null, on which OnInfoElement leaves the product code as it was.
void* ParseProductType(const char* text, unsigned short length)
{
    std::unique_ptr<char[]> value(static_cast<char*>(TXmlGet::Text(text, length)));
    if (!value)
        return nullptr;
    // Row 0 is left out of the search, which ends at the table's size or at the first row without
    // a name.
    for (unsigned row = 1; row < modelTableRows && ModelTable[row].name; ++row)
    {
        if (std::strcmp(ModelTable[row].name, value.get()) == 0)
            return new std::int16_t(ModelTable[row].code);
    }
    return nullptr;
}

// Both parts are written in hexadecimal with at least two digits: major 2 and minor 0x20 give "V
// 02.20".
void WriteProductVersion(TBuffer* buffer, const T_VynProductVersion& version)
{
    if (buffer)
        buffer->Printf("V %02X.%02X", version.major, version.minor);
}

void WriteProductType(TBuffer* buffer, std::int16_t code)
{
    if (buffer)
        buffer->Printf("%s", ModelName(code));
}

// Stores the type, class and code of a RESULT or QUERY in the client. With bookkeeping, the
// answered kind is also struck off the queries under way; OnPanelQuery passes false because a
// question from the panel answers none of them.
void TVynXmlClient::ReadResultAttributes(T_XmlInstance* instance, T_XmlElement* element, bool bookkeeping)
{
    m_resultType = XmlAttributeToken(instance, element, XML_ATTR_TYPE);
    m_resultClass = XmlAttributeToken(instance, element, XML_ATTR_CLASS);
    if (bookkeeping && m_resultClass)
    {
        const std::uint8_t kind = ClassOfToken(m_resultClass);
        // One entry goes per answer, so a kind that was queried twice needs two answers before it
        // is gone from the list.
        const auto found = std::find(m_queriedKinds.begin(), m_queriedKinds.end(), kind);
        if (found != m_queriedKinds.end())
        {
            m_queriedKinds.erase(found);
            Report(MSG_QUERY_STEP, 0);
        }
    }
    const std::string code = XmlAttributeText(instance, element, XML_ATTR_ERRORCODE);
    // A missing code becomes -1, which OnResult takes as a refusal, as it does any negative
    // number. From 0 up it means success, and for changes the number is also the id of the entity
    // concerned.
    m_resultCode = code.empty() ? -1 : static_cast<std::int32_t>(std::strtol(code.c_str(), nullptr, 10));
}

// Called for a successful create or update while an upload runs. With two answers awaited, the
// first lowers the count to 1 and nothing follows; the second brings it to 0 and starts the next
// step.
void TVynXmlClient::OnUploadResult()
{
    // The system's second sending and the first PAC go out together: the upload moves on
    // once both are answered, so that it ends only after the last answer.
    if (m_uploadAwaiting > 0)
        --m_uploadAwaiting;
    if (m_uploadAwaiting == 0)
        UploadNext();
}

// With children it runs twice: the opening resets the result fields and reads the attributes, and
// the end acts on them once the children have been handled. Without children a RESULT closes a
// query and nothing else.
std::uint16_t TVynXmlClient::OnResult(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    TVynXmlClient* client = ClientOf(instance);
    if (!client)
        return 0;
    TLockGuard lock(*client);
    // The parser frees children that it has already handled (entity rows run at their end),
    // so a RESULT that opened with children may close as if it had none.
    if (!subBranch && client->m_resultOpen)
        subBranch = final = true;
    if (!subBranch)
    {
        // Without children only the class counts: the end of a kind's answer.
        const std::uint16_t cls = XmlAttributeToken(instance, element, XML_ATTR_CLASS);
        // A missing class yields token 0. The test of cls below keeps the kind that this maps to
        // from striking off a query.
        const std::uint8_t kind = ClassOfToken(cls);
        auto& kinds = client->m_queriedKinds;
        if (const auto found = std::find(kinds.begin(), kinds.end(), kind); cls && found != kinds.end())
        {
            kinds.erase(found);
            client->Report(MSG_QUERY_STEP, 0);
        }
        // Posted rather than sent, so the handler does not wait for the window. The report that
        // follows goes out even if no query of this kind was pending.
        if (const Platform::HWND popup = client->m_host ? client->m_host->PopupWindow() : nullptr)
            Platform::PostMessage(popup, Platform::WM_CLOSE, 0, 0);
        client->Report(MSG_QUERY_DONE, kind);
        return 0;
    }
    // Remembered so that the end of this RESULT is recognised even if the parser no longer sees
    // its children.
    client->m_resultOpen = !final;
    if (!final)
    {
        // Nothing of the previous answer may survive: product and version are filled by children
        // of this RESULT and read again at its end, when a login is reported.
        client->m_resultType = 0;
        client->m_resultClass = 0;
        client->m_resultCode = -1;
        client->m_productCode = 0;
        client->m_version.major = 0;
        client->m_version.minor = 0;
        client->ReadResultAttributes(instance, element, true);
        // The form hears of the result before the entities inside it are read. Type and class
        // share one parameter, type in the upper half: type 0x12 with class 0x34 arrives as
        // 0x00120034.
        if (const Platform::HWND form = client->m_host ? client->m_host->ActiveForm() : nullptr)
            Platform::SendMessageTimeout(
                form, WM_PANEL_RESULT, static_cast<Platform::WPARAM>(client->m_resultCode),
                static_cast<Platform::LPARAM>(client->m_resultType) << 16 | client->m_resultClass,
                Platform::SMTO_NORMAL, WinMsgTimeout(), nullptr);
        return 0;
    }
    const std::int32_t code = client->m_resultCode;
    const bool success = code >= 0;
    switch (client->m_resultType)
    {
    case XML_CREATE:
    case XML_UPDATE:
    case XML_CONNECT:
    case XML_DISCONNECT:
        // Refused changes count as answered too. Until a change is marked so, OnEntityElement
        // passes over CONFIG answers for it, and that would include the read-back requested
        // further down.
        client->ChangeAnswered(client->m_resultType, client->m_resultClass);
        break;
    default:
        break;
    }
    switch (client->m_resultType)
    {
    case XML_LOGIN:
    case XML_PASSWORD:
        // A refused login or password ends the link on whichever route it runs: the closed
        // report of that route tells the main window.
        if (!success)
            client->CloseRoute();
        else if (client->m_resultType == XML_LOGIN)
            client->Report(MSG_LINK_IDENTIFIED, static_cast<std::uint16_t>(client->m_productCode),
                           &client->m_version, sizeof client->m_version);
        else if (const Platform::HWND window = client->m_host ? client->m_host->MainWindow() : nullptr)
            Platform::PostMessage(window, WM_PANEL_LOGGED_IN, 0, 0);
        break;
    case XML_CREATE:
    case XML_UPDATE:
        if (client->m_uploading)
        {
            if (success)
                client->OnUploadResult();
            else
                client->UploadFailed();
        }
        else if (success)
        {
            // Outside an upload the changed entity is read back from the panel, with the code as
            // its id: code 12 with class USER asks for the configuration of user 12.
            client->SendResultQuery(XML_CONFIG, client->m_resultClass, code);
        }
        break;
    case XML_CONNECT:
    case XML_DISCONNECT:
        if (success)
            client->SendResultQuery(XML_CONFIG, client->m_resultClass, code);
        break;
    case XML_REMOVE:
        // During an upload a successful removal is the signal to begin sending. Otherwise the
        // program's own entity goes as well, again with the code as its id; a refused removal
        // changes nothing.
        if (success && client->m_uploading)
            client->UploadBegin();
        else if (success && client->m_host)
            client->m_host->RemoveEntity(static_cast<T_VynClass>(ClassOfToken(client->m_resultClass)),
                                         static_cast<std::uint32_t>(code));
        break;
    case XML_SET:
    {
        // After a successful set the new state is asked for, except while diagnostics are on show
        // on firmware below 2.20. With no current location the firmware does not count as old.
        const TVynLocation* location = CurrentLocation();
        const bool oldFirmware = location && !location->VersionReached(2, 0x20);
        if (!success || (client->m_host && client->m_host->DiagnosticsVisible() && oldFirmware))
            break;
        if (client->m_resultClass != 0)
            client->SendResultQuery(XML_STATE, client->m_resultClass, code);
        break;
    }
    default:
        break;
    }
    // Posted at the end of the RESULT, when its entities have been read.
    if (client->m_resultType == XML_DIAGNOSTICS)
        PostToAllForms(WM_DIAGNOSTICS_RESULT, 0, 0);
    // OnEntityElement and EndEntityElement go by these fields, so they must not outlast the answer
    // they describe.
    client->m_resultType = 0;
    client->m_resultClass = 0;
    return 0;
}

// Answers a question put by the panel. The opening reads its attributes and returns to let the
// children pass; the end writes the answer. A query without children does both in one call.
std::uint16_t TVynXmlClient::OnPanelQuery(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                          bool final)
{
    TVynXmlClient* client = ClientOf(instance);
    if (!client)
        return 0;
    TLockGuard lock(*client);
    if (!final || !subBranch)
    {
        client->m_resultType = 0;
        client->m_resultClass = 0;
        client->m_resultCode = -1;
        client->ReadResultAttributes(instance, element, false);
        if (subBranch && instance->parser && instance->parser->NextParser())
            instance->parser->FindParser(client->m_resultClass);
        if (subBranch)
            return 0;
    }
    // User queries are the only class answered here. The reply is an ACCESS result holding a blank
    // user, or an empty one if no entity could be created.
    if (client->m_resultClass == XML_USER)
    {
        TBuffer* buffer = client->m_sendBuffer.get();
        TXmlParser* writer = client->m_parser.get();
        writer->BeginElement(buffer, XML_RESULT, "type=\"ACCESS\" class=\"USER\"", false);
        const std::unique_ptr<TVynEntity> blank(TVynEntity::Create(VYN_CLASS_USER, 0, 0));
        if (blank)
            blank->WriteXml(buffer, 0);
        writer->EndElement(buffer, XML_RESULT);
        client->SendPending();
    }
    return 0;
}

std::uint16_t TVynXmlClient::OnTest(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TVynXmlClient* client = ClientOf(instance);
    if (!client)
        return 0;
    // A missing or unreadable number counts as 1, so the test timer then runs for testTicksPerUnit
    // ticks. Multiplying in 64 bits keeps a large value from wrapping round to a short interval.
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    client->m_busyTimer->Stop();
    // The timer list counts in 32 bits: a larger interval is held at its largest.
    const std::uint64_t ticks = std::uint64_t{value.value_or(1)} * testTicksPerUnit;
    client->m_testTimer->Set(static_cast<std::uint32_t>(std::min<std::uint64_t>(ticks, 0xFFFFFFFFu)));
    client->m_testTimer->Start(false);
    return 0;
}

// The opening finds or creates the entity and makes it the child instance that the children are
// read into; the end hands it to EndEntityElement. An element without children runs through both
// parts in one call.
std::uint16_t TVynXmlClient::OnEntityElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                             bool final)
{
    TVynXmlClient* client = ClientOf(instance);
    if (!client || !element)
        return 0;
    TLockGuard lock(*client);
    if (!subBranch || !final)
    {
        std::uint32_t id = 0;
        std::uint8_t type = 0;
        XmlTypeAndId(instance, element, id, type);
        const auto kind = static_cast<T_VynClass>(ClassOfToken(element->token));
        if (client->m_resultType == XML_CONFIG && client->ChangeUnanswered(kind, id))
        {
            // The panel read this before it took a later change: the program's entity is newer,
            // and the read-back of that change brings the panel's state.
            statics.Print(2, "older answer of %s %u passed over\n", client->Keyword(element->token), id);
            // With no current entity the end of the element has nothing to commit, and with no
            // child instance its children have nothing to be read into.
            client->m_currentEntity.Set(nullptr);
            instance->childInstance = nullptr;
            if (subBranch && instance->parser)
                instance->parser->FindParser(0);
            return 0;
        }
        TVynEntity* entity = client->m_host ? client->m_host->GetOrCreateEntity(kind, type, id) : nullptr;
        TVynDB* configuration = CurrentLocation() ? CurrentLocation()->Configuration() : nullptr;
        // An entity without a list is a new one. For diagnostics it stays outside the
        // configuration, and EndEntityElement deletes it when its values have been read.
        if (entity && !entity->ClassList() && client->m_resultType != XML_DIAGNOSTICS)
        {
            // The references read into the entity resolve against its configuration, so it
            // joins its list before its children are read; a dropped one leaves it again.
            TVynList* list = configuration ? configuration->GetOrCreateList(kind) : nullptr;
            entity->SetSynced(1);
            // If no list takes the entity, nobody else owns it, so it is deleted here and the
            // element is passed over like one that could not be created.
            if (!list || !list->Add(entity))
            {
                delete entity;
                entity = nullptr;
            }
        }
        client->m_currentEntity.Set(entity);
        instance->childInstance = entity ? XmlInstance(entity) : nullptr;
        if (!entity && subBranch && instance->parser)
            instance->parser->FindParser(0);
        if (subBranch)
            return 0;
    }
    client->EndEntityElement();
    instance->childInstance = nullptr;
    return 0;
}

// Finishes the entity once its children are in: drops it if it is a duplicate module or lacks its
// module, otherwise commits it and tells the forms. It does nothing when the opening left no
// current entity.
void TVynXmlClient::EndEntityElement()
{
    TVynEntity* entity = m_currentEntity.Target();
    if (!entity)
        return;
    // Cleared before the checks, because the entity may be deleted below.
    m_currentEntity.Set(nullptr);
    const std::uint8_t kind = entity->Kind();
    bool drop = false;
    if (kind == VYN_CLASS_MODULE)
    {
        // A second module with a serial number already seen is the same device twice.
        const auto* device = dynamic_cast<const TVynDeviceData*>(entity);
        const TVynList* list = entity->ClassList();
        // The first module in the list with this serial number wins. With A and B both at 5,
        // finishing B meets A first and drops B, while reading A again meets A itself and keeps
        // it.
        for (const TVynEntity* other = list ? list->First() : nullptr; device && other; other = other->Next())
        {
            const auto* otherDevice = dynamic_cast<const TVynDeviceData*>(other);
            if (otherDevice && otherDevice->Sn == device->Sn)
            {
                drop = other != entity;
                break;
            }
        }
    }
    if (std::find(std::begin(moduleBoundKinds), std::end(moduleBoundKinds), kind) !=
            std::end(moduleBoundKinds) &&
        !entity->Reference(VYN_CLASS_MODULE, 0))
        drop = true;
    if (drop)
    {
        // References are undone first, so that no other entity stays linked to the dropped one. An
        // entity in a list leaves through that list; one outside it is deleted directly.
        entity->DisconnectAll(0);
        if (TVynList* list = entity->ClassList())
            list->Remove(entity);
        else
            delete entity;
        return;
    }
    const std::uint32_t number = entity->Index();
    if (m_resultType != XML_DIAGNOSTICS)
    {
        entity->SetSynced(1);
        if (m_host)
        {
            m_host->CommitEntity(entity);
            m_host->SetProgressCountdown(200);
        }
        ExtendBusyTimer(entityBusyTicks);
    }
    else
    {
        // An area's status counts as valid only with code 0; a missing code, stored as -1, marks
        // it invalid.
        if (auto* area = dynamic_cast<TVynArea*>(entity))
            area->Status().StatusValid = m_resultCode == 0 ? 1 : 0;
        // Diagnostics never add to the configuration: an entity it does not hold goes.
        if (!entity->ClassList())
        {
            delete entity;
            return;
        }
    }
    // The message carries kind and number instead of a pointer, since it is handled later, when
    // the entity may be gone.
    PostToAllForms(WM_ENTITY_CHANGED, kind, number);
}

// Stores one entry of the panel's MSN or CLIP list in the host, under the number given by its id
// attribute. Malformed entries are skipped without a report.
std::uint16_t TVynXmlClient::OnNumberElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TVynXmlClient* client = ClientOf(instance);
    if (!client || !client->m_host || !element || !element->data || !instance->parser)
        return 0;
    // The first attribute must be the id, with a value.
    std::string attributes(element->data, element->length);
    // ParseArguments needs writable text, so it works on a copy; items[0] then holds the
    // attribute's name and items[1] its value.
    char* items[2]{};
    if (instance->parser->ParseArguments(attributes.data(), element->length, items, nullptr, 2) < 2 ||
        LookupToken(XmlAttributes, items[0], static_cast<unsigned short>(std::strlen(items[0]))) !=
            XML_ATTR_ID)
        return 0;
    // Ids run from 0 to 7. A value without leading digits leaves end at its start and is refused,
    // and "-1" wraps to a huge number and fails the range check.
    char* end = nullptr;
    const unsigned long id = std::strtoul(items[1], &end, 10);
    if (end == items[1] || id > 7)
        return 0;
    const std::string text = ElementContent(element);
    if (element->token == XML_MSN)
        client->m_host->SetMsn(static_cast<unsigned>(id), text);
    else
        client->m_host->SetClip(static_cast<unsigned>(id), text);
    return 0;
}

// Receives the values that the row's parser made from the text. The RESULT they stand in uses
// product and version at its end.
std::uint16_t TVynXmlClient::OnInfoElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TVynXmlClient* client = ClientOf(instance);
    if (!client || !element || !instance->parser)
        return 0;
    // The handler owns this value, and just the token tells its type. Each case therefore frees it
    // as what its row's parser created, and a new row needs a case of its own.
    void* value = instance->parser->GetElementData(element);
    if (!value)
        return 0;
    TLockGuard lock(*client);
    switch (element->token)
    {
    case XML_TEXT:
    case XML_ERRORMSG:
    {
        const std::unique_ptr<char[]> text(static_cast<char*>(value));
        const bool error = element->token == XML_ERRORMSG;
        // A message carries at most 65,535 bytes, the NUL among them.
        std::string data(text.get(), std::min<std::size_t>(std::strlen(text.get()), 0xFFFE));
        data.push_back('\0');
        client->Report(MSG_PANEL_MESSAGE, error ? 1 : 0, data.data(), data.size());
        // An error also sends the active form an Escape key press, as if the user had cancelled
        // it; a plain TEXT leaves the form alone.
        if (const Platform::HWND form = error && client->m_host ? client->m_host->ActiveForm() : nullptr)
        {
            Platform::PostMessage(form, WM_KEYDOWN, VK_ESCAPE, 0);
            Platform::PostMessage(form, WM_KEYUP, VK_ESCAPE, 0);
        }
        break;
    }
    case XML_PRODUCT:
    {
        const std::unique_ptr<std::int16_t> code(static_cast<std::int16_t*>(value));
        client->m_productCode = *code;
        break;
    }
    case XML_VERSION:
    {
        const std::unique_ptr<T_VynProductVersion> version(static_cast<T_VynProductVersion*>(value));
        client->m_version = *version;
        break;
    }
    case XML_PROT_VERSION:
        // The version text itself is not used: its arrival is the cue to send the login.
        delete[] static_cast<char*>(value);
        client->SendLogin();
        break;
    default:
        break;
    }
    return 0;
}

// Acts at the opening and returns early at the end of an element with children, so an entity is
// announced once, before its values.
std::uint16_t TVynXmlClient::OnDiagnosedEntity(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                               bool final)
{
    TVynXmlClient* client = ClientOf(instance);
    if (!client || !element || (subBranch && final))
        return 0;
    std::uint32_t id = 0;
    std::uint8_t type = 0;
    XmlTypeAndId(instance, element, id, type);
    // Kept for OnDiagnosticsValue, which sees just the value's element and needs to say which
    // entity it belongs to.
    client->m_diagnosedClass = ClassOfToken(element->token);
    client->m_diagnosedId = id;
    if (client->m_diagnostics)
        client->m_diagnostics->DiagnosedEntity(client->m_diagnosedClass, type, id);
    return 0;
}

std::uint16_t TVynXmlClient::OnDiagnosticsValue(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    TVynXmlClient* client = ClientOf(instance);
    if (!client || !element)
        return 0;
    // A missing text is passed on as an empty one. The buffer is freed when this handler returns,
    // so a receiver that keeps the text must copy it.
    const std::unique_ptr<char[]> text = ElementText(instance, element);
    if (client->m_diagnostics)
        client->m_diagnostics->DiagnosticsValue(client->m_diagnosedClass, client->m_diagnosedId,
                                                element->token, text ? text.get() : "");
    return 0;
}
