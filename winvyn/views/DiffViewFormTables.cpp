/*
 * Constant tables behind the comparison: the field bits a kind's node shows, the kind each tab
 * stands for and the chooser's rows. They are joined by the kind number alone, so a kind must be
 * written alike in all three.
 */
#include "winvyn/views/DiffViewFormTables.h"

#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynKeypad.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynPac.h"
#include "winvyn/model/kinds/VynSchedule.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynUser.h"

// The order of the bits is the order of display, not of value: areas show 0x2000 between 0x80 and
// 0x100. Places left out are zero and so end the row; 24 places leave room for 23 bits, and the
// longest row here has 21.
constinit const T_DiffKindFields DiffKindFields[] = {
    {2, SystemLabels, {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x800}},
    {3, AreaLabels, {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x2000, 0x100, 0x200, 0x400}},
    {1, DeviceLabels, {0x1, 0x2, 0x4, 0x8, 0x10}},
    {4, UserLabels, {0x1, 0x2, 0x4, 0x8, 0x10, 0x20}},
    {6, InputLabels, {0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100}},
    {7, OutputLabels, {0x2, 0x4, 0x8}},
    {5, KeypadLabels, {0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000}},
    {13, PacLabels, {0x200, 0x1,    0x2,    0x4,   0x8,    0x10,    0x400,   0x800,   0x1000,  0x20,    0x40,
                     0x80,  0x2000, 0x4000, 0x100, 0x8000, 0x10000, 0x20000, 0x40000, 0x80000, 0x200000}},
    {14, ScheduleLabels, {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80}},
    {0, nullptr, {}},
};

// Indexed by tab, so index 2 gives kind 3.
constinit const std::uint8_t DiffTabKinds[10] = {2, 1, 3, 5, 6, 7, 15, 14, 13, 4};

// Caption key and kind are separate numbers: BtnZones has key 5 but kind 6.
constinit const T_DiffCategory DiffCategories[9] = {
    {"BtnSystem", 1, 2, "SystemCustom", "System"},  {"BtnAreas", 2, 3, "AreaCustom", "Area"},
    {"BtnModules", 3, 1, "ModuleCustom", "Module"}, {"BtnUsers", 4, 4, "UserCustom", "User"},
    {"BtnZones", 5, 6, "ZoneCustom", "Zone"},       {"BtnOutputs", 6, 7, "OutputCustom", "Output"},
    {"BtnKeypads", 7, 5, "KeypadCustom", "Keypad"}, {"BtnSchedules", 8, 14, "ScheduleCustom", "Schedule"},
    {"BtnPacs", 9, 13, "PacCustom", "Pac"},
};
