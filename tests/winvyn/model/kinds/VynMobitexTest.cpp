/*
 * Checks the single field of a Mobitex entity, its use value, as it is written, read, compared and
 * round-tripped. The first test needs no location; the second repeats its steps under every
 * generation and expects the same text from each.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/kinds/VynMobitex.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

namespace
{
TVynMobitex* AsMobitex(TVynEntity* entity)
{
    return dynamic_cast<TVynMobitex*>(entity);
}
} // namespace

TEST(Mobitex, TheUseIsWrittenForItsOwnBitOnly)
{
    std::unique_ptr<TVynEntity> mobitex(TVynEntity::Create(VYN_CLASS_MOBITEX, 0, 1));
    ASSERT_NE(AsMobitex(mobitex.get()), nullptr);
    AsMobitex(mobitex.get())->UseMobitex = 2;
    struct T_Case
    {
        std::int32_t mask;
        const char* xml;
    };
    // Bit 1 selects the element and so do the full form and all bits. The sign bit alone brings
    // out nothing, not even a NAME.
    for (const T_Case& c :
         {T_Case{0, "<USE_MOBITEX>2</USE_MOBITEX>"}, T_Case{1, "<USE_MOBITEX>2</USE_MOBITEX>"},
          T_Case{-1, "<USE_MOBITEX>2</USE_MOBITEX>"}, T_Case{2, ""}, T_Case{INT_MIN, ""}})
        EXPECT_EQ(EntityXml(mobitex.get(), c.mask), c.xml) << c.mask;
    EXPECT_EQ(EntityReport(mobitex.get(), 0), "[Mobitex 0001] - Mobitex 1");
}

TEST(Mobitex, ReadingEqualityAndTheRoundTrip)
{
    TFakeShell shell;
    TFakeLocation location;
    for (const T_Generation& generation : generations)
    {
        SCOPED_TRACE(GenerationName(generation));
        OpenGeneration(shell, location, generation);
        TVynDB source;
        AsMobitex(AddEntity(source, VYN_CLASS_MOBITEX, 1))->UseMobitex = 1;
        const std::string xml = EntityXmlDocument::Write(source);
        EXPECT_EQ(xml,
                  "<CONFIGURATION><MOBITEX id=\"1\"><USE_MOBITEX>1</USE_MOBITEX></MOBITEX></CONFIGURATION>");
        TVynDB copy;
        TVynEntity* read = AddEntity(copy, VYN_CLASS_MOBITEX, 1);
        // The new entity does not yet hold the 1 of the source, so the equality after the read is
        // really the reader's work.
        EXPECT_FALSE(*read == *source.FindEntity(VYN_CLASS_MOBITEX, 1));
        ASSERT_TRUE(EntityXmlDocument::Read(copy, xml));
        EXPECT_TRUE(*read == *source.FindEntity(VYN_CLASS_MOBITEX, 1));
        // 258 is 256 + 2, and the field keeps the low byte.
        ASSERT_TRUE(EntityXmlDocument::Read(
            copy, EntityDocument(nullptr, "MOBITEX", 1, "<USE_MOBITEX>258</USE_MOBITEX>")));
        EXPECT_EQ(AsMobitex(read)->UseMobitex, 2);
        // An empty element leaves the 2 of the previous read in place.
        ASSERT_TRUE(EntityXmlDocument::Read(copy, EntityDocument(nullptr, "MOBITEX", 1, "<USE_MOBITEX/>")));
        EXPECT_EQ(AsMobitex(read)->UseMobitex, 2);
        std::unique_ptr<TVynEntity> gprs(TVynEntity::Create(VYN_CLASS_GPRS, 0, 1));
        EXPECT_FALSE(read->IsEqual(gprs.get()));
        EXPECT_FALSE(read->Assign(gprs.get()));
    }
}
