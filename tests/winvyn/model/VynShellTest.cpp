/*
 * Tests the functions through which the model asks the application around it: the open location,
 * the connection, questions to the user, notices to forms and event names. Creating a TFakeShell
 * is enough to make it the current shell, but it has no location until a test sets one. The tests
 * therefore go through three stages, no shell, a shell without a location, and both, and check
 * that the first two give usable answers.
 */
#include "ModelFakes.h"

#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynTrouble.h"

#include <gtest/gtest.h>

#include <memory>

// The model must also work outside the application, so each question has a default answer that
// needs no shell.
TEST(VynShell, WithoutALocationEveryModelTestTakesItsNoLocationSide)
{
    // A shell left over from another test would make the checks below meaningless, so the test
    // stops here if there is one.
    ASSERT_EQ(VynShell(), nullptr);
    std::unique_ptr<TVynEntity> module(TVynEntity::Create(VYN_CLASS_MODULE, 0, 1));
    EXPECT_EQ(CurrentLocation(), nullptr);
    EXPECT_FALSE(IsConnected());
    EXPECT_FALSE(LocationInModelSet(ModelSetA));
    // With no location to object, an entity counts as supported; a null pointer never does here.
    EXPECT_TRUE(IsEntitySupported(module.get()));
    EXPECT_FALSE(IsEntitySupported(nullptr));
    // With nobody to ask, the answer is abort and not yes, so a warning is not agreed to by
    // default.
    EXPECT_EQ(MessageDlg("Doorgaan?", MT_WARNING, MB_YES | MB_ABORT), MR_ABORT);
    EXPECT_EQ(EntityDisplayText(module.get(), true), "001. Module 1 [NC]");
    PostToAllForms(WM_ENTITY_CHANGED, 1, 1); // nowhere to go, and no harm

    TFakeShell shell;
    EXPECT_EQ(CurrentLocation(), nullptr);
    EXPECT_FALSE(LocationInModelSet(ModelSetA));
    EXPECT_TRUE(IsEntitySupported(module.get())) << "a shell without an open location";
}

// The same questions as above, now answered by the fakes.
TEST(VynShell, QuestionsGoToTheOpenLocationAndTheMainWindow)
{
    TFakeShell shell;
    TFakeLocation location;
    shell.location = &location;
    shell.connected = true;
    std::unique_ptr<TVynEntity> module(TVynEntity::Create(VYN_CLASS_MODULE, 0, 1));

    EXPECT_EQ(CurrentLocation(), &location);
    EXPECT_TRUE(IsConnected());
    EXPECT_TRUE(LocationInModelSet(ModelSetA));
    // The product code alone decides the set: 10 falls outside ModelSetA but inside
    // EthernetModels.
    location.productCode = 10;
    EXPECT_FALSE(LocationInModelSet(ModelSetA));
    EXPECT_TRUE(LocationInModelSet(EthernetModels));

    // The function names what is not supported, so a true result makes IsEntitySupported false.
    location.unsupported = [](const TVynEntity* entity) { return entity->Kind() == VYN_CLASS_MODULE; };
    EXPECT_FALSE(IsEntitySupported(module.get()));

    shell.answer = MR_YES;
    EXPECT_EQ(MessageDlg("Doorgaan?", MT_WARNING, MB_YES | MB_ABORT), MR_YES);
    ASSERT_EQ(shell.questions.size(), 1u);
    EXPECT_EQ(shell.questions[0], "Doorgaan?");
    // DisplayName alone would give "Module 1 [NC]"; the star shows that the text came by way of
    // the fakes.
    EXPECT_EQ(EntityDisplayText(module.get(), false), "*Module 1 [NC]");
    EXPECT_EQ(EntityModule(module.get()), nullptr);
}

// Major is compared first and minor only when the majors are equal. Against 2.41, version 1.99 is
// reached despite its higher minor, and 3.0 is not despite its lower one.
TEST(VynShell, VersionReachedAndRange2)
{
    TFakeLocation location;
    location.firmware = {2, 41};
    struct TCase
    {
        std::uint8_t major;
        std::uint8_t minor;
        bool reached;
    };
    for (const TCase c : {TCase{2, 41, true}, TCase{2, 40, true}, TCase{2, 42, false}, TCase{1, 99, true},
                          TCase{3, 0, false}, TCase{0, 0, true}})
        EXPECT_EQ(location.VersionReached(c.major, c.minor), c.reached)
            << int(c.major) << "." << int(c.minor);

    location.productCode = 55;
    location.versionRange = 2;
    EXPECT_TRUE(location.IsRange2System());
    EXPECT_TRUE(location.IsRange2Pac());
    location.versionRange = 1;
    EXPECT_FALSE(location.IsRange2System());
    // Back to range 2, so that the product code alone can explain the false result that follows.
    location.versionRange = 2;
    location.productCode = 10;
    EXPECT_FALSE(location.IsRange2Pac());
}

// Reading a version updates the module and posts one change notice with its class and number.
TEST(VynShell, AModuleVersionIsParsedAndToldToEveryForm)
{
    TFakeShell shell;
    std::unique_ptr<TVynEntity> entity(TVynEntity::Create(VYN_CLASS_MODULE, 0, 3));
    auto* module = static_cast<TVynDevice*>(entity.get());

    module->ReadModuleVersion("02.41");
    EXPECT_EQ(module->Connected, 1);
    EXPECT_EQ(module->VersionMajor, 2);
    // The minor digits are read as hexadecimal: "41" becomes 65, so version 2.65 is reached and
    // 2.66 is not. In the same way "10" becomes 16.
    EXPECT_EQ(module->VersionMinor, 0x41);
    EXPECT_TRUE(module->VersionAtLeast(2, 65));
    EXPECT_FALSE(module->VersionAtLeast(2, 66));
    EXPECT_FALSE(module->SupportsAntimask());
    ASSERT_EQ(shell.posts.size(), 1u);
    EXPECT_EQ(shell.posts[0], (TFakeShell::T_Post{WM_ENTITY_CHANGED, VYN_CLASS_MODULE, 3}));

    module->ReadModuleVersion("03.10");
    EXPECT_EQ(module->VersionMinor, 16);
    EXPECT_TRUE(module->SupportsAntimask());

    // Text that is no version marks the module as not connected and clears the earlier version.
    // That is a change too, hence the third post.
    module->ReadModuleVersion("NC");
    EXPECT_EQ(module->Connected, 0);
    EXPECT_EQ(module->VersionMajor, 0);
    EXPECT_EQ(module->VersionMinor, 0);
    EXPECT_STREQ(module->Version, "");
    EXPECT_EQ(shell.posts.size(), 3u);

    // Null is ignored: no new post follows.
    module->ReadModuleVersion(nullptr);
    EXPECT_EQ(shell.posts.size(), 3u);

    // At this point the version is 0.0, so it is the type alone that gives the support.
    module->TVynDeviceData::Type = 19;
    EXPECT_TRUE(module->SupportsAntimask());
}

// Only events 0 to 127 are looked up, and a number without a name gives a fixed text instead of
// null.
TEST(VynShell, EventNamesComeFromTheOpenLocationsTable)
{
    EXPECT_STREQ(EventName(3), "Onbekende locatie") << "no shell";
    TFakeShell shell;
    EXPECT_STREQ(EventName(3), "Onbekende locatie") << "no location";
    TFakeLocation location;
    shell.location = &location;
    // The names for 128 and -1 are there on purpose: they must not come back, which shows that the
    // range is checked and not just the table.
    shell.eventNames = {{0, "EERSTE"}, {3, "INBRAAK"}, {127, "LAATSTE"}, {128, "TE VER"}, {-1, "NEGATIEF"}};
    struct T_Case
    {
        int event;
        const char* name;
    };
    for (const T_Case& c :
         {T_Case{0, "EERSTE"}, T_Case{3, "INBRAAK"}, T_Case{127, "LAATSTE"}, T_Case{4, "UNKNOWN EVENT"},
          T_Case{128, "UNKNOWN EVENT"}, T_Case{-1, "UNKNOWN EVENT"}, T_Case{-128, "UNKNOWN EVENT"}})
    {
        SCOPED_TRACE(c.event);
        EXPECT_STREQ(EventName(c.event), c.name);
    }
}
