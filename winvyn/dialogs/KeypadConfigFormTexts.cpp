/*
 * Supplies the keypad dialog's fixed texts as constant tables. The keyed tables pair a number with
 * a text, and the caption table pairs a control's object name with its caption. Each table ends in
 * a row with a null text, which must stay last. Including the header matters: its extern
 * declarations give these const arrays external linkage.
 */
#include "winvyn/dialogs/KeypadConfigForm.h"

// clang-format off
#define FUNCTION_KEYS_COMMON                                                                       \
    {1, "Aanwezig inschakelen"}, {2, "Afwezig inschakelen"}, {3, "Inschakelen zonder inloop"},     \
    {4, "Deurbel (bediendeel)"}, {8, "Storing menu"}, {10, "Reset Detector"},                      \
    {12, "Uitgang sturen"}, {14, "Overbrug menu"}, {15, "Alarm geheugen"}, {17, "Looptest led"},   \
    {18, "Deurbel (system)"}

// Ends at key -1 because 0 is a real choice here, the unused key. The shared rows come from the
// macro, so a change there reaches both function tables.
constinit const T_KeyedText KeypadFunctionsA[] = {
    FUNCTION_KEYS_COMMON,
    {20, "Medisch alarm"},
    {21, "Schakel uitgangen"},
    {22, "Puls uitgangen"},
    {0, "Niet gebruikt"},
    {-1, nullptr},
};

// The same shared rows without 20, 21 and 22.
constinit const T_KeyedText KeypadFunctions[] = {
    FUNCTION_KEYS_COMMON,
    {0, "Niet gebruikt"},
    {-1, nullptr},
};
#undef FUNCTION_KEYS_COMMON

// Each key is a single-bit mask, so options combine by OR: 0x1 with 0x4 gives 0x5. No mask is 0,
// which leaves 0 free as the end mark. The gaps, such as 0x10, are bits without a row.
constinit const T_KeyedText KeypadInstallerOptions[] = {
    {0x1, "Overbruggen"}, {0x2, "Uitgangen sturen"}, {0x4, "Inschakelen"}, {0x8, "Uitschakelen"},
    {0x20, "Stop auto inschakelen"}, {0x200, "Bediendeel instellen"}, {0x1000, "Blokschakelen"},
    {0x2000, "Inschakelen zonder code"}, {0x4000, "[B] toets actief"}, {0x8000, "[H] toets actief"},
    {0x10000, "[P] toets actief"}, {0x800000, "Status doven"}, {0x1000000, "Datum/Tijd"},
    {0, nullptr},
};

constinit const T_KeyedText KeypadDialogTexts[] = {
    {1, "Card readers' number exceeds product limit. No card reader created"},
    {2, "Seconden"},
    {0, nullptr},
};

// The first text must match the control's object name exactly. Names repeat per function key with
// the suffix 1 to 3.
constinit const T_CaptionText KeypadConfigFormCaptions[] = {
    {"BtnVirtualKeypad", "Virtueel bediendeel (oud)"},
    {"BtnVirtualKeypadNew", "Virtueel bediendeel"},
    {"GroupBoxSiaCodes", "Sia codes calamiteiten"},
    {"GroupBoxFunctionKeys", "Functie toetsen"},
    {"GroupBoxColorActive", "Kleur (bediendeel actief)"},
    {"GroupBoxColorDeactive", "Kleur (bediendeel niet actief)"},
    {"btnColorKeyActive", "Toetsen"},
    {"btnColorKeyDeactive", "Toetsen"},
    {"btnColorAmbientActive", "Ambient"},
    {"btnColorAmbientDeactive", "Ambient"},
    {"grpbKeyBlockingDelay", "Geblok vertraging (0=no)"},
    {"labTime1", "tijd [s]"},
    {"labTime2", "tijd [s]"},
    {"labTime3", "tijd [s]"},
    {"labOutputs1", "Uitgangen"},
    {"labOutputs2", "Uitgangen"},
    {"labOutputs3", "Uitgangen"},
    {"labAreas1", "Blokken"},
    {"labAreas2", "Blokken"},
    {"labAreas3", "Blokken"},
    {"labUserOptions", "Opties ingesteld door gebruiker"},
    {"labInstallerOptions", "Opties ingesteld door installateur"},
    {"TabSheetConfiguration", "Configuratie"},
    {"TabSheetOptions", "Opties"},
    {"tbshColors", "Kleur"},
    {"tbshSounds", "Geluiden"},
    {"grpbSndComFail", "Communicatie fout"},
    {"grpbSndBeepCmd", "Signaal commando"},
    {"grpbSndKey", "Toets detectie"},
    {"grpbSndCard", "Kaart detectie"},
    {"labVersionWarning", "Let op: Geluidssignaal configuratie is ondersteund vanaf VYN versie >=2.40 en module versie >=4.30"},
    {"btnDefaultSnds", "Fabrieksinstellingen"},
    {"btnSaveSnds", "Opslaan als..."},
    {"btnLoadSnds", "Laden"},
    {"labSecBlok", ""},
    {"labFreqCommFail", ""},
    {"labFreqBeepCmd", ""},
    {"labFreqKey", ""},
    {"labFreqCard", ""},
    {nullptr, nullptr},
};
// clang-format on
