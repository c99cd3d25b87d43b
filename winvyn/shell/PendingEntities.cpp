#include "winvyn/shell/MainFM.h"

// Until the module sub-entity code lands, nothing is made.
int TMainFM::CreateModuleSubEntities(TVynEntity*, std::uint8_t, std::uint8_t, std::uint32_t, std::uint32_t,
                                     std::uint8_t, TStrings*)
{
    return 0;
}
