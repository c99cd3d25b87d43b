#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynEth.h"
#include "winvyn/model/kinds/VynGeDevice.h"
#include "winvyn/model/kinds/VynGprs.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynMobitex.h"
#include "winvyn/model/kinds/VynNtpServer.h"
#include "winvyn/model/kinds/VynPac.h"
#include "winvyn/model/kinds/VynRmsServer.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynTrouble.h"
#include "winvyn/model/kinds/VynUpdateSwServer.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/model/kinds/VynUserGroup.h"
#include "winvyn/model/kinds/VynUvsServer.h"
#include "winvyn/model/kinds/VynVopServer.h"

namespace
{
using TEntityMaker = TVynEntity* (*)(std::uint8_t type, std::uint32_t number);

template <typename T> TVynEntity* Make(std::uint8_t type, std::uint32_t number)
{
    return new T(number, type);
}

struct T_EntityKind
{
    T_VynClass cls;
    TEntityMaker make;
    const KovLibrary::_xmlFnc* elementTable;
};

// One row per kind with a class of its own; a class without a row is made as the base entity.
constexpr T_EntityKind entityKinds[] = {
    {VYN_CLASS_MODULE, Make<TVynDevice>, nullptr},
    {VYN_CLASS_SYSTEM, Make<TVynSystem>, SystemElementTable},
    {VYN_CLASS_AREA, Make<TVynArea>, AreaElementTable},
    {VYN_CLASS_USER, Make<TVynUser>, UserElementTable},
    {VYN_CLASS_INPUT, Make<TVynInput>, nullptr},
    {VYN_CLASS_PAC, Make<TVynPac>, PacElementTable},
    {VYN_CLASS_TROUBLE, Make<TVynTrouble>, nullptr},
    {VYN_CLASS_ETH, Make<TVynEth>, EthElementTable},
    {VYN_CLASS_GPRS, Make<TVynGprs>, GprsElementTable},
    {VYN_CLASS_RMS_SERVER, Make<TVynRmsServer>, RmsServerElementTable},
    {VYN_CLASS_VOP_SERVER, Make<TVynVopServer>, VopServerElementTable},
    {VYN_CLASS_GE_DEVICE, Make<TVynGeDevice>, nullptr},
    {VYN_CLASS_USER_GROUP, Make<TVynUserGroup>, UserGroupElementTable},
    {VYN_CLASS_UPDATE_SW_SERVER, Make<TVynUpdateSwServer>, UpdateSwServerElementTable},
    {VYN_CLASS_NTP_SERVER, Make<TVynNtpServer>, NtpServerElementTable},
    {VYN_CLASS_UVS_SERVER, Make<TVynUvsServer>, UvsServerElementTable},
    {VYN_CLASS_MOBITEX, Make<TVynMobitex>, MobitexElementTable},
};

const T_EntityKind* FindKind(T_VynClass cls)
{
    for (const T_EntityKind& kind : entityKinds)
    {
        if (kind.cls == cls)
            return &kind;
    }
    return nullptr;
}
} // namespace

TVynEntity* TVynEntity::Create(T_VynClass cls, std::uint8_t type, std::uint32_t number)
{
    statics.Print(1, "TVynEntity::Create %s %u\n", cls < VYN_CLASS_COUNT ? ClassNames[cls] : "", number);
    if (cls == VYN_CLASS_NONE || cls == VYN_CLASS_TASK || cls >= VYN_CLASS_COUNT)
        return nullptr;
    if (const T_EntityKind* kind = FindKind(cls))
        return kind->make(type, number);
    return new TVynEntity(number, cls, type);
}

const KovLibrary::_xmlFnc* TVynEntity::ElementTable(T_VynClass cls)
{
    const T_EntityKind* kind = FindKind(cls);
    return kind ? kind->elementTable : nullptr;
}
