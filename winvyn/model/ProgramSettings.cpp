/*
 * Chooses the data folder: the configured one first, then an absolute XDG_DATA_HOME, then HOME,
 * with the current directory standing in when HOME is missing or empty.
 */
#include "winvyn/model/ProgramSettings.h"

#include <cstdlib>

std::string DefaultDataFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/')
        return std::string(dataHome) + "/winvyn";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : ".") + "/.local/share/winvyn";
}

std::string DataFolder(const T_ProgramSettings& settings)
{
    return settings.dataFolder.empty() ? DefaultDataFolder() : settings.dataFolder;
}
