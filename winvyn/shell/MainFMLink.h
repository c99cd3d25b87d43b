#pragma once

#include "kov/crypto/Encryption.h"
#include "winvyn/link/LinkHost.h"
#include "winvyn/shell/MainLink.h"

#include <memory>

namespace KovLibrary
{
class TMessageQueue;
} // namespace KovLibrary

class TMainFM;
class TVynXmlClient;

// The main window's panel link: the link client on the main queue, with the main window and
// its open location as the client's host. GUI thread only, but for MainWindow.
class TMainFMLink final : public TMainLink, public TVynLinkHost
{
public:
    // The main window and the queue must outlive the link.
    TMainFMLink(TMainFM& main, KovLibrary::TMessageQueue* queue, const KovLibrary::T_EncryptionKey& key,
                const T_LinkSettings& settings);
    // Stops the client before the host it calls goes.
    ~TMainFMLink() override;
    TMainFMLink(const TMainFMLink&) = delete;
    TMainFMLink& operator=(const TMainFMLink&) = delete;

    // What T_MainOptions::createLink makes in the program.
    static std::unique_ptr<TMainLink> Create(TMainFM& main, KovLibrary::TMessageQueue* queue,
                                             const KovLibrary::T_EncryptionKey& key,
                                             const T_LinkSettings& settings);

    // The client, for the connection code that opens its link.
    TVynXmlClient& Client() const { return *m_client; }

    // TMainLink
    bool IsUploading() const override;
    void SendPassword(const std::string& password) override;
    void StartDownload() override;
    void ClearQueriedKinds() override;
    void CloseConnection() override;
    void ParseData(const char* data, std::size_t length) override;
    void SendEntity(TVynEntity* entity, bool update) override;
    void SendRemove(std::uint8_t kind, std::uint32_t number) override;
    void QueryRange(std::uint8_t kind, std::uint32_t number, std::uint32_t from,
                    std::uint32_t count) override;
    bool OpenLink(const std::string& address, bool enciphered, TTlsClient* tls) override;
    void OpenDialerLink(const std::string& msn, const std::string& ip, bool enciphered) override;
    void ReopenDialer(const unsigned char address[4], std::uint16_t port) override;
    TVynRouteSink* RouteSink() override;
    void StartUpload() override;
    void SuppressEntitySends(bool suppress) override;
    void SendNewState(const TVynEntity* entity, std::uint8_t value) override;
    void SendDiagnosedEntity(const TVynEntity* entity, std::uint8_t value) override;
    void SendForceExtDiagn(std::uint32_t value) override;
    void SendModuleTest(const std::string& text) override;
    void QueryDiagnostics(std::uint16_t token) override;
    void SendAreaState(std::uint32_t area, bool armed) override;
    void SendNumberList(const std::string (&texts)[8], std::uint16_t token) override;
    void SetPanelTime(double dateTime, bool utc) override;
    void ExtendBusyTimer(std::uint32_t ticks) override;
    bool IsBusy() override;
    void LoadLogBuffers(bool current) override;
    [[nodiscard]] bool EraseLogBuffers() override;
    bool ErasedAtOpening() const override;

    // TVynLinkHost: entities are found, committed and removed by the main window's rules.
    Platform::HWND MainWindow() const override { return m_window; }
    Platform::HWND ActiveForm() const override;
    std::string MacAddress() const override;
    bool IsRmsLocation() const override;
    std::string RmsUser() const override;
    std::string RmsPassword() const override;
    std::string Msn(unsigned index) const override;
    void SetMsn(unsigned index, const std::string& text) override;
    std::string Clip(unsigned index) const override;
    void SetClip(unsigned index, const std::string& text) override;
    TVynEntity* GetOrCreateEntity(T_VynClass cls, std::uint8_t type, std::uint32_t number) override;
    void CommitEntity(TVynEntity* entity) override;
    void RemoveEntity(T_VynClass cls, std::uint32_t number) override;
    void AddUnsupportedEntity(const char* name) override;
    void ReportUnsupportedEntities() override;
    void EnableUi(bool enable) override;
    void SetLastQueriedKind(std::uint8_t kind) override;

private:
    TMainFM& m_main;
    // Read on the link thread: fixed for the link's life.
    const Platform::HWND m_window;
    std::unique_ptr<TVynXmlClient> m_client;
};
