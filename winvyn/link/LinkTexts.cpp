#include "winvyn/link/LinkTexts.h"

// clang-format off
constinit const T_KeyedText LinkTexts[] = {
    {LT_LOG_RECORDS_DAMAGED, "In de gebeurtenissenbuffer in %s zijn %u beschadigde gebeurtenissen gevonden. Ze zijn niet ingelezen; ze blijven in de buffer tot die opnieuw wordt geschreven."},
    {LT_CONFIGURATION_PARTS_UNREADABLE, "Het bestand %s is beschadigd: een deel ervan kon niet worden gelezen en is weggelaten.\r\nControleer de configuratie voordat u deze opslaat of naar de centrale stuurt."},
    {0, nullptr},
};
// clang-format on
