/*
 * Holds the constant tables that tell which option values need which firmware, and the accessors
 * the tables use to reach the fields. A row joins a class, a getter and setter pair, a version
 * list and a name list. The names say which values are tried, the getter tells whether an entity
 * uses one, the version list gives the minimum and the fallback, and the setter writes the user's
 * answer. Value, version and name lists are tied only by equal numbers, so a new value has to go
 * into both lists of its row. Fields with a free range, such as times and ports, are reduced to 0
 * (default) or 1 (anything else), so that one version entry covers them.
 */
#include "winvyn/model/FunctionSupport.h"

#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynDoor.h"
#include "winvyn/model/kinds/VynDoorController.h"
#include "winvyn/model/kinds/VynDutySchedule.h"
#include "winvyn/model/kinds/VynGprs.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynKeypad.h"
#include "winvyn/model/kinds/VynNtpServer.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynPac.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynTamper.h"
#include "winvyn/model/kinds/VynUpdateSwServer.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/model/kinds/VynVopServer.h"

#include <cstring>
#include <type_traits>

namespace
{
// The fields the rows test, each read and written through its record class.
template <typename TRecord, auto field> std::int32_t Get(const TVynEntity* entity)
{
    // The cast gives null both for a null entity and for one of another class, so the two cases
    // share the result 0.
    const auto* record = dynamic_cast<const TRecord*>(entity);
    return record ? static_cast<std::int32_t>(record->*field) : 0;
}

// The value is cast to the field's own type, which may be an enumeration or narrower than 32 bits,
// so it has to fit there. For a bit row it is the whole options word, not the single bit.
template <typename TRecord, auto field> void Set(TVynEntity* entity, std::int32_t value)
{
    if (auto* record = dynamic_cast<TRecord*>(entity))
        record->*field = static_cast<std::remove_reference_t<decltype(record->*field)>>(value);
}

// "Other than default" tests: 1 when the field is not 0.
template <typename TRecord, auto field> std::int32_t GetNotZero(const TVynEntity* entity)
{
    // Folds a range into one testable value: a time of 15 reads as 1 and so meets a version entry
    // for value 1, while 0 reads as 0 and meets none.
    return Get<TRecord, field>(entity) != 0 ? 1 : 0;
}

// Only the answer "back to 0" writes the field.
template <typename TRecord, auto field> void SetZero(TVynEntity* entity, std::int32_t value)
{
    // The getter's 1 only means "some other value" and is no real field content. Writing it back
    // would replace a time of 15 by 1, so everything but 0 is ignored.
    if (value == 0)
        Set<TRecord, field>(entity, 0);
}

// "Other than default" tests of a field with a default other than 0: 1 when it is not that.
template <typename TRecord, auto field, auto fallback> std::int32_t GetNotDefault(const TVynEntity* entity)
{
    const auto* record = dynamic_cast<const TRecord*>(entity);
    // Another class reads as 0, the same as a field at its default, so it never looks like a use
    // of the value.
    return record && record->*field != fallback ? 1 : 0;
}

// Only the answer "back to the default" writes the field.
template <typename TRecord, auto field, auto fallback> void SetDefault(TVynEntity* entity, std::int32_t value)
{
    // Here 0 is an answer and not the content to store: for a port with default 123, value 0
    // writes 123.
    if (auto* record = dynamic_cast<TRecord*>(entity); record && value == 0)
        record->*field = fallback;
}

std::int32_t TimezoneOtherThanDefault(const TVynEntity* entity)
{
    const auto* system = dynamic_cast<const TVynSystemData*>(entity);
    return system && system->TimezoneName != SystemDefaultTimezoneName ? 1 : 0;
}

void SetTimezoneDefault(TVynEntity* entity, std::int32_t value)
{
    // As with SetDefault, 0 stands for the default and any other value leaves the name alone,
    // since 1 does not tell which time zone was meant.
    if (auto* system = dynamic_cast<TVynSystemData*>(entity); system && value == 0)
        system->TimezoneName = SystemDefaultTimezoneName;
}

// Any entity but a PAC reads as "not used".
std::int32_t PacConnection(const TVynEntity* entity)
{
    const auto* pac = dynamic_cast<const TVynPacData*>(entity);
    // 0 would not do as the neutral answer here, because the replacement value in PacVersions is 9
    // as well. A connection reset by the user and an entity that is no PAC therefore read alike.
    return pac ? pac->Type : 9;
}

std::int32_t VopVsnSet(const TVynEntity* entity)
{
    const auto* server = dynamic_cast<const TVynVopServerData*>(entity);
    // The first character decides: a number that starts with the terminator counts as not set,
    // whatever the bytes behind it hold.
    return server && server->VopVsn[0] != '\0' ? 1 : 0;
}

void ClearVopVsn(TVynEntity* entity, std::int32_t value)
{
    // Clears the whole array and not just the first character that VopVsnSet looks at, so no rest
    // of the old number stays in the record. The size is right only as long as VopVsn is an array
    // member and not a pointer.
    if (auto* server = dynamic_cast<TVynVopServerData*>(entity); server && value == 0)
        std::memset(server->VopVsn, 0, sizeof server->VopVsn);
}

// The operator choice lives in the GPRS path, whichever entity asks: the first GPRS entity of
// the entity's configuration, or of the open location's without one.
TVynGprsData* FirstGprs(const TVynEntity* entity)
{
    // The entity's own configuration goes first, so an entity that belongs to another
    // configuration than the open one is judged by its own GPRS path. A null entity is allowed and
    // leads to the open location.
    const TVynDB* db = entity ? entity->Configuration() : nullptr;
    if (!db)
    {
        const TVynLocation* location = CurrentLocation();
        db = location ? location->Configuration() : nullptr;
    }
    const TVynList* list = db ? db->GetList(VYN_CLASS_GPRS) : nullptr;
    return list ? dynamic_cast<TVynGprsData*>(list->First()) : nullptr;
}

std::int32_t GprsOperatorKind(const TVynEntity* entity)
{
    const TVynGprsData* gprs = FirstGprs(entity);
    // Without a GPRS entity the answer is 0, "Automatic" in OperatorKindNames.
    // OperatorKindVersions does not list 0, so such a configuration raises no question.
    return gprs ? gprs->OperatorKind : 0;
}

void SetGprsOperatorKind(TVynEntity* entity, std::int32_t value)
{
    // The record written is not the entity passed in: the row belongs to the system class, but the
    // change lands in the GPRS entity. A caller that watches only the passed entity for changes
    // does not see it.
    if (TVynGprsData* gprs = FirstGprs(entity))
        gprs->OperatorKind = static_cast<std::uint8_t>(value);
}

void SetCancelAlarm(TVynEntity* entity, std::int32_t value)
{
    // Brings any value other than 0 to 1, the counterpart of CancelAlarm, which reads any content
    // other than 0 as 1.
    Set<TVynTamperData, &TVynTamperData::CancelAlarmAtRestore>(entity, value != 0 ? 1 : 0);
}

template <unsigned n> std::int32_t GetInterfaceType(const TVynEntity* entity)
{
    const auto* controller = dynamic_cast<const TVynDoorControllerData*>(entity);
    // 0 is not neutral here: it is also the key of "RS 232", which InterfaceVersions lists. Only
    // the class of the row keeps entities of other classes from being taken for users of that
    // value.
    return controller ? controller->CommInterface[n].Type : 0;
}

// The interface number is a template argument, because a row holds plain function pointers that
// have no room for an index. Each interface thus gets its own pair of functions.
template <unsigned n> void SetInterfaceType(TVynEntity* entity, std::int32_t value)
{
    if (auto* controller = dynamic_cast<TVynDoorControllerData*>(entity))
        controller->CommInterface[n].Type = static_cast<E_DoorCtrlCommTypes>(value);
}

// These names are function pointers fixed at compile time, which lets the tables below be constant
// initialised and usable before any dynamic initialisation runs. A getter and its setter have to
// name the same field, since nothing checks that a row pairs them rightly.
constexpr auto OutputFunction = Get<TVynOutputData, &TVynOutputData::Function>;
constexpr auto SetOutputFunction = Set<TVynOutputData, &TVynOutputData::Function>;
constexpr auto Key1 = Get<TVynKeypadData, &TVynKeypadData::Key1Fnc>;
constexpr auto SetKey1 = Set<TVynKeypadData, &TVynKeypadData::Key1Fnc>;
constexpr auto Key2 = Get<TVynKeypadData, &TVynKeypadData::Key2Fnc>;
constexpr auto SetKey2 = Set<TVynKeypadData, &TVynKeypadData::Key2Fnc>;
constexpr auto Key3 = Get<TVynKeypadData, &TVynKeypadData::Key3Fnc>;
constexpr auto SetKey3 = Set<TVynKeypadData, &TVynKeypadData::Key3Fnc>;
constexpr auto BlockDelay = GetNotZero<TVynKeypadData, &TVynKeypadData::AutoBlockTime>;
// The plain Set does here although BlockDelay only reads 0 or 1, because each version list used
// with it has fallback 0. With another fallback, that number would be stored as the delay itself.
constexpr auto SetBlockDelay = Set<TVynKeypadData, &TVynKeypadData::AutoBlockTime>;
constexpr auto CancelAlarm = GetNotZero<TVynTamperData, &TVynTamperData::CancelAlarmAtRestore>;
constexpr auto DoorOptions = Get<TVynDoorData, &TVynDoorData::Options>;
constexpr auto SetDoorOptions = Set<TVynDoorData, &TVynDoorData::Options>;
constexpr auto KeypadOptions = Get<TVynKeypadData, &TVynKeypadData::Options>;
constexpr auto SetKeypadOptions = Set<TVynKeypadData, &TVynKeypadData::Options>;
constexpr auto ReaderOptions = Get<TVynCardReaderData, &TVynCardReaderData::Options>;
constexpr auto SetReaderOptions = Set<TVynCardReaderData, &TVynCardReaderData::Options>;
constexpr auto UserOptions = Get<TVynUserData, &TVynUserData::Options>;
constexpr auto SetUserOptions = Set<TVynUserData, &TVynUserData::Options>;
constexpr auto InputOptions = Get<TVynInputData, &TVynInputData::Options>;
constexpr auto SetInputOptions = Set<TVynInputData, &TVynInputData::Options>;
constexpr auto SystemOptions = Get<TVynSystemData, &TVynSystemData::Options>;
constexpr auto SetSystemOptions = Set<TVynSystemData, &TVynSystemData::Options>;
constexpr auto ZoneType = Get<TVynInputData, &TVynInputData::Type>;
constexpr auto SetZoneType = Set<TVynInputData, &TVynInputData::Type>;
constexpr auto ZoneConfig = Get<TVynInputData, &TVynInputData::Config>;
constexpr auto SetZoneConfig = Set<TVynInputData, &TVynInputData::Config>;
constexpr auto TaskStart = Get<TVynDutyScheduleData, &TVynDutyScheduleData::TaskStart>;
constexpr auto SetTaskStart = Set<TVynDutyScheduleData, &TVynDutyScheduleData::TaskStart>;
constexpr auto TaskEnd = Get<TVynDutyScheduleData, &TVynDutyScheduleData::TaskEnd>;
constexpr auto SetTaskEnd = Set<TVynDutyScheduleData, &TVynDutyScheduleData::TaskEnd>;
// All three area times share IdleTimeVersions. A time of 20 reads as 1, needs 2.50 on the panel,
// and goes back to 0 when the user agrees.
constexpr auto IdleTime1 = GetNotZero<TVynAreaData, &TVynAreaData::AreaIdleAutoArmTime1>;
constexpr auto SetIdleTime1 = SetZero<TVynAreaData, &TVynAreaData::AreaIdleAutoArmTime1>;
constexpr auto IdleTime2 = GetNotZero<TVynAreaData, &TVynAreaData::AreaIdleAutoArmTime2>;
constexpr auto SetIdleTime2 = SetZero<TVynAreaData, &TVynAreaData::AreaIdleAutoArmTime2>;
constexpr auto PreAlert = GetNotZero<TVynAreaData, &TVynAreaData::AreaIdleAutoArmPreAlertTime>;
constexpr auto SetPreAlert = SetZero<TVynAreaData, &TVynAreaData::AreaIdleAutoArmPreAlertTime>;
constexpr auto SetPacConnection = Set<TVynPacData, &TVynPacData::Type>;
// 32000 reads as 0 and 32001 as 1. The default appears in the getter and again in the setter, and
// the two must stay equal: otherwise the value written back would still read as "other than
// default" and be asked about again.
constexpr auto VopPort =
    GetNotDefault<TVynVopServerData, &TVynVopServerData::VopPortNr, std::uint16_t{32000}>;
constexpr auto SetVopPort =
    SetDefault<TVynVopServerData, &TVynVopServerData::VopPortNr, std::uint16_t{32000}>;
// The port number is a member of TVynServerAddress, but the cast goes to the record class given
// first. That keeps the update server and the time server apart, each with its own default.
constexpr auto UpdatePort =
    GetNotDefault<TVynUpdateSwServerData, &TVynServerAddress::PortNr, std::uint16_t{69}>;
constexpr auto SetUpdatePort =
    SetDefault<TVynUpdateSwServerData, &TVynServerAddress::PortNr, std::uint16_t{69}>;
constexpr auto NtpPort = GetNotDefault<TVynNtpServerData, &TVynServerAddress::PortNr, std::uint16_t{123}>;
constexpr auto SetNtpPort = SetDefault<TVynNtpServerData, &TVynServerAddress::PortNr, std::uint16_t{123}>;
constexpr auto Account = GetNotZero<TVynAreaData, &TVynAreaData::Account>;
constexpr auto SetAccount = SetZero<TVynAreaData, &TVynAreaData::Account>;

constexpr T_FirmwareVersion never = verifyVersionNever;
// The major byte marks the end, not the value, because 0 is a value a field can hold. A search has
// to look at the major byte before it compares values: a field holding 0 would otherwise match the
// end entry and seem to need version 255.0.
constexpr T_FirmwareVersion end{verifyVersionEnd, 0};

// clang-format off
constinit const T_KeyedText BlockDelayNames[] = {{1, "> 0 "}, {0, "0"}, {-1, nullptr}};
// Key 1 is tried although it has no text, since only key 0 without a text stops a walk. The walk
// therefore takes one row and ends at the second.
constinit const T_KeyedText CancelAlarmNames[] = {{1, nullptr}, {0, nullptr}, {-1, nullptr}};
constinit const T_KeyedText TimezoneNames[] = {{0, nullptr}, {1, "Other than default"}, {-1, nullptr}};
constinit const T_KeyedText DoorOptionNames[] = {
    {1, "Deur op slot"}, {2, "Open tijdens brandalarm"}, {0, nullptr},
};
// Of these bits only 0x10 occurs in ReaderOptionVersions. The others find no entry there and count
// as supported by every firmware.
constinit const T_KeyedText CardReaderOptionNames[] = {
    {0x1, "Kan uitschakelen"},
    {0x2, "Klassieke mode (geen toegangsverlening)"},
    {0x4, "Maskeer bits, die KL niet kan lezen (!)"},
    {0x8, "Gebruik tot 16 cijfers (!)"},
    {0x10, "Verberg blok status"},
    {0, nullptr},
};
constinit const T_KeyedText SystemOptionNames[] = {
    {67108864, "Tijdschema voor controle in/uitschakel rechten"},
    {134217728, "Multiple blok weergave"},
    {268435456, "Uitschakelen blokken in inloop vertraging"},
    {1073741824, "Negeer main board 230V storing"},
    {0, nullptr},
};
// Key 0 has a text, so it does not stop the walk, and the row with -1 does. It also names the
// fallback of DutyTaskVersions: a manual task, 17 or 18, that the panel does not support becomes
// "Niet gebruikt".
constinit const T_KeyedText DutyTaskNames[] = {
    {9, "Automatisch inschakelen"}, {4, "Automatisch uitschakelen"}, {1, "Uitgang activeren"},
    {2, "Uitgang deactiveren"}, {17, "Handmatig inschakelen"}, {18, "Handmatig uitschakelen"},
    {0, "Niet gebruikt"}, {-1, nullptr},
};
constinit const T_KeyedText OperatorKindNames[] = {
    {0, "Automatic"}, {1, "From list"}, {2, "Manual"}, {-1, nullptr},
};
constinit const T_KeyedText IdleTimeNames[] = {{1, "other than 0"}, {0, "0 - default"}, {-1, nullptr}};
constinit const T_KeyedText AccountNames[] = {
    {1, "set individually for areas"}, {0, "0 - use PAC settings"}, {-1, nullptr},
};
constinit const T_KeyedText ServerDefaultNames[] = {{1, "other than default"}, {0, "default"}, {-1, nullptr}};
// 0 is a real choice here and is tried like the others, so this list needs the end key -1. Ending
// at 0 would stop before the first row.
constinit const T_KeyedText CommTypeNames[] = {{0, "RS 232"}, {1, "Wiegand"}, {2, "Clock / Data"}, {-1, nullptr}};

constinit const T_VerifyVersion BasicOutputVersions[] = {
    {31, 0, never}, {32, 0, never}, {33, 0, never}, {0, 0, end},
};
constinit const T_VerifyVersion BasicKeyVersions[] = {
    {20, 0, never}, {21, 0, never}, {22, 0, never}, {0, 0, end},
};
// Serves both the block delay and the alarm cancelling of the older panels. The names of both
// contain key 1, so with the link up any value other than 0 in these fields leads to a question,
// whatever the firmware.
constinit const T_VerifyVersion BasicOneVersions[] = {{1, 0, never}, {0, 0, end}};

// For bits the fallback stays 0, as the bit is taken out and not replaced. Options 3 without bit 2
// leaves 1, so "Deur op slot" is kept.
constinit const T_VerifyVersion DoorOptionVersions[] = {{2, 0, {0x01, 0x50}}, {0, 0, end}};
// Bit 134217728 also occurs in SystemOptionVersions with another minimum. A number has a meaning
// only within the field of its own row, so the lists cannot be merged.
constinit const T_VerifyVersion KeypadOptionVersions[] = {{134217728, 0, {0x02, 0x25}}, {0, 0, end}};
constinit const T_VerifyVersion ReaderOptionVersions[] = {{16, 0, {0x02, 0x64}}, {0, 0, end}};
constinit const T_VerifyVersion UserOptionVersions[] = {
    {131072, 0, {0x02, 0x25}}, {65536, 0, {0x02, 0x25}}, {262144, 0, {0x02, 0x25}}, {524288, 0, {0x02, 0x25}},
    {0, 0, end},
};
constinit const T_VerifyVersion InputOptionVersions[] = {
    {4194304, 0, {0x02, 0x25}}, {8388608, 0, {0x02, 0x25}}, {67108864, 0, {0x02, 0x64}}, {0, 0, end},
};
// The version bytes are written in hexadecimal and have to stay so: a decimal 25 would be 0x19 and
// lie below 0x20. Example: a panel at 2.15 supports the first two bits, and the last two are asked
// about.
constinit const T_VerifyVersion SystemOptionVersions[] = {
    {67108864, 0, {0x01, 0x43}}, {134217728, 0, {0x02, 0x10}}, {268435456, 0, {0x02, 0x20}},
    {1073741824, 0, {0x02, 0x60}}, {0, 0, end},
};
constinit const T_VerifyVersion TimezoneVersions[] = {{1, 0, {0x02, 0x40}}, {0, 0, end}};
// Each type has its own minimum: a panel at 2.50 supports 24 and 25, while 26 is offered for
// replacement by 0.
constinit const T_VerifyVersion ZoneTypeVersions[] = {
    {24, 0, {0x02, 0x25}}, {25, 0, {0x02, 0x45}}, {26, 0, {0x02, 0x64}}, {0, 0, end},
};
// A value without an entry, such as 35, counts as supported. A function that needs newer firmware
// is therefore only noticed once it is listed here.
constinit const T_VerifyVersion OutputFunctionVersions[] = {
    {20, 0, {0x01, 0x41}}, {34, 0, {0x02, 0x20}}, {36, 0, {0x02, 0x63}}, {37, 0, {0x02, 0x63}},
    {38, 0, {0x02, 0x63}}, {39, 0, {0x02, 0x63}}, {40, 0, {0x02, 0x63}}, {0, 0, end},
};
constinit const T_VerifyVersion KeyVersions[] = {
    {20, 0, {0x02, 0x10}}, {21, 0, {0x02, 0x10}}, {22, 0, {0x02, 0x10}}, {0, 0, end},
};
constinit const T_VerifyVersion BlockDelayVersions[] = {{1, 0, {0x02, 0x01}}, {0, 0, end}};
// The only panel list with a fallback other than 0: an unsupported connection becomes 9, the value
// PacConnection treats as not used.
constinit const T_VerifyVersion PacVersions[] = {
    {10, 9, {0x02, 0x20}}, {128, 9, {0x02, 0x20}}, {16, 9, {0x02, 0x25}}, {17, 9, {0x02, 0x25}},
    {18, 9, {0x02, 0x25}}, {0, 0, end},
};
constinit const T_VerifyVersion DutyTaskVersions[] = {{17, 0, {0x02, 0x25}}, {18, 0, {0x02, 0x25}}, {0, 0, end}};
constinit const T_VerifyVersion CancelAlarmVersions[] = {{1, 0, {0x02, 0x25}}, {0, 0, end}};
constinit const T_VerifyVersion OperatorKindVersions[] = {{1, 0, {0x02, 0x41}}, {2, 0, {0x02, 0x41}}, {0, 0, end}};
constinit const T_VerifyVersion IdleTimeVersions[] = {{1, 0, {0x02, 0x50}}, {0, 0, end}};
constinit const T_VerifyVersion AccountVersions[] = {{1, 0, {0x02, 0x44}}, {0, 0, end}};
constinit const T_VerifyVersion VopVersions[] = {{1, 0, {0x02, 0x00}}, {0, 0, end}};
constinit const T_VerifyVersion ServerPortVersions[] = {{1, 0, {0x02, 0x60}}, {0, 0, end}};

// The fields are module type, value, fallback and minimum. On type 12 below 4.00 both RS 232 (0)
// and Clock / Data (2) are replaced by Wiegand (1), which has no entry and so is supported. The
// list ends by its module type, so the empty minimum in the last entry is not an end mark.
constinit const T_VerifyModuleVersion InterfaceVersions[] = {
    {12, 0, 1, {0x04, 0x00}}, {12, 2, 1, {0x04, 0x00}}, {verifyModuleListEnd, 0, 0, {}},
};
// Comes on top of the panel's own minimum for the same field: a delay on a keypad module of type 3
// needs both panel 2.01 and module 4.20. Other module types have no entry and pass this second
// check.
constinit const T_VerifyModuleVersion BlockDelayModuleVersions[] = {
    {3, 1, 0, {0x04, 0x20}}, {verifyModuleListEnd, 0, 0, {}},
};
// The seven module types that read these resistor values from 01.00, every other one from 03.00.
#define ZONE_CONFIG_VERSIONS(type, major)                                                          \
    {type, 11, 3, {major, 0}}, {type, 12, 3, {major, 0}}, {type, 13, 3, {major, 0}},               \
    {type, 14, 3, {major, 0}}, {type, 17, 3, {major, 0}}, {type, 18, 3, {major, 0}},               \
    {type, 19, 3, {major, 0}}, {type, 20, 3, {major, 0}}, {type, 21, 3, {major, 0}}
// The first matching entry decides, so the entries for any module type must come last. Value 12 on
// a type 17 module at 2.00 meets its own entry with minimum 1.00 and is supported. On a module of
// a type not named here it falls through to minimum 3.00 and would be replaced by 3. With the
// general entries in front, type 17 would be held to 3.00 too.
constinit const T_VerifyModuleVersion ZoneConfigVersions[] = {
    ZONE_CONFIG_VERSIONS(17, 0x01), ZONE_CONFIG_VERSIONS(19, 0x01), ZONE_CONFIG_VERSIONS(20, 0x01),
    ZONE_CONFIG_VERSIONS(18, 0x01), ZONE_CONFIG_VERSIONS(21, 0x01), ZONE_CONFIG_VERSIONS(22, 0x01),
    ZONE_CONFIG_VERSIONS(137, 0x01), ZONE_CONFIG_VERSIONS(verifyAnyModuleType, 0x03),
    {verifyModuleListEnd, 0, 0, {}},
};
#undef ZONE_CONFIG_VERSIONS
// clang-format on

constexpr T_VerifyValueNames BitNames(const T_KeyedText* rows)
{
    // No bit has the value 0, so a walk may stop there even when the table gives its row with key
    // 0 a text.
    return {rows, 0};
}
constexpr T_VerifyValueNames ValueNames(const T_KeyedText* rows)
{
    // Lets a named key 0 be tried as a value. Tables that are to end at key 0 or at another key
    // give their end key in the row instead.
    return {rows, -1};
}
} // namespace

// clang-format off
#define VERIFY_ROWS_BEFORE_READERS \
    {VYN_CLASS_DOOR, "Deur optie", DoorOptions, SetDoorOptions, VERIFY_BITS, DoorOptionVersions, \
     BitNames(DoorOptionNames)}, \
    {VYN_CLASS_KEYPAD, "Bediendeel optie", KeypadOptions, SetKeypadOptions, VERIFY_BITS, KeypadOptionVersions, \
     BitNames(KeypadOptionTextsA)}

// Shared by both newer tables so that they cannot drift apart; only the PAC names differ. It
// closes with the row of class 0 and so has to come last in a table, as rows placed behind it
// would not be reached. The end key 9 leaves "not used" out of the PAC walk, just as 0 ends the
// zone and key function walks before their fallback.
#define VERIFY_ROWS_AFTER_READERS(pacNames) \
    {VYN_CLASS_USER, "Gebruiker optie", UserOptions, SetUserOptions, VERIFY_BITS, UserOptionVersions, \
     BitNames(UserOptionTextsA)}, \
    {VYN_CLASS_INPUT, "Ingang optie", InputOptions, SetInputOptions, VERIFY_BITS, InputOptionVersions, \
     BitNames(InputOptionTextsA)}, \
    {VYN_CLASS_SYSTEM, "System optie", SystemOptions, SetSystemOptions, VERIFY_BITS, SystemOptionVersions, \
     BitNames(SystemOptionNames)}, \
    {VYN_CLASS_SYSTEM, "Tijdzone", TimezoneOtherThanDefault, SetTimezoneDefault, VERIFY_VALUE, TimezoneVersions, ValueNames(TimezoneNames)}, \
    {VYN_CLASS_INPUT, "Ingang functie", ZoneType, SetZoneType, VERIFY_VALUE, ZoneTypeVersions, {ZoneTypeTextsA, 0}}, \
    {VYN_CLASS_OUTPUT, "Uitgang functie", OutputFunction, SetOutputFunction, VERIFY_VALUE, OutputFunctionVersions, \
     ValueNames(OutputFunctionTextsA)}, \
    {VYN_CLASS_KEYPAD, "Functie toets 1", Key1, SetKey1, VERIFY_VALUE, KeyVersions, {KeypadFunctionTextsA, 0}}, \
    {VYN_CLASS_KEYPAD, "Functie toets 2", Key2, SetKey2, VERIFY_VALUE, KeyVersions, {KeypadFunctionTextsA, 0}}, \
    {VYN_CLASS_KEYPAD, "Functie toets 3", Key3, SetKey3, VERIFY_VALUE, KeyVersions, {KeypadFunctionTextsA, 0}}, \
    {VYN_CLASS_KEYPAD, "Geblok vertraging", BlockDelay, SetBlockDelay, VERIFY_VALUE, BlockDelayVersions, \
     ValueNames(BlockDelayNames)}, \
    {VYN_CLASS_PAC, "Pac connectie", PacConnection, SetPacConnection, VERIFY_VALUE, PacVersions, {pacNames, 9}}, \
    {VYN_CLASS_DUTY_SCHEDULE, "Dienstschema begin taak", TaskStart, SetTaskStart, VERIFY_VALUE, DutyTaskVersions, \
     ValueNames(DutyTaskNames)}, \
    {VYN_CLASS_DUTY_SCHEDULE, "Dienstschema einde taak", TaskEnd, SetTaskEnd, VERIFY_VALUE, DutyTaskVersions, \
     ValueNames(DutyTaskNames)}, \
    {VYN_CLASS_TAMPER, "Annuleer alarm bij herstel:", CancelAlarm, SetCancelAlarm, VERIFY_VALUE, \
     CancelAlarmVersions, ValueNames(CancelAlarmNames)}, \
    {VYN_CLASS_SYSTEM, "GPRS operator selection", GprsOperatorKind, SetGprsOperatorKind, VERIFY_VALUE, OperatorKindVersions, \
     ValueNames(OperatorKindNames)}, \
    {VYN_CLASS_AREA, "Area idle auto arm time 1", IdleTime1, SetIdleTime1, VERIFY_VALUE, IdleTimeVersions, \
     ValueNames(IdleTimeNames)}, \
    {VYN_CLASS_AREA, "Area idle auto arm time 2", IdleTime2, SetIdleTime2, VERIFY_VALUE, IdleTimeVersions, \
     ValueNames(IdleTimeNames)}, \
    {VYN_CLASS_AREA, "Area auto arm pre alert time", PreAlert, SetPreAlert, VERIFY_VALUE, IdleTimeVersions, \
     ValueNames(IdleTimeNames)}, \
    {VYN_CLASS_AREA, "Area account ID", Account, SetAccount, VERIFY_VALUE, AccountVersions, \
     ValueNames(AccountNames)}, \
    {VYN_CLASS_VOP_SERVER, "VOP server port", VopPort, SetVopPort, VERIFY_VALUE, VopVersions, \
     ValueNames(ServerDefaultNames)}, \
    {VYN_CLASS_VOP_SERVER, "VOP virtual service number", VopVsnSet, ClearVopVsn, VERIFY_VALUE, VopVersions, \
     ValueNames(ServerDefaultNames)}, \
    {VYN_CLASS_UPDATE_SW_SERVER, "Update SW server port", UpdatePort, SetUpdatePort, VERIFY_VALUE, ServerPortVersions, \
     ValueNames(ServerDefaultNames)}, \
    {VYN_CLASS_NTP_SERVER, "NTP server port", NtpPort, SetNtpPort, VERIFY_VALUE, ServerPortVersions, \
     ValueNames(ServerDefaultNames)}, \
    {VYN_CLASS_NONE, nullptr, nullptr, nullptr, VERIFY_VALUE, nullptr, {}}

// Uses the same getters and setters as the newer tables, with its own version lists. The output
// and key rows also take other text tables, since the names decide which values are tried.
constinit const TVerifyFunctParams VerifyParamsBasic[] = {
    {VYN_CLASS_OUTPUT, "Uitgang functie", OutputFunction, SetOutputFunction, VERIFY_VALUE, BasicOutputVersions,
     ValueNames(OutputFunctionTexts)},
    {VYN_CLASS_KEYPAD, "Functie toets 1", Key1, SetKey1, VERIFY_VALUE, BasicKeyVersions, {KeypadFunctionTexts, 0}},
    {VYN_CLASS_KEYPAD, "Functie toets 2", Key2, SetKey2, VERIFY_VALUE, BasicKeyVersions, {KeypadFunctionTexts, 0}},
    {VYN_CLASS_KEYPAD, "Functie toets 3", Key3, SetKey3, VERIFY_VALUE, BasicKeyVersions, {KeypadFunctionTexts, 0}},
    {VYN_CLASS_KEYPAD, "Geblok vertraging", BlockDelay, SetBlockDelay, VERIFY_VALUE, BasicOneVersions,
     ValueNames(BlockDelayNames)},
    {VYN_CLASS_TAMPER, "Annuleer alarm bij herstel:", CancelAlarm, SetCancelAlarm, VERIFY_VALUE, BasicOneVersions,
     ValueNames(CancelAlarmNames)},
    {VYN_CLASS_NONE, nullptr, nullptr, nullptr, VERIFY_VALUE, nullptr, {}},
};

constinit const TVerifyFunctParams VerifyParams[] = {
    VERIFY_ROWS_BEFORE_READERS,
    {VYN_CLASS_CARD_READER, "Kaartlezer optie", ReaderOptions, SetReaderOptions, VERIFY_BITS, ReaderOptionVersions,
     BitNames(CardReaderOptionNames)},
    VERIFY_ROWS_AFTER_READERS(PacConnectionTypesSetA),
};

// Without a card-reader row, reader options are not checked for these documents, so even bit 0x10
// raises no question.
constinit const TVerifyFunctParams VerifyParamsRange2[] = {
    VERIFY_ROWS_BEFORE_READERS,
    VERIFY_ROWS_AFTER_READERS(PacConnectionTypesRange2),
};

// Judged by the module an entity sits on and not by the panel, so one answer can differ between
// two entities with the same value. The two interface rows share versions and names and differ
// only in the array index of their accessors. The zone names end at key 65535, which is not tried.
constinit const TVerifyFunctParams_Modules VerifyParamsModules[] = {
    {VYN_CLASS_DOOR_CONTROLLER, "Interface 1 type", GetInterfaceType<0>, SetInterfaceType<0>, VERIFY_VALUE,
     InterfaceVersions, ValueNames(CommTypeNames)},
    {VYN_CLASS_DOOR_CONTROLLER, "Interface 2 type", GetInterfaceType<1>, SetInterfaceType<1>, VERIFY_VALUE,
     InterfaceVersions, ValueNames(CommTypeNames)},
    {VYN_CLASS_KEYPAD, "Geblok vertraging", BlockDelay, SetBlockDelay, VERIFY_VALUE, BlockDelayModuleVersions,
     ValueNames(BlockDelayNames)},
    {VYN_CLASS_INPUT, "Zone configuratie", ZoneConfig, SetZoneConfig, VERIFY_VALUE, ZoneConfigVersions,
     {InputModeTextsA, 65535}},
    {VYN_CLASS_NONE, nullptr, nullptr, nullptr, VERIFY_VALUE, nullptr, {}},
};

// Takes five texts, and a translation has to keep their number and order, because the placeholders
// carry no position of their own.
constinit const char* const VerifyQuestionReplace =
    "%s \"%s\" wordt niet ondersteund door deze versie van de VYN.\r\nDit wordt gebruikt door het volgende "
    "%s:\r\n\r\n%s\r\n\r\nWilt U dit veranderen naar \"%s\"?";
// Takes four texts and no fallback name, because a bit is removed and nothing takes its place. It
// must not be filled with the argument list of the replacing questions without regard to that
// difference.
constinit const char* const VerifyQuestionRemove =
    "%s \"%s\" wordt niet ondersteund door deze versie van de VYN.\r\nDit wordt gebruikt door het volgende "
    "%s:\r\n\r\n%s\r\nWilt U dit verwijderen?";
// Filled in for a door controller: "Interface 1 type", "RS 232", the class name, the lines of the
// entities, and last "Wiegand" as the replacement.
constinit const char* const VerifyQuestionModuleReplace =
    "%s \"%s\" wordt niet ondersteund door deze module versie.\r\nDit wordt gebruikt door het volgende "
    "%s:\r\n\r\n%s\r\n\r\nWilt U dit veranderen naar \"%s\"?";
// clang-format on
#undef VERIFY_ROWS_BEFORE_READERS
#undef VERIFY_ROWS_AFTER_READERS
