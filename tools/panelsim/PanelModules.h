#pragma once

#include <cstdint>

class TVynDB;
class TVynEntity;

// Makes the sub-entities a new module carries (inputs, outputs, tampers, its keypad, card
// reader, ...) on their terminals, as the panel does when a module is added, each with its
// default name and tied to the module. Terminals that already have their entity are left as
// they are; a kind stops at the model's limit. The count made.
int MakeModuleSubEntities(TVynDB& panel, TVynEntity& module, std::int16_t productCode,
                          bool fourSupplyOutputs);
