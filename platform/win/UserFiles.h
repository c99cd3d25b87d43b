#pragma once

// The user's own folders and the one way files of settings are rewritten.

#include <cstddef>
#include <string>

namespace Platform
{

// The folder the environment variable names when it is an absolute path, else the fallback
// below $HOME (".config", ".local/share"), as the XDG rules ask.
std::string XdgFolder(const char* variable, const char* homeFallback);
// Writes the whole text to the path, making its folders, through a temporary name
// ("<path>.new.<pid>") that is synced and renamed over it, the folder synced after. False when
// any step fails: the file that was there stays as it was, unless only the folder's sync
// failed, when the new text is in place but a crash may yet undo it.
[[nodiscard]] bool ReplaceFileText(const std::string& path, const std::string& text);
// Removes the temporaries of the path that writers gone before their rename left; the count.
std::size_t RemoveLeftTemporaries(const std::string& path);

} // namespace Platform
