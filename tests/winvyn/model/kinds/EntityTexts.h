#pragma once
// What an entity writes and reports, as strings for the kinds' tests.

#include "kov/runtime/Buffer.h"
#include "tests/winvyn/model/ModelFakes.h"
#include "winvyn/model/VynEntity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// Each change, made to the second of two new entities of the class, makes them unequal; Assign
// makes them equal again, entities included.
template <typename Record>
void ExpectEveryChangeCompared(T_VynClass cls, const std::vector<std::function<void(Record&)>>& changes)
{
    int n = 0;
    for (const auto& change : changes)
    {
        SCOPED_TRACE(n++);
        const std::unique_ptr<TVynEntity> a(TVynEntity::Create(cls, 0, 1));
        const std::unique_ptr<TVynEntity> b(TVynEntity::Create(cls, 0, 1));
        change(dynamic_cast<Record&>(*b));
        EXPECT_FALSE(a->IsEqual(b.get()));
        EXPECT_TRUE(a->Assign(b.get()));
        EXPECT_TRUE(a->IsEqual(b.get()));
        EXPECT_TRUE(*a == *b);
    }
}

// The locations a kind is written and read under: none, an older model, and the newer
// generation with version range 1 and 2.
struct T_Generation
{
    std::int16_t model; // 0: no location
    std::uint32_t range;
};
inline constexpr T_Generation generations[] = {{0, 0}, {2630, 2}, {55, 1}, {55, 2}};

// Opens the generation's location in the shell, or none.
inline void OpenGeneration(TFakeShell& shell, TFakeLocation& location, const T_Generation& generation)
{
    location.productCode = generation.model;
    location.versionRange = generation.range;
    shell.location = generation.model ? &location : nullptr;
}

inline std::string GenerationName(const T_Generation& generation)
{
    return std::to_string(generation.model) + "/" + std::to_string(generation.range);
}
