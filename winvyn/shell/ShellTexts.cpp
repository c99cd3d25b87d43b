/*
 * Holds the fixed texts of the shell as constant tables, most of them Dutch messages with places
 * for values. ShellText() looks a message up by its T_ShellText key, while the caption table is
 * handed to TranslateForm by the window it belongs to. The header declares the arrays without a
 * size, so each table closes with a row whose text is null, and a new row must go before it. The
 * end key must not be a real key: the version ranges use 0 for "Auto" and therefore end with -1,
 * while the shell messages start at 1 and end with 0.
 */
#include "winvyn/shell/ShellTexts.h"

// clang-format off
constinit const T_KeyedText VersionRangeTexts[] = {
    {0, "Auto"},
    {1, "< 2.45"},
    {2, ">= 2.45"},
    {-1, nullptr},
};

// The first field of a row is the object name that the TEditDisabledForm constructor gives a
// label, so a name changed here must be changed there too, and a third row needs a third label.
// The constructor sets no text of its own; it passes this table to TranslateForm once both labels
// exist. Each text is one long string without line breaks, because the labels wrap words to the
// width of the window. The word "Auto" in the first text is the same as the text of key 0 in
// VersionRangeTexts, so the two should be changed together.
constinit const T_CaptionText EditDisabledFormCaptions[] = {
    {"labInfo1", "Met product type/versie ingesteld op \"Auto\" moet u verbinden met de vynTaVRO om de configuratie te bewerken."},
    {"labInfo2", "Wilt u de configuratie offline bewerken, klikt u dan op \"sluiten\" en open een locatie met een gedefinieerde product type en verse."},
    {nullptr, nullptr},
};

// The rows stand in the order of T_ShellText, one for each key. The places are printf-style and
// are filled in the order of the text: ST_DB_UNREADABLE takes the database and then the name it is
// kept under, and ST_LOGIN_WAIT with 30 reads "Wacht 30 seconden voor een nieuwe poging." A
// rewording must keep the number, order and kind of places, %s for a string and %u for an unsigned
// number. Several questions also say what "Nee" does, and this differs: after ST_DB_BACKUP the
// program stops, after ST_DB_CHANGED_BACKUP it uses the current database. Text and caller must
// agree on that.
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
    {ST_DB_BACKUP, "De database %s kan niet worden gelezen.\r\nEr is een reservekopie: de versie van voor de laatste keer opslaan, opgeslagen op %s.\r\n\r\nWilt u de reservekopie gebruiken? Het onleesbare bestand wordt bewaard als %s.\r\nBij \"Nee\" stopt het programma zonder iets te wijzigen."},
    {ST_FOLDER_IN_USE, "De map %s bestaat al en bevat bestanden die bij geen locatie horen (bijvoorbeeld na een onderbroken opslag).\r\n\r\nWilt u deze bestanden bij de nieuwe locatie gebruiken?"},
    {ST_SERVER_PORT_TAKEN, "De server voor bediening op afstand kan poort %u niet openen (is het programma al gestart?).\r\nHet programma werkt zonder deze server."},
    {ST_DB_MISSING_BACKUP, "De database %s ontbreekt.\r\nEr is een reservekopie: de versie van voor de laatste keer opslaan, opgeslagen op %s.\r\n\r\nWilt u de reservekopie gebruiken?\r\nBij \"Nee\" stopt het programma zonder iets te wijzigen; wie met een nieuwe, lege database wil beginnen, verwijdert eerst de reservekopie %s."},
    {ST_FILES_UNDER_NEW_PASSWORD, "Onder het nieuwe paswoord:"},
    {ST_FILES_UNDER_OLD_PASSWORD, "Onder het oude paswoord:"},
    {ST_FILES_NOT_UNDER_OLD_PASSWORD, "Deze files openen niet met het oude paswoord en zijn niet ge-encrypt met het nieuwe:"},
    {ST_DB_CHANGED_BACKUP, "De database %s is niet meer zoals het programma haar heeft opgeslagen; ze kan beschadigd zijn.\r\nEr is een reservekopie: de versie van voor de laatste keer opslaan, opgeslagen op %s.\r\n\r\nWilt u de reservekopie gebruiken? De huidige database wordt bewaard als %s.\r\nBij \"Nee\" wordt de huidige database gebruikt."},
    {ST_DB_KEPT_ASIDE, "De vorige versie van de database %s was beschadigd of buiten het programma gewijzigd en is niet als reservekopie genomen. Ze is bewaard als %s."},
    {ST_DB_CHANGED_NO_BACKUP, "De database %s is niet meer zoals het programma haar heeft opgeslagen; ze kan beschadigd zijn.\r\nEr is geen goede reservekopie.\r\nDe huidige database wordt gebruikt."},
    {ST_DATA_PASSWORD_UNDONE, "Het zetten van een nieuw paswoord voor configuraties werd onderbroken en is ongedaan gemaakt: alle files openen weer met het oude paswoord."},
    {ST_DATA_PASSWORD_NOT_UNDONE, "Het zetten van een nieuw paswoord voor configuraties werd onderbroken en kon nog niet ongedaan worden gemaakt (%s blijft staan).\r\nBij de volgende start wordt het opnieuw geprobeerd."},
    {ST_LOGIN_DAMAGED_RECORD, "De gegevens van gebruiker \"%s\" in de database %s zijn beschadigd.\r\nIn de reservekopie (de versie van voor de laatste opslag, opgeslagen op %s) klopt het opgegeven paswoord wel.\r\n\r\nWilt u de reservekopie gebruiken? De huidige database wordt bewaard als %s.\r\nBij \"Nee\" blijft alles zoals het is."},
    {ST_DATA_PASSWORD_NO_ADAPTER, "Het zetten van een nieuw paswoord voor configuraties werd onderbroken en kan op deze computer niet ongedaan worden gemaakt: de netwerkkaart \"%s\", waaraan het oude en het nieuwe paswoord gebonden zijn, ontbreekt."},
    {ST_DATA_PASSWORD_JOURNAL_DAMAGED, "Het zetten van een nieuw paswoord voor configuraties werd onderbroken en kan niet ongedaan worden gemaakt: %s is beschadigd."},
    {ST_DATA_PASSWORD_GO_ON, "De files blijven zoals ze zijn. Een file opent met het paswoord waaronder ze staat: het programma vraagt erom bij het openen. Een nieuw paswoord voor configuraties kan weer worden gezet.\r\nDe gegevens van de onderbroken wijziging zijn bewaard als %s."},
    {ST_FILES_UNDER_EITHER_PASSWORD, "Onder het oude of het nieuwe paswoord:"},
    {ST_FILES_UNDER_STORED_PASSWORD, "Onder het paswoord voor configuraties dat het programma nu heeft:"},
    {ST_FILES_UNDER_OTHER_PASSWORD, "Onder een ander paswoord, of niet te lezen:"},
    {ST_DATA_PASSWORD_JOURNAL_STAYS, "De files blijven zoals ze zijn. Een file opent met het paswoord waaronder ze staat: het programma vraagt erom bij het openen.\r\nDe gegevens van de onderbroken wijziging konden niet opzij worden gezet en staan nog in %s; zolang ze daar staan, kan geen nieuw paswoord voor configuraties worden gezet."},
    {ST_DATA_PASSWORD_JOURNAL_LEFT, "%s kon niet blijvend worden verwijderd. Bij de volgende start wordt het opnieuw geprobeerd."},
    {ST_DB_COPY_REMOVED, "Nieuw paswoord is gezet in de database, maar de reservekopie %s kon niet opnieuw worden gemaakt. Ze had nog het oude paswoord en is verwijderd; bij de volgende keer opslaan wordt een nieuwe gemaakt."},
    {ST_DB_COPY_NOT_REMOVED, "Nieuw paswoord is gezet in de database, maar de reservekopie %s kon niet opnieuw worden gemaakt en ook niet worden verwijderd: ze heeft nog het oude paswoord. Verwijder haar voordat u verder werkt."},
    {ST_LOG_NOT_SAVED, "De ontvangen gebeurtenissen konden niet worden opgeslagen in %s.\r\n\r\nToch doorgaan? Ze gaan dan verloren.\r\nBij \"Nee\" blijft alles zoals het is en kunt u het opnieuw proberen."},
    {ST_LOG_NOT_ERASED, "De gebeurtenissenbuffer in %s kon niet worden gewist; bij het openen van de locatie staan de gebeurtenissen er weer."},
    {ST_LOG_ERASED_AT_OPENING, "De gebeurtenissenbuffer in %s kon nu niet helemaal worden gewist; het wissen wordt afgemaakt bij het openen van de locatie, de gebeurtenissen komen niet terug."},
    {ST_FOLDER_NOT_PLACED, "Een onderbroken hernoeming of verwijdering van een map kon niet worden afgemaakt of ongedaan gemaakt (%s blijft staan); bij de volgende start wordt het opnieuw geprobeerd."},
    {0, nullptr},
};
// clang-format on
