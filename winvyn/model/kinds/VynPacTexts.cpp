/*
 * Holds the Dutch texts of a PAC report as key and text rows.
 */
#include "winvyn/model/kinds/VynPac.h"

// clang-format off
constinit const T_KeyedText PacLabels[] = {
    {0x200, "Pac adres"},
    {0x1, "Pac IP-adres"},
    {0x2, "Account code"},
    {0x4, "Account range"},
    {0x8, "Verbindingstype"},
    {0x400000, "Interface type"},
    {0x10, "Modus"},
    {0x400, "B-kanaal bewaking"},
    {0x1000, "Poll ack"},
    {0x20, "Belpogingen"},
    {0x40, "Backup poltijd"},
    {0x80, "Actieve poltijd"},
    {0x4000, "Uitval raportage"},
    {0x100, "Sia opties"},
    {0x8000, "Tei"},
    {0x10000, "Cug"},
    {0x20000, "Ltc"},
    {0x40000, "Htc"},
    {0x80000, "Reverse charging"},
    {0x200000, "Man nr"},
    {0, nullptr},
};

// Zero is a real key here, so the end row carries -1 instead of the 0 that ends PacLabels.
constinit const T_KeyedText PacInterfaceTexts[] = {
    {1, "ETHERNET"},
    {2, "GPRS"},
    {3, "MOBITEX"},
    {4, "PSTN"},
    {5, "B-NOTIFIED"},
    {0, "NIET GEBRUIKT"},
    {-1, nullptr},
};

// The key 0 row has a text and stands last, so it also serves as the fallback: mode 1 shows
// "Primair".
constinit const T_KeyedText PacModeTexts[] = {
    {2, "Backup"},
    {0, "Primair"},
};
// clang-format on
