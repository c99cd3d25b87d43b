/*
 * Moves the contact texts between a TNaw record and its XML element. One table pairs slots with
 * tokens: writing walks it in order, reading searches it by token. For reading, ReadNawElement
 * makes the record the child instance, and the row handlers then store each text in it.
 */
#include "winvyn/shell/Naw.h"

#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/shell/DatabaseXml.h"

using namespace KovLibrary;

namespace
{
// Written in this order; mobile after fax, unlike the slots.
constexpr std::uint16_t writeOrder[TNaw::NAW_SLOTS][2] = {
    {TNaw::NAW_NAME, XML_NAME},
    {TNaw::NAW_COMPANY, XML_COMPANY},
    {TNaw::NAW_ADDRESS, XML_ADDRESS},
    {TNaw::NAW_POSTCODE, XML_POSTCODE},
    {TNaw::NAW_PLACE, XML_PLACE},
    {TNaw::NAW_COUNTRY, XML_COUNTRY},
    {TNaw::NAW_PHONE, XML_PHONE_NUMBER},
    {TNaw::NAW_FAX, XML_FAX_NUMBER},
    {TNaw::NAW_MOBILE, XML_MOBILE_NUMBER},
    {TNaw::NAW_EMAIL, XML_EMAIL},
};

// Goes by token, not by row position: the mobile token stands in the ninth row but gives slot 7,
// and fax in the eighth gives slot 8. An unknown token gives NAW_SLOTS, which SetText ignores.
unsigned SlotOf(std::uint16_t token)
{
    for (const auto& row : writeOrder)
    {
        if (row[1] == token)
            return row[0];
    }
    return TNaw::NAW_SLOTS;
}

// One handler serves all rows, since the element's token selects the slot. The static_cast relies
// on the instance being a TNaw.
std::uint16_t ReadNawText(T_XmlInstance* instance, T_XmlElement* element, bool, bool)
{
    auto* naw = static_cast<TNaw*>(instance->instance);
    if (naw)
        naw->SetText(SlotOf(element->token), ElementString(instance, element).c_str());
    return 0;
}
} // namespace

void TNaw::SetText(unsigned slot, const char* text)
{
    // The null test is needed because a std::string must not be assigned from a null pointer.
    if (slot < NAW_SLOTS)
        m_texts[slot] = text ? text : "";
}

void TNaw::SetAll(const char* const texts[NAW_SLOTS])
{
    for (unsigned slot = 0; slot < NAW_SLOTS; ++slot)
        SetText(slot, texts[slot]);
}

void TNaw::WriteXml(TBuffer* buffer) const
{
    TXmlParser& writer = DatabaseWriter();
    writer.BeginElement(buffer, XML_NAW, nullptr, false);
    for (const auto& row : writeOrder)
        WriteTextElement(buffer, row[1], m_texts[row[0]]);
    writer.EndElement(buffer, XML_NAW);
}

std::uint16_t ReadNawElement(T_XmlInstance* instance, TNaw* naw, bool subBranch, bool final)
{
    // Only the opening of a branch sets the child instance; the final call leaves it untouched.
    if (subBranch && !final)
        instance->childInstance = naw;
    return 0;
}

// clang-format off
constinit const _xmlFnc NawRows[] = {
    {XML_NAME, ReadRawText, ReadNawText, nullptr, false},
    {XML_COMPANY, ReadRawText, ReadNawText, nullptr, false},
    {XML_ADDRESS, ReadRawText, ReadNawText, nullptr, false},
    {XML_POSTCODE, ReadRawText, ReadNawText, nullptr, false},
    {XML_PLACE, ReadRawText, ReadNawText, nullptr, false},
    {XML_COUNTRY, ReadRawText, ReadNawText, nullptr, false},
    {XML_PHONE_NUMBER, ReadRawText, ReadNawText, nullptr, false},
    {XML_MOBILE_NUMBER, ReadRawText, ReadNawText, nullptr, false},
    {XML_FAX_NUMBER, ReadRawText, ReadNawText, nullptr, false},
    {XML_EMAIL, ReadRawText, ReadNawText, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on
