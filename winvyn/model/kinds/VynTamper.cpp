#include "winvyn/model/kinds/VynTamper.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/KindXml.h"

using namespace KovLibrary;

// clang-format off
constinit const T_KeyedText TamperLabels[] = {
    {2, "Aansluit nr"},
    {0, nullptr},
};

constinit const _xmlFnc TamperElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynTamper::ReadElement, nullptr, false},
    {XML_DEVICE_ID, TXmlGet::UnsignedDecimal, TVynTamper::ReadElement, nullptr, false},
    {XML_TERMINAL_NR, TXmlGet::UnsignedDecimal, TVynTamper::ReadElement, nullptr, false},
    {XML_BYPASS, TXmlGet::UnsignedDecimal, TVynTamper::ReadElement, nullptr, false},
    {XML_CANCEL_ALARM_AT_RESTORE, TXmlGet::Bool, TVynTamper::ReadElement, nullptr, false},
    {XML_CURR_STATE, TXmlGet::UnsignedDecimal, TVynTamper::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynTamper::writer{TamperElementTable};

bool TVynTamperData::IsEqual(const TVynData* other) const
{
    const auto* tamper = dynamic_cast<const TVynTamperData*>(other);
    return tamper && TVynData::IsEqual(other) && TerminalNr == tamper->TerminalNr &&
           CancelAlarmAtRestore == tamper->CancelAlarmAtRestore;
}

bool TVynTamperData::Assign(const TVynData* other)
{
    const auto* tamper = dynamic_cast<const TVynTamperData*>(other);
    if (!tamper || !TVynData::Assign(other))
        return false;
    TerminalNr = tamper->TerminalNr;
    CancelAlarmAtRestore = tamper->CancelAlarmAtRestore;
    return true;
}

void TVynTamperData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, TamperLabels, 2))
        AppendFormat(text, "%u", TerminalNr);
}

TVynTamper::TVynTamper(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_TAMPER, type)
{
    writer.Enter();
    Connections()->GetOrCreateList(VYN_CLASS_AREA);
}

TVynTamper::~TVynTamper()
{
    writer.Leave();
}

void TVynTamper::SetBypass(bool bypass)
{
    std::uint8_t low = m_state & 0x0F;
    if (low == bypassed)
    {
        low = (m_state & wasState2) ? 2 : 1;
        m_state &= static_cast<std::uint8_t>(~wasState2);
    }
    if (bypass)
    {
        if (low == 2)
            m_state |= wasState2;
        low = bypassed;
    }
    m_state = static_cast<std::uint8_t>((m_state & 0xF0) | low);
}

void TVynTamper::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        WriteDeviceId(parser, buffer, this);
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_TERMINAL_NR, TXmlPut::UnsignedDecimal, TerminalNr);
    parser->AddElement(buffer, XML_BYPASS, TXmlPut::UnsignedDecimal, (m_state & 0x0F) == bypassed ? 1u : 0u);
    parser->AddElement(buffer, XML_CANCEL_ALARM_AT_RESTORE, TXmlPut::Bool, CancelAlarmAtRestore != 0);
}

std::uint16_t TVynTamper::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* tamper = instance && element ? XmlInstanceAs<TVynTamper>(instance->instance) : nullptr;
    if (!tamper || !final)
        return 0;
    switch (element->token)
    {
    case XML_NAME:
        if (const auto text = ElementText(instance, element))
            tamper->SetName(text.get());
        return 0;
    case XML_DEVICE_ID:
        ReadDeviceId(tamper, instance, element);
        return 0;
    case XML_CANCEL_ALARM_AT_RESTORE:
        if (const auto value = ElementBool(instance, element))
            tamper->CancelAlarmAtRestore = *value ? 1 : 0;
        return 0;
    default:
        break;
    }
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    switch (element->token)
    {
    case XML_TERMINAL_NR:
        tamper->TerminalNr = static_cast<std::uint8_t>(*value);
        break;
    case XML_BYPASS:
        tamper->SetBypass(*value != 0);
        break;
    case XML_CURR_STATE:
        tamper->m_state = static_cast<std::uint8_t>(*value);
        break;
    default:
        break;
    }
    return 0;
}
