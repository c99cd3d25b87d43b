#include "winvyn/shell/ShellTexts.h"

// clang-format off
constinit const T_KeyedText VersionRangeTexts[] = {
    {0, "Auto"},
    {1, "< 2.45"},
    {2, ">= 2.45"},
    {-1, nullptr},
};

constinit const T_CaptionText EditDisabledFormCaptions[] = {
    {"labInfo1", "Met product type/versie ingesteld op \"Auto\" moet u verbinden met de vynTaVRO om de configuratie te bewerken."},
    {"labInfo2", "Wilt u de configuratie offline bewerken, klikt u dan op \"sluiten\" en open een locatie met een gedefinieerde product type en verse."},
    {nullptr, nullptr},
};

constinit const T_KeyedText ShellTexts[] = {
    {ST_CHOOSE_PASSWORD, "Kies het wachtwoord van gebruiker \"%s\""},
    {ST_FIRST_START, "Eerste start: er wordt een nieuwe database gemaakt met gebruiker \"%s\"."},
    {ST_DB_UNREADABLE, "De database %s kan niet worden gelezen.\r\nHet bestand wordt bewaard als %s.\r\n\r\nWilt u met een nieuwe, lege database beginnen?"},
    {ST_DB_KEPT_AS, "Kan %s niet bewaren onder een andere naam; het programma stopt zonder iets te wijzigen."},
    {ST_BAD_NAME, "Deze naam kan niet als mapnaam worden gebruikt: geen \"/\", en niet \".\" of \"..\"."},
    {ST_RENAME_FAILED, "Kan de map niet hernoemen; de oude naam blijft."},
    {ST_UPLOAD_FAILED, "Upload mislukt!"},
    {ST_UPLOAD_DONE, "Upload voltooid!"},
    {ST_LOGIN_WAIT, "Wacht %u seconden voor een nieuwe poging."},
    {ST_PATH_OUTSIDE, "Dit pad ligt buiten de datamap."},
    {0, nullptr},
};
// clang-format on
