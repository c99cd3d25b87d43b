#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/VynData.h"
#include "winvyn/model/VynEntity.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// What several entity kinds share in their records and XML forms: SIA code pairs, the
// DEVICE_ID of the module an entity sits on, and the element values that are not numbers.

// A SIA event code and its restore code, two characters each, NUL-terminated.
struct T_SiaCodes
{
    char Code[3]{};
    char Restore[3]{};

    bool operator==(const T_SiaCodes&) const = default;

    // Characters 1 and 2 of the text become the code, 3 and 4 the restore code; a shorter
    // text leaves the missing characters NUL. Null changes nothing.
    void Set(const char* text);
    // The code followed by the restore code, as written in XML.
    std::string Text() const;
    // "code restore", as reported.
    void Print(std::string& text) const;
};

constexpr T_SiaCodes SiaCodes(const char (&code)[3], const char (&restore)[3])
{
    return {{code[0], code[1], '\0'}, {restore[0], restore[1], '\0'}};
}

// The number of the first module the entity refers to (its DEVICE_ID), 0 when none.
std::uint16_t FirstModuleNumber(const TVynEntity* entity);
// Writes DEVICE_ID with FirstModuleNumber.
void WriteDeviceId(KovLibrary::TXmlParser* writer, KovLibrary::TBuffer* buffer, const TVynEntity* entity);
// Reading DEVICE_ID connects the entity to the module of that number in its configuration;
// a number that names no module changes nothing. A reference to another module the entity
// already has stays, and stays the first: the DEVICE_ID that is written next time.
void ReadDeviceId(TVynEntity* entity, KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element);

// The element's value read by TXmlGet::Bool or TXmlGet::Ip, freed here; none when none.
std::optional<bool> ElementBool(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element);
std::optional<std::array<std::uint8_t, 4>> ElementIp(KovLibrary::T_XmlInstance* instance,
                                                     KovLibrary::T_XmlElement* element);

// Writes the entity's list of that index when it holds a reference, else the empty list
// element.
void WriteFilledList(KovLibrary::TXmlParser* writer, KovLibrary::TBuffer* buffer, const TVynEntity* entity,
                     std::uint8_t index);
