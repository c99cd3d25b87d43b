#pragma once

#include "platform/win/WindowMessages.h"
#include "winvyn/link/RouteMessages.h"
#include "winvyn/model/VynClass.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class TVynDB;
class TVynEntity;

// Window messages between the link and the main window's forms.
inline constexpr Platform::UINT WM_PANEL_LOGGED_IN = 33773;
inline constexpr Platform::UINT WM_XML_RECEIVED = 33774;
inline constexpr Platform::UINT WM_PANEL_RESULT = 33775;
inline constexpr Platform::UINT WM_DIAGNOSTICS_RESULT = 33781;
inline constexpr Platform::UINT WM_KEYDOWN = 0x0100;
inline constexpr Platform::UINT WM_KEYUP = 0x0101;
inline constexpr Platform::WPARAM VK_ESCAPE = 0x1B;

// Reports of the link client to the main queue (the routes' own in RouteMessages.h).
enum E_LinkMessage : std::uint16_t
{
    MSG_LINK_IDENTIFIED = 460,
    MSG_LINK_CLOSED = 461,
    MSG_PANEL_MESSAGE = 471,
    MSG_LINK_SENDING = 472,
    MSG_UPLOAD_STARTED = 10470,
    MSG_UPLOAD_STEP = 10471,
    MSG_UPLOAD_DONE = 10473,
    MSG_QUERY_STARTED = 10480,
    MSG_QUERY_STEP = 10481,
    MSG_QUERY_DONE = 10482,
};

// MSG_LINK_CLOSED's parameter: 0 for a link that went down, else why the client ended it.
enum E_LinkFailure : std::uint32_t
{
    LF_NONE = 0,
    LF_DOCUMENT_TOO_LARGE = 1, // an answer past the parser's document limit
    LF_NO_ANSWER = 2,          // nothing received within the answer time-out after a request
};

// MSG_UPLOAD_DONE's parameter is 0 when done, 1 when the panel refused an entity; a refusal
// carries the refused entity's kind and number (5 bytes: the kind, the number low byte first).
inline constexpr std::size_t refusedEntityLength = 5;
inline std::array<unsigned char, refusedEntityLength> PackRefusedEntity(std::uint8_t kind,
                                                                        std::uint32_t number)
{
    return {kind, static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
            static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(number >> 24)};
}
// False when the data is no refused entity.
inline bool UnpackRefusedEntity(const unsigned char* data, std::size_t length, std::uint8_t& kind,
                                std::uint32_t& number)
{
    if (!data || length != refusedEntityLength)
        return false;
    kind = data[0];
    number = std::uint32_t{data[1]} | std::uint32_t{data[2]} << 8 | std::uint32_t{data[3]} << 16 |
             std::uint32_t{data[4]} << 24;
    return true;
}

// The link's settings; the defaults are those the program ships with, and what the panel
// accepts decides them.
struct T_LinkSettings
{
    std::string loginUser{"WinVyn"};
    std::string loginPassword{"Tazmol"};
    // The panel password offered when the main window logs in by itself.
    std::string defaultPanelPassword{"5203"};
    std::uint16_t encipheredPort{20000};
    std::uint16_t plainPort{20001};
    // The ISDN dialer service; 0.0.0.0 names none.
    std::array<unsigned char, 4> dialerAddress{};
    std::uint16_t dialerPort{11000};
    // Timer ticks (100 ms) the panel has to start answering what was sent before the link is
    // ended as failed: a panel that takes the connection and says nothing does not hold it.
    std::uint32_t answerTimeoutTicks{300};
    // Received bytes the link may hold before the main window has parsed them; 0: the library's
    // default read mark.
    std::uint32_t readMark{0};
};

// What the link client needs of the main window and its open location. The main window
// implements it; every call but MainWindow comes from the GUI thread, inside the handling of
// an answer or a request.
class TVynLinkHost
{
public:
    virtual ~TVynLinkHost() = default;

    // The window that receives WM_XML_RECEIVED and WM_PANEL_LOGGED_IN; asked on the link
    // thread.
    virtual Platform::HWND MainWindow() const = 0;
    // Null when no form is active / no popup window is shown.
    virtual Platform::HWND ActiveForm() const { return nullptr; }
    virtual Platform::HWND PopupWindow() const { return nullptr; }

    // The open location's data that only the shell's location keeps; empty without one.
    virtual std::string MacAddress() const = 0;
    virtual bool IsRmsLocation() const { return false; }
    virtual std::string RmsUser() const { return {}; }
    virtual std::string RmsPassword() const { return {}; }
    // Entries 0 to 7.
    virtual std::string Msn(unsigned index) const = 0;
    virtual void SetMsn(unsigned index, const std::string& text) = 0;
    virtual std::string Clip(unsigned index) const = 0;
    virtual void SetClip(unsigned index, const std::string& text) = 0;

    // The stored entity of that class and number, or a new one not yet in the configuration,
    // or null (no such class, or the model's limit reached). A new one belongs to the caller
    // until it is committed.
    virtual TVynEntity* GetOrCreateEntity(T_VynClass cls, std::uint8_t type, std::uint32_t number) = 0;
    // Stores the entity into the open configuration (it may already be there).
    virtual void CommitEntity(TVynEntity* entity) = 0;
    // Removes the entity of that class and number from the open configuration.
    virtual void RemoveEntity(T_VynClass cls, std::uint32_t number) = 0;
    // The panel's firmware cannot take the entity: listed for the user.
    virtual void AddUnsupportedEntity(const char* name) = 0;
    // Outside an upload: reports the list and closes the link.
    virtual void ReportUnsupportedEntities() = 0;

    // The user interface while a download runs.
    virtual void CloseDiagnostics() {}
    virtual bool DiagnosticsVisible() const { return false; }
    virtual void EnableUi(bool enable) { (void)enable; }
    virtual void ClearProgressTag() {}
    virtual void SetLastQueriedKind(std::uint8_t kind) { (void)kind; }
    virtual void SetProgressCountdown(int ticks) { (void)ticks; }
};

// Where the values of a DIAGNOSTICS answer go: the live views implement it.
class TVynLinkDiagnostics
{
public:
    virtual ~TVynLinkDiagnostics() = default;

    // A diagnosed entity element opens (class of the element, its type and id attributes).
    virtual void DiagnosedEntity(std::uint8_t cls, std::uint8_t type, std::uint32_t id) = 0;
    // One value element below it, as text (empty when it has none).
    virtual void DiagnosticsValue(std::uint8_t cls, std::uint32_t id, std::uint16_t token,
                                  const char* text) = 0;
};
