/*
 * Holds the Dutch texts of the diagnostics window in constant tables, with captions looked up by
 * control name and the other texts by number. Each table closes with an end entry, because its
 * length is not part of the declaration.
 */
#include "winvyn/views/DiagnFormTexts.h"

constinit const T_CaptionText DiagnFormCaptions[] = {
    {"DiagnForm", "Diagnose"},  {"tbshAccessCtrl", "Toegangsverlening"},
    {"tbshModules", "Modules"}, {"tbshAreas", "Blokken"},
    {"btnArm", "Inschakelen"},  {"btnDisarm", "Uitschakelen"},
    {nullptr, nullptr},
};

constinit const T_KeyedText DiagnAccessTexts[] = {
    {3, "Niet gevonden"},
    {4, "Deur op slot"},
    {5, "Kaart in leer modus"},
    {6, "kaart error"},
    {7, "Nummer te lang"},
    {8, "Kaart niet geautoriseerd"},
    {9, "Legenda:"},
    {10, "Tijdschema probleem"},
    {11, "Inschakel probleem"},
    {12, "Inschakel/tijd"},
    {13, "schema probleem"},
    {14, "Toegang verleend"},
    {15, "Kaart nr"},
    {16, "Kaart"},
    {17, "Gebruiker"},
    {18, "Gebruikersgroep"},
    {19, "Kaartlezer"},
    {20, "Deur"},
    {21, "Deurgroepen"},
    {22, "Klik om toe te voegen"},
    {0, nullptr},
};

constinit const T_KeyedText AreaStateNames[] = {
    {1, "Uitgeschakeld"},     {2, "Ingeschakeld"},
    {3, "Inloop vertraging"}, {4, "Uitloop vertraging"},
    {5, "Auto inschakelen"},  {6, "Gedeeltelijk ingeschakeld"},
    {7, "Loop test"},         {0, ""},
};

// The keys are bit masks above the state number, so flags combine with a state: 0x82 is state 2,
// Ingeschakeld, together with 0x80, Alarm.
constinit const T_KeyedText AreaFlagNames[] = {
    {0x10, "Geen auto inschakelen"},
    {0x20, "Geen inloop"},
    {0x40, "Aanwezig mode"},
    {0x80, "Alarm"},
    {0, nullptr},
};
