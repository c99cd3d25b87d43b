#pragma once

#include "winvyn/model/TextTables.h"

#include <cstdint>
#include <string>
#include <vector>

// What a new module carries: the runs of sub-entities of its module type and the default
// names and fields of the module and of each sub-entity. The main window makes them for a
// module made in the program, a panel (panelsim) for a module it is sent.

// The short module-type names new modules are named after, by module type (ended by key 255).
extern const T_KeyedText ModuleShortNames[];

// Count sub-entities of a kind and entity type on consecutive terminals from the first.
struct T_SubEntityRun
{
    std::uint8_t kind;
    std::uint8_t type;
    std::uint8_t firstTerminal;
    std::uint8_t count;
};

// The runs of the module type in the order they are made; none for a type without
// sub-entities. A keypad module takes a card reader from serial 0x03800000 on; a power supply
// has four outputs from terminal 0 when fourSupplyOutputs, else three from terminal 1.
std::vector<T_SubEntityRun> ModuleRuns(std::uint8_t moduleType, std::uint32_t serial, bool fourSupplyOutputs);

// The name a module that came from no panel gets: its type's short name with digits of the
// serial as the type wants them, at most 20 characters.
std::string DefaultModuleName(std::uint8_t moduleType, std::uint32_t serial);

// A new sub-entity's defaults on a module of that type. An empty name keeps the entity's own;
// function and readerType are -1 where the kind has none to set.
struct T_SubEntityDefaults
{
    std::string name;
    int function{-1};
    int readerType{-1};
};
T_SubEntityDefaults SubEntityDefaults(std::uint8_t kind, std::uint8_t moduleType, std::uint32_t terminal,
                                      std::uint32_t serial, const std::string& moduleName);

class TVynEntity;
// Places the sub-entity on its terminal (a key fob: its device number).
void SetSubEntityTerminal(TVynEntity* entity, std::uint32_t terminal);
// Gives the sub-entity the defaults' name, output function and reader type where set.
void ApplySubEntityDefaults(TVynEntity* entity, const T_SubEntityDefaults& defaults);
// The number a module's sub-entities are numbered from: modules numbered from 8000 and from
// 9000 keep their sub-entities to their own number ranges.
std::uint32_t FirstSubEntityNumber(std::uint32_t moduleNumber);
