#pragma once

#include "kov/runtime/Buffer.h"
#include "kov/runtime/XmlParser.h"

#include <array>
#include <string>

// Name, address and contact data of a program user or a site. An empty text counts as none.
class TNaw
{
public:
    enum T_Slot : unsigned
    {
        NAW_NAME,
        NAW_COMPANY,
        NAW_ADDRESS,
        NAW_POSTCODE,
        NAW_PLACE,
        NAW_COUNTRY,
        NAW_PHONE,
        NAW_MOBILE,
        NAW_FAX,
        NAW_EMAIL,
        NAW_SLOTS
    };

    const std::string& Text(unsigned slot) const { return m_texts.at(slot); }
    // Null clears; a slot out of range changes nothing.
    void SetText(unsigned slot, const char* text);
    void Assign(const TNaw& other) { m_texts = other.m_texts; }
    // The ten texts in slot order; null entries clear.
    void SetAll(const char* const texts[NAW_SLOTS]);
    bool operator==(const TNaw&) const = default;

    // Appends the NAW element.
    void WriteXml(KovLibrary::TBuffer* buffer) const;

private:
    std::array<std::string, NAW_SLOTS> m_texts;
};

// The NAW element's children in any order; the instance is the TNaw.
extern const KovLibrary::_xmlFnc NawRows[];
// What the handler of a NAW row does: hands the element's children to the record.
std::uint16_t ReadNawElement(KovLibrary::T_XmlInstance* instance, TNaw* naw, bool subBranch, bool final);
