#include "winvyn/model/kinds/VynKeyfob.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/VynDB.h"

using namespace KovLibrary;

namespace
{
// The keys and their elements, in the writer's order, with their mask bits.
struct T_Key
{
    std::uint16_t token;
    std::int32_t bit;
    E_FncKeyfobKeys TVynKeyfobData::*function;
};

constexpr T_Key keys[] = {
    {XML_KEY1_FNC, 8, &TVynKeyfobData::Key1Fnc},   {XML_KEY2_FNC, 16, &TVynKeyfobData::Key2Fnc},
    {XML_KEY3_FNC, 32, &TVynKeyfobData::Key3Fnc},  {XML_KEY4_FNC, 64, &TVynKeyfobData::Key4Fnc},
    {XML_KEY5_FNC, 128, &TVynKeyfobData::Key5Fnc},
};
} // namespace

// clang-format off
constinit const _xmlFnc KeyfobElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynKeyfob::ReadElement, nullptr, false},
    {XML_DEVICE_ID, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_DEVICE_NR, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_USERS, nullptr, TVynKeyfob::ReadElement, ReferenceRows, false},
    {XML_KEY1_FNC, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_KEY2_FNC, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_KEY3_FNC, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_KEY4_FNC, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_KEY5_FNC, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {XML_ID_NUMBER, TXmlGet::UnsignedDecimal, TVynKeyfob::ReadElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynKeyfob::writer{KeyfobElementTable};

bool TVynKeyfobData::IsEqual(const TVynData* other) const
{
    const auto* keyfob = dynamic_cast<const TVynKeyfobData*>(other);
    if (!keyfob || !TVynData::IsEqual(other) || DeviceNr != keyfob->DeviceNr || IdNumber != keyfob->IdNumber)
        return false;
    for (const T_Key& key : keys)
    {
        if (this->*key.function != keyfob->*key.function)
            return false;
    }
    return true;
}

bool TVynKeyfobData::Assign(const TVynData* other)
{
    const auto* keyfob = dynamic_cast<const TVynKeyfobData*>(other);
    if (!keyfob || !TVynData::Assign(other))
        return false;
    DeviceNr = keyfob->DeviceNr;
    IdNumber = keyfob->IdNumber;
    for (const T_Key& key : keys)
        this->*key.function = keyfob->*key.function;
    return true;
}

TVynKeyfob::TVynKeyfob(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_KEYFOB, type)
{
    writer.Enter();
}

TVynKeyfob::~TVynKeyfob()
{
    writer.Leave();
}

void TVynKeyfob::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 1))
    {
        const TVynEntity* module = ConnectedEntity(VYN_CLASS_MODULE, 0);
        parser->AddElement(buffer, XML_DEVICE_ID, TXmlPut::UnsignedDecimal,
                           static_cast<std::uint16_t>(module ? module->Index() : 0));
    }
    if (XmlFieldSelected(mask, 2))
        parser->AddElement(buffer, XML_DEVICE_NR, TXmlPut::UnsignedDecimal, DeviceNr);
    if (XmlFieldSelected(mask, 4))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_USER);
    for (const T_Key& key : keys)
    {
        if (XmlFieldSelected(mask, key.bit))
            parser->AddElement(buffer, key.token, TXmlPut::UnsignedDecimal, this->*key.function);
    }
    if (XmlFieldSelected(mask, 256))
        parser->AddElement(buffer, XML_ID_NUMBER, TXmlPut::UnsignedDecimal, IdNumber);
}

std::uint16_t TVynKeyfob::ReadElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    auto* keyfob = instance && element ? XmlInstanceAs<TVynKeyfob>(instance->instance) : nullptr;
    if (!keyfob)
        return 0;
    if (element->token == XML_USERS)
    {
        ReadConnectionList(keyfob, instance, VYN_CLASS_USER, subBranch, final);
        return 0;
    }
    if (!final)
        return 0;
    if (element->token == XML_NAME)
    {
        if (const auto text = ElementText(instance, element))
            keyfob->SetName(text.get());
        return 0;
    }
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    for (const T_Key& key : keys)
    {
        if (key.token == element->token)
        {
            keyfob->*key.function = static_cast<E_FncKeyfobKeys>(*value);
            return 0;
        }
    }
    switch (element->token)
    {
    case XML_DEVICE_ID:
        if (TVynDB* configuration = keyfob->Configuration())
        {
            if (TVynEntity* module = configuration->GetOrCreateList(VYN_CLASS_MODULE)->Get(*value))
                keyfob->Connect(module);
        }
        break;
    case XML_DEVICE_NR:
        keyfob->DeviceNr = static_cast<std::uint8_t>(*value);
        break;
    case XML_ID_NUMBER:
        keyfob->IdNumber = *value;
        break;
    default:
        break;
    }
    return 0;
}
