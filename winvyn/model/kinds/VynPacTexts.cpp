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

constinit const T_KeyedText PacConnectionTypeTable[] = {
    {16, "AL2 ISDN/D"},
    {32, "AL1 ISDN/D"},
    {48, "AL1 ISDN/B FSK"},
    {64, "AL1 ISDN/B X.75"},
    {80, "AL1 RAM"},
    {112, "AL1 over IP"},
    {96, "AL2 over IP"},
    {0, "Niet gebruikt"},
    {0, nullptr},
};

constinit const T_KeyedText PacConnectionTypeTableA[] = {
    {0, "ATS1 (AL0 over IP)"},
    {1, "ATS3 (AL1 over IP)"},
    {5, "GPRS"},
    {2, "ATS5 (AL2 over IP)"},
    {10, "ATS5 PLUS"},
    {128, "ATS5 GPRS"},
    {12, "ATS3 (AL1 over RAM)"},
    {16, "AOIP CUSTOM"},
    {17, "AOIP CUSTOM GPRS"},
    {18, "PSTN MODULE"},
    {9, "Niet gebruikt"},
    {0, nullptr},
};

constinit const T_KeyedText PacConnectionTypeTableRange2[] = {
    {0, "ATS1 (AL0 over IP)"},
    {5, "ATS3 (AL1) over GPRS"},
    {1, "ATS3 (AL1 over IP)"},
    {128, "ATS5 (AL2) over GPRS"},
    {2, "ATS5 (AL2 over IP)"},
    {10, "ATS5 PLUS"},
    {16, "AANGEPASTE INSTELLINGEN"},
    {17, "AANGEPASTE INSTELL. GPRS"},
    {18, "PSTN MODULE"},
    {9, "Niet gebruikt"},
    {0, nullptr},
};

constinit const T_KeyedText PacInterfaceTexts[] = {
    {1, "ETHERNET"},
    {2, "GPRS"},
    {3, "MOBITEX"},
    {4, "PSTN"},
    {5, "B-NOTIFIED"},
    {0, "NIET GEBRUIKT"},
    {-1, nullptr},
};

constinit const T_KeyedText PacModeTexts[] = {
    {2, "Backup"},
    {0, "Primair"},
};
// clang-format on
