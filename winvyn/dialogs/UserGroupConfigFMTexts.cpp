#include "winvyn/dialogs/UserGroupConfigFM.h"

// clang-format off
constinit const T_CaptionText UserGroupConfigFMCaptions[] = {
    {"TUserGroupConfigFM", "Gebruikersgroep configuratie"},
    {"labSchedules", "Tijdschema's"},
    {"labDoorGroups", "De deurgroepen waar de gebruikersgroep toegang tot heeft"},
    {"labUsersInGroup", "Gebruikers in groep"},
    {"labAllUsers", "Gebruikers in het systeem"},
    {"btnAddUsers", "<-- Toevoegen"},
    {"btnRemoveUsers", "--> Verwijderen"},
    {"btnClearUserGroup", "Wis"},
    {nullptr, nullptr},
};
// clang-format on
