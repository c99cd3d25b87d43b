#include "winvyn/model/kinds/VynBandit.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindXml.h"

using namespace KovLibrary;

namespace
{
// The rows both kinds read alike: the name, the module and the areas. True when handled.
bool ReadCommon(TVynEntity* entity, T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                bool final)
{
    switch (element->token)
    {
    case XML_AREAS:
        ReadConnectionList(entity, instance, VYN_CLASS_AREA, subBranch, final);
        return true;
    case XML_NAME:
        if (final)
        {
            if (const auto text = ElementText(instance, element))
                entity->SetName(text.get());
        }
        return true;
    case XML_DEVICE_ID:
        if (final)
            ReadDeviceId(entity, instance, element);
        return true;
    default:
        return !final;
    }
}
} // namespace

// clang-format off
constinit const T_KeyedText FogLabels[] = {
    {2, "Mist uitstoot tijd"},
    {0, nullptr},
};

constinit const _xmlFnc BanditElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynBandit::ReadElement, nullptr, false},
    {XML_FOG_TIME, TXmlGet::UnsignedDecimal, TVynBandit::ReadElement, nullptr, false},
    {XML_IN_TEST, TXmlGet::Bool, TVynBandit::ReadElement, nullptr, false},
    {XML_DEVICE_ID, TXmlGet::UnsignedDecimal, TVynBandit::ReadElement, nullptr, false},
    {XML_AREAS, nullptr, TVynBandit::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};

constinit const _xmlFnc SmokeElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynSmoke::ReadElement, nullptr, false},
    {XML_FOG_TIME, TXmlGet::UnsignedDecimal, TVynSmoke::ReadElement, nullptr, false},
    {XML_PANIC_FOG_TIME, TXmlGet::UnsignedDecimal, TVynSmoke::ReadElement, nullptr, false},
    {XML_DEVICE_ID, TXmlGet::UnsignedDecimal, TVynSmoke::ReadElement, nullptr, false},
    {XML_UID, TXmlGet::UnsignedDecimal, TVynSmoke::ReadElement, nullptr, false},
    {XML_AREAS, nullptr, TVynSmoke::ReadElement, ReferenceRows, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynBandit::writer{BanditElementTable};
constinit TVynClassParser TVynSmoke::writer{SmokeElementTable};

bool TVynBanditData::IsEqual(const TVynData* other) const
{
    const auto* bandit = dynamic_cast<const TVynBanditData*>(other);
    return bandit && TVynData::IsEqual(other) && FogTime == bandit->FogTime;
}

bool TVynBanditData::Assign(const TVynData* other)
{
    const auto* bandit = dynamic_cast<const TVynBanditData*>(other);
    if (!bandit || !TVynData::Assign(other))
        return false;
    FogTime = bandit->FogTime;
    return true;
}

void TVynBanditData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, FogLabels, 2))
        AppendFormat(text, "%u", FogTime);
}

TVynBandit::TVynBandit(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_BANDIT, type)
{
    writer.Enter();
}

TVynBandit::~TVynBandit()
{
    writer.Leave();
}

void TVynBandit::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        WriteDeviceId(parser, buffer, this);
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_FOG_TIME, TXmlPut::UnsignedDecimal, FogTime);
    parser->AddElement(buffer, XML_IN_TEST, TXmlPut::Bool, InTest);
    if (XmlFieldSelected(mask, 4))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_AREA);
}

std::uint16_t TVynBandit::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    auto* bandit = instance && element ? XmlInstanceAs<TVynBandit>(instance->instance) : nullptr;
    if (!bandit || ReadCommon(bandit, instance, element, subBranch, final))
        return 0;
    if (element->token == XML_IN_TEST)
    {
        if (const auto value = ElementBool(instance, element))
            bandit->InTest = *value;
    }
    else if (element->token == XML_FOG_TIME)
    {
        if (const auto value = ElementNumber(instance, element))
            bandit->FogTime = static_cast<std::uint8_t>(*value);
    }
    return 0;
}

bool TVynSmokeData::IsEqual(const TVynData* other) const
{
    const auto* smoke = dynamic_cast<const TVynSmokeData*>(other);
    return smoke && TVynData::IsEqual(other) && FogTime == smoke->FogTime &&
           PanicFogTime == smoke->PanicFogTime && Uid == smoke->Uid;
}

bool TVynSmokeData::Assign(const TVynData* other)
{
    const auto* smoke = dynamic_cast<const TVynSmokeData*>(other);
    if (!smoke || !TVynData::Assign(other))
        return false;
    FogTime = smoke->FogTime;
    PanicFogTime = smoke->PanicFogTime;
    Uid = smoke->Uid;
    return true;
}

void TVynSmokeData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, FogLabels, 2))
        AppendFormat(text, "%u", FogTime);
}

TVynSmoke::TVynSmoke(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_SMOKE, type)
{
    writer.Enter();
}

TVynSmoke::~TVynSmoke()
{
    writer.Leave();
}

void TVynSmoke::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
        WriteDeviceId(parser, buffer, this);
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_FOG_TIME, TXmlPut::UnsignedDecimal, FogTime);
    if (XmlFieldSelected(mask, 4))
        parser->AddElement(buffer, XML_PANIC_FOG_TIME, TXmlPut::UnsignedDecimal, PanicFogTime);
    if (XmlFieldSelected(mask, 8))
        parser->AddElement(buffer, XML_UID, TXmlPut::UnsignedDecimal, Uid);
    if (XmlFieldSelected(mask, 16))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_AREA);
}

std::uint16_t TVynSmoke::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                     bool final)
{
    auto* smoke = instance && element ? XmlInstanceAs<TVynSmoke>(instance->instance) : nullptr;
    if (!smoke || ReadCommon(smoke, instance, element, subBranch, final))
        return 0;
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    switch (element->token)
    {
    case XML_FOG_TIME:
        smoke->FogTime = *value;
        break;
    case XML_PANIC_FOG_TIME:
        smoke->PanicFogTime = *value;
        break;
    case XML_UID:
        smoke->Uid = static_cast<std::uint8_t>(*value);
        break;
    default:
        break;
    }
    return 0;
}
