#pragma once
// What the model's test files share: an entity's XML and report as text, documents around one
// entity, the numbers an entity refers to, comparison and read-back checks, the locations a kind
// is written under, and fixtures with a configuration and a fake shell.

#include "tests/winvyn/model/EntityXmlDocument.h"
#include "tests/winvyn/model/ModelFakes.h"

#include "kov/runtime/Buffer.h"
#include "winvyn/model/VynConnectionDB.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr std::int16_t modelSetA = 55;    // in ModelSetA
inline constexpr std::int16_t otherModel = 2630; // outside it

// What WriteXml writes of the entity with the mask.
inline std::string EntityXml(const TVynEntity* entity, std::int32_t mask)
{
    KovLibrary::TBuffer buffer;
    entity->WriteXml(&buffer, mask);
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
}

// What Print reports of the entity with the mask.
inline std::string EntityReport(const TVynEntity* entity, std::int32_t mask, bool withHeader = true)
{
    std::string text;
    entity->Print(text, mask, withHeader);
    return text;
}

// A report line: the label padded to 30 columns, "= " and the value.
inline std::string ReportLine(std::string label, const std::string& value)
{
    label.resize(30, ' ');
    return "\n" + label + "= " + value;
}

inline std::unique_ptr<TVynEntity> MakeEntity(T_VynClass cls, std::uint32_t number = 1)
{
    return std::unique_ptr<TVynEntity>(TVynEntity::Create(cls, 0, number));
}

// A configuration document with one entity element, inside its list element when there is one:
// <CONFIGURATION><list><element id="number">children</element></list></CONFIGURATION>.
inline std::string EntityDocument(const char* list, const char* element, std::uint32_t number,
                                  const std::string& children, std::uint8_t type = 0)
{
    const std::string typeText = type ? "type=\"" + std::to_string(type) + "\" " : "";
    const std::string entity = std::string("<") + element + " " + typeText + "id=\"" +
                               std::to_string(number) + "\">" + children + "</" + element + ">";
    const std::string inList = list ? std::string("<") + list + ">" + entity + "</" + list + ">" : entity;
    return "<CONFIGURATION>" + inList + "</CONFIGURATION>";
}

// The same for an entity of the class, inside the class's list element.
inline std::string EntityDocument(T_VynClass cls, std::uint32_t number, const std::string& children,
                                  std::uint8_t type = 0)
{
    return EntityDocument(GetKeyword(XmlKeywords, ListToken(cls))->keyword,
                          GetKeyword(XmlKeywords, ElementToken(cls))->keyword, number, children, type);
}

// The numbers of the targets of an entity's list, in list order.
inline std::vector<std::uint32_t> TargetNumbers(const TVynEntity* entity, std::uint8_t index)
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
            EXPECT_TRUE(*a == *b) << a->Name() << " " << a->Index();
            EXPECT_STREQ(a->ClassName(), b->ClassName());
            if (synced)
            {
                EXPECT_EQ(b->IsSynced(), 1) << b->Name();
            }
        }
        EXPECT_EQ(a, nullptr) << "missing from the copy";
        EXPECT_EQ(b, nullptr) << "more in the copy";
    }
}

// The change, made to the second of two equal new entities of the class, makes them unequal;
// Assign makes them equal again, entities included.
inline void ExpectChangeComparedAndCopied(T_VynClass cls, const std::function<void(TVynEntity*)>& change)
{
    const auto a = MakeEntity(cls);
    const auto b = MakeEntity(cls);
    EXPECT_TRUE(*a == *b);
    change(b.get());
    EXPECT_FALSE(a->IsEqual(b.get()));
    EXPECT_TRUE(a->Assign(b.get()));
    EXPECT_TRUE(a->IsEqual(b.get()));
    EXPECT_TRUE(*a == *b);
}

// A change to one field of a new entity of the class.
struct T_Change
{
    T_VynClass cls;
    std::function<void(TVynEntity*)> change;
};

inline void ExpectChangesComparedAndCopied(const std::vector<T_Change>& changes)
{
    int n = 0;
    for (const T_Change& c : changes)
    {
        SCOPED_TRACE(n++);
        ExpectChangeComparedAndCopied(c.cls, c.change);
    }
}

// The same, each change made to the class's record.
template <typename Record>
void ExpectEveryChangeCompared(T_VynClass cls, const std::vector<std::function<void(Record&)>>& changes)
{
    int n = 0;
    for (const auto& change : changes)
    {
        SCOPED_TRACE(n++);
        ExpectChangeComparedAndCopied(cls,
                                      [&](TVynEntity* entity) { change(dynamic_cast<Record&>(*entity)); });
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

// The locations a kind is written and read under: none, an older model, and the newer
// generation with version range 1 and 2.
struct T_Generation
{
    std::int16_t model; // 0: no location
    std::uint32_t range;
};
inline constexpr T_Generation generations[] = {{0, 0}, {otherModel, 2}, {modelSetA, 1}, {modelSetA, 2}};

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

// A configuration with a recording observer installed for the test.
class TConfigurationTest : public testing::Test
{
protected:
    TVynEntity* Add(T_VynClass cls, std::uint32_t number, std::uint8_t type = 0)
    {
        return AddEntity(db, cls, number, type);
    }

    TVynDB db;
    TRecordingObserver observer;
    TObserverScope scope{&observer};
};

// A configuration and a fake shell whose location can be opened for a panel model.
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
        EXPECT_TRUE(EntityXmlDocument::Read(db, EntityDocument(cls, number, children)));
        return dynamic_cast<T*>(db.FindEntity(cls, number));
    }

    TFakeShell shell;
    TFakeLocation location;
    TVynDB db;
};
