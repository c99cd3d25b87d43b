/*
 * Creates entities by class and supplies their XML element tables, both from one constant table
 * with a row per specialised kind. Create rejects the classes that have no entity, then looks up
 * the row and calls its maker; a valid class without a row becomes a plain TVynEntity.
 * ElementTable uses the same lookup. A new kind therefore needs its header and a row here: without
 * the row Create still succeeds, but the result lacks the kind's record and overrides, and
 * ElementTable gives null.
 */
#include "winvyn/model/kinds/VynAction.h"
#include "winvyn/model/kinds/VynAlarm.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynBandit.h"
#include "winvyn/model/kinds/VynCard.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynDoor.h"
#include "winvyn/model/kinds/VynDoorController.h"
#include "winvyn/model/kinds/VynDoorGroup.h"
#include "winvyn/model/kinds/VynDutySchedule.h"
#include "winvyn/model/kinds/VynEth.h"
#include "winvyn/model/kinds/VynGeDevice.h"
#include "winvyn/model/kinds/VynGprs.h"
#include "winvyn/model/kinds/VynHolidaySchedule.h"
#include "winvyn/model/kinds/VynInovonics.h"
#include "winvyn/model/kinds/VynInovonicsButton.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynKeyfob.h"
#include "winvyn/model/kinds/VynKeypad.h"
#include "winvyn/model/kinds/VynLedTablet.h"
#include "winvyn/model/kinds/VynLogEntry.h"
#include "winvyn/model/kinds/VynMobitex.h"
#include "winvyn/model/kinds/VynNtpServer.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynPac.h"
#include "winvyn/model/kinds/VynRmsServer.h"
#include "winvyn/model/kinds/VynSchedule.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynTamper.h"
#include "winvyn/model/kinds/VynTrouble.h"
#include "winvyn/model/kinds/VynUpdateSwServer.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/model/kinds/VynUserGroup.h"
#include "winvyn/model/kinds/VynUvsServer.h"
#include "winvyn/model/kinds/VynVopServer.h"
#include "winvyn/model/kinds/VynWalkroute.h"

namespace
{
using TEntityMaker = TVynEntity* (*)(std::uint8_t type, std::uint32_t number);

// Gives the constructors one common function type, so that the table can hold them as plain
// pointers. The output row uses TVynOutput::Make instead, which has to fit the same signature.
template <typename T> TVynEntity* Make(std::uint8_t type, std::uint32_t number)
{
    // The arguments change order here: makers take type then number, constructors number then
    // type. Both are integers, so a mix-up would compile. The class is not passed; the constructor
    // of T settles it.
    return new T(number, type);
}

// Ties a class to its maker and its XML form. The cls of a row must match the Kind() of what its
// maker builds, because TVynList::Add refuses an entity of another class.
struct T_EntityKind
{
    T_VynClass cls;
    TEntityMaker make;
    // Null for a kind that has its own class but no XML form, as in the trouble and alarm rows.
    const KovLibrary::_xmlFnc* elementTable;
};

// One row per kind with a class of its own; a class without a row is made as the base entity.
constexpr T_EntityKind entityKinds[] = {
    {VYN_CLASS_MODULE, Make<TVynDevice>, DeviceElementTable},
    {VYN_CLASS_SYSTEM, Make<TVynSystem>, SystemElementTable},
    {VYN_CLASS_AREA, Make<TVynArea>, AreaElementTable},
    {VYN_CLASS_USER, Make<TVynUser>, UserElementTable},
    {VYN_CLASS_KEYPAD, Make<TVynKeypad>, KeypadElementTable},
    {VYN_CLASS_INPUT, Make<TVynInput>, InputElementTable},
    {VYN_CLASS_OUTPUT, TVynOutput::Make, OutputElementTable},
    {VYN_CLASS_TAMPER, Make<TVynTamper>, TamperElementTable},
    {VYN_CLASS_TROUBLE, Make<TVynTrouble>, nullptr},
    {VYN_CLASS_GE_DEVICE, Make<TVynGeDevice>, GeDeviceElementTable},
    {VYN_CLASS_BANDIT, Make<TVynBandit>, BanditElementTable},
    {VYN_CLASS_SMOKE, Make<TVynSmoke>, SmokeElementTable},
    {VYN_CLASS_LED_TABLET, Make<TVynLedTablet>, LedTabletElementTable},
    {VYN_CLASS_SCHEDULE, Make<TVynSchedule>, ScheduleElementTable},
    {VYN_CLASS_ACTION, Make<TVynAction>, ActionElementTable},
    {VYN_CLASS_WALK_ROUTE, Make<TVynWalkroute>, WalkrouteElementTable},
    {VYN_CLASS_DUTY_SCHEDULE, Make<TVynDutySchedule>, DutyScheduleElementTable},
    {VYN_CLASS_ALARM, Make<TVynAlarm>, nullptr},
    {VYN_CLASS_LOGENTRY, Make<TVynLogEntry>, LogEntryElementTable},
    {VYN_CLASS_HOLIDAY_SCHEDULE, Make<TVynHolidaySchedule>, HolidayScheduleElementTable},
    {VYN_CLASS_KEYFOB, Make<TVynKeyfob>, KeyfobElementTable},
    {VYN_CLASS_CARD, Make<TVynCard>, CardElementTable},
    {VYN_CLASS_CARD_READER, Make<TVynCardReader>, CardReaderElementTable},
    {VYN_CLASS_DOOR, Make<TVynDoor>, DoorElementTable},
    {VYN_CLASS_DOOR_GROUP, Make<TVynDoorGroup>, DoorGroupElementTable},
    {VYN_CLASS_USER_GROUP, Make<TVynUserGroup>, UserGroupElementTable},
    {VYN_CLASS_DOOR_CONTROLLER, Make<TVynDoorController>, DoorControllerElementTable},
    {VYN_CLASS_INOVONICS_BUTTON, Make<TVynInovonicsButton>, InovonicsButtonElementTable},
    {VYN_CLASS_INOVONICS, Make<TVynInovonics>, InovonicsElementTable},
    {VYN_CLASS_PAC, Make<TVynPac>, PacElementTable},
    {VYN_CLASS_ETH, Make<TVynEth>, EthElementTable},
    {VYN_CLASS_GPRS, Make<TVynGprs>, GprsElementTable},
    {VYN_CLASS_RMS_SERVER, Make<TVynRmsServer>, RmsServerElementTable},
    {VYN_CLASS_VOP_SERVER, Make<TVynVopServer>, VopServerElementTable},
    {VYN_CLASS_UPDATE_SW_SERVER, Make<TVynUpdateSwServer>, UpdateSwServerElementTable},
    {VYN_CLASS_NTP_SERVER, Make<TVynNtpServer>, NtpServerElementTable},
    {VYN_CLASS_UVS_SERVER, Make<TVynUvsServer>, UvsServerElementTable},
    {VYN_CLASS_MOBITEX, Make<TVynMobitex>, MobitexElementTable},
};

// Scans the rows in order and returns the first match, so a second row for the same class would
// never be reached. The pointer refers to the constant table and stays valid for the whole run.
// Any value without a row, even one out of range, gives null.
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
    // Neither the empty class nor the task class has a row, so without this test they would fall
    // through to the base entity below.
    if (cls == VYN_CLASS_NONE || cls == VYN_CLASS_TASK || cls >= VYN_CLASS_COUNT)
        return nullptr;
    if (const T_EntityKind* kind = FindKind(cls))
        return kind->make(type, number);
    // Possible only inside the class, since the constructor is protected. Such an entity has no
    // XML fields, State 0 and no terminal key, so FindByTerminal has no key to match on it.
    return new TVynEntity(number, cls, type);
}

const KovLibrary::_xmlFnc* TVynEntity::ElementTable(T_VynClass cls)
{
    const T_EntityKind* kind = FindKind(cls);
    // Null has two sources, a class without a row and a row without a table; callers can't tell
    // them apart.
    return kind ? kind->elementTable : nullptr;
}
