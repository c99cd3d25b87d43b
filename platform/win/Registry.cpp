/*
 * Keeps a registry in one text file that is read anew for each lookup and rewritten whole for each
 * change; nothing is cached between calls. Load builds a map of keys, each with a map of values,
 * both indexed by upper-case names so that lookups ignore case while the written spelling is kept
 * beside them. The TRegistry methods resolve a path, take registryMutex and load; a change then
 * asks MayChange and ends in Save. Holding the mutex from load to save keeps threads of this
 * process from overwriting each other's changes.
 */
#include "platform/win/Registry.h"

#include "platform/win/UserFiles.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace Platform
{
namespace
{
struct T_Value
{
    std::string name;
    std::string data;
};
struct T_Key
{
    std::string path;                      // as first written
    std::map<std::string, T_Value> values; // by upper-case name
};
// Keys by upper-case "ROOT\path".
using T_Keys = std::map<std::string, T_Key>;

std::mutex registryMutex;
std::string registryFolder;
// Negative is no limit, 0 refuses changes, and a positive count is used up one change at a time.
int changesAllowed = -1;

const char* RootName(T_RegistryRoot root)
{
    return root == T_RegistryRoot::HKEY_CLASSES_ROOT ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER";
}

std::string Upper(std::string text)
{
    // toupper is undefined for negative values, so the bytes are passed as unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// The caller holds registryMutex, which cannot be locked twice by one thread. An empty
// registryFolder selects the default place.
std::string FolderLocked()
{
    return registryFolder.empty() ? XdgFolder("XDG_CONFIG_HOME", ".config") + "/winvyn" : registryFolder;
}

// Escapes keep a text on one line and readable back: C:\new is stored as "C:\\new", so its \n is
// not taken for a line feed.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// Reads a quoted text at position; false when it is not one.
bool Unquote(const std::string& line, std::size_t& at, std::string& text)
{
    if (at >= line.size() || line[at] != '"')
        return false;
    text.clear();
    for (++at; at < line.size(); ++at)
    {
        char c = line[at];
        if (c == '"')
        {
            // Leaves the position just past the closing quote, where Load expects the "=".
            ++at;
            return true;
        }
        if (c == '\\' && at + 1 < line.size())
        {
            // An escaped character other than n stands for itself, which covers the quote and the
            // backslash.
            c = line[++at];
            if (c == 'n')
                c = '\n';
        }
        text += c;
    }
    return false;
}

// Lines "[ROOT\path]", then "@=" or "\"name\"=" and a quoted text. Lines that cannot be read
// are skipped, so a damaged line loses only itself.
T_Keys Load()
{
    T_Keys keys;
    std::ifstream file(FolderLocked() + "/registry");
    std::string line;
    T_Key* key = nullptr;
    while (std::getline(file, line))
    {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
        {
            const std::string path = line.substr(1, line.size() - 2);
            // The pointer stays valid while more keys are added, because a std::map does not move
            // its elements. A heading that occurs twice adds to the same key, and the later
            // spelling wins.
            key = &keys[Upper(path)];
            key->path = path;
            continue;
        }
        if (!key || line.empty())
            continue;
        std::size_t at = 0;
        std::string name, data;
        // The name stays empty for "@", and Save writes an empty name as "@" again.
        if (line[0] == '@')
            at = 1;
        else if (!Unquote(line, at, name))
            continue;
        if (at >= line.size() || line[at] != '=')
            continue;
        ++at;
        if (Unquote(line, at, data))
            key->values[Upper(name)] = {name, data};
    }
    return keys;
}

bool Save(const T_Keys& keys)
{
    std::ostringstream text;
    for (const auto& [upper, key] : keys)
    {
        text << '[' << key.path << "]\n";
        for (const auto& [name, value] : key.values)
            text << (value.name.empty() ? std::string("@") : Quote(value.name)) << '=' << Quote(value.data)
                 << '\n';
    }
    return ReplaceFileText(FolderLocked() + "/registry", text.str());
}

// Spends one change from the allowance, so callers ask only after their other checks: a request
// refused for another reason costs nothing. With 2 allowed, two calls succeed and the third fails.
// The caller holds registryMutex.
bool MayChange()
{
    if (changesAllowed == 0)
        return false;
    if (changesAllowed > 0)
        --changesAllowed;
    return true;
}

std::string Join(T_RegistryRoot root, const std::string& path)
{
    return path.empty() ? std::string(RootName(root)) : std::string(RootName(root)) + "\\" + path;
}
} // namespace

std::string TRegistry::Resolve(const std::string& key) const
{
    // A leading backslash starts at the root, anything else below the open key. With "Software"
    // open, "A\\B\" gives "Software\A\B", since empty parts are dropped, and "\Other" gives
    // "Other". An empty key gives the open key itself.
    std::string path = key.starts_with('\\') || m_open.empty() ? std::string() : m_open;
    std::stringstream parts(key);
    std::string part;
    while (std::getline(parts, part, '\\'))
        if (!part.empty())
            path += (path.empty() ? "" : "\\") + part;
    return path;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    const std::string path = Resolve(key);
    if (path.empty())
        return false;
    std::lock_guard lock(registryMutex);
    T_Keys keys = Load();
    if (!keys.contains(Upper(Join(m_root, path))))
    {
        // Creating a whole path counts as one change, however many keys it adds.
        if (!canCreate || !MayChange())
            return false;
        // Every key on the way exists afterwards, as on the system.
        std::string partial;
        std::stringstream parts(path);
        std::string part;
        while (std::getline(parts, part, '\\'))
        {
            partial += (partial.empty() ? "" : "\\") + part;
            T_Key& made = keys[Upper(Join(m_root, partial))];
            // For A\B\C this visits A, A\B and A\B\C; keys that exist already keep their spelling.
            if (made.path.empty())
                made.path = Join(m_root, partial);
        }
        if (!Save(keys))
            return false;
    }
    // Reached only when the key exists or was saved, so a failed call leaves the earlier key open.
    m_open = path;
    return true;
}

bool TRegistry::KeyExists(const std::string& key) const
{
    const std::string path = Resolve(key);
    std::lock_guard lock(registryMutex);
    return !path.empty() && Load().contains(Upper(Join(m_root, path)));
}

bool TRegistry::ValueExists(const std::string& name) const
{
    std::string value;
    return ReadString(name, value);
}

bool TRegistry::ReadString(const std::string& name, std::string& value) const
{
    // Cleared first, so a failed read leaves an empty text and not the caller's old one.
    value.clear();
    if (m_open.empty())
        return false;
    std::lock_guard lock(registryMutex);
    const T_Keys keys = Load();
    const auto key = keys.find(Upper(Join(m_root, m_open)));
    // The open key is only a remembered path, and it may have been deleted through another object
    // since.
    if (key == keys.end())
        return false;
    const auto found = key->second.values.find(Upper(name));
    if (found == key->second.values.end())
        return false;
    value = found->second.data;
    return true;
}

bool TRegistry::WriteString(const std::string& name, const std::string& value)
{
    if (m_open.empty())
        return false;
    std::lock_guard lock(registryMutex);
    T_Keys keys = Load();
    const auto key = keys.find(Upper(Join(m_root, m_open)));
    if (key == keys.end() || !MayChange())
        return false;
    // Replaces a value whose name differs only in case, together with the spelling of its name.
    key->second.values[Upper(name)] = {name, value};
    return Save(keys);
}

bool TRegistry::DeleteKey(const std::string& key)
{
    const std::string path = Resolve(key);
    if (path.empty())
        return false;
    std::lock_guard lock(registryMutex);
    T_Keys keys = Load();
    const std::string upper = Upper(Join(m_root, path));
    if (!keys.contains(upper) || !MayChange())
        return false;
    // The added backslash limits the match to real subkeys: deleting A takes A\B along but leaves
    // AB.
    std::erase_if(keys, [&](const auto& entry)
                  { return entry.first == upper || entry.first.starts_with(upper + "\\"); });
    if (!Save(keys))
        return false;
    // An open key that was deleted, itself or with a parent, is closed, so later reads and writes
    // fail until OpenKey succeeds again. This waits for Save, because a failed save leaves the key
    // in the file.
    if (Upper(m_open) == Upper(path) || Upper(m_open).starts_with(Upper(path) + "\\"))
        m_open.clear();
    return true;
}

void SetRegistryFolder(const std::string& folder)
{
    std::lock_guard lock(registryMutex);
    registryFolder = folder;
}

std::string RegistryFolder()
{
    std::lock_guard lock(registryMutex);
    return FolderLocked();
}

void SetRegistryChangesAllowed(int changes)
{
    std::lock_guard lock(registryMutex);
    changesAllowed = changes;
}

} // namespace Platform
