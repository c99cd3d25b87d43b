#include "winvyn/model/TextTables.h"

// clang-format off
constinit const char* const ClassNames[classNameCount] = {
    "Onbekend", "Module", "Systeem", "Blok", "Gebruiker", "Bediendeel", "Zone", "Uitgang", "Sab. sch.",
    "Rooster", "Taak", "Actie", "Looproute", "PAC", "Tijdschema", "Mistmachine", "Alarm", "Storing",
    "Log regel", "Vak. rooster", "Keyfob", "Ethernet", "GPRS", "RMS server", "VoP server", "Ge module",
    "Toegangskaart", "Kaartlezer", "Deur", "Deurgroep", "Gebruikersgroep", "Deur controller",
    "Update server", "NTP server", "UVS server", "Mobitex", "LED_tablet", "Smoke", "Inovonics button",
    "Inovonics",

    nullptr, "Modules", "Systemen", "Blokken", "Gebruikers", "Bediendeel configuratie", "Ingangen",
    "Uitgangen", "Sabotage sch.", "Roosters", "Taken", "Acties", "Looproutes", "Pacs", "Tijd schema's",
    "Mist configuratie", "Alarmen", "Storingen", "Log entries", "Vakantie roosters", "Keyfobs",
    "Ethernet", "GPRS", "RMS servers", "VoP servers", "Ge modules", "Toegangskaarten", "Kaartlezers",
    "Deuren", "Deurgroepen", "Gebruikersgroepen", "Deur controllers", "Update servers", "NTP servers",
    "UVS servers", "Mobitexs'", "Tablets config.", "Smoke config.", "Inovonics buttons", "Inovonics",
};
// clang-format on
