#include "winvyn/model/kinds/VynLedTablet.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc LedTabletElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynLedTablet::ReadElement, nullptr, false},
    {XML_DEVICES, nullptr, TVynLedTablet::ReadElement, ReferenceRows, false},
    {XML_COLOR_AMB_ACTIVE, TXmlGet::UnsignedDecimal, TVynLedTablet::ReadElement, nullptr, false},
    {XML_AREAS, nullptr, TVynLedTablet::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynLedTablet::writer{LedTabletElementTable};

bool TVynLedTabletData::IsEqual(const TVynData* other) const
{
    const auto* tablet = dynamic_cast<const TVynLedTabletData*>(other);
    return tablet && TVynData::IsEqual(other) && ColorAmbActive == tablet->ColorAmbActive;
}

bool TVynLedTabletData::Assign(const TVynData* other)
{
    const auto* tablet = dynamic_cast<const TVynLedTabletData*>(other);
    if (!tablet || !TVynData::Assign(other))
        return false;
    ColorAmbActive = tablet->ColorAmbActive;
    return true;
}

TVynLedTablet::TVynLedTablet(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_LED_TABLET, type)
{
    writer.Enter();
}

TVynLedTablet::~TVynLedTablet()
{
    writer.Leave();
}

void TVynLedTablet::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_MODULE);
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_COLOR_AMB_ACTIVE, TXmlPut::UnsignedDecimal, ColorAmbActive);
}

std::uint16_t TVynLedTablet::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                         bool final)
{
    auto* tablet = instance && element ? XmlInstanceAs<TVynLedTablet>(instance->instance) : nullptr;
    if (!tablet)
        return 0;
    switch (element->token)
    {
    case XML_DEVICES:
    case XML_AREAS:
        ReadConnectionList(tablet, instance, ClassOfToken(element->token), subBranch, final);
        return 0;
    default:
        break;
    }
    if (!final)
        return 0;
    if (element->token == XML_NAME)
    {
        if (const auto text = ElementText(instance, element))
            tablet->SetName(text.get());
    }
    else if (element->token == XML_COLOR_AMB_ACTIVE)
    {
        if (const auto value = ElementNumber(instance, element))
            tablet->ColorAmbActive = *value;
    }
    return 0;
}
