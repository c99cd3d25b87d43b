#include "winvyn/model/kinds/VynArea.h"

#include "kov/runtime/Timer.h"
#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynShell.h"

#include <charconv>
#include <cstring>
#include <span>

using namespace KovLibrary;

namespace
{
// The 8-bit fields and the elements that carry them, in the writer's order from EXIT_TIME.
struct T_ByteField
{
    std::uint16_t token;
    std::int32_t bit;
    std::uint8_t TVynAreaData::*field;
};

constexpr T_ByteField byteFields[] = {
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
};

// Written only for ModelSetA panels.
constexpr T_ByteField idleFields[] = {
    {XML_AREA_IDLE_AUTO_ARM_TIME1, 16384, &TVynAreaData::AreaIdleAutoArmTime1},
    {XML_AREA_IDLE_AUTO_ARM_TIME2, 32768, &TVynAreaData::AreaIdleAutoArmTime2},
    {XML_AREA_IDLE_AUTO_ARM_PRE_ALERT_TIME, 65536, &TVynAreaData::AreaIdleAutoArmPreAlertTime},
};

// The nested rows of the status elements.
constinit const _xmlFnc openZoneRows[] = {
    {XML_NAME, TXmlGet::Text, TVynArea::ReadOpenZoneName, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

constinit const _xmlFnc senderRows[] = {
    {XML_NAME, TXmlGet::Text, TVynArea::ReadTroubleSender, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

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
    const auto [at, error] = std::from_chars(text.data(), end, *value);
    return !text.empty() && error == std::errc{} && at == end;
}

// The token of the first keyword row with exactly that name; 0 when none.
std::uint16_t ExactToken(const std::string& name)
{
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

bool TVynAreaData::IsEqual(const TVynData* other) const
{
    const auto* area = dynamic_cast<const TVynAreaData*>(other);
    if (!area || !TVynData::IsEqual(other))
        return false;
    for (const T_ByteField& field : byteFields)
    {
        if (this->*field.field != area->*field.field)
            return false;
    }
    for (const T_ByteField& field : idleFields)
    {
        if (this->*field.field != area->*field.field)
            return false;
    }
    return Options == area->Options && Account == area->Account && InactivityTime == area->InactivityTime;
}

bool TVynAreaData::Assign(const TVynData* other)
{
    const auto* area = dynamic_cast<const TVynAreaData*>(other);
    if (!area || !TVynData::Assign(other))
        return false;
    for (const T_ByteField& field : byteFields)
        this->*field.field = area->*field.field;
    for (const T_ByteField& field : idleFields)
        this->*field.field = area->*field.field;
    Options = area->Options;
    Account = area->Account;
    InactivityTime = area->InactivityTime;
    return true;
}

void TVynAreaData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, AreaLabels, 1))
        PrintBitTexts(text, Options, LocationInModelSet(ModelSetA) ? AreaOptionTextsA : AreaOptionTexts);
    for (const T_ByteField& field : byteFields)
    {
        if (PrintLabel(text, mask, AreaLabels, field.bit))
            AppendFormat(text, "%u", this->*field.field);
    }
    for (const T_ByteField& field : idleFields)
    {
        if (PrintLabel(text, mask, AreaLabels, field.bit))
            AppendFormat(text, "%u", this->*field.field);
    }
    if (PrintLabel(text, mask, AreaLabels, 131072))
        AppendFormat(text, "%06X", Account);
    if (PrintLabel(text, mask, AreaLabels, 262144))
        AppendFormat(text, "%u", InactivityTime);
}

TVynArea::TVynArea(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_AREA, type)
{
    writer.Enter();
    if (TTimerList* timers = TimerList())
    {
        auto* queue = dynamic_cast<TMessageQueue*>(Observer());
        m_walkTestTimer = timers->Add("Walktest led active", queue);
        m_walkTestTimer->SetOwner(this);
        m_walkTestTimer->Set(3000);
        m_sirenTimer = timers->Add("Siren active", queue);
        m_sirenTimer->SetOwner(this);
        m_autoArmTimer = timers->Add("Auto-arm delay", queue);
        m_autoArmTimer->SetOwner(this);
    }
}

TVynArea::~TVynArea()
{
    if (TTimerList* timers = TimerList())
    {
        for (TKovTimer* timer : {m_walkTestTimer, m_sirenTimer, m_autoArmTimer})
            timers->Delete(timer);
    }
    writer.Leave();
}

void TVynArea::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    for (const T_ByteField& field : byteFields)
    {
        if (XmlFieldSelected(mask, field.bit))
            parser->AddElement(buffer, field.token, TXmlPut::UnsignedDecimal, this->*field.field);
    }
    if (XmlFieldSelected(mask, 1))
        parser->AddElement(buffer, XML_OPTIONS, TXmlPut::UnsignedDecimal, Options);
    if (XmlFieldSelected(mask, 8192))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_PAC);
    if (!LocationInModelSet(ModelSetA))
        return;
    for (const T_ByteField& field : idleFields)
    {
        if (XmlFieldSelected(mask, field.bit))
            parser->AddElement(buffer, field.token, TXmlPut::UnsignedDecimal, this->*field.field);
    }
    if (XmlFieldSelected(mask, 131072))
        parser->AddElement(buffer, XML_ACCOUNT, TXmlPut::Hex, Account);
    if (XmlFieldSelected(mask, 262144))
        parser->AddElement(buffer, XML_INACTIVITY_TIME, TXmlPut::UnsignedDecimal, InactivityTime);
}

std::uint16_t TVynArea::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                    bool final)
{
    auto* area = instance && element ? XmlInstanceAs<TVynArea>(instance->instance) : nullptr;
    if (!area)
        return 0;
    const bool opening = subBranch && !final;
    const bool empty = !subBranch;
    switch (element->token)
    {
    case XML_PACS:
        ReadConnectionList(area, instance, VYN_CLASS_PAC, subBranch, final);
        return 0;
    case XML_CARDS:
    case XML_NEW_STATE:
    case XML_PERSONCOUNT:
        return 0;
    case XML_OPEN_ZONES:
        if (opening || empty)
            area->m_status.OpenZones.clear();
        return 0;
    case XML_OPEN_ZONE:
        if (opening)
            area->BeginOpenZone(instance, element);
        return 0;
    case XML_TROUBLES:
        if (opening)
            area->m_status.Troubles.clear();
        return 0;
    case XML_TROUBLE:
        if (opening)
            area->m_status.Troubles.push_back({});
        return 0;
    default:
        break;
    }
    if (!final)
        return 0;
    if (element->token == XML_NAME)
    {
        if (const auto text = ElementText(instance, element))
            area->SetName(text.get());
        return 0;
    }
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    for (const auto& fields :
         {std::span<const T_ByteField>(byteFields), std::span<const T_ByteField>(idleFields)})
    {
        for (const T_ByteField& field : fields)
        {
            if (field.token == element->token)
            {
                area->*field.field = static_cast<std::uint8_t>(*value);
                return 0;
            }
        }
    }
    switch (element->token)
    {
    case XML_OPTIONS:
        area->Options = *value;
        break;
    case XML_CURR_STATE:
        area->m_state = static_cast<std::uint8_t>(*value);
        break;
    case XML_ACCOUNT:
        area->Account = *value;
        break;
    case XML_INACTIVITY_TIME:
        area->InactivityTime = *value;
        break;
    case XML_STAY:
        area->m_status.CanArmStay = *value != 0;
        break;
    case XML_AWAY:
        area->m_status.CanArmAway = *value != 0;
        break;
    default:
        break;
    }
    return 0;
}

void TVynArea::BeginOpenZone(T_XmlInstance* instance, const T_XmlElement* element)
{
    std::uint32_t number = 0;
    m_zoneSkipped = !ParseDecimal(XmlAttributeText(instance, element, XML_ATTR_ID), &number);
    if (m_zoneSkipped)
        return;
    std::uint32_t cls = ClassOfToken(ExactToken(XmlAttributeText(instance, element, XML_ATTR_CLASS)));
    if (cls >= VYN_CLASS_COUNT)
        cls = VYN_CLASS_NONE;
    m_status.OpenZones.push_back({"", cls << 16 | number});
}

std::uint16_t TVynArea::ReadOpenZoneName(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* area = instance && element ? XmlInstanceAs<TVynArea>(instance->instance) : nullptr;
    if (!area || !final || area->m_zoneSkipped || area->m_status.OpenZones.empty())
        return 0;
    const auto text = ElementText(instance, element);
    area->m_status.OpenZones.back().text = text ? text.get() : "";
    return 0;
}

std::uint16_t TVynArea::ReadTroubleType(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* area = instance && element ? XmlInstanceAs<TVynArea>(instance->instance) : nullptr;
    if (!area || !final || area->m_status.Troubles.empty())
        return 0;
    if (const std::optional<std::uint32_t> value = ElementNumber(instance, element))
        area->m_status.Troubles.back().object = *value;
    return 0;
}

std::uint16_t TVynArea::ReadTroubleSender(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* area = instance && element ? XmlInstanceAs<TVynArea>(instance->instance) : nullptr;
    if (!area || !final || area->m_status.Troubles.empty())
        return 0;
    const auto text = ElementText(instance, element);
    area->m_status.Troubles.back().text = text ? text.get() : "";
    return 0;
}
