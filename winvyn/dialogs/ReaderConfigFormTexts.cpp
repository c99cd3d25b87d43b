/*
 * Supplies the option texts and control captions of the card reader dialog. Each option key is a
 * single bit, so checked rows combine into one mask: the second and fifth give 0x2 | 0x10 = 0x12.
 * Keys 0x1 and 0x2 are also constants in the dialog's code and must change together with them.
 */
#include "winvyn/dialogs/ReaderConfigForm.h"

// clang-format off
constinit const T_KeyedText ReaderOptionTexts[] = {
    {0x1, "Kan uitschakelen"},
    {0x2, "Klassieke mode (geen toegangsverlening)"},
    {0x4, "Maskeer bits, die KL niet kan lezen (!)"},
    {0x8, "Gebruik tot 16 cijfers (!)"},
    {0x10, "Verberg blok status"},
    {0, nullptr},
};

// Keyed by the object names the dialog sets; "tbshSounds" is the exception, fetched by that key
// when the tab is added.
constinit const T_CaptionText ReaderConfigFormCaptions[] = {
    {"TReaderConfigForm", "Kaartlezers configuratie"},
    {"labOptions", "Opties"},
    {"btnColorAmbientActive", "Omringende kleur"},
    {"labOtherOptions", "Deze kaartlezer is geintegreerd in een bediendeel module. Voor de andere settings "
                        "(kleuren, geluiden enz) zie bediendeel configuratie van deze module."},
    {"btnGotoKeypad", "Ga naar bediendeel configuratie"},
    {"tbshSounds", "Geluiden"},
    {"grpbSndComFail", "Communicatie fout"},
    {"grpbSndBeepCmd", "Signaal commando"},
    {"grpbSndCard", "Kaart detectie"},
    {"labVersionWarning", "Let op: Signaal configuratie is ondersteund vanaf VYN versie >=2.40 en module versie >=4.30"},
    {"labVersionWarning2", "Blank delay and area connections supported from VYN version 4.64"},
    {"btnDefaultSnds", "Fabrieksinstellingen"},
    {"btnSaveSnds", "Opslaan als..."},
    {"btnLoadSnds", "Laden"},
    {"gpbBlankDelay", "Doof vertraging"},
    {"labFreqCommFail", ""},
    {"labFreqBeepCmd", ""},
    {"labFreqCard", ""},
    {"labSeconds", ""},
    {nullptr, nullptr},
};
// clang-format on
