#include "winvyn/model/kinds/VynAction.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc ActionElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynAction::ReadElement, nullptr, false},
    {XML_ACTION, TXmlGet::UnsignedDecimal, TVynAction::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynAction::writer{ActionElementTable};

bool TVynActionData::IsEqual(const TVynData* other) const
{
    const auto* action = dynamic_cast<const TVynActionData*>(other);
    return action && TVynData::IsEqual(other) && Action == action->Action;
}

bool TVynActionData::Assign(const TVynData* other)
{
    const auto* action = dynamic_cast<const TVynActionData*>(other);
    if (!action || !TVynData::Assign(other))
        return false;
    Action = action->Action;
    return true;
}

void TVynActionData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, ActionLabels, 1))
        AppendFormat(text, "%u", Action);
}

TVynAction::TVynAction(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_ACTION, type)
{
    writer.Enter();
}

TVynAction::~TVynAction()
{
    writer.Leave();
}

void TVynAction::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        parser->AddElement(buffer, XML_ACTION, TXmlPut::UnsignedDecimal, Action);
}

std::uint16_t TVynAction::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* action = instance && element ? XmlInstanceAs<TVynAction>(instance->instance) : nullptr;
    if (!action || !final)
        return 0;
    if (element->token == XML_NAME)
    {
        if (const auto text = ElementText(instance, element))
            action->SetName(text.get());
    }
    else if (element->token == XML_ACTION)
    {
        if (const auto value = ElementNumber(instance, element))
            action->Action = static_cast<VYN_ACTION_TYPE>(*value);
    }
    return 0;
}
