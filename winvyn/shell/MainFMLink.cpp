#include "winvyn/shell/MainFMLink.h"

#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/shell/MainFM.h"

TMainFMLink::TMainFMLink(TMainFM& main, KovLibrary::TMessageQueue* queue,
                         const KovLibrary::T_EncryptionKey& key, const T_LinkSettings& settings)
    : m_main(main), m_window(main.Handle()),
      m_client(std::make_unique<TVynXmlClient>(queue, this, key, settings))
{
}

TMainFMLink::~TMainFMLink()
{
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
    m_client->AnalyseReceived(data, static_cast<std::uint32_t>(length));
}

std::string TMainFMLink::MacAddress() const
{
    const TLocation* location = m_main.CurrentLocation();
    return location ? location->MacAddress() : std::string();
}

bool TMainFMLink::IsRmsLocation() const
{
    const TLocation* location = m_main.CurrentLocation();
    return location && location->IsRmsLocation();
}

std::string TMainFMLink::RmsUser() const
{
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

TVynDB* TMainFMLink::Configuration() const
{
    const TLocation* location = m_main.CurrentLocation();
    return location ? location->Configuration() : nullptr;
}

TVynEntity* TMainFMLink::GetOrCreateEntity(T_VynClass cls, std::uint8_t type, std::uint32_t number)
{
    TVynDB* configuration = Configuration();
    if (!configuration)
        return nullptr;
    if (const TVynList* list = configuration->GetList(cls))
    {
        if (TVynEntity* entity = list->Get(number))
            return entity;
    }
    return TVynEntity::Create(cls, type, number);
}

void TMainFMLink::CommitEntity(TVynEntity* entity)
{
    TVynDB* configuration = Configuration();
    if (entity && !entity->ClassList() && configuration)
    {
        if (!configuration->GetOrCreateList(entity->Kind())->Add(entity))
            delete entity;
    }
}

void TMainFMLink::RemoveEntity(T_VynClass cls, std::uint32_t number)
{
    TVynDB* configuration = Configuration();
    if (TVynEntity* entity = configuration ? configuration->FindEntity(cls, number) : nullptr)
        entity->ClassList()->Remove(entity);
}

void TMainFMLink::AddUnsupportedEntity(const char* name)
{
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
