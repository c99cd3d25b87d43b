/*
 * Holds what the whole process shares for tracing: the monitor count with the application's data,
 * the places where text goes, and the registry of consoles, each under a lock of its own. The
 * first TMonitor builds the display and the menu and the last one removes them, while attached
 * outputs and consoles work without a monitor. A print is masked once, then handed to the display,
 * the menu and the attached outputs under one lock. CreateConsole joins the registry's steps:
 * find, add in order, load levels.
 */
#include "kov/console/Monitor.h"

#include "kov/console/Display.h"
#include "kov/console/MonitorClient.h"
#include "kov/console/MonitorZModem.h"
#include "kov/runtime/Config.h"
#include "kov/runtime/SecretMask.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KovLibrary
{

namespace
{
// The lock guards all the other fields. No method here holds it together with the outputs lock, so
// the two have no order to keep.
struct T_MonitorState
{
    std::mutex lock;
    unsigned instances{0};
    const char* application{""};
    const T_FlashSoftware* software{nullptr};
};

// Never destroyed, so that objects torn down at exit can still print.
T_MonitorState& State()
{
    static T_MonitorState* state = new T_MonitorState;
    return *state;
}

// Recursive: an output may print, and the print may reach the outputs again.
struct T_Outputs
{
    std::recursive_mutex lock;
    std::vector<TMonitorOutput*> list;
    TDisplay* display{nullptr};
    TMonitorMenu* menu{nullptr};
    // One stream: a secret's tag and its text may arrive in separate prints.
    TSecretMask mask;
};

T_Outputs& Outputs()
{
    static T_Outputs* outputs = new T_Outputs;
    return *outputs;
}
} // namespace

TMonitor::TMonitor(const char* application, const T_FlashSoftware* table) : TBaseClass(className)
{
    bool first = false;
    {
        T_MonitorState& state = State();
        std::lock_guard guard(state.lock);
        // The count leaves 0 under the lock, so of several threads just one becomes first; the
        // name and table given to later monitors are ignored.
        if (state.instances++ == 0)
        {
            first = true;
            state.application = application ? application : "";
            state.software = table;
        }
    }
    if (!first)
        return;
    TMonitorClient::SetReceiverFactory(&TMonitorZModem::Make);
    // Made outside the locks: both may print while they start.
    auto* display = new TDisplay();
    auto* menu = new TMonitorMenu(LoadSettings(), table);
    T_Outputs& outputs = Outputs();
    std::lock_guard guard(outputs.lock);
    outputs.display = display;
    outputs.menu = menu;
}

TMonitor::~TMonitor()
{
    {
        T_MonitorState& state = State();
        std::lock_guard guard(state.lock);
        if (--state.instances != 0)
            return;
    }
    TDisplay* display = nullptr;
    TMonitorMenu* menu = nullptr;
    {
        // Taken out first, so that no trace line reaches them while they go.
        T_Outputs& outputs = Outputs();
        std::lock_guard guard(outputs.lock);
        // TextOutA keeps this lock for the whole print, so once the pointers are swapped out no
        // other thread's print is still using them and they can be deleted after the lock is
        // released.
        std::swap(display, outputs.display);
        std::swap(menu, outputs.menu);
    }
    delete menu;
    delete display;
    T_MonitorState& state = State();
    std::lock_guard guard(state.lock);
    // A monitor made while the menu and display were being deleted has stored its own name and
    // table, which must not be wiped.
    if (state.instances == 0)
    {
        state.application = "";
        state.software = nullptr;
    }
}

TDisplay* TMonitor::Display()
{
    T_Outputs& outputs = Outputs();
    std::lock_guard guard(outputs.lock);
    return outputs.display;
}

TMonitorMenu* TMonitor::MonitorMenu()
{
    T_Outputs& outputs = Outputs();
    std::lock_guard guard(outputs.lock);
    return outputs.menu;
}

T_MonitorSettings TMonitor::LoadSettings()
{
    T_MonitorSettings settings;
    const char* path = TConfig::ConfigFile();
    if (!path || ::access(path, R_OK) != 0)
        return settings;
    unsigned char address[4] = {127, 0, 0, 1};
    std::uint16_t port = settings.port;
    char user[101] = "";
    char password[101] = "";
    // The limits are written straight into settings, where a command absent from the file leaves
    // the default. Address, port, user and password go through locals that start with their
    // defaults and are copied after Load.
    const T_Command table[] = {
        {addressCommand, {{3, address, 0}}},
        {portCommand, {{7, &port, 0}}},
        {userCommand, {TextParameter(1, user)}},
        {passwordCommand, {TextParameter(1, password)}},
        {loginTimeoutCommand, {{8, &settings.loginTimeoutMs, 0}}},
        {loginLinksCommand, {{8, &settings.loginLinks, 0}}},
        {idleTimeoutCommand, {{8, &settings.idleTimeoutMs, 0}}},
        {linksCommand, {{8, &settings.links, 0}}},
        {linksPerAddressCommand, {{8, &settings.linksPerAddress, 0}}},
        {readMarkCommand, {{8, &settings.readMark, 0}}},
        {sendMarkCommand, {{8, &settings.sendMark, 0}}},
        {sendTimeoutCommand, {{8, &settings.sendTimeoutMs, 0}}},
        {},
    };
    TConfig::Load(table, nullptr);
    // Exactly enough: four numbers of up to three digits, three dots and the terminator make 16.
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    settings.address = text;
    settings.port = port;
    settings.userName = user;
    settings.password = password;
    std::fill(std::begin(password), std::end(password), '\0');
    return settings;
}

unsigned TMonitor::Instances()
{
    std::lock_guard guard(State().lock);
    return State().instances;
}

const char* TMonitor::Application()
{
    std::lock_guard guard(State().lock);
    return State().application;
}

const T_FlashSoftware* TMonitor::Software()
{
    std::lock_guard guard(State().lock);
    return State().software;
}

void TMonitor::TextOutA(const char* prefix, const char* text)
{
    if (!prefix)
        prefix = "";
    T_Outputs& outputs = Outputs();
    std::lock_guard guard(outputs.lock);
    // Masking under the lock feeds the shared mask one print at a time, in the order in which the
    // receivers get them.
    const std::string shown = outputs.mask.Mask(text);
    // The display takes a format, so the texts go in as arguments and a percent sign in them is
    // printed as it is.
    if (outputs.display)
        outputs.display->TextOutA("%s%s", prefix, shown.c_str());
    if (outputs.menu)
        outputs.menu->TextOutA(prefix, shown.c_str());
    for (TMonitorOutput* output : outputs.list)
        output->TextOutA(prefix, shown.c_str());
}

void TMonitor::AttachOutput(TMonitorOutput* output)
{
    T_Outputs& outputs = Outputs();
    std::lock_guard guard(outputs.lock);
    if (output && std::find(outputs.list.begin(), outputs.list.end(), output) == outputs.list.end())
        outputs.list.push_back(output);
}

void TMonitor::DetachOutput(TMonitorOutput* output)
{
    T_Outputs& outputs = Outputs();
    std::lock_guard guard(outputs.lock);
    // An output that was not attached changes nothing. Since prints hold the same lock, no other
    // thread's print is still inside the output when this returns, and it can then be destroyed.
    std::erase(outputs.list, output);
}

TConsoleList* TMonitor::Consoles()
{
    // Never destroyed, like the monitor's state: a static registered for exit before the
    // registry was made (a constinit holder of a parser made on first use) is torn down
    // after it, and still reaches its console then.
    static TConsoleList* const registry = new TConsoleList;
    return registry;
}

// CreateConsole calls this with the registry already locked, so that lock must let the same thread
// in again. The pointer returned is good until DeleteConsole.
TConsole* TMonitor::FindConsole(const char* name)
{
    if (!name)
        return nullptr;
    TConsoleList* registry = Consoles();
    TLockGuard guard(*registry);
    for (TConsole* console = registry->GetFirst(); console; console = console->Next())
        if (std::strcmp(console->Name(), name) == 0)
            return console;
    return nullptr;
}

TConsole* TMonitor::GetConsole(std::uint16_t number)
{
    if (number == 0)
        return nullptr;
    TConsoleList* registry = Consoles();
    TLockGuard guard(*registry);
    return static_cast<TConsole*>(registry->Get(number));
}

void TMonitor::AddConsole(TConsole* console)
{
    if (!console || console->ListPtr())
        return;
    TConsoleList* registry = Consoles();
    TLockGuard guard(*registry);
    // The order is by byte value, so "Zeta" stands before "alpha". With A and C numbered 1 and 2,
    // B stops at C, takes index 2 and is inserted with it.
    for (TConsole* c = registry->GetFirst(); c; c = c->Next())
        if (std::strcmp(c->Name(), console->Name()) > 0)
        {
            console->SetIndex(c->Index());
            registry->Insert(console);
            return;
        }
    // After the last one rather than in the first gap, so that a registry with a deleted
    // console stays in alphabetical order.
    console->SetIndex(0);
    registry->Append(console);
}

void TMonitor::DeleteConsole(TConsole* console)
{
    if (!console)
        return;
    TConsoleList* registry = Consoles();
    TLockGuard guard(*registry);
    if (registry->Disconnect(console))
        delete console;
}

// Defined here rather than with the class statics, so the runtime reaches the registry
// without including it.
void TClassStatics::ObtainConsole()
{
    // Threads arriving together store the same pointer, because CreateConsole returns one console
    // per name.
    m_console.store(TMonitor::CreateConsole(className));
}

TConsole* TMonitor::CreateConsole(const char* name)
{
    if (!name)
        name = "";
    // Held from the search to the loading of the levels: two threads cannot both miss the name and
    // add it twice, and others find the console only once its levels are loaded. LoadDebugLevels
    // gets just the name, so the console is registered first.
    TConsoleList* registry = Consoles();
    TLockGuard guard(*registry);
    if (TConsole* console = FindConsole(name))
        return console;
    auto* console = new TConsole(name);
    AddConsole(console);
    TConfig::LoadDebugLevels(name, nullptr);
    return console;
}

void TMonitor::ListConsoles()
{
    // Written after the registry is released, so that an output may create a console.
    std::vector<std::pair<std::string, std::string>> lines;
    {
        TConsoleList* registry = Consoles();
        TLockGuard guard(*registry);
        for (TConsole* c = registry->GetFirst(); c; c = c->Next())
        {
            char line[160];
            std::snprintf(line, sizeof line, "%02u. %-30s%u\t%u\t%u\n", c->Index(), c->Name(),
                          c->DebugLevel(), c->LogLevel(), c->SyslogLevel());
            // Copied into strings, so nothing printed below depends on a console once the registry
            // is released.
            lines.emplace_back(c->Color(), line);
        }
    }
    for (const auto& [color, line] : lines)
        TextOutA(color.c_str(), line.c_str());
}

bool TMonitor::SaveDebugLevels()
{
    TConsoleList* registry = Consoles();
    // Keeps the list from changing while it is written out.
    TLockGuard guard(*registry);
    return TConfig::SaveDebugLevels(registry, nullptr);
}

} // namespace KovLibrary
