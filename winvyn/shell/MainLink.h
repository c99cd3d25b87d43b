#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TVynEntity;
class TTlsClient;
class TVynRouteSink;

// What the main window asks of the panel link client. The link client implements it; tests
// hand the main window a fake. GUI thread only.
class TMainLink
{
public:
    virtual ~TMainLink() = default;

    // An upload is under way on this connection.
    virtual bool IsUploading() const = 0;
    virtual void SendPassword(const std::string& password) = 0;
    // The full download: every kind's query in one batch.
    virtual void StartDownload() = 0;
    // Forgets the kinds still being asked for.
    virtual void ClearQueriedKinds() = 0;
    // Closes the connection; the link reports it closed through the main queue.
    virtual void CloseConnection() = 0;
    // Text received from the panel, for the answer parser.
    virtual void ParseData(const char* data, std::size_t length) = 0;

    // Entity changes for the panel; nothing goes out while the link is down or entity sends
    // are suppressed. update: UPDATE rather than CREATE.
    virtual void SendEntity(TVynEntity* entity, bool update) = 0;
    virtual void SendRemove(std::uint8_t kind, std::uint32_t number) = 0;
    // Asks the panel for count entities of the kind from the number (0, 0: that entity).
    virtual void QueryRange(std::uint8_t kind, std::uint32_t number, std::uint32_t from,
                            std::uint32_t count) = 0;
    // The routes. A link that does not take them (a test's) opens nothing and reports nothing.

    // Opens the link to the panel's dotted address over the own socket, enciphered or plain,
    // or over the TLS client (blocking through the handshake). The link reports itself up or
    // closed through the main queue; false when the open could not even start.
    virtual bool OpenLink(const std::string& address, bool enciphered, TTlsClient* tls)
    {
        (void)address, (void)enciphered, (void)tls;
        return true;
    }
    // Asks the ISDN dialer service to call the panel; without a service the link reports
    // itself closed at once.
    virtual void OpenDialerLink(const std::string& msn, const std::string& ip, bool enciphered)
    {
        (void)msn, (void)ip, (void)enciphered;
    }
    // Moves the dialer to another service address (0.0.0.0: none).
    virtual void ReopenDialer(const unsigned char address[4], std::uint16_t port)
    {
        (void)address, (void)port;
    }
    // Where the TLS route hands its events; null: no TLS route.
    virtual TVynRouteSink* RouteSink() { return nullptr; }
    // Download, upload and live commands. Requests made while no link is up are dropped.
    // Marks the upload under way; once connected, the panel's configuration is removed and
    // every entity sent.
    virtual void StartUpload() = 0;
    // While suppressed, entity sends are dropped (the main window's bulk changes).
    virtual void SuppressEntitySends(bool suppress) = 0;
    virtual void SendNewState(const TVynEntity* entity, std::uint8_t value) = 0;
    // Null entity: no entity is diagnosed.
    virtual void SendDiagnosedEntity(const TVynEntity* entity, std::uint8_t value) = 0;
    virtual void SendForceExtDiagn(std::uint32_t value) = 0;
    virtual void SendModuleTest(const std::string& text) = 0;
    virtual void QueryDiagnostics(std::uint16_t token) = 0;
    virtual void SendAreaState(std::uint32_t area, bool armed) = 0;
    virtual void SendNumberList(const std::string (&texts)[8], std::uint16_t token) = 0;
    // The panel's clock: dateTime in days since 1899-12-30, as UTC when utc is set, else as
    // the panel's local time. The panel answers with a RESULT for CONFIG and SYSDATE.
    virtual void SetPanelTime(double dateTime, bool utc)
    {
        (void)dateTime;
        (void)utc;
    }
    // 0 stops the busy timer.
    virtual void ExtendBusyTimer(std::uint32_t ticks) = 0;
    virtual bool IsBusy() = 0;
    // The event-log buffer files into / out of the open configuration; nothing while the
    // files have no host.
    virtual void LoadLogBuffers(bool current) = 0;
    // False when the files could not be emptied.
    [[nodiscard]] virtual bool EraseLogBuffers() = 0;
    // After an EraseLogBuffers that failed: whether the next opening of the files finishes the
    // erasing (its journal was in place), so that the entries do not come back.
    virtual bool ErasedAtOpening() const { return false; }
};
