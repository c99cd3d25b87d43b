#pragma once
// What the tests of the entity kinds share: an entity's XML and report as text, a document
// around one entity, the numbers an entity refers to, and a read-back check.

#include "kov/runtime/Buffer.h"
#include "tests/winvyn/model/EntityXmlDocument.h"
#include "tests/winvyn/model/ModelFakes.h"
#include "winvyn/model/VynConnectionDB.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KindTests
{
inline std::string Xml(const TVynEntity* entity, std::int32_t mask)
{
    KovLibrary::TBuffer buffer;
    entity->WriteXml(&buffer, mask);
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
}

inline std::string Report(const TVynEntity* entity, std::int32_t mask)
{
    std::string text;
    entity->Print(text, mask);
    return text;
}

inline std::unique_ptr<TVynEntity> Make(T_VynClass cls, std::uint32_t number = 1)
{
    return std::unique_ptr<TVynEntity>(TVynEntity::Create(cls, 0, number));
}

// A configuration document holding one entity of the class with the children.
inline std::string Document(T_VynClass cls, std::uint32_t number, const std::string& children)
{
    const std::string list = GetKeyword(XmlKeywords, ListToken(cls))->keyword;
    const std::string element = GetKeyword(XmlKeywords, ElementToken(cls))->keyword;
    return "<CONFIGURATION><" + list + "><" + element + " id=\"" + std::to_string(number) + "\">" + children +
           "</" + element + "></" + list + "></CONFIGURATION>";
}

// The numbers of the entity's references in that list, in order.
inline std::vector<std::uint32_t> Targets(const TVynEntity* entity, std::uint8_t index)
{
    std::vector<std::uint32_t> numbers;
    const TVynElementList* list = entity->Connections()->GetList(index);
    for (TVynElement* reference = list ? list->First() : nullptr; reference; reference = reference->Next())
        numbers.push_back(reference->Entity()->Index());
    return numbers;
}

// Every entity of every class of the source has an equal one of the same number in the copy,
// and the copy has nothing more; with synced, every entity of the copy is marked synced.
inline void ExpectEqualConfigurations(const TVynDB& expected, const TVynDB& actual, bool synced = false)
{
    for (unsigned cls = 1; cls < VYN_CLASS_COUNT; ++cls)
    {
        SCOPED_TRACE(cls);
        const TVynList* theirs = expected.GetList(static_cast<T_VynClass>(cls));
        const TVynList* mine = actual.GetList(static_cast<T_VynClass>(cls));
        const TVynEntity* a = theirs ? theirs->First() : nullptr;
        const TVynEntity* b = mine ? mine->First() : nullptr;
        for (; a && b; a = a->Next(), b = b->Next())
        {
            EXPECT_EQ(a->Index(), b->Index());
            EXPECT_TRUE(*a == *b) << a->Name();
            if (synced)
            {
                EXPECT_EQ(b->IsSynced(), 1) << b->Name();
            }
        }
        EXPECT_EQ(a, nullptr) << "missing from the copy";
        EXPECT_EQ(b, nullptr) << "more in the copy";
    }
}

// A change to one field of a new entity of the class.
struct T_Change
{
    T_VynClass cls;
    std::function<void(TVynEntity*)> change;
};

// Each change makes a new entity unequal to another new one, and Assign makes them equal again.
inline void ExpectChangesComparedAndCopied(const std::vector<T_Change>& changes)
{
    int n = 0;
    for (const T_Change& c : changes)
    {
        SCOPED_TRACE(n++);
        auto a = Make(c.cls);
        auto b = Make(c.cls);
        EXPECT_TRUE(*a == *b);
        c.change(b.get());
        EXPECT_FALSE(a->IsEqual(b.get()));
        EXPECT_TRUE(a->Assign(b.get()));
        EXPECT_TRUE(*a == *b);
    }
}

// Writes the configuration, reads it with the real parser into a fresh one (in one piece and
// byte by byte), and expects an equal configuration that writes the same document.
inline void ExpectRoundTrip(const TVynDB& source, const std::string& mustHold,
                            const std::vector<T_VynClass>& classes = EntityXmlDocument::Classes())
{
    const std::string xml = EntityXmlDocument::Write(source, 0, classes);
    EXPECT_NE(xml.find(mustHold), std::string::npos) << xml;
    for (std::size_t piece : {std::size_t{65535}, std::size_t{1}})
    {
        SCOPED_TRACE(piece);
        TVynDB copy;
        ASSERT_TRUE(EntityXmlDocument::Read(copy, xml, piece, classes));
        ExpectEqualConfigurations(source, copy);
        EXPECT_EQ(EntityXmlDocument::Write(copy, 0, classes), xml);
    }
}
} // namespace KindTests
