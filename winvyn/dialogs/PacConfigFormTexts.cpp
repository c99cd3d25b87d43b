/*
 * Supplies the Dutch and English texts of the PAC dialog as constant tables. Units and messages
 * are keyed by number, captions by control name. Each table closes with a row whose text is null;
 * the unit table gives that row key -1, since 0 already stands for seconds.
 */
#include "winvyn/dialogs/PacConfigForm.h"

// clang-format off
constinit const T_KeyedText PacIntervalUnitTexts[] = {
    {0, "Seconden"},
    {1, "Minuten"},
    {2, "Uren"},
    {3, "Dagen"},
    {-1, nullptr},
};

// Some rows are printf-style patterns, so new wording must keep the placeholders in number, type
// and order. The four questions with %s take one string. PAC_TEXT_ADD_OFFER takes two unsigned
// numbers, first the highest usable number of PACs, then the number present: 8 and 3 give "tot 8
// PAC's" and "3 PAC's aanwezig".
constinit const T_KeyedText PacFormTexts[] = {
    {PAC_TEXT_ONLY_PRIMARY, "Dit connectie type is alleen toegestaan voor de primaire PAC."},
    {PAC_TEXT_NO_BACKUP, "Geen backup PAC gevonden. Vergeet niet om een backup PAC te selecteren met ATS5 GPRS connectie type."},
    {PAC_TEXT_BACKUP_TO_ATS5_GPRS, "Verander connectie type van de backup PAC (%s) naar ATS5 over GPRS ?"},
    {PAC_TEXT_BACKUP_TO_ATS3_GPRS, "Verander connectie type van de backup PAC (%s) naar ATS3 over GPRS ?"},
    {PAC_TEXT_NOT_FOR_PRIMARY, "Dit connectie type is niet toegestaan voor de primaire PAC."},
    {PAC_TEXT_MODE_TO_BACKUP, "Verander connectie mode naar backup?"},
    {PAC_TEXT_PRIMARY_TO_ATS5_PLUS, "Verander primaire PAC (%s) connectie type naar ATS5 PLUS ?"},
    {PAC_TEXT_PRIMARY_TO_ATS5, "Verander primaire PAC (%s) connectie type naar ATS5 ?"},
    {PAC_TEXT_ONLY_ONE, "Slechts 1 connectie mag deze connectie type bevatten."},
    {PAC_TEXT_PRIMARY_MODE_REFUSED, "Primary connection mode is not allowed for current connection type."},
    {PAC_TEXT_BACKUP_MODE_REFUSED, "Backup connectie mode is niet toegestaan voor huidige connectie type."},
    {PAC_TEXT_STORED_AS_ATS5, "Geen backup PAC met ATS5 GPRS connectie gevonden. Connectie type veranderd naar ATS5."},
    {PAC_TEXT_ADD_OFFER, "Vyn-en met versies 2.40 en hoger kunnen tot %u PAC's gebruiken. In deze configuratie zijn er %u PAC's aanwezig. U kunt de anderen toevoegen door op de knop hierboven te klikken."},
    {PAC_TEXT_ADD_QUESTION, "Wilt u PAC's toevoegen aan deze configuratie?"},
    {PAC_TEXT_ADDED, "PAC's zijn toegevoegd aan deze configuratie."},
    {PAC_TEXT_SET_ON_SYSTEM_LEVEL, " (set on system level)"},
    {0, nullptr},
};

// The first column holds control names, so a control that is renamed needs its row changed here
// too.
constinit const T_CaptionText PacConfigFormCaptions[] = {
    {"GroupBoxAccountInfo", "PAC instellingen"},
    {"GroupBoxIsdnSettings", "ISDN instellingen"},
    {"GroupBoxDialParameters", "Belgedrag"},
    {"GroupBoxStatusToOtherPacs", "Uitval rapportage"},
    {"CheckBoxSiaWithText", "SIA met tekst"},
    {"CheckBoxPollWithTest", "pol+SIA bericht"},
    {"btnAddPacs", "Toevoegen PAC's"},
    {nullptr, nullptr},
};
// clang-format on
