#pragma once

#include <array>
#include <cstdint>
#include <string>

// The program's own settings that the database, the key record and the folders are made
// from. The main window keeps one, read from its settings file; the values here are those
// the program ships with.
struct T_ProgramSettings
{
    // The three 8-byte keys of the default key record, key 1 first.
    std::array<std::uint8_t, 24> defaultKey{
        0x5c, 0x0e, 0x91, 0xa7, 0xd2, 0xf3, 0x6b, 0x48, //
        0xe8, 0x13, 0x7d, 0x2a, 0xb4, 0xc5, 0x9f, 0x06, //
        0x0b, 0x9a, 0x6c, 0xe2, 0xf4, 0x71, 0x8d, 0x53,
    };
    // The folder of Customers.db and of the location folders; empty for DefaultDataFolder.
    std::string dataFolder;
};

// $XDG_DATA_HOME/winvyn, else $HOME/.local/share/winvyn; a relative XDG_DATA_HOME is ignored,
// as the XDG rules ask.
std::string DefaultDataFolder();
// The settings' data folder, or the default when none is set.
std::string DataFolder(const T_ProgramSettings& settings);
