#include "winvyn/dialogs/DeviceTypeForm.h"

// clang-format off
constinit const T_KeyedText DeviceTypeFormTypes[] = {
    {1, "VYN8800 8xIngang"},
    {10, "VYN8860 6xInputs 4xRelays"},
    {2, "VYN8840 8xOC Uitgang"},
    {3, "VYN58XX Bediendeel"},
    {11, "VYN5820 Mifare kaartlezer"},
    {12, "VYN8870 Door Controller"},
    {4, "VYN1420 Voeding"},
    {9, "VYN8850 4xRelai Uitgang"},
    {0, nullptr},
    {134, "VYN87XX X.10 module"},
    {135, "VYN8710 GE Module"},
    {136, "VYN87XX Pyronix"},
    {13, "VYN8880 Mbus Pyronix"},
    {14, "VYN8720 PSTN kiezer"},
    {15, "VYN5830 Indicatiepaneel"},
    {16, "VYN1460 POE voeding"},
    {17, "Duzaz Odadidur"},
    {18, "VYN8890 JQTTaVRO"},
    {19, "VYN8830K 24xInput"},
    {20, "VYN1320K 8xMbus 8xInputs"},
    {22, "VYN1490 Module"},
    {255, nullptr},
};
// clang-format on
