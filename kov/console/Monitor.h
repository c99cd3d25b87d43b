#pragma once

#include "kov/console/Console.h"
#include "kov/console/MonitorMenu.h"

#include <cstdint>

namespace KovLibrary
{

class TDisplay;

// One row of an application's table of software images; the table ends with a null name.
struct T_FlashSoftware
{
    std::uint32_t reserved1;
    const char* name;
    std::uint32_t reserved2;
    const char* fileName;
    std::uint32_t reserved3;
    const char* partition;
    const char* versionPath;
};

// Where the monitor's trace lines go: the shared display and the debug menu's clients.
// An output is called on any printing thread and may be called again from inside itself.
class TMonitorOutput
{
public:
    virtual ~TMonitorOutput() = default;
    virtual void TextOutA(const char* prefix, const char* text) = 0;
};

// The application's monitor, and the console registry as its static operations. The
// registry is never destroyed, so that statics torn down at exit still reach their consoles.
// The first monitor makes the shared display and the remote debug menu; the last one
// deletes them.
class TMonitor : public TBaseClass
{
public:
    static constexpr const char* className = "TMonitor";
    // Commands of the configuration file that set up the debug menu.
    static constexpr const char* addressCommand = "MONITOR_ADDRESS";
    static constexpr const char* portCommand = "MONITOR_PORT";
    static constexpr const char* userCommand = "MONITOR_USER";
    static constexpr const char* passwordCommand = "MONITOR_PASSWORD";
    static constexpr const char* loginTimeoutCommand = "MONITOR_LOGIN_TIMEOUT";
    static constexpr const char* loginLinksCommand = "MONITOR_LOGIN_LINKS";
    static constexpr const char* idleTimeoutCommand = "MONITOR_IDLE_TIMEOUT";
    static constexpr const char* linksCommand = "MONITOR_LINKS";
    static constexpr const char* linksPerAddressCommand = "MONITOR_LINKS_PER_ADDRESS";
    static constexpr const char* readMarkCommand = "MONITOR_READ_MARK";
    static constexpr const char* sendMarkCommand = "MONITOR_SEND_MARK";
    static constexpr const char* sendTimeoutCommand = "MONITOR_SEND_TIMEOUT";

    // The first monitor keeps the application name (not copied) and the table, installs the
    // ZMODEM receiver for the menu's firmware uploads (TMonitorClient::SetReceiverFactory may
    // replace it afterwards) and opens the menu with the settings of the configuration file.
    TMonitor(const char* application, const T_FlashSoftware* table = nullptr);
    ~TMonitor() override;
    TMonitor(const TMonitor&) = delete;
    TMonitor& operator=(const TMonitor&) = delete;

    static unsigned Instances();
    // Empty text before the first monitor.
    static const char* Application();
    static const T_FlashSoftware* Software();
    // Null before the first monitor and after the last.
    static TDisplay* Display();
    static TMonitorMenu* MonitorMenu();
    // The menu's settings from the configuration file; the defaults (loopback, port 4000,
    // no credentials) where it has none. A missing file is not created.
    static T_MonitorSettings LoadSettings();

    // Writes prefix and text to the display, to the menu's clients in monitor mode and to
    // every attached output. Secret element texts are masked on the way (TSecretMask).
    static void TextOutA(const char* prefix, const char* text);
    // Outputs are not owned; detach one before it is destroyed.
    static void AttachOutput(TMonitorOutput* output);
    static void DetachOutput(TMonitorOutput* output);

    static TConsoleList* Consoles();
    // Exactly that name (case sensitive), or null.
    static TConsole* FindConsole(const char* name);
    // Number 0, or a number without a console, gives null.
    static TConsole* GetConsole(std::uint16_t number);
    // Enters the console in alphabetical place; the registry owns it from now on.
    static void AddConsole(TConsole* console);
    // Takes it out and deletes it; the others keep their numbers.
    static void DeleteConsole(TConsole* console);
    // The console of that name, created and registered with its levels from the
    // configuration file when there is none; one name never gets two consoles.
    static TConsole* CreateConsole(const char* name);
    static void ListConsoles();
    // False when the configuration file could not be written.
    [[nodiscard]] static bool SaveDebugLevels();
};

} // namespace KovLibrary
