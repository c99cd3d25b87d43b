/*
 * Implements the area entity: its settings, its three timers and the status answers read for it.
 * Settings go through one field table for comparing, copying, printing, writing and reading.
 * Status elements share the same element table but are caught in ReadElement before the field code
 * sees them. Open zones and troubles are built in steps: the opening call of an element appends an
 * entry, and the setters of the nested rows then fill the last one. This relies on the parser
 * delivering the children of one entry before it opens the next.
 */
#include "winvyn/model/kinds/VynArea.h"

#include "kov/runtime/Timer.h"
#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindFields.h"

#include <charconv>

using namespace KovLibrary;

namespace
{
using T_Field = T_KindField<TVynAreaData>;
using TFields = std::span<const T_Field>;

// The idle auto-arm times, the account and the inactivity time are written only for the newer
// panels; they are read, compared, copied and reported for all.
bool NewerGeneration(const TVynAreaData&)
{
    return LocationInModelSet(ModelSetA);
}

// The fields of an area, in the order they are written. The report
// gives the options as texts, before the rest.
constexpr T_Field fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_EXIT_TIME, 2, &TVynAreaData::ExitTime},
    {XML_ENTRY1_TIME, 4, &TVynAreaData::Entry1Time},
    {XML_ENTRY2_TIME, 8, &TVynAreaData::Entry2Time},
    {XML_ENTRY3_TIME, 16, &TVynAreaData::Entry3Time},
    {XML_SIREN_TIME, 32, &TVynAreaData::SirenTime},
    {XML_DDT_TIME, 128, &TVynAreaData::DdtTime},
    {XML_LIMIT_ALARM, 256, &TVynAreaData::LimitAlarm},
    {XML_LIMIT_TAMPER, 512, &TVynAreaData::LimitTamper},
    {XML_LIMIT_TROUBLE, 1024, &TVynAreaData::LimitTrouble},
    {XML_LIMIT_DISARMED_ANTIMASK, 2048, &TVynAreaData::LimitDisarmedAntimask},
    {XML_LIMIT_ARMED_ANTIMASK, 4096, &TVynAreaData::LimitArmedAntimask},
    {XML_OPTIONS, 1, &TVynAreaData::Options, FIELD_ALL | FIELD_NOT_REPORTED},
    {XML_PACS, 8192, T_ReferenceField{VYN_CLASS_PAC}},
    {XML_AREA_IDLE_AUTO_ARM_TIME1, 16384, &TVynAreaData::AreaIdleAutoArmTime1, FIELD_ALL, NewerGeneration},
    {XML_AREA_IDLE_AUTO_ARM_TIME2, 32768, &TVynAreaData::AreaIdleAutoArmTime2, FIELD_ALL, NewerGeneration},
    {XML_AREA_IDLE_AUTO_ARM_PRE_ALERT_TIME, 65536, &TVynAreaData::AreaIdleAutoArmPreAlertTime, FIELD_ALL,
     NewerGeneration},
    {XML_ACCOUNT, 131072, &TVynAreaData::Account, FIELD_ALL | FIELD_HEX, NewerGeneration},
    {XML_INACTIVITY_TIME, 262144, &TVynAreaData::InactivityTime, FIELD_ALL, NewerGeneration},
};

// The nested rows of the status elements.
constinit const _xmlFnc openZoneRows[] = {
    {XML_NAME, TXmlGet::Text, TVynArea::ReadOpenZoneName, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

// A separate table is needed because NAME also occurs directly under TROUBLE; only the one inside
// SENDER reaches ReadTroubleSender.
constinit const _xmlFnc senderRows[] = {
    {XML_NAME, TXmlGet::Text, TVynArea::ReadTroubleSender, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

// The trouble's own NAME has no setter and is not stored; the text kept for a trouble is its
// sender's name.
constinit const _xmlFnc troubleRows[] = {
    {XML_NAME, TXmlGet::Text, nullptr, nullptr, false},
    {XML_TYPE, TXmlGet::UnsignedDecimal, TVynArea::ReadTroubleType, nullptr, false},
    {XML_SENDER, nullptr, nullptr, senderRows, false},
    {0, nullptr, nullptr, nullptr, false},
};

// A decimal number and nothing else.
bool ParseDecimal(const std::string& text, std::uint32_t* value)
{
    const char* end = text.data() + text.size();
    // from_chars stops at the first character that is no digit, hence the check that it reached
    // the end: "12" passes, while "12a", " 12", "+12" and "-1" fail. "4294967296" fails too, as it
    // exceeds 32 bits.
    const auto [at, error] = std::from_chars(text.data(), end, *value);
    return !text.empty() && error == std::errc{} && at == end;
}

// The token of the first keyword row with exactly that name; 0 when none.
std::uint16_t ExactToken(const std::string& name)
{
    // The search starts at the second row and ends at the row with a null keyword. The comparison
    // is case-sensitive.
    for (const T_XmlKeyword* row = XmlKeywords + 1; row->keyword; ++row)
    {
        if (name == row->keyword)
            return row->token;
    }
    return XML_NONE;
}
} // namespace

// clang-format off
constinit const _xmlFnc AreaElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynArea::ReadElement, nullptr, false},
    {XML_EXIT_TIME, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_ENTRY1_TIME, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_ENTRY2_TIME, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_ENTRY3_TIME, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_DDT_TIME, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_PACS, nullptr, TVynArea::ReadElement, ReferenceRows, false},
    {XML_CARDS, nullptr, TVynArea::ReadElement, ReferenceRows, false},
    {XML_SIREN_TIME, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_LIMIT_ALARM, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_LIMIT_TAMPER, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_LIMIT_TROUBLE, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_OPTIONS, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_CURR_STATE, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_NEW_STATE, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_PERSONCOUNT, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_LIMIT_DISARMED_ANTIMASK, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_LIMIT_ARMED_ANTIMASK, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_AREA_IDLE_AUTO_ARM_TIME1, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_AREA_IDLE_AUTO_ARM_TIME2, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_AREA_IDLE_AUTO_ARM_PRE_ALERT_TIME, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_ACCOUNT, TXmlGet::Hex, TVynArea::ReadElement, nullptr, false},
    {XML_INACTIVITY_TIME, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_STAY, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_AWAY, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, nullptr, false},
    {XML_OPEN_ZONES, nullptr, TVynArea::ReadElement, AreaElementTable, false},
    {XML_OPEN_ZONE, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, openZoneRows, false},
    {XML_TROUBLES, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, AreaElementTable, false},
    {XML_TROUBLE, TXmlGet::UnsignedDecimal, TVynArea::ReadElement, troubleRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynArea::writer{AreaElementTable};

// Works on the settings in the field table; the area's state, open zones and troubles have no row
// there.
bool TVynAreaData::IsEqual(const TVynData* other) const
{
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynAreaData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynAreaData&>(*this), other, TFields(fields));
}

void TVynAreaData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    // The options are printed here as texts, chosen by the panel model in force at the time of the
    // call. Their table row is marked as not reported so that PrintFields does not give them a
    // second time as a number.
    if (PrintLabel(text, mask, AreaLabels, 1))
        PrintBitTexts(text, Options, LocationInModelSet(ModelSetA) ? AreaOptionTextsA : AreaOptionTexts);
    PrintFields(text, mask, AreaLabels, *this, TFields(fields));
}

TVynArea::TVynArea(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_AREA, type)
{
    writer.Enter();
    if (TTimerList* timers = TimerList())
    {
        // All three timers report to the same queue, which is null when the observer is no message
        // queue.
        auto* queue = dynamic_cast<TMessageQueue*>(Observer());
        m_walkTestTimer = timers->Add("Walktest led active", queue);
        m_walkTestTimer->SetOwner(this);
        // Only the walk test timer is given a value here; the siren and auto-arm timers are just
        // registered.
        m_walkTestTimer->Set(3000);
        m_sirenTimer = timers->Add("Siren active", queue);
        m_sirenTimer->SetOwner(this);
        m_autoArmTimer = timers->Add("Auto-arm delay", queue);
        m_autoArmTimer->SetOwner(this);
    }
}

TVynArea::~TVynArea()
{
    // Each timer has this area as its owner, so they are removed while the area still exists. A
    // timer added in the constructor must join this list as well.
    if (TTimerList* timers = TimerList())
    {
        for (TKovTimer* timer : {m_walkTestTimer, m_sirenTimer, m_autoArmTimer})
            timers->Delete(timer);
    }
    writer.Leave();
}

void TVynArea::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // A null buffer or parser makes this a silent no-op.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynArea::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                    bool final)
{
    // For the rows of AreaElementTable the instance is the area itself; any other or missing
    // instance is ignored.
    auto* area = instance && element ? XmlInstanceAs<TVynArea>(instance->instance) : nullptr;
    if (!area)
        return 0;
    // An element with children is reported before them and again after them. This picks the first
    // of the two calls, so that lists are reset and entries added once, ahead of their contents.
    const bool opening = subBranch && !final;
    switch (element->token)
    {
    case XML_OPEN_ZONES:
        // An OPEN_ZONES without children also empties the list, so an answer with no open zones
        // removes the earlier ones. The closing call of one with children must not clear, as it
        // would drop the zones just read.
        if (opening || !subBranch)
            area->m_status.OpenZones.clear();
        return 0;
    case XML_OPEN_ZONE:
        // A zone without children adds no entry, since only the opening call leads here.
        if (opening)
            area->BeginOpenZone(instance, element);
        return 0;
    case XML_TROUBLES:
        // Unlike OPEN_ZONES, a TROUBLES without children leaves the existing entries in place.
        if (opening)
            area->m_status.Troubles.clear();
        return 0;
    case XML_TROUBLE:
        // The blank entry gives the TYPE and SENDER rows something to fill; either may come first,
        // as they set different members.
        if (opening)
            area->m_status.Troubles.push_back({});
        return 0;
    case XML_CURR_STATE:
    case XML_STAY:
    case XML_AWAY:
        break;
    default:
        // The remaining elements are settings, left to the field table that also writes them.
        return ReadFieldElement<TVynArea>(instance, element, subBranch, final, TFields(fields));
    }
    // The diagnostics' answers: the state and what the area can be armed as.
    const std::optional<std::uint32_t> value = final ? ElementNumber(instance, element) : std::nullopt;
    // Calls before the closing one, and elements without a number, leave the earlier state and
    // arming flags as they were.
    if (!value)
        return 0;
    // The state is kept in eight bits, while STAY and AWAY become flags: 0 means the area cannot
    // be armed that way, and another number means it can.
    if (element->token == XML_CURR_STATE)
        area->m_state = static_cast<std::uint8_t>(*value);
    else if (element->token == XML_STAY)
        area->m_status.CanArmStay = *value != 0;
    else
        area->m_status.CanArmAway = *value != 0;
    return 0;
}

void TVynArea::BeginOpenZone(T_XmlInstance* instance, const T_XmlElement* element)
{
    std::uint32_t number = 0;
    // Recording the skip matters beyond this call: without it, the NAME that follows would
    // overwrite the text of the zone added before. The flag is set anew for every zone opened.
    m_zoneSkipped = !ParseDecimal(XmlAttributeText(instance, element, XML_ATTR_ID), &number);
    if (m_zoneSkipped)
        return;
    // The class name goes from keyword to token to class number. A result outside the known
    // classes becomes VYN_CLASS_NONE, so a zone with an unknown class is still listed under its
    // number.
    std::uint32_t cls = ClassOfToken(ExactToken(XmlAttributeText(instance, element, XML_ATTR_CLASS)));
    if (cls >= VYN_CLASS_COUNT)
        cls = VYN_CLASS_NONE;
    // Class and number share one value, the class from bit 16 up: class 3 with number 5 gives 3 *
    // 65536 + 5 = 196613. The text stays empty until the NAME row is read.
    m_status.OpenZones.push_back({"", cls << 16 | number});
}

std::uint16_t TVynArea::ReadOpenZoneName(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* area = instance && element ? XmlInstanceAs<TVynArea>(instance->instance) : nullptr;
    // The name belongs to the last zone, so it is dropped when that zone was skipped or the list
    // is empty.
    if (!area || !final || area->m_zoneSkipped || area->m_status.OpenZones.empty())
        return 0;
    const auto text = ElementText(instance, element);
    // An element without text sets an empty string.
    area->m_status.OpenZones.back().text = text ? text.get() : "";
    return 0;
}

std::uint16_t TVynArea::ReadTroubleType(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* area = instance && element ? XmlInstanceAs<TVynArea>(instance->instance) : nullptr;
    // Guards back(), which needs at least one trouble; the type goes to the one opened last.
    if (!area || !final || area->m_status.Troubles.empty())
        return 0;
    // If no number can be read, the object keeps the value it had from the blank entry.
    if (const std::optional<std::uint32_t> value = ElementNumber(instance, element))
        area->m_status.Troubles.back().object = *value;
    return 0;
}

std::uint16_t TVynArea::ReadTroubleSender(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* area = instance && element ? XmlInstanceAs<TVynArea>(instance->instance) : nullptr;
    // Same rule as for the type: only the closing call counts, and it needs an opened trouble.
    if (!area || !final || area->m_status.Troubles.empty())
        return 0;
    const auto text = ElementText(instance, element);
    // If a trouble holds several sender names, the last one read remains.
    area->m_status.Troubles.back().text = text ? text.get() : "";
    return 0;
}
