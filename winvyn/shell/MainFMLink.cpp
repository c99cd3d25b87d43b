/*
 * Joins the main window and the panel client and passes calls both ways: the window's commands go
 * down to the client it owns, and the client's questions and entity changes go up to the window.
 * It keeps no copy of location data, so an answer about MAC address, MSN or CLIP comes from the
 * location open at the moment of the call. With none open, those reads give an empty text or false
 * and the writes do nothing. Passwords, addresses and module tests go to the client as C strings
 * and so end at their first null character.
 */
#include "winvyn/shell/MainFMLink.h"

#include "winvyn/link/VynXmlClient.h"
#include "winvyn/shell/FormBroadcast.h"
#include "winvyn/shell/MainFM.h"

// The members are set in the order of their declaration, so the window and its handle are in place
// before the client is given this object as its host. m_client is not set until the client's
// constructor has returned, so nothing that goes through it may be called from there.
TMainFMLink::TMainFMLink(TMainFM& main, KovLibrary::TMessageQueue* queue,
                         const KovLibrary::T_EncryptionKey& key, const T_LinkSettings& settings)
    : m_main(main), m_window(main.Handle()),
      m_client(std::make_unique<TVynXmlClient>(queue, this, key, settings))
{
}

TMainFMLink::~TMainFMLink()
{
    // reset() clears m_client before it deletes the client. A call that comes back while the
    // client stops can still use the main window and its handle, but not the methods here that go
    // through m_client.
    m_client.reset();
}

std::unique_ptr<TMainLink> TMainFMLink::Create(TMainFM& main, KovLibrary::TMessageQueue* queue,
                                               const KovLibrary::T_EncryptionKey& key,
                                               const T_LinkSettings& settings)
{
    return std::make_unique<TMainFMLink>(main, queue, key, settings);
}

bool TMainFMLink::IsUploading() const
{
    return m_client->IsUploading();
}

void TMainFMLink::SendPassword(const std::string& password)
{
    m_client->SendPassword(password.c_str());
}

void TMainFMLink::StartDownload()
{
    m_client->StartDownload();
}

void TMainFMLink::ClearQueriedKinds()
{
    m_client->ClearQueriedKinds();
}

void TMainFMLink::CloseConnection()
{
    m_client->CloseLink();
}

void TMainFMLink::ParseData(const char* data, std::size_t length)
{
    // The client counts in 32 bits, so a block must be shorter than 4 GiB.
    m_client->AnalyseReceived(data, static_cast<std::uint32_t>(length));
}

void TMainFMLink::StartUpload()
{
    m_client->StartUpload();
}

void TMainFMLink::SuppressEntitySends(bool suppress)
{
    m_client->SuppressEntitySends(suppress);
}

void TMainFMLink::SendEntity(TVynEntity* entity, bool update)
{
    m_client->SendEntity(entity, update);
}

void TMainFMLink::SendRemove(std::uint8_t kind, std::uint32_t number)
{
    m_client->SendRemove(kind, number);
}

void TMainFMLink::QueryRange(std::uint8_t kind, std::uint32_t number, std::uint32_t from, std::uint32_t count)
{
    m_client->QueryRange(kind, number, from, count);
}

bool TMainFMLink::OpenLink(const std::string& address, bool enciphered, TTlsClient* tls)
{
    return m_client->OpenLink(address.c_str(), enciphered, tls);
}

void TMainFMLink::OpenDialerLink(const std::string& msn, const std::string& ip, bool enciphered)
{
    m_client->OpenDialerLink(msn.c_str(), ip.c_str(), enciphered);
}

void TMainFMLink::ReopenDialer(const unsigned char address[4], std::uint16_t port)
{
    m_client->ReopenDialer(address, port);
}

TVynRouteSink* TMainFMLink::RouteSink()
{
    // The client itself is the sink and stays owned here: the pointer is good only as long as this
    // link lives.
    return m_client.get();
}

void TMainFMLink::SendNewState(const TVynEntity* entity, std::uint8_t value)
{
    m_client->SendNewState(entity, value);
}

void TMainFMLink::SendDiagnosedEntity(const TVynEntity* entity, std::uint8_t value)
{
    m_client->SendDiagnosedEntity(entity, value);
}

void TMainFMLink::SendForceExtDiagn(std::uint32_t value)
{
    m_client->SendForceExtDiagn(value);
}

void TMainFMLink::SendModuleTest(const std::string& text)
{
    m_client->SendModuleTest(text.c_str());
}

void TMainFMLink::QueryDiagnostics(std::uint16_t token)
{
    m_client->QueryDiagnostics(token);
}

void TMainFMLink::SendAreaState(std::uint32_t area, bool armed)
{
    m_client->SendAreaState(area, armed);
}

void TMainFMLink::SetPanelTime(double dateTime, bool utc)
{
    m_client->SetPanelTime(dateTime, utc);
}

Platform::HWND TMainFMLink::ActiveForm() const
{
    return ActiveFormHandle();
}

void TMainFMLink::SendNumberList(const std::string (&texts)[8], std::uint16_t token)
{
    m_client->SendNumberList(texts, token);
}

void TMainFMLink::ExtendBusyTimer(std::uint32_t ticks)
{
    m_client->ExtendBusyTimer(ticks);
}

bool TMainFMLink::IsBusy()
{
    return m_client->IsBusy();
}

void TMainFMLink::LoadLogBuffers(bool current)
{
    if (TEventLogFiles* logs = m_client->LogBuffers())
        logs->LoadLogBuffers(current);
}

bool TMainFMLink::EraseLogBuffers()
{
    TEventLogFiles* logs = m_client->LogBuffers();
    // Without log buffers there is nothing to erase, which counts as done; ErasedAtOpening answers
    // false in the same case.
    return !logs || logs->EraseLogBuffers();
}

bool TMainFMLink::ErasedAtOpening() const
{
    const TEventLogFiles* logs = m_client->LogBuffers();
    return logs && logs->LeftToJournal();
}

std::string TMainFMLink::MacAddress() const
{
    const TLocation* location = m_main.CurrentLocation();
    // A location without an address and no open location look the same to the caller: both give an
    // empty text.
    return location ? location->MacAddress() : std::string();
}

bool TMainFMLink::IsRmsLocation() const
{
    const TLocation* location = m_main.CurrentLocation();
    return location && location->IsRmsLocation();
}

std::string TMainFMLink::RmsUser() const
{
    // Taken from the program's database and not from the location, so it does not change with the
    // open location.
    return m_main.ProgramDb().rmsUser;
}

std::string TMainFMLink::RmsPassword() const
{
    return m_main.RmsPassword();
}

std::string TMainFMLink::Msn(unsigned index) const
{
    const TLocation* location = m_main.CurrentLocation();
    return location ? location->Msn(index) : std::string();
}

void TMainFMLink::SetMsn(unsigned index, const std::string& text)
{
    if (TLocation* location = m_main.CurrentLocation())
        location->SetMsn(index, text);
}

std::string TMainFMLink::Clip(unsigned index) const
{
    const TLocation* location = m_main.CurrentLocation();
    return location ? location->Clip(index) : std::string();
}

void TMainFMLink::SetClip(unsigned index, const std::string& text)
{
    if (TLocation* location = m_main.CurrentLocation())
        location->SetClip(index, text);
}

TVynEntity* TMainFMLink::GetOrCreateEntity(T_VynClass cls, std::uint8_t type, std::uint32_t number)
{
    return m_main.GetOrCreateEntity(cls, type, number);
}

void TMainFMLink::CommitEntity(TVynEntity* entity)
{
    m_main.CommitEntity(entity);
}

void TMainFMLink::RemoveEntity(T_VynClass cls, std::uint32_t number)
{
    m_main.RemoveEntityByNumber(cls, number);
}

void TMainFMLink::AddUnsupportedEntity(const char* name)
{
    // A null name becomes an empty text here, so the window is never handed a null pointer.
    m_main.AddUnsupportedEntity(name ? name : "");
}

void TMainFMLink::ReportUnsupportedEntities()
{
    m_main.ReportUnsupportedEntities();
}

void TMainFMLink::EnableUi(bool enable)
{
    m_main.EnableUi(enable);
}

void TMainFMLink::SetLastQueriedKind(std::uint8_t kind)
{
    m_main.SetLastQueriedKind(kind);
}
