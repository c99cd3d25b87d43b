#include "winvyn/model/kinds/VynInovonics.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc InovonicsElementTable[] = {
    {XML_XML_SUPERVISION_RECEIVER, TXmlGet::UnsignedDecimal, TVynInovonics::ReadElement, nullptr, false},
    {XML_XML_SUPERVISION_REPEATER, TXmlGet::UnsignedDecimal, TVynInovonics::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynInovonics::writer{InovonicsElementTable};

bool TVynInovonicsData::IsEqual(const TVynData* other) const
{
    const auto* receiver = dynamic_cast<const TVynInovonicsData*>(other);
    return receiver && TVynData::IsEqual(other) &&
           XmlSupervisionReceiver == receiver->XmlSupervisionReceiver &&
           XmlSupervisionRepeater == receiver->XmlSupervisionRepeater;
}

bool TVynInovonicsData::Assign(const TVynData* other)
{
    const auto* receiver = dynamic_cast<const TVynInovonicsData*>(other);
    if (!receiver || !TVynData::Assign(other))
        return false;
    XmlSupervisionReceiver = receiver->XmlSupervisionReceiver;
    XmlSupervisionRepeater = receiver->XmlSupervisionRepeater;
    return true;
}

void TVynInovonicsData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, InovonicsLabels, 1))
        AppendFormat(text, "%u", XmlSupervisionReceiver);
    if (PrintLabel(text, mask, InovonicsLabels, 2))
        AppendFormat(text, "%u", XmlSupervisionRepeater);
}

TVynInovonics::TVynInovonics(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_INOVONICS, type)
{
    writer.Enter();
}

TVynInovonics::~TVynInovonics()
{
    writer.Leave();
}

void TVynInovonics::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlFieldSelected(mask, 1))
        parser->AddElement(buffer, XML_XML_SUPERVISION_RECEIVER, TXmlPut::UnsignedDecimal,
                           XmlSupervisionReceiver);
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_XML_SUPERVISION_REPEATER, TXmlPut::UnsignedDecimal,
                           XmlSupervisionRepeater);
}

std::uint16_t TVynInovonics::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* receiver =
        instance && element && final ? XmlInstanceAs<TVynInovonics>(instance->instance) : nullptr;
    const auto value = receiver ? ElementNumber(instance, element) : std::nullopt;
    if (!value)
        return 0;
    if (element->token == XML_XML_SUPERVISION_RECEIVER)
        receiver->XmlSupervisionReceiver = *value;
    else if (element->token == XML_XML_SUPERVISION_REPEATER)
        receiver->XmlSupervisionRepeater = *value;
    return 0;
}
