#pragma once

#include <string>

// The "winvyn:" URL scheme: the registry entries below HKEY_CLASSES_ROOT\winvyn that name the
// program as its handler, and the desktop's handler entry made from them. programPath is the
// full path of the program file; empty: the running program's.

inline constexpr const char* urlScheme = "winvyn";

// Writes every entry; false when any step fails (what was written stays).
bool RegisterUrlProtocol(const std::string& programPath = {});
// Deletes the scheme's key with everything below it, and the desktop entry; false when the key
// could not be deleted (also when there was none).
bool UnregisterUrlProtocol();
// True only when every entry holds exactly the values for this program file.
bool IsUrlProtocolRegistered(const std::string& programPath = {});
// The running program's file; empty when it cannot be told.
std::string ProgramFilePath();
