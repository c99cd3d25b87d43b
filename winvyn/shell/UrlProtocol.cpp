/*
 * Keeps the scheme's registry keys and the desktop handler in step. Registering and checking build
 * their expected values with the same text helpers, so a change there makes older registrations
 * count as not registered. A TRegistry has one open key at a time, and the order of OpenKey calls
 * decides where values go.
 */
#include "winvyn/shell/UrlProtocol.h"

#include "platform/win/Registry.h"
#include "platform/win/SchemeHandler.h"

#include <filesystem>

namespace
{
using Platform::T_RegistryRoot;
using Platform::TRegistry;

const std::string schemeKey = std::string("\\") + urlScheme;

std::string DefaultText()
{
    return std::string("URL:") + urlScheme + " Protocol";
}
std::string IconText(const std::string& program)
{
    return "\"" + program + ",1\"";
}
std::string CommandText(const std::string& program)
{
    // The quotes keep a path with spaces in one piece: /opt/my app becomes "/opt/my app" "%1".
    return "\"" + program + "\" \"%1\"";
}
std::string Program(const std::string& programPath)
{
    return programPath.empty() ? ProgramFilePath() : programPath;
}
// Reopens the scheme's key, then its command key one level at a time.
bool OpenCommandKey(TRegistry& registry, bool canCreate)
{
    // DefaultIcon may still be open here, and shell would then be looked up below it. The scheme's
    // key itself is not created, as it must exist by now.
    registry.CloseKey();
    if (!registry.OpenKey(schemeKey, false))
        return false;
    for (const char* key : {"shell", "open", "command"})
        if (!registry.OpenKey(key, canCreate))
            return false;
    return true;
}
bool Holds(const TRegistry& registry, const char* name, const std::string& expected)
{
    std::string value;
    return registry.ReadString(name, value) && value == expected;
}
} // namespace

std::string ProgramFilePath()
{
    std::error_code error;
    // With the error code a failure gives an empty path instead of an exception, and callers then
    // return false.
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

bool RegisterUrlProtocol(const std::string& programPath)
{
    const std::string program = Program(programPath);
    if (program.empty())
        return false;
    TRegistry registry(T_RegistryRoot::HKEY_CLASSES_ROOT);
    // The scheme's own two values come before DefaultIcon is opened, because that moves the
    // current key.
    if (!registry.OpenKey(schemeKey, true) || !registry.WriteString("", DefaultText()) ||
        !registry.WriteString("URL Protocol", "") || !registry.OpenKey("DefaultIcon", true) ||
        !registry.WriteString("", IconText(program)))
        return false;
    if (!OpenCommandKey(registry, true) || !registry.WriteString("", CommandText(program)))
        return false;
    registry.CloseKey();
    return Platform::RegisterSchemeHandler(urlScheme, program);
}

bool UnregisterUrlProtocol()
{
    // Done first and its result kept, so a missing registry key does not leave the desktop entry
    // behind.
    const bool handlerGone = Platform::UnregisterSchemeHandler(urlScheme);
    TRegistry registry(T_RegistryRoot::HKEY_CLASSES_ROOT);
    return registry.DeleteKey(schemeKey) && handlerGone;
}

bool IsUrlProtocolRegistered(const std::string& programPath)
{
    const std::string program = Program(programPath);
    TRegistry registry(T_RegistryRoot::HKEY_CLASSES_ROOT);
    if (program.empty() || !registry.OpenKey(schemeKey, false) || !Holds(registry, "", DefaultText()) ||
        !Holds(registry, "URL Protocol", "") || !registry.OpenKey("DefaultIcon", false) ||
        !Holds(registry, "", IconText(program)))
        return false;
    return OpenCommandKey(registry, false) && Holds(registry, "", CommandText(program)) &&
           Platform::IsSchemeHandlerRegistered(urlScheme, program);
}
