#pragma once
// What an entity writes and reports, as strings for the kinds' tests.

#include "kov/runtime/Buffer.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>
#include <string>

inline std::string EntityXml(const TVynEntity* entity, std::int32_t mask)
{
    KovLibrary::TBuffer buffer;
    entity->WriteXml(&buffer, mask);
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
}

inline std::string EntityReport(const TVynEntity* entity, std::int32_t mask)
{
    std::string text;
    entity->Print(text, mask);
    return text;
}

// A report line: the label padded to 30 columns, "= " and the value.
inline std::string ReportLine(std::string label, const std::string& value)
{
    label.resize(30, ' ');
    return "\n" + label + "= " + value;
}

// A configuration document with one entity element, inside its list element when there is one.
inline std::string EntityDocument(const char* list, const char* element, std::uint32_t number,
                                  const std::string& children)
{
    const std::string entity = std::string("<") + element + " id=\"" + std::to_string(number) + "\">" +
                               children + "</" + element + ">";
    const std::string inList = list ? std::string("<") + list + ">" + entity + "</" + list + ">" : entity;
    return "<CONFIGURATION>" + inList + "</CONFIGURATION>";
}
