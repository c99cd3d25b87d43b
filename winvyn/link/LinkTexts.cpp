#include "winvyn/link/LinkTexts.h"

// clang-format off
constinit const T_KeyedText LinkTexts[] = {
    {LT_LOG_RECORDS_DAMAGED, "In de gebeurtenissenbuffer in %s zijn %u beschadigde gebeurtenissen gevonden. Ze zijn niet ingelezen; ze blijven in de buffer tot die opnieuw wordt geschreven."},
    {LT_CONFIGURATION_PARTS_UNREADABLE, "Het bestand %s is beschadigd: een deel ervan kon niet worden gelezen en is weggelaten.\r\nControleer de configuratie voordat u deze opslaat of naar de centrale stuurt."},
    {LT_CONFIGURATION_PARTS_UNKNOWN, "Het bestand %s bevat onderdelen die deze versie van het programma niet kent. Ze zijn overgeslagen en worden bij opslaan niet bewaard."},
    {LT_CONFIGURATION_DAMAGED, "Het bestand %s is beschadigd en is niet ingelezen."},
    {LT_CONFIGURATION_UNREADABLE, "Het bestand %s kan niet worden gelezen."},
    {LT_CONFIGURATION_KEPT, "\r\nDe configuratie blijft zoals ze was."},
    {LT_CONFIGURATION_OFFER_COPY, "\r\nEr is een reservekopie: de versie van voor de laatste keer opslaan, opgeslagen op %s.\r\n\r\nWilt u de reservekopie gebruiken?\r\nBij \"Nee\" blijft de configuratie zoals ze was."},
    {LT_LOG_FILE_KEPT, "Het bestand %s was beschadigd; het is bewaard als %s. De gebeurtenissen die nog leesbaar waren, zijn overgenomen."},
    {LT_CONFIGURATION_PARTS_DAMAGED, "Het bestand %s is beschadigd: een deel ervan kon niet worden gelezen."},
    {LT_CONFIGURATION_CHANGED, "Het bestand %s is niet meer zoals het programma het heeft opgeslagen; het kan beschadigd zijn."},
    {LT_CONFIGURATION_OFFER_COPY_OR_READ, "\r\nEr is een reservekopie: de versie van voor de laatste keer opslaan, opgeslagen op %s.\r\n\r\nWilt u de reservekopie gebruiken?\r\nBij \"Nee\" wordt ingelezen wat er van het bestand te lezen is."},
    {LT_CONFIGURATION_KEPT_ASIDE, "De vorige versie van %s is beschadigd of buiten het programma gewijzigd en wordt niet als reservekopie genomen. Ze wordt bewaard als %s."},
    {LT_CONFIGURATION_COPY_ASIDE, "De reservekopie %s hoort bij een eerder bestand met deze naam, dat er niet meer is, en wordt niet als reservekopie van het nieuwe genomen. Ze wordt bewaard als %s."},
    {LT_CONFIGURATION_NO_GOOD_COPY, "\r\nEr is geen goede reservekopie."},
    {LT_CONFIGURATION_READ_AS_IT_IS, "\r\nWat er van het bestand te lezen is, wordt ingelezen. Controleer de configuratie voordat u deze opslaat of naar de centrale stuurt."},
    {LT_LINK_ANSWER_TOO_LARGE, "De verbinding is verbroken: de VYN stuurde een antwoord dat groter is dan toegestaan."},
    {LT_LINK_NO_ANSWER, "De verbinding is verbroken: de VYN antwoordt niet."},
    {0, nullptr},
};
// clang-format on
