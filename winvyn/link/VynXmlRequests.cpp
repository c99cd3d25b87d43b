/*
 * Writes the XML requests that go to the panel and walks a configuration through an upload. A
 * sender takes the client's lock, appends elements to the shared m_sendBuffer through m_parser and
 * ends with SendPending. Senders call one another with the lock held, so the lock must admit a
 * thread that already has it. An upload runs from StartUpload to UploadBegin, which sends the
 * system, then through repeated UploadNext calls that move m_uploadCursor along KindOrderTable,
 * until the table ends or UploadFailed stops it. Created and updated entities stay in
 * m_unansweredChanges until ChangeAnswered takes them out.
 */
#include "winvyn/link/VynXmlClient.h"

#include "kov/runtime/DateTime.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynSystem.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace KovLibrary;

namespace
{
// The panel link's attribute text: name="value" pairs in the given order.
class TAttributes
{
public:
    // The value goes in as it is, with no escaping, so it must hold no quote or markup character.
    // The callers here pass only keywords and decimal numbers. Returning the object lets pairs be
    // chained in the order they are to appear.
    TAttributes& Add(std::uint16_t attribute, const char* value)
    {
        if (!m_text.empty())
            m_text += ' ';
        m_text += GetKeyword(XmlAttributes, attribute)->keyword;
        m_text += "=\"";
        m_text += value;
        m_text += '"';
        return *this;
    }
    TAttributes& Add(std::uint16_t attribute, std::uint32_t value)
    {
        return Add(attribute, std::to_string(value).c_str());
    }
    TAttributes& Token(std::uint16_t attribute, std::uint16_t token)
    {
        return Add(attribute, GetKeyword(XmlKeywords, token)->keyword);
    }
    // The pointer is into m_text: a further Add or the end of the object makes it invalid, so the
    // object has to outlive the BeginElement call that reads it.
    const char* Text() const { return m_text.c_str(); }

private:
    std::string m_text;
};

// False without a current location, which makes SkippedKind leave the Mobitex kind out.
bool SupportsMobitex()
{
    const TVynLocation* location = CurrentLocation();
    return location && location->InModelSet(ModelSetC) && location->VersionRange() == 1;
}

TVynDB* OpenConfiguration()
{
    const TVynLocation* location = CurrentLocation();
    return location ? location->Configuration() : nullptr;
}

// Null when there is no location, no configuration or no list of the kind. UploadNext takes null
// as nothing to send and goes on to the next kind.
TVynEntity* FirstOfKind(std::uint8_t kind)
{
    const TVynDB* configuration = OpenConfiguration();
    const TVynList* list = configuration ? configuration->GetList(static_cast<T_VynClass>(kind)) : nullptr;
    return list ? list->First() : nullptr;
}

// The download queries, the upload count and the upload walk all ask here, so that they agree on
// which kinds take part.
bool SkippedKind(std::uint8_t kind)
{
    return kind == VYN_CLASS_MOBITEX && !SupportsMobitex();
}
} // namespace

const char* TVynXmlClient::Keyword(std::uint16_t token)
{
    return GetKeyword(XmlKeywords, token)->keyword;
}

// Sends the login once: m_loginSent turns away further calls for as long as it stays set.
void TVynXmlClient::SendLogin()
{
    TLockGuard lock(*this);
    if (m_loginSent)
        return;
    m_loginTimer->Stop();
    TBuffer* buffer = m_sendBuffer.get();
    m_parser->BeginElement(buffer, XML_LOGIN, nullptr, false);
    m_parser->AddElement(buffer, XML_USERNAME, TXmlPut::Text, m_settings.loginUser.c_str());
    // The password is written by WriteSecretText instead of AddElement, so its element is opened
    // and closed by hand around it.
    m_parser->BeginElement(buffer, XML_PASS, nullptr, false);
    WriteSecretText(buffer, m_settings.loginPassword.c_str());
    m_parser->EndElement(buffer, XML_PASS);
    m_parser->AddElement(buffer, XML_MAC_ADDRESS, TXmlPut::Text, m_login.mac.c_str());
    m_parser->EndElement(buffer, XML_LOGIN);
    // Set before the send, so that a call arriving from within SendPending already finds the login
    // marked as sent.
    m_loginSent = true;
    SendPending();
}

// Does not test m_connected, like SendLogin and SendPassword. Unlike SendLogin it keeps no flag,
// so each call writes another request.
void TVynXmlClient::SendRmsAuth()
{
    TLockGuard lock(*this);
    TBuffer* buffer = m_sendBuffer.get();
    m_parser->BeginElement(buffer, XML_RMS_AUTH, nullptr, false);
    m_parser->AddElement(buffer, XML_RMS_USER, TXmlPut::Text, m_login.rmsUser.c_str());
    m_parser->BeginElement(buffer, XML_RMS_PASS, nullptr, false);
    WriteSecretText(buffer, m_login.rmsPassword.c_str());
    m_parser->EndElement(buffer, XML_RMS_PASS);
    m_parser->AddElement(buffer, XML_MAC_ADDRESS, TXmlPut::Text, m_login.mac.c_str());
    m_parser->AddElement(buffer, XML_LANGUAGE_ID, TXmlPut::Text, "NL");
    m_parser->EndElement(buffer, XML_RMS_AUTH);
    SendPending();
}

void TVynXmlClient::SendPassword(const char* password)
{
    TLockGuard lock(*this);
    m_parser->BeginElement(m_sendBuffer.get(), XML_PASSWORD, nullptr, false);
    WriteSecretText(m_sendBuffer.get(), password);
    m_parser->EndElement(m_sendBuffer.get(), XML_PASSWORD);
    SendPending();
}

// Only appends the query; the caller must call SendPending. StartDownload relies on this to gather
// the queries of many kinds and send them together.
void TVynXmlClient::QueryConfig(std::uint8_t kind)
{
    TLockGuard lock(*this);
    TAttributes attributes;
    attributes.Token(XML_ATTR_TYPE, XML_CONFIG).Token(XML_ATTR_CLASS, ElementToken(kind));
    // The last argument true makes an element without content, so no EndElement may follow.
    m_parser->BeginElement(m_sendBuffer.get(), XML_QUERY, attributes.Text(), true);
    // A kind queried twice is listed once, because StartDownload reports the size of this list as
    // its number of queried kinds.
    if (std::find(m_queriedKinds.begin(), m_queriedKinds.end(), kind) == m_queriedKinds.end())
        m_queriedKinds.push_back(kind);
    if (m_host)
        m_host->SetLastQueriedKind(kind);
}

// Asks for part of a kind and sends at once. Log entries are named by the type attribute alone,
// other kinds by the config type and their class. The kind is not added to m_queriedKinds, so the
// count of a download is unaffected.
void TVynXmlClient::QueryRange(std::uint8_t kind, std::uint32_t id, std::uint32_t from, std::uint32_t count)
{
    TLockGuard lock(*this);
    TAttributes attributes;
    if (kind == VYN_CLASS_LOGENTRY)
        attributes.Token(XML_ATTR_TYPE, XML_LOGENTRY);
    else
        attributes.Token(XML_ATTR_TYPE, XML_CONFIG).Token(XML_ATTR_CLASS, ElementToken(kind));
    attributes.Add(XML_ATTR_ID, id).Add(XML_ATTR_FROM, from).Add(XML_ATTR_COUNT, count);
    m_parser->BeginElement(m_sendBuffer.get(), XML_QUERY, attributes.Text(), true);
    if (m_host)
        m_host->SetLastQueriedKind(kind);
    SendPending();
}

// The token is written as the class keyword directly; it is not an entity kind and does not pass
// through ElementToken.
void TVynXmlClient::QueryDiagnostics(std::uint16_t token)
{
    TLockGuard lock(*this);
    if (!m_connected)
        return;
    TAttributes attributes;
    attributes.Token(XML_ATTR_TYPE, XML_DIAGNOSTICS).Token(XML_ATTR_CLASS, token);
    m_parser->BeginElement(m_sendBuffer.get(), XML_QUERY, attributes.Text(), true);
    SendPending();
}

// Takes no lock itself although it writes to the shared buffer, so the caller must hold it. The id
// goes out unsigned: -1 becomes 4294967295.
void TVynXmlClient::SendResultQuery(std::uint16_t type, std::uint16_t cls, std::int32_t id)
{
    TAttributes attributes;
    attributes.Token(XML_ATTR_TYPE, type)
        .Token(XML_ATTR_CLASS, cls)
        .Add(XML_ATTR_ID, static_cast<std::uint32_t>(id));
    m_parser->BeginElement(m_sendBuffer.get(), XML_QUERY, attributes.Text(), true);
    SendPending();
}

// To be called in sending order, once for each create or update written, because ChangeAnswered
// pairs answers with requests by position. Removals are not recorded here.
void TVynXmlClient::ChangeSent(std::uint16_t request, std::uint8_t kind, std::uint32_t id)
{
    m_unansweredChanges.push_back({request, kind, id});
}

// With create output 3, update output 3 and create output 4 waiting, an update answer for outputs
// drops the second entry and a create answer then drops output 3's. A class of 0 matches any kind,
// leaving the request alone to decide. An answer without a match changes nothing.
void TVynXmlClient::ChangeAnswered(std::uint16_t request, std::uint16_t cls)
{
    // The panel answers in the order it was asked: the first change of that request and class.
    const std::uint8_t kind = ClassOfToken(cls);
    const auto found = std::find_if(m_unansweredChanges.begin(), m_unansweredChanges.end(),
                                    [&](const T_Change& change) {
                                        return change.request == request && (cls == 0 || change.kind == kind);
                                    });
    if (found != m_unansweredChanges.end())
        m_unansweredChanges.erase(found);
}

// A waiting create and a waiting update count alike; the request is not compared.
bool TVynXmlClient::ChangeUnanswered(std::uint8_t kind, std::uint32_t id) const
{
    return std::any_of(m_unansweredChanges.begin(), m_unansweredChanges.end(),
                       [&](const T_Change& change) { return change.kind == kind && change.id == id; });
}

// Goes through SendUploadEntity so that an entity sent while an upload runs is added to the
// awaited results too.
void TVynXmlClient::SendEntity(TVynEntity* entity, bool update)
{
    SendUploadEntity(entity, update);
}

// True when a request went out, which the panel answers with one RESULT.
bool TVynXmlClient::WriteEntityRequest(TVynEntity* entity, bool update)
{
    TLockGuard lock(*this);
    if (m_sendsSuppressed || !entity)
        return false;
    // An unsupported entity produces no request and so no answer that could move the upload on.
    // The upload is therefore stepped from here; false keeps the skipped entity out of
    // m_uploadAwaiting, while the nested UploadNext counts what it sends itself.
    if (m_connected && !IsEntitySupported(entity))
    {
        if (m_host)
            m_host->AddUnsupportedEntity(entity->Name() ? entity->Name() : "");
        if (m_uploading)
            UploadNext();
        else if (m_host)
            m_host->ReportUnsupportedEntities();
        return false;
    }
    if (!m_connected)
        return false;
    const std::uint8_t kind = entity->Kind();
    const std::uint16_t request = update ? XML_UPDATE : XML_CREATE;
    TAttributes attributes;
    attributes.Token(XML_ATTR_CLASS, ElementToken(kind));
    // A type of 0 is expressed by leaving the attribute out.
    if (entity->Type() != 0)
        attributes.Add(XML_ATTR_TYPE, entity->Type());
    attributes.Add(XML_ATTR_ID, entity->Index());
    TBuffer* buffer = m_sendBuffer.get();
    // A new output with a trigger goes out in two parts, then once more whole.
    const bool triggered =
        kind == VYN_CLASS_OUTPUT && !update && entity->Reference(VYN_ROLE_OUTPUT_TRIGGER, 0) != nullptr;
    m_parser->BeginElement(buffer, XML_CONFIG, nullptr, false);
    m_parser->BeginElement(buffer, request, attributes.Text(), false);
    // Recorded before SendPending, so the entry is in the list by the time an answer can arrive.
    ChangeSent(request, kind, entity->Index());
    if (triggered)
    {
        entity->WriteXml(buffer, 4);
        entity->WriteXml(buffer, 1);
    }
    else
    {
        entity->WriteXml(buffer, 0);
    }
    m_parser->EndElement(buffer, request);
    m_parser->EndElement(buffer, XML_CONFIG);
    SendPending();
    // The repeat passes update as true, which makes triggered false there, so it nests only once.
    // Such an output leaves two entries in m_unansweredChanges, a create and an update.
    if (triggered)
        WriteEntityRequest(entity, true);
    return true;
}

// Adds to m_uploadAwaiting the results that the write will bring: 2 for a new output with a
// trigger, otherwise 1.
void TVynXmlClient::SendUploadEntity(TVynEntity* entity, bool update)
{
    TLockGuard lock(*this);
    const bool uploading = m_uploading;
    // Must stay the same test as in WriteEntityRequest, which decides by it whether a second
    // request goes out; if they differ, the awaited count no longer matches the answers.
    const bool triggered = entity && entity->Kind() == VYN_CLASS_OUTPUT && !update &&
                           entity->Reference(VYN_ROLE_OUTPUT_TRIGGER, 0) != nullptr;
    // The upload must be running both before and after the write: the write can itself step the
    // upload to its end or fail, and then there is nothing left to count for.
    if (WriteEntityRequest(entity, update) && uploading && m_uploading)
        m_uploadAwaiting += triggered ? 2 : 1;
}

// Not entered in m_unansweredChanges and not counted in m_uploadAwaiting, also when StartUpload
// calls it.
void TVynXmlClient::SendRemove(std::uint8_t kind, std::uint32_t id)
{
    TLockGuard lock(*this);
    if (!m_connected)
        return;
    TAttributes attributes;
    attributes.Token(XML_ATTR_CLASS, ElementToken(kind)).Add(XML_ATTR_ID, id);
    m_parser->BeginElement(m_sendBuffer.get(), XML_CONFIG, nullptr, false);
    m_parser->BeginElement(m_sendBuffer.get(), XML_REMOVE, attributes.Text(), true);
    m_parser->EndElement(m_sendBuffer.get(), XML_CONFIG);
    SendPending();
}

void TVynXmlClient::SendNewState(const TVynEntity* entity, std::uint8_t value)
{
    TLockGuard lock(*this);
    if (!m_connected || !entity)
        return;
    TAttributes attributes;
    attributes.Token(XML_ATTR_CLASS, ElementToken(entity->Kind())).Add(XML_ATTR_ID, entity->Index());
    m_parser->BeginElement(m_sendBuffer.get(), XML_SET, attributes.Text(), false);
    m_parser->AddElement(m_sendBuffer.get(), XML_NEW_STATE, TXmlPut::UnsignedDecimal, value);
    m_parser->EndElement(m_sendBuffer.get(), XML_SET);
    SendPending();
}

// Needs only the area's number, not an entity as SendNewState does. The state value is 2 for armed
// and 1 for disarmed.
void TVynXmlClient::SendAreaState(std::uint32_t area, bool armed)
{
    TLockGuard lock(*this);
    if (!m_connected)
        return;
    TAttributes attributes;
    attributes.Token(XML_ATTR_CLASS, XML_AREA).Add(XML_ATTR_ID, area);
    m_parser->BeginElement(m_sendBuffer.get(), XML_SET, attributes.Text(), false);
    m_parser->AddElement(m_sendBuffer.get(), XML_NEW_STATE, TXmlPut::UnsignedDecimal, armed ? 2u : 1u);
    m_parser->EndElement(m_sendBuffer.get(), XML_SET);
    SendPending();
}

// Unlike SendNewState, a null entity is accepted here and still sends a request.
void TVynXmlClient::SendDiagnosedEntity(const TVynEntity* entity, std::uint8_t value)
{
    TLockGuard lock(*this);
    if (!m_connected)
        return;
    TAttributes attributes;
    if (entity)
        attributes.Token(XML_ATTR_CLASS, ElementToken(entity->Kind())).Add(XML_ATTR_ID, entity->Index());
    m_parser->BeginElement(m_sendBuffer.get(), XML_SET,
                           entity ? attributes.Text() : "class=VYN_CLASS_NONE id=0", false);
    m_parser->AddElement(m_sendBuffer.get(), XML_DIAGNOSED_ENTITY, TXmlPut::UnsignedDecimal, value);
    m_parser->EndElement(m_sendBuffer.get(), XML_SET);
    SendPending();
}

void TVynXmlClient::SendForceExtDiagn(std::uint32_t value)
{
    TLockGuard lock(*this);
    if (!m_connected)
        return;
    m_parser->AddElement(m_sendBuffer.get(), XML_FORCE_EXT_DIAGN, TXmlPut::UnsignedDecimal, value);
    SendPending();
}

void TVynXmlClient::SendModuleTest(const char* text)
{
    TLockGuard lock(*this);
    if (!m_connected)
        return;
    m_parser->AddElement(m_sendBuffer.get(), XML_MODULE_TEST, TXmlPut::Text, text);
    SendPending();
}

// Writes all eight positions, with ids 0 to 7; an empty text still gives its element, without
// content. The array reference fixes the length, so an array of another size does not compile.
void TVynXmlClient::SendNumberList(const std::string (&texts)[8], std::uint16_t token)
{
    TLockGuard lock(*this);
    if (!m_connected)
        return;
    TBuffer* buffer = m_sendBuffer.get();
    m_parser->BeginElement(buffer, XML_SET, nullptr, false);
    for (std::uint32_t id = 0; id < 8; ++id)
    {
        TAttributes attributes;
        attributes.Add(XML_ATTR_ID, id);
        m_parser->BeginElement(buffer, token, attributes.Text(), false);
        // Outside text: escaped and carried as data, never read as a format. It starts a
        // block of its own, as the number texts always have.
        TBuffer escaped(128);
        TXmlParser::EncodeData(&escaped, texts[id].c_str());
        if (escaped.Len() > 0)
            buffer->Append(escaped.Data(), escaped.Len());
        m_parser->EndElement(buffer, token);
    }
    m_parser->EndElement(buffer, XML_SET);
    SendPending();
}

// Splits a count of days since 1899-12-30, whose fraction is the time of day. A value that is not
// finite, is negative or lies beyond 2958465 (9999-12-31, midnight) gives a default T_DateTime.
// For example 45351.75 becomes 2024-02-29 18:00.
T_DateTime SplitDateTime(double dateTime)
{
    T_DateTime result;
    if (!std::isfinite(dateTime) || dateTime < 0 || dateTime > 2958465.0)
        return result;
    const double wholeDays = std::floor(dateTime);
    auto milliseconds = static_cast<std::int64_t>(std::llround((dateTime - wholeDays) * 86400000.0));
    auto days = static_cast<std::int64_t>(wholeDays);
    // Rounding to the nearest millisecond can fill the day: a fraction of 0.9999999999 gives
    // 86400000. That becomes 0 on the next day; without the carry the hour would be 24.
    if (milliseconds >= 86400000)
    {
        milliseconds -= 86400000;
        ++days;
    }
    // Days from 1899-12-30 to a civil date (proleptic Gregorian calendar).
    std::int64_t z = days - 25569 + 719468; // 1970-01-01 is day 25569
    // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
    // days. For day 45351, z is 739250, so era is 5 and doe is 8765.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, giving a year of 0 to 399 within the era.
    // Here (8765 - 6) / 365 is 23.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // Day of the year from 1 March, 0 to 365: 8765 - (8395 + 5) is 365, the leap day.
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March as 0 to February as 11, using the 153 days that five months from March
    // hold. Here 1827 / 153 is 11, and the day is 365 - 337 + 1, or 29.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March year before, hence the added 1: 23 + 2000 + 1 is
    // 2024.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    result.year = static_cast<std::uint16_t>(year);
    result.month = static_cast<std::uint8_t>(month);
    result.day = static_cast<std::uint8_t>(day);
    result.hour = static_cast<std::uint8_t>(milliseconds / 3600000);
    result.minute = static_cast<std::uint8_t>(milliseconds / 60000 % 60);
    result.second = static_cast<std::uint8_t>(milliseconds / 1000 % 60);
    result.milliseconds = static_cast<std::uint16_t>(milliseconds % 1000);
    return result;
}

// The utc flag only chooses the element; no conversion takes place, so dateTime must already be in
// the matching time.
void TVynXmlClient::SetPanelTime(double dateTime, bool utc)
{
    TLockGuard lock(*this);
    if (!m_connected)
        return;
    const T_DateTime time = SplitDateTime(dateTime);
    TBuffer* buffer = m_sendBuffer.get();
    m_parser->BeginElement(buffer, XML_CONFIG, nullptr, false);
    m_parser->BeginElement(buffer, XML_SYSDATE, nullptr, false);
    m_parser->AddElement(buffer, utc ? XML_UTC_DATETIME : XML_DATETIME, TXmlPut::DateTime, &time);
    m_parser->EndElement(buffer, XML_SYSDATE);
    m_parser->EndElement(buffer, XML_CONFIG);
    SendPending();
}

void TVynXmlClient::RequestVirtualKeypad(const TVynEntity* keypad, const char* address, std::uint16_t port)
{
    TLockGuard lock(*this);
    if (!m_connected || !keypad)
        return;
    // Starts at zero, so a null address sends four zero octets. The first number of the text
    // becomes ip[0].
    unsigned octets[4]{};
    if (address)
        std::sscanf(address, "%u.%u.%u.%u", &octets[0], &octets[1], &octets[2], &octets[3]);
    const unsigned char ip[4] = {static_cast<unsigned char>(octets[0]), static_cast<unsigned char>(octets[1]),
                                 static_cast<unsigned char>(octets[2]),
                                 static_cast<unsigned char>(octets[3])};
    TAttributes attributes;
    attributes.Token(XML_ATTR_CLASS, ElementToken(keypad->Kind())).Add(XML_ATTR_ID, keypad->Index());
    TBuffer* buffer = m_sendBuffer.get();
    m_parser->BeginElement(buffer, XML_HIJACK, attributes.Text(), false);
    m_parser->AddElement(buffer, XML_IP, TXmlPut::Ip, ip);
    m_parser->AddElement(buffer, XML_PORTNR, TXmlPut::UnsignedDecimal, port);
    m_parser->EndElement(buffer, XML_HIJACK);
    SendPending();
}

// Diagnostics are closed even without a connection, but the user interface is disabled only once
// it is certain that queries will be written.
void TVynXmlClient::StartDownload()
{
    TLockGuard lock(*this);
    if (m_host)
        m_host->CloseDiagnostics();
    if (!m_connected)
        return;
    if (m_host)
    {
        m_host->EnableUi(false);
        m_host->ClearProgressTag();
    }
    TAttributes msn;
    msn.Token(XML_ATTR_TYPE, XML_MSN_LIST);
    m_parser->BeginElement(m_sendBuffer.get(), XML_QUERY, msn.Text(), true);
    TAttributes clip;
    clip.Token(XML_ATTR_TYPE, XML_CLIP_LIST);
    m_parser->BeginElement(m_sendBuffer.get(), XML_QUERY, clip.Text(), true);
    // Emptied first so that the reported count covers this download alone. The two number list
    // queries above are not part of it.
    m_queriedKinds.clear();
    for (const T_KindOrder* row = KindOrderTable; row->kind; ++row)
    {
        if (!SkippedKind(row->kind))
            QueryConfig(row->kind);
    }
    Report(MSG_QUERY_STARTED, static_cast<std::uint32_t>(m_queriedKinds.size()));
    SendPending();
}

// Opens the upload by removing system 1. The entities are not sent from here: UploadBegin starts
// with them.
void TVynXmlClient::StartUpload()
{
    TLockGuard lock(*this);
    m_uploading = true;
    m_uploadAwaiting = 0;
    if (m_connected)
        SendRemove(VYN_CLASS_SYSTEM, 1);
}

void TVynXmlClient::UploadBegin()
{
    TLockGuard lock(*this);
    m_uploadPosition = 0;
    m_uploadAwaiting = 0;
    if (!LocationInModelSet(ModelSetA) && m_host)
    {
        std::string msn[8];
        std::string clip[8];
        for (unsigned i = 0; i < 8; ++i)
        {
            msn[i] = m_host->Msn(i);
            clip[i] = m_host->Clip(i);
        }
        SendNumberList(msn, XML_MSN);
        SendNumberList(clip, XML_CLIP);
    }
    TVynEntity* system = FirstOfKind(KindOrderTable[0].kind);
    // The cursor starts on the system, so the first UploadNext goes on from its successor and then
    // to table row 1.
    m_uploadCursor.Set(system);
    std::uint32_t count = 0;
    if (const TVynDB* configuration = OpenConfiguration())
    {
        // The total includes the system and also entities that WriteEntityRequest may later pass
        // over as unsupported; only skipped kinds are left out.
        for (const T_KindOrder* row = KindOrderTable; row->kind; ++row)
        {
            const TVynList* list = configuration->GetList(static_cast<T_VynClass>(row->kind));
            if (list && !SkippedKind(row->kind))
                count += list->Size();
        }
    }
    if (!system)
        return;
    // The panel takes the uploaded system with this option bit; the stored value stays.
    auto* record = dynamic_cast<TVynSystemData*>(system);
    const std::uint32_t options = record ? record->Options : 0;
    if (record)
        record->Options |= 0x800;
    SendUploadEntity(system, false);
    // The request has been written by now, so the value can go back. Restoring the saved value
    // rather than clearing the bit keeps one that was already set: 0x003 goes out as 0x803 and
    // returns to 0x003, while 0x803 stays 0x803.
    if (record)
        record->Options = options;
    Report(MSG_UPLOAD_STARTED, count);
}

// Sends the entity after the cursor, or the first one of the next kind that has any. Does nothing
// once the upload has ended.
void TVynXmlClient::UploadNext()
{
    TLockGuard lock(*this);
    if (!m_uploading)
        return;
    TVynEntity* cursor = m_uploadCursor.Target();
    cursor = cursor ? cursor->Next() : nullptr;
    bool end = false;
    while (!cursor)
    {
        // Moves at least one row and passes over skipped kinds. The closing row of kind 0 stops
        // it, which keeps the index inside the table. A kind with no entities leaves cursor null,
        // and the outer loop comes back here.
        do
            ++m_uploadPosition;
        while (KindOrderTable[m_uploadPosition].kind && SkippedKind(KindOrderTable[m_uploadPosition].kind));
        const std::uint8_t kind = KindOrderTable[m_uploadPosition].kind;
        if (kind == 0)
        {
            end = true;
            break;
        }
        cursor = FirstOfKind(kind);
        // Ahead of the first PAC the system goes out again, as an update. Both requests add to the
        // awaited results of this step.
        if (cursor && kind == VYN_CLASS_PAC)
        {
            if (TVynEntity* system = FirstOfKind(VYN_CLASS_SYSTEM))
                SendUploadEntity(system, true);
        }
    }
    // Set before the send, because an unsupported entity makes WriteEntityRequest call UploadNext
    // again, which must continue from this entity and not find it a second time.
    m_uploadCursor.Set(cursor);
    if (end)
    {
        m_uploading = false;
        Report(MSG_UPLOAD_DONE, 0);
        return;
    }
    // Schedules are sent as updates, the other kinds as creates.
    SendUploadEntity(cursor, cursor->Kind() == VYN_CLASS_SCHEDULE);
    Report(MSG_UPLOAD_STEP, 0);
}

void TVynXmlClient::UploadFailed()
{
    // The refused one is the entity just sent of the answer's class, or the system sent again
    // together with the first PAC.
    const std::uint8_t kind = ClassOfToken(m_resultClass);
    const TVynEntity* refused = m_uploadCursor.Target();
    // With the cursor on the first PAC and an answer for the system's class, the kinds differ and
    // the first system is taken instead. A class that maps to kind 0 names no entity.
    if (!refused || refused->Kind() != kind)
        refused = kind ? FirstOfKind(kind) : nullptr;
    // From here on UploadNext returns at once, so a late answer cannot resume the walk.
    m_uploading = false;
    m_uploadAwaiting = 0;
    if (!refused)
    {
        // The value 1 marks failure, where UploadNext reports 0 at a normal end. The refused
        // entity's kind and index are added only when one was found.
        Report(MSG_UPLOAD_DONE, 1);
        return;
    }
    const std::array<unsigned char, refusedEntityLength> data =
        PackRefusedEntity(refused->Kind(), refused->Index());
    Report(MSG_UPLOAD_DONE, 1, data.data(), data.size());
}
