#include "kov/console/Monitor.h"

#include "kov/runtime/Config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace KovLibrary
{

namespace
{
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
};

T_Outputs& Outputs()
{
    static T_Outputs* outputs = new T_Outputs;
    return *outputs;
}
} // namespace

TMonitor::TMonitor(const char* application, const T_FlashSoftware* table) : TBaseClass(className)
{
    T_MonitorState& state = State();
    std::lock_guard guard(state.lock);
    if (state.instances++ == 0)
    {
        state.application = application ? application : "";
        state.software = table;
    }
}

TMonitor::~TMonitor()
{
    T_MonitorState& state = State();
    std::lock_guard guard(state.lock);
    if (--state.instances == 0)
    {
        state.application = "";
        state.software = nullptr;
    }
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
    T_Outputs& outputs = Outputs();
    std::lock_guard guard(outputs.lock);
    for (TMonitorOutput* output : outputs.list)
        output->TextOutA(prefix ? prefix : "", text ? text : "");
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
    std::erase(outputs.list, output);
}

TConsoleList* TMonitor::Consoles()
{
    // Made on first use, so it outlives every object whose constructor reached it.
    static TConsoleList registry;
    return &registry;
}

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
    m_console.store(TMonitor::CreateConsole(className));
}

TConsole* TMonitor::CreateConsole(const char* name)
{
    if (!name)
        name = "";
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
            lines.emplace_back(c->Color(), line);
        }
    }
    for (const auto& [color, line] : lines)
        TextOutA(color.c_str(), line.c_str());
}

void TMonitor::SaveDebugLevels()
{
    TConsoleList* registry = Consoles();
    TLockGuard guard(*registry);
    TConfig::SaveDebugLevels(registry, nullptr);
}

} // namespace KovLibrary
