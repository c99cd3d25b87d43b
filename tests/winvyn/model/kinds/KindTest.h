#pragma once
// What the tests of the entity kinds share: an entity's XML and report as text, a document
// around one entity's children, and a fixture with a configuration and a fake shell whose
// location can be opened for a panel model.

#include "tests/winvyn/model/EntityXmlDocument.h"
#include "tests/winvyn/model/ModelFakes.h"

#include "kov/runtime/Buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace KindTest
{
constexpr std::int16_t modelSetA = 55;    // in ModelSetA
constexpr std::int16_t otherModel = 2630; // outside it

inline std::string Xml(const TVynEntity* entity, std::int32_t mask)
{
    KovLibrary::TBuffer buffer;
    entity->WriteXml(&buffer, mask);
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
}

inline std::string Report(const TVynEntity* entity, std::int32_t mask)
{
    std::string text;
    entity->Print(text, mask, false);
    return text;
}

// A configuration document with one entity of the class, its children inside.
inline std::string Document(T_VynClass cls, std::uint32_t number, const std::string& children,
                            std::uint8_t type = 0)
{
    const std::string element = GetKeyword(XmlKeywords, ElementToken(cls))->keyword;
    const std::string list = GetKeyword(XmlKeywords, ListToken(cls))->keyword;
    const std::string typeText = type ? "type=\"" + std::to_string(type) + "\" " : "";
    return "<CONFIGURATION><" + list + "><" + element + " " + typeText + "id=\"" + std::to_string(number) +
           "\">" + children + "</" + element + "></" + list + "></CONFIGURATION>";
}

class TKindTest : public testing::Test
{
protected:
    void OpenLocation(std::int16_t productCode)
    {
        location.productCode = productCode;
        shell.location = &location;
    }
    void CloseLocation() { shell.location = nullptr; }

    // Reads the document; the entity of that class and number as T afterwards.
    template <typename T> T* Read(T_VynClass cls, std::uint32_t number, const std::string& children)
    {
        EXPECT_TRUE(EntityXmlDocument::Read(db, Document(cls, number, children)));
        return dynamic_cast<T*>(db.FindEntity(cls, number));
    }

    TFakeShell shell;
    TFakeLocation location;
    TVynDB db;
};
} // namespace KindTest
