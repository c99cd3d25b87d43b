/*
 * Maps the kind of entity being edited to its configuration window and tells which kinds concern
 * access control. Both lookups are linear scans: one over a table of fixed length, the other over
 * a list that ends with 0.
 */
#include "winvyn/shell/ConfigFormTable.h"

#include "winvyn/shell/Location.h"

const T_ConfigFormRow ConfigFormRows[configFormRows] = {
    {0, "TEditDisabledForm", 0, false},    {1, "TModuleConfigForm", 2, true},
    {2, "TSystemConfigForm", 1, true},     {3, "TAreaConfigForm", 3, true},
    {4, "TUserConfigForm", 12, true},      {5, "TKeypadConfigForm", 4, true},
    {6, "TInputConfigForm", 6, true},      {7, "TOutputConfigForm", 7, true},
    {8, "TTamperConfigForm", 8, true},     {13, "TPacConfigForm", 10, true},
    {14, "TScheduleConfigForm", 9, true},  {15, "TBanditConfigForm", 0, true},
    {18, "TEventForm", 11, false},         {20, "TKeyfobConfigForm", 19, true},
    {25, "TGeConfigForm", 18, true},       {26, "TCardConfigForm", 14, true},
    {27, "TReaderConfigForm", 15, true},   {28, "TDoorConfigForm", 16, true},
    {29, "TDoorGroupCfgForm", 17, true},   {30, "TUserGroupConfigFM", 13, true},
    {31, "TDoorCtrlConfigForm", 20, true}, {36, "TLedTabletConfigForm", 5, true},
    {37, "TSmokeConfigForm", 21, true},    {38, "TInovonicsBtnCfgForm", 23, true},
    {39, "TInovonicsConfigFm", 22, true},
};

int ConfigFormRowIndex(int tag)
{
    // The tags have gaps, so a tag is not its row's index: tag 13 stands at index 9.
    for (unsigned i = 0; i < configFormRows; ++i)
    {
        if (ConfigFormRows[i].tag == tag)
            return static_cast<int>(i);
    }
    return -1;
}

bool IsAccessControlKind(std::uint8_t kind)
{
    // Since 0 ends the list, kind 0 always gives false.
    for (const std::uint8_t* k = AccessControlKinds; *k; ++k)
    {
        if (*k == kind)
            return true;
    }
    return false;
}
