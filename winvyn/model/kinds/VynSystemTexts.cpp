/*
 * Holds the constant Dutch texts with which a report of the system settings labels its lines and
 * spells out its bit fields. Label keys are the mask bits of the report lines; option and
 * external-access keys are single bits of the stored value. ModelSetA panels and the rest have
 * separate tables because some bits differ in meaning or have a text for one group only, so a
 * change to one table calls for a look at its counterpart.
 */
#include "winvyn/model/kinds/VynSystem.h"

// The extern declaration in the header gives this const pointer external linkage; without that
// include it would be local to this file. Constant initialisation sets it before any constructor
// runs, so a TVynSystemData built during static initialisation can already copy it.
constinit const char* const SystemDefaultTimezoneName = "Europe/Amsterdam";

// clang-format off
constinit const T_KeyedText SystemLabels[] = {
    {0x1, "Opties"},
    {0x2, "Installateurs Pincode"},
    {0x4, "Hoofd Pincode"},
    {0x8, "Aantal foutcodes"},
    {0x10, "Blokkerings tijd"},
    {0x20, "230V display vertraging"},
    {0x40, "230V doormeld vertraging"},
    {0x80, "Auto-in voorsignalerings tijd"},
    {0x100, "Auto-in uitstel tijd"},
    {0x200, "Alarm doormeld vertraging"},
    {0x400, "Systeem menu uitlog tijd"},
    {0x800, "Externe toegang"},
    {0, nullptr},
};

// Bits 25, 26, 27, 29 and 30 have a row only in this table. The default Options, 0x210041E,
// include bit 25 (0x2000000), which therefore has a text here and none in the other table. New
// rows go before the -1 row.
constinit const T_KeyedText SystemOptionTextsA[] = {
    {0x1, "6 cijferige pincode"},
    {0x2, "Inschakelen met 230V storing"},
    {0x4, "Inschakelen met accu storing"},
    {0x8, "Inschakelen met storing"},
    {0x10, "Tijd 24h weergave"},
    {0x40, "Sabotage/Storing bevestiging installateur"},
    {0x80, "Inschakelen zonder code"},
    {0x100, "Storing activeert sirene"},
    {0x200, "Storing activeert zoemer"},
    {0x400, "Toon pincode"},
    {0x1000, "Sabotage activeert sirene"},
    {0x8000, "Overbrug sabotages / storingen"},
    {0x10000, "Looptest activeert sirene"},
    {0x20000, "Looptest met PAC communicatie"},
    {0x40000, "Reset aantal foutieve gebr. codes"},
    {0x100000, "Grade2 systeem"},
    {0x200000, "Uitloop fout detectie"},
    {0x400000, "PAC Communicatie controle"},
    {0x800000, "Ethernet bewaking"},
    {1 << 24, "Deurbel functie aan"},
    {1 << 25, "Wacht op draadloos"},
    {1 << 26, "Tijdschema voor controle in/uitschakel rechten"},
    {1 << 27, "Multiple blok weergave"},
    {1 << 28, "Uitschakelen blokken in inloop vertraging"},
    {1 << 29, "ZUD user management"},
    {1 << 30, "Negeer main board 230V storing"},
    {-1, nullptr},
};

// Bit 0x80000 has a row only here, and the text for 0x8000 is shorter than its ModelSetA
// counterpart.
constinit const T_KeyedText SystemOptionTexts[] = {
    {0x1, "6 cijferige pincode"},
    {0x2, "Inschakelen met 230V storing"},
    {0x4, "Inschakelen met accu storing"},
    {0x8, "Inschakelen met storing"},
    {0x10, "Tijd 24h weergave"},
    {0x40, "Sabotage/Storing bevestiging installateur"},
    {0x80, "Inschakelen zonder code"},
    {0x100, "Storing activeert sirene"},
    {0x200, "Storing activeert zoemer"},
    {0x400, "Toon pincode"},
    {0x1000, "Sabotage activeert sirene"},
    {0x8000, "Overbrug sabotages"},
    {0x10000, "Looptest activeert sirene"},
    {0x20000, "Looptest met PAC communicatie"},
    {0x40000, "Reset aantal foutieve gebr. codes"},
    {0x80000, "TLM bewaking"},
    {0x100000, "Grade2 systeem"},
    {0x200000, "Uitloop fout detectie"},
    {0x400000, "PAC Communicatie controle"},
    {0x800000, "Ethernet bewaking"},
    {1 << 24, "Deurbel functie aan"},
    {1 << 28, "Uitschakelen blokken in inloop vertraging"},
    {-1, nullptr},
};

// The default Security value 47 is 0x2F, the sum of 0x1, 0x2, 0x4, 0x8 and 0x20, so it selects
// every row but 0x10.
constinit const T_KeyedText SystemSecurityTextsA[] = {
    {0x1, "Telnet toegestaan"},
    {0x2, "Ftp toegestaan"},
    {0x4, "Serieel toegestaan"},
    {0x8, "WinVyn toegestaan"},
    {0x10, "Installateurs code"},
    {0x20, "SSH toegestaan"},
    {0, nullptr},
};

// Only 0x20 reads differently from the ModelSetA list: the same stored 47 means round-the-clock
// access here and SSH there, so the table must match the panel.
constinit const T_KeyedText SystemSecurityTexts[] = {
    {0x1, "Telnet toegestaan"},
    {0x2, "Ftp toegestaan"},
    {0x4, "Serieel toegestaan"},
    {0x8, "WinVyn toegestaan"},
    {0x10, "Installateurs code"},
    {0x20, "24/7 externe toegang"},
    {0, nullptr},
};
// clang-format on
