#pragma once

// The desktop's handler of a URL scheme: a desktop entry of the type
// "x-scheme-handler/<scheme>" in the user's applications folder ($XDG_DATA_HOME/applications,
// else ~/.local/share/applications) that starts the program with the URL as its argument.
// Registering also makes it the scheme's default with xdg-mime when that tool is there.

#include <string>

namespace Platform
{

// "<scheme>-url.desktop".
std::string SchemeHandlerFileName(const std::string& scheme);
std::string UserApplicationsFolder();
// Writes the entry (to a temporary name, then renamed) and runs
// "xdg-mime default <file name> x-scheme-handler/<scheme>"; false when the entry cannot be
// written. The tool's own failure is not the program's: the entry is there.
bool RegisterSchemeHandler(const std::string& scheme, const std::string& programPath);
// Removes the entry; true when none is left.
bool UnregisterSchemeHandler(const std::string& scheme);
// Whether the entry exists and starts exactly this program.
bool IsSchemeHandlerRegistered(const std::string& scheme, const std::string& programPath);

// The Exec line's program and argument placeholder, quoted as desktop entries ask.
std::string DesktopExecLine(const std::string& programPath);
// The tool run after registering; empty runs none. Default "xdg-mime", looked up in PATH.
void SetSchemeHandlerTool(const std::string& tool);

} // namespace Platform
