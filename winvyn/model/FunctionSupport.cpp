/*
 * Checks the option values that entities use against the firmware versions that support them, and
 * has the user agree before a value is changed. VerifyFunctionSupport picks a table and sends its
 * rows through VerifyFunctionOption, which tests against the open location's version, then the
 * module rows through VerifyModuleOption, which tests against the version of each entity's own
 * module. Both walk the values of a row, collect the entities that use an unsupported one, ask
 * once per value and write the replacement through the row's setter. A refusal ends the whole
 * check.
 */
#include "winvyn/model/FunctionSupport.h"

#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynDevice.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace
{
constexpr unsigned textOn = 62; // "aan"

// Key 0 with a text is an ordinary value; it ends the walk when its text is null, or when the row
// names 0 as its end key.
bool IsWalkEnd(const T_KeyedText& row, std::int32_t endKey)
{
    return row.key == -1 || (row.key == 0 && !row.text) || row.key == endKey;
}

// The keys of the walk with their texts, never past a table's last row.
std::vector<T_KeyedText> WalkValues(const T_VerifyValueNames& names)
{
    std::vector<T_KeyedText> values;
    // A null table gives no values, so a row without one passes without a question.
    for (unsigned n = 0; names.rows && n < maxKeyedTextRows && !IsWalkEnd(names.rows[n], names.endKey); ++n)
        values.push_back(names.rows[n]);
    return values;
}

// A key without a row or without a text is an empty text.
std::string ValueName(const T_VerifyValueNames& names, std::int32_t key)
{
    for (unsigned n = 0; names.rows && n < maxKeyedTextRows; ++n)
    {
        const T_KeyedText& row = names.rows[n];
        // The match comes before the end test, so a fallback equal to the end key still finds its
        // text.
        if (row.key == key)
            return row.text ? row.text : "";
        if (row.key == -1 || row.key == names.endKey)
            break;
    }
    return {};
}

// The question's "%s" replaced by the arguments in order; the arguments are never formats.
std::string Question(const char* format, std::initializer_list<std::string> arguments)
{
    std::string text;
    auto argument = arguments.begin();
    for (const char* p = format; *p; ++p)
    {
        // Inserted text is not scanned again: "%s: %s" with "A%s" and "B" becomes "A%s: B". A "%s"
        // left over after the last argument stays in the text.
        if (p[0] == '%' && p[1] == 's' && argument != arguments.end())
        {
            text += *argument++;
            ++p;
        }
        else
        {
            text += *p;
        }
    }
    return text;
}

std::string PluralName(std::uint8_t cls)
{
    std::string name;
    // The plural names form the second half of the table: class 3 reads entry 40 + 3, "Blokken",
    // and becomes "blokken". Class 0 has a null there and gives an empty name.
    if (cls < VYN_CLASS_COUNT && ClassNames[VYN_CLASS_COUNT + cls])
        name = ClassNames[VYN_CLASS_COUNT + cls];
    for (char& c : name)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

bool Uses(TVerifyGetter getter, T_VerifyTestMode mode, const TVynEntity* entity, std::int32_t key)
{
    const std::int32_t value = getter(entity);
    // One shared bit is enough: value 6 uses key 2 but not key 1. A key of 0 matches nothing in
    // this mode.
    if (mode == VERIFY_BITS)
        return (static_cast<std::uint32_t>(value) & static_cast<std::uint32_t>(key)) != 0;
    return value == key;
}

// The class list the row checks, null when the open location has none or it is empty.
const TVynList* RowList(std::uint8_t cls)
{
    const TVynLocation* location = CurrentLocation();
    const TVynDB* db = location ? location->Configuration() : nullptr;
    const TVynList* list = db ? db->GetList(static_cast<T_VynClass>(cls)) : nullptr;
    return list && list->First() ? list : nullptr;
}

// The given entity alone, else every entity of the list, that passes the test.
template <typename TTest>
std::vector<TVynEntity*> Collect(TVynEntity* entity, const TVynList* list, TTest uses)
{
    std::vector<TVynEntity*> users;
    if (entity)
    {
        if (uses(entity))
            users.push_back(entity);
        return users;
    }
    for (TVynEntity* candidate = list->First(); candidate; candidate = candidate->Next())
    {
        if (uses(candidate))
            users.push_back(candidate);
    }
    return users;
}

bool AskYes(const std::string& question)
{
    // Anything but Yes counts as a refusal, so closing the question another way changes nothing
    // for this value.
    return MessageDlg(question.c_str(), MT_WARNING, MB_YES | MB_ABORT) == MR_YES;
}

// Every row of the table, with an entity its class's rows only; false once a row is refused.
template <typename TRow, typename TCheck>
bool CheckRows(const TRow* table, TVynEntity* entity, bool* changed, TCheck check)
{
    // A row with class 0 ends the table. Changes made by earlier rows stay when a later one is
    // refused, so a caller has to look at changed after false as well.
    for (const TRow* row = table; row->cls != 0; ++row)
    {
        if (entity && row->cls != entity->Kind())
            continue;
        if (!check(entity, changed, *row))
            return false;
    }
    return true;
}

bool Reached(std::uint8_t major, std::uint8_t minor, T_FirmwareVersion minimum)
{
    // The minor number counts only when the majors are equal: for a minimum of 4.10, version 4.9
    // falls short, while 4.10 and 5.0 reach it.
    return minimum.major < major || (minimum.major == major && minor >= minimum.minor);
}
} // namespace

bool OptionVersionSupported(std::int32_t value, const T_VerifyVersion* versions, bool connected)
{
    if (!connected || !versions)
        return true;
    // The first entry for the value decides, and a value without an entry is supported. The list
    // must close with verifyVersionEnd as its major number.
    for (const T_VerifyVersion* entry = versions; entry->minimum.major != verifyVersionEnd; ++entry)
    {
        if (entry->value != value)
            continue;
        // This marker means that no version will do, so it is tested before it could be compared
        // as an ordinary minimum.
        if (entry->minimum.major == verifyVersionNever.major &&
            entry->minimum.minor == verifyVersionNever.minor)
            return false;
        const TVynLocation* location = CurrentLocation();
        return !location || location->VersionReached(entry->minimum.major, entry->minimum.minor);
    }
    return true;
}

bool ModuleVersionSupported(const TVynEntity* module, std::int32_t value,
                            const T_VerifyModuleVersion* versions, bool connected)
{
    // An entity without a module, or with one that is no TVynDevice, gives null here and counts as
    // supported.
    const auto* device = dynamic_cast<const TVynDevice*>(module);
    if (!connected || !device || !versions)
        return true;
    for (const T_VerifyModuleVersion* entry = versions; entry->moduleType != verifyModuleListEnd; ++entry)
    {
        const bool typeMatches =
            entry->moduleType == verifyAnyModuleType || entry->moduleType == device->DeviceType();
        // The first entry that fits both type and value decides, so an entry for one module type
        // has to stand before the verifyAnyModuleType entry for the same value.
        if (typeMatches && entry->value == value)
            return Reached(device->VersionMajor, device->VersionMinor, entry->minimum);
    }
    return true;
}

bool VerifyFunctionOption(TVynEntity* entity, bool* changed, const TVerifyFunctParams& row)
{
    const TVynList* list = RowList(row.cls);
    if (!list || !row.getter || !row.setter || !row.versions)
        return true;
    const bool connected = IsConnected();
    for (const T_KeyedText& value : WalkValues(row.valueNames))
    {
        // The version is the same for the whole location, so a supported value is passed over
        // before any entity is looked at.
        if (OptionVersionSupported(value.key, row.versions, connected))
            continue;
        // Collected anew for each value, so the test sees what an earlier value's replacement has
        // written.
        const std::vector<TVynEntity*> users = Collect(
            entity, list, [&](const TVynEntity* e) { return Uses(row.getter, row.testMode, e, value.key); });
        if (users.empty())
            continue;
        std::string lines;
        for (const TVynEntity* user : users)
            lines += std::string(user->Name()) + "\r\n";
        // The fallback comes from the first version entry, whichever value is being replaced.
        const std::int32_t fallback = row.versions[0].fallback;
        const std::string key = value.text ? value.text : "";
        const std::string question =
            row.testMode == VERIFY_BITS
                ? Question(VerifyQuestionRemove, {row.optionName, key, PluralName(row.cls), lines})
                : Question(VerifyQuestionReplace, {row.optionName, key, PluralName(row.cls), lines,
                                                   ValueName(row.valueNames, fallback)});
        if (!AskYes(question))
            return false;
        for (TVynEntity* user : users)
        {
            // With bits, the unsupported ones are cleared and the others kept: value 7 without key
            // 2 becomes 5. The fallback plays no part in this mode.
            if (row.testMode == VERIFY_BITS)
                row.setter(user, static_cast<std::int32_t>(static_cast<std::uint32_t>(row.getter(user)) &
                                                           ~static_cast<std::uint32_t>(value.key)));
            else
                row.setter(user, fallback);
        }
        // Set to true but not reset here, so the result adds up over the rows;
        // VerifyFunctionSupport clears it at the start.
        if (changed)
            *changed = true;
    }
    return true;
}

bool VerifyModuleOption(TVynEntity* entity, bool* changed, const TVerifyFunctParams_Modules& row)
{
    const TVynList* list = RowList(row.cls);
    if (!list || !row.getter || !row.setter || !row.versions)
        return true;
    const bool connected = IsConnected();
    for (const T_KeyedText& value : WalkValues(row.valueNames))
    {
        const std::vector<TVynEntity*> users =
            Collect(entity, list,
                    [&](const TVynEntity* e)
                    {
                        // Support is tested per entity, since modules differ in type and version:
                        // of two entities with the same value, one may be listed and the other
                        // left alone. Values are compared whole here, not as bits.
                        return Uses(row.getter, VERIFY_VALUE, e, value.key) &&
                               !ModuleVersionSupported(EntityModule(e), value.key, row.versions, connected);
                    });
        if (users.empty())
            continue;
        std::string lines;
        for (const TVynEntity* user : users)
        {
            // Each line names the module beside the entity, as it is the module's version that
            // rules the value out.
            lines += std::string(user->Name()) + " " + IndexedTexts[textOn] + " " +
                     EntityDisplayText(EntityModule(user), false) + "\r\n";
        }
        const std::int32_t fallback = row.versions[0].fallback;
        const std::string question = Question(
            VerifyQuestionModuleReplace, {row.optionName, value.text ? value.text : "", PluralName(row.cls),
                                          lines, ValueName(row.valueNames, fallback)});
        if (!AskYes(question))
            return false;
        for (TVynEntity* user : users)
            row.setter(user, fallback);
        if (changed)
            *changed = true;
    }
    return true;
}

bool VerifyFunctionSupport(TVynEntity* entity, bool* changed)
{
    if (changed)
        *changed = false;
    // Without a link every value counts as supported: nothing to ask.
    if (!IsConnected())
        return true;
    const TVynLocation* location = CurrentLocation();
    const TVerifyFunctParams* table = VerifyParamsBasic;
    // Without an open location, or outside ModelSetA, the basic table stays in force; within the
    // set, version range 2 has a table of its own.
    if (location && location->InModelSet(ModelSetA))
        table = location->VersionRange() == 2 ? VerifyParamsRange2 : VerifyParams;
    // The module rows follow only when no function row was refused, so one refusal spares the user
    // the remaining questions.
    return CheckRows(table, entity, changed, VerifyFunctionOption) &&
           CheckRows(VerifyParamsModules, entity, changed, VerifyModuleOption);
}
