/*
 * Forwards its calls to the main window and holds no state besides the reference to it. Entities
 * follow the ownership rules of TMainFM's GetOrCreateEntity and CommitEntity: a new one belongs to
 * the caller until the commit adds it to a list.
 */
#include "winvyn/shell/MainFMFiles.h"

#include "winvyn/model/VynDB.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/ProgramKey.h"

int TMainFMFiles::MessageDlg(const std::string& text, T_MsgDlgType type, T_MsgDlgButtons buttons)
{
    return m_main.Prompter().MessageDlg(text, type, buttons);
}

bool TMainFMFiles::PasswordQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    return m_main.Prompter().PasswordQuery(caption, prompt, value);
}

std::string TMainFMFiles::DataPassword() const
{
    return m_main.DataPassword();
}

void TMainFMFiles::SetDataPassword(const std::string& password)
{
    m_main.SetDataPassword(password);
}

void TMainFMFiles::KeyRecord(std::string_view text, KovLibrary::T_EncryptionKey& key) const
{
    DeriveKeyRecord(key, text, m_main.ProgramSettings());
}

// A location that is not a TLocation gives the record as constructed. Otherwise the key is copied,
// and the MSN and CLIP for each index below isdnNumbers.
T_SiteData TMainFMFiles::SiteData(const TVynLocation& location) const
{
    T_SiteData data;
    if (const auto* site = dynamic_cast<const TLocation*>(&location))
    {
        data.key = site->Key();
        for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
        {
            data.msn[i] = site->Msn(i);
            data.clip[i] = site->Clip(i);
        }
    }
    return data;
}

void TMainFMFiles::ConfigurationSaved()
{
    m_main.SetModified(false);
}

// The count is just a switch: 1 and 50 start the same short countdown, while 0 and below do
// nothing.
void TMainFMFiles::SetProgressCountdown(int ticks)
{
    if (ticks > 0)
        m_main.ShortProgressCountdown();
}

// Null without an open location or configuration, so callers have to check.
TVynList* TMainFMFiles::LogEntries() const
{
    const TLocation* location = m_main.CurrentLocation();
    return location && location->Configuration() ? location->Configuration()->GetList(VYN_CLASS_LOGENTRY)
                                                 : nullptr;
}

TVynEntity* TMainFMFiles::GetOrCreateEntity(T_VynClass cls, std::uint8_t type, std::uint32_t number)
{
    return m_main.GetOrCreateEntity(cls, type, number);
}

void TMainFMFiles::CommitEntity(TVynEntity* entity)
{
    m_main.CommitEntity(entity);
}

void TMainFMFiles::Tell(const std::string& text)
{
    m_main.Prompter().MessageDlg(text, MT_INFORMATION, MB_OK);
}
