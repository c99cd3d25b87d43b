#include "winvyn/model/kinds/VynMobitex.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc MobitexElementTable[] = {
    {XML_USE_MOBITEX, TXmlGet::UnsignedDecimal, TVynMobitex::ReadMobitexElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

// The writer needs no rows: the configuration's grammar reads through the table above.
constinit TVynClassParser TVynMobitex::writer{nullptr};

bool TVynMobitexData::IsEqual(const TVynData* other) const
{
    const auto* mobitex = dynamic_cast<const TVynMobitexData*>(other);
    return mobitex && TVynData::IsEqual(other) && UseMobitex == mobitex->UseMobitex;
}

bool TVynMobitexData::Assign(const TVynData* other)
{
    const auto* mobitex = dynamic_cast<const TVynMobitexData*>(other);
    if (!mobitex || !TVynData::Assign(other))
        return false;
    UseMobitex = mobitex->UseMobitex;
    return true;
}

TVynMobitex::TVynMobitex(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_MOBITEX, type)
{
    writer.Enter();
}

TVynMobitex::~TVynMobitex()
{
    writer.Leave();
}

void TVynMobitex::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (buffer && parser && XmlFieldSelected(mask, 0x1))
        parser->AddElement(buffer, XML_USE_MOBITEX, TXmlPut::UnsignedDecimal, UseMobitex);
}

std::uint16_t TVynMobitex::ReadMobitexElement(T_XmlInstance* instance, T_XmlElement* element, bool,
                                              bool final)
{
    auto* mobitex = instance && element ? XmlInstanceAs<TVynMobitex>(instance->instance) : nullptr;
    if (!mobitex || !final || element->token != XML_USE_MOBITEX)
        return 0;
    if (const auto value = ElementNumber(instance, element))
        mobitex->UseMobitex = static_cast<std::uint8_t>(*value);
    return 0;
}
