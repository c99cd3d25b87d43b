#pragma once

// The user's own folders and the one way files of settings are rewritten.

#include <string>

namespace Platform
{

// The folder the environment variable names when it is an absolute path, else the fallback
// below $HOME (".config", ".local/share"), as the XDG rules ask.
std::string XdgFolder(const char* variable, const char* homeFallback);
// Writes the whole text to the path, making its folders, through a temporary name renamed over
// it; false when any step fails, and the file that was there stays as it was.
[[nodiscard]] bool ReplaceFileText(const std::string& path, const std::string& text);

} // namespace Platform
