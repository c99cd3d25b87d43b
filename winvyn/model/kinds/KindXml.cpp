/*
 * Shared helpers that move values between entity records and XML. A four-character SIA text is
 * split into two terminated halves and joined again for output. The DEVICE_ID written is the index
 * of the first connected module, and reading it turns the number back into a connection through
 * the configuration. The typed getters return an empty optional when the instance, parser, element
 * or value is missing, so callers can tell "no value" from false or zero.
 */
#include "winvyn/model/kinds/KindXml.h"

#include "kov/runtime/XmlPut.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynConnectionDB.h"

#include <cstring>
#include <memory>

using namespace KovLibrary;

void T_SiaCodes::Set(const char* text)
{
    if (!text)
        return;
    // Stopping at four characters cuts longer texts and lets an unterminated four-character buffer
    // be passed. The zeroed array supplies the rest: "BAB" gives Code "BA" and Restore "B".
    const std::size_t length = strnlen(text, 4);
    char padded[4]{};
    std::memcpy(padded, text, length);
    Code[0] = padded[0];
    Code[1] = padded[1];
    Code[2] = '\0';
    Restore[0] = padded[2];
    Restore[1] = padded[3];
    Restore[2] = '\0';
}

std::string T_SiaCodes::Text() const
{
    return std::string(Code) + Restore;
}

void T_SiaCodes::Print(std::string& text) const
{
    TVynData::AppendFormat(text, "%s", (std::string(Code) + " " + Restore).c_str());
}

std::uint16_t FirstModuleNumber(const TVynEntity* entity)
{
    const TVynEntity* module = entity ? entity->ConnectedEntity(VYN_CLASS_MODULE, 0) : nullptr;
    // No entity and no module both give 0, so a written 0 stands for no reference.
    return module ? static_cast<std::uint16_t>(module->Index()) : 0;
}

void WriteDeviceId(TXmlParser* writer, TBuffer* buffer, const TVynEntity* entity)
{
    writer->AddElement(buffer, XML_DEVICE_ID, TXmlPut::UnsignedDecimal, FirstModuleNumber(entity));
}

void ReadDeviceId(TVynEntity* entity, T_XmlInstance* instance, T_XmlElement* element)
{
    const std::optional<std::uint32_t> number = ElementNumber(instance, element);
    if (!entity || !number)
        return;
    TVynEntity* module = entity->FindInConfiguration(VYN_CLASS_MODULE, *number);
    // The result is connected only if its kind really is a module.
    if (module && module->Kind() == VYN_CLASS_MODULE)
        entity->Connect(module);
}

std::optional<bool> ElementBool(T_XmlInstance* instance, T_XmlElement* element)
{
    if (!instance || !instance->parser || !element)
        return std::nullopt;
    // The pointer takes over the parser's value and deletes it as a single bool, so the element's
    // row must use a getter that allocates one.
    const std::unique_ptr<bool> value(static_cast<bool*>(instance->parser->GetElementData(element)));
    if (!value)
        return std::nullopt;
    return *value;
}

std::optional<std::array<std::uint8_t, 4>> ElementIp(T_XmlInstance* instance, T_XmlElement* element)
{
    if (!instance || !instance->parser || !element)
        return std::nullopt;
    // The array form is needed because the getter's result is released with delete[]; four bytes
    // are read from it, so this suits only rows whose getter yields an IP address.
    const std::unique_ptr<unsigned char[]> value(
        static_cast<unsigned char*>(instance->parser->GetElementData(element)));
    if (!value)
        return std::nullopt;
    return std::array<std::uint8_t, 4>{value[0], value[1], value[2], value[3]};
}

void WriteFilledList(TXmlParser* writer, TBuffer* buffer, const TVynEntity* entity, std::uint8_t index)
{
    const TVynElementList* list = entity ? entity->Connections()->GetList(index) : nullptr;
    // A null entity, a missing list and an empty one all end in the else branch, which still
    // writes the list's element.
    if (list && list->First())
        list->WriteXml(buffer);
    else if (writer && buffer)
        writer->AddElement(buffer, ListToken(index));
}
