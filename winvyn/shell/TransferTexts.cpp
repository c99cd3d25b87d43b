#include "winvyn/shell/TransferTexts.h"

// clang-format off
constinit const T_KeyedText TransferTexts[] = {
    {TT_NO_ACCESS_CONTROL, "Deze configuratie bevat toegangsverlening\r\n, maar deze versie ondersteunt dit niet\r\nToegangsverlening wordt niet actief gemaakt.\r\nU dient te upgraden naar een nieuwe versie om dit actief te maken."},
    {TT_NO_ANTIMASK, "Deze configuratie bevat antimask opties\r\nmaar deze versie ondersteunt dit niet\r\nAntimask functies worden niet actief gemaakt.\r\n"},
    {TT_UPLOAD_REFUSED, "Upload mislukt!\r\nDe VYN heeft %s geweigerd.\r\nDe VYN bevat nu een onvolledige configuratie."},
    {TT_UPLOAD_CUT, "De verbinding is verbroken tijdens de upload.\r\nDe VYN bevat nu een onvolledige configuratie."},
    {TT_DOWNLOAD_CUT, "De verbinding is verbroken tijdens de download.\r\nDe configuratie is onvolledig."},
    {TT_DOWNLOAD_CUT_RESTORED, "De verbinding is verbroken tijdens de download.\r\nDe configuratie van voor de download is teruggezet."},
    {TT_NO_SYSTEM, "Deze configuratie heeft geen systeem.\r\nEr wordt niets naar de VYN verstuurd."},
    {0, nullptr},
};
// clang-format on
