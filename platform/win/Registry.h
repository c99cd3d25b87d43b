#pragma once

// The system registry as the program uses it: keys below a root, each with named text values
// and a default value (the empty name). The stand-in keeps every key in one text file,
// "registry" in the settings folder ($XDG_CONFIG_HOME/winvyn, else ~/.config/winvyn), read
// and rewritten whole (to a temporary name, then renamed) by each call. Key and value names
// compare without regard to letter case. Thread-safe within the process.

#include <string>

namespace Platform
{

enum class T_RegistryRoot
{
    HKEY_CLASSES_ROOT,
    HKEY_CURRENT_USER,
};

// A view on one open key, as the class library's registry object gives it.
class TRegistry final
{
public:
    explicit TRegistry(T_RegistryRoot root = T_RegistryRoot::HKEY_CURRENT_USER) : m_root(root) {}

    // A key path with "\" between names: from the root when it starts with "\" or no key is
    // open, else below the open key. False when missing and not to be created, or when the
    // creation fails; the open key then stays as it was.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey() { m_open.clear(); }
    // The open key's path from the root, without a leading "\"; empty when none is open.
    const std::string& CurrentPath() const { return m_open; }

    bool KeyExists(const std::string& key) const;
    bool ValueExists(const std::string& name) const;
    // The value of the open key; false when there is none (value empty then).
    bool ReadString(const std::string& name, std::string& value) const;
    // Writes a value of the open key; false without an open key or when writing fails.
    [[nodiscard]] bool WriteString(const std::string& name, const std::string& value);
    // Deletes the key with everything below it; false when it does not exist or the
    // deletion fails.
    [[nodiscard]] bool DeleteKey(const std::string& key);

private:
    std::string Resolve(const std::string& key) const;

    T_RegistryRoot m_root;
    std::string m_open;
};

// The folder of the registry file; empty restores the default. For tests and for a program
// given another settings folder.
void SetRegistryFolder(const std::string& folder);
std::string RegistryFolder();
// Failure injection: after this many more changes (a key made, a value written, a key
// deleted) every change fails, as without the rights to write the root; -1 never.
void SetRegistryChangesAllowed(int changes);

} // namespace Platform
