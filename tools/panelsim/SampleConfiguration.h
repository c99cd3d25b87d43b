#pragma once

#include <cstdint>

class TVynDB;

// A small configuration to try the program with, which shows every main window: the system,
// four areas, an input module with its eight inputs, two outputs and tamper, a keypad module
// with its keypad, tamper and card reader, a door at that reader, a duty schedule, a PAC and
// three users with PINs of their own. Built under the open location (the panel's model);
// fills an empty configuration.
void BuildSampleConfiguration(TVynDB& configuration, std::int16_t productCode);
