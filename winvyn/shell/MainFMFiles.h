#pragma once

#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/link/EventLogFiles.h"

class TMainFM;

// The main window as the host of the link client's configuration and event-log files: its
// prompts, data password and key records, the open location's site data and entities.
// GUI thread only.
class TMainFMFiles final : public TConfigurationFileHost, public TEventLogHost
{
public:
    explicit TMainFMFiles(TMainFM& main) : m_main(main) {}

    // TConfigurationFileHost
    int MessageDlg(const std::string& text, T_MsgDlgType type, T_MsgDlgButtons buttons) override;
    bool PasswordQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    std::string DataPassword() const override;
    void SetDataPassword(const std::string& password) override;
    void KeyRecord(std::string_view text, KovLibrary::T_EncryptionKey& key) const override;
    T_SiteData SiteData(const TVynLocation& location) const override;
    void ConfigurationSaved() override;
    void SetProgressCountdown(int ticks) override;

    // TEventLogHost
    TVynList* LogEntries() const override;
    TVynEntity* GetOrCreateEntity(T_VynClass cls, std::uint8_t type, std::uint32_t number) override;
    void CommitEntity(TVynEntity* entity) override;
    void Tell(const std::string& text) override;

private:
    TMainFM& m_main;
};
