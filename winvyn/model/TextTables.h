#pragma once

#include "winvyn/model/VynClass.h"

#include <cstdint>
#include <string>
#include <vector>

// One row of a keyed text table. A null text keeps a key that has no shown text. A table ends
// at the row whose key is the end key its readers pass: 0 for most tables (ended by {0, null}),
// -1, 255 or 65535 for tables in which 0 is a real key.
struct T_KeyedText
{
    std::int32_t key;
    const char* text;
};

// Rows a keyed table may hold, its end row included.
inline constexpr unsigned maxKeyedTextRows = 256;

// The text of the first row whose key is the key or the end key, whichever comes first; a
// missing key gives the end row's text. Null for a null table, and for a table without an
// end row within its 256 rows.
const char* FindText(const T_KeyedText* table, std::int32_t key, std::int32_t endKey = 0);
// The row of the key; -1 when the end row comes first (or none within 256 rows).
int FindTextIndex(const T_KeyedText* table, std::int32_t key, std::int32_t endKey = 0);
// A walk over the rows that have a text. FirstTableText starts it at row 0; NextTableText
// steps on and returns null once the walk stood on the end row, so the end row's own text is
// the walk's last text when it has one.
const char* FirstTableText(const T_KeyedText* table, std::uint16_t& position, std::int32_t endKey = 0);
const char* NextTableText(const T_KeyedText* table, std::uint16_t& position, std::int32_t endKey = 0);

// A list control's items as the model fills them: text and the object kept with it (for
// table rows, the row's key).
class TStrings
{
public:
    struct T_Item
    {
        std::string text;
        std::intptr_t object;
    };

    void Clear() { m_items.clear(); }
    void AddObject(const char* text, std::intptr_t object) { m_items.push_back({text ? text : "", object}); }
    int Count() const { return static_cast<int>(m_items.size()); }
    const std::string& Strings(int index) const { return m_items.at(static_cast<std::size_t>(index)).text; }
    std::intptr_t Objects(int index) const { return m_items.at(static_cast<std::size_t>(index)).object; }

private:
    std::vector<T_Item> m_items;
};

// Clears the strings, then adds each row with a text (key as object) and ORs its key into the
// mask (may be null). A row without text is skipped, unless its key is the end key or -1,
// which ends the table.
void FillStringsFromTable(const T_KeyedText* table, TStrings& strings, std::uint32_t* mask = nullptr,
                          std::int32_t endKey = 0);
// The first item whose object is the key; -1 when none.
int IndexOfKeyObject(const TStrings& strings, std::int32_t key);

// One row of a window's caption table: a control's object name and its text. A table ends
// with a null name.
struct T_CaptionText
{
    const char* name;
    const char* text;
};

// The display names of the entity classes: [k] the singular name of class k, [40] null,
// [40 + k] the plural name of class k (null for class 0); then the trouble names by type:
// [80 + t] on newer-generation panels (41 types), [121 + t] on the others (39), [160] null.
inline constexpr unsigned classNameCount = 2 * VYN_CLASS_COUNT;
inline constexpr unsigned troubleNamesSetA = classNameCount;
inline constexpr unsigned troubleCountSetA = 41;
inline constexpr unsigned troubleNamesOther = troubleNamesSetA + troubleCountSetA;
inline constexpr unsigned troubleCountOther = 39;
inline constexpr unsigned kindNameCount = troubleNamesOther + troubleCountOther + 1;
extern const char* const ClassNames[kindNameCount];

// Module report: labels by mask bit, module types (ended by key 255), connection types (ended
// by key 0, whose text stands for every value without a row).
extern const T_KeyedText DeviceLabels[];
extern const T_KeyedText DeviceTypeTexts[];
extern const T_KeyedText DeviceConnectionTypeTexts[];

// The program's own texts (end key 0). MainTexts holds keys 1 to 118 but 47.
extern const T_KeyedText MainTexts[];
extern const T_KeyedText ConfigFormTexts[]; // common to the configuration dialogs
extern const T_KeyedText ConnectFormTexts[];
extern const T_KeyedText CustomerGroupTexts[];
extern const T_KeyedText DeviceTypeFormTexts[];
extern const T_KeyedText DifferenceFormTexts[];
extern const T_KeyedText DifferenceViewTexts[];
extern const T_KeyedText InputFormTexts[];
extern const T_KeyedText LoginFormTexts[];
extern const T_KeyedText PasswordFormTexts[];
extern const T_KeyedText ScheduleFormTexts[];
extern const T_KeyedText SystemFormTexts[];
extern const T_KeyedText UserInfoFormTexts[];
extern const T_KeyedText CardFormTexts[];
extern const T_KeyedText KeyfobFormTexts[];
extern const T_KeyedText UserGroupFormTexts[];
extern const T_KeyedText ProgramRightsTexts[]; // keyed by right bit

// Texts by number; a null entry is an empty text. Entry 86 (the stored scrambled text) and 89
// (the online manual's address, a setting) are the main window's to fill.
inline constexpr unsigned indexedTextCount = 157;
extern const char* const IndexedTexts[indexedTextCount];

// Event names by number, ended by key -1: 128 rows for newer-generation panels, 80 for others.
extern const T_KeyedText EventNamesSetA[];
extern const T_KeyedText EventNamesOther[];

// PAC connection types: outside ModelSetA (walks end at key 0), ModelSetA and ModelSetA with
// version range 2 (walks end at key 9); each followed by {0, null}.
extern const T_KeyedText PacConnectionTypes[];
extern const T_KeyedText PacConnectionTypesSetA[];
extern const T_KeyedText PacConnectionTypesRange2[];
inline constexpr std::int32_t pacTableEndOther = 0;
inline constexpr std::int32_t pacTableEndSetA = 9;

// The captions of the main window's server-mode controls and menus.
extern const T_CaptionText MainFormCaptions[];

// The event's name for the open location's panel; "Onbekende locatie" without one,
// "UNKNOWN EVENT" for a number without a row.
const char* EventName(int event);
// The trouble's name for the open location's panel; "onbekende locatie" without one, "???"
// for a type without a name.
const char* TroubleName(int type);
// The PAC connection-type table that fits the open location, and the key its walks end at.
const T_KeyedText* PacConnectionTypeTexts();
std::int32_t PacConnectionTypeEndKey();
