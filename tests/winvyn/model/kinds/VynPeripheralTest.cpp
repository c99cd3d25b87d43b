/*
 * Checks how four kinds of entity (bandit, smoke, GE device and LED tablet) are written as XML,
 * read back, reported and compared. The output is matched as one exact string, so the order of
 * elements counts as much as their values. An integer mask picks what is written: 0 asks for the
 * full form, the sign bit adds the name, and the lower bits pick elements with a meaning per kind.
 * GoogleTest builds a new fixture for every test, so entity number 1 can be added again in each.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/KindXml.h"
#include "winvyn/model/kinds/VynBandit.h"
#include "winvyn/model/kinds/VynGeDevice.h"
#include "winvyn/model/kinds/VynLedTablet.h"

#include <climits>
#include <functional>

namespace
{
using Peripherals = TKindTest;
} // namespace

TEST_F(Peripherals, NewDevicesWriteTheirDefaultsWhateverTheModel)
{
    struct T_Case
    {
        T_VynClass cls;
        // Expected text after the NAME element; the loop puts the name in front, since each case
        // gets the name X.
        std::string xml;
    };
    const T_Case cases[] = {
        {VYN_CLASS_BANDIT, "<DEVICE_ID>0</DEVICE_ID><FOG_TIME>2</FOG_TIME><IN_TEST>false</IN_TEST><AREAS/>"},
        {VYN_CLASS_SMOKE, "<DEVICE_ID>0</DEVICE_ID><FOG_TIME>0</FOG_TIME><PANIC_FOG_TIME>2</PANIC_FOG_TIME>"
                          "<UID>0</UID><AREAS/>"},
        {VYN_CLASS_GE_DEVICE, "<DEVICES/><SMOKE_SUPERVISION_MINUTES>0</SMOKE_SUPERVISION_MINUTES>"
                              "<SMOKE_SUPERVISION_HOURS>4</SMOKE_SUPERVISION_HOURS>"
                              "<SHORT_SUPERVISION_MINUTES>20</SHORT_SUPERVISION_MINUTES>"
                              "<SHORT_SUPERVISION_HOURS>0</SHORT_SUPERVISION_HOURS>"
                              "<LONG_SUPERVISION_MINUTES>0</"
                              "LONG_SUPERVISION_MINUTES><LONG_SUPERVISION_HOURS>2</LONG_SUPERVISION_HOURS>"
                              "<MODE>0</MODE><SENSITIVITY>0</SENSITIVITY>"},
        {VYN_CLASS_LED_TABLET, "<DEVICES/><COLOR_AMB_ACTIVE>16711680</COLOR_AMB_ACTIVE>"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(int{c.cls});
        TVynEntity* entity = AddEntity(db, c.cls, 1);
        ASSERT_NE(entity, nullptr);
        entity->SetName("X");
        // Zero opens no location, so the first kind is written once before this test opens any.
        // The passes for otherModel and modelSetA must then give the same text, which shows that
        // the defaults do not depend on the model.
        for (std::int16_t model : {std::int16_t{0}, otherModel, modelSetA})
        {
            if (model)
                OpenLocation(model);
            EXPECT_EQ(EntityXml(entity, 0), "<NAME>X</NAME>" + c.xml);
        }
    }
}

TEST_F(Peripherals, TheMaskSelectsElementsAndInTestIsAlwaysWritten)
{
    auto* bandit = dynamic_cast<TVynBandit*>(AddEntity(db, VYN_CLASS_BANDIT, 1));
    auto* smoke = dynamic_cast<TVynSmoke*>(AddEntity(db, VYN_CLASS_SMOKE, 1));
    auto* ge = dynamic_cast<TVynGeDevice*>(AddEntity(db, VYN_CLASS_GE_DEVICE, 1));
    auto* tablet = dynamic_cast<TVynLedTablet*>(AddEntity(db, VYN_CLASS_LED_TABLET, 1));
    // The number 6 comes back as DEVICE_ID 6 for the bandit and as MBUS id 6 for the GE device.
    // Both get it through Connect; no field is set for it.
    TVynEntity* module = AddEntity(db, VYN_CLASS_MODULE, 6);
    bandit->Connect(module);
    bandit->InTest = true;
    ge->Connect(module);
    struct T_Case
    {
        const TVynEntity* entity;
        std::int32_t mask;
        std::string xml;
    };
    // Bit 2 gives FOG_TIME for the bandit but COLOR_AMB_ACTIVE for the tablet. Bandit mask 8
    // matches no element and still leaves IN_TEST. Combined bits follow the order of the full form
    // and not that of the bits: 128 | 64 gives MODE first, although 128 is the bit for
    // SENSITIVITY.
    const T_Case cases[] = {
        {bandit, 2, "<FOG_TIME>2</FOG_TIME><IN_TEST>true</IN_TEST>"},
        {bandit, 1, "<DEVICE_ID>6</DEVICE_ID><IN_TEST>true</IN_TEST>"},
        {bandit, 4, "<IN_TEST>true</IN_TEST><AREAS/>"},
        {bandit, 8, "<IN_TEST>true</IN_TEST>"},
        {smoke, 4 | 8, "<PANIC_FOG_TIME>2</PANIC_FOG_TIME><UID>0</UID>"},
        {smoke, 16, "<AREAS/>"},
        {ge, 256, "<DEVICES><MBUS id=\"6\"/></DEVICES>"},
        {ge, 128 | 64, "<MODE>0</MODE><SENSITIVITY>0</SENSITIVITY>"},
        {tablet, INT_MIN | 2, "<NAME>LED_tablet 1</NAME><COLOR_AMB_ACTIVE>16711680</COLOR_AMB_ACTIVE>"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(EntityXml(c.entity, c.mask), c.xml);
    }
}

TEST_F(Peripherals, ReadingKeepsTheWidthOfEachField)
{
    // Target of the DEVICE_ID and MBUS references read below.
    AddEntity(db, VYN_CLASS_MODULE, 2);
    auto* bandit = Read<TVynBandit>(VYN_CLASS_BANDIT, 1,
                                    "<NAME>Mist</NAME><FOG_TIME>300</FOG_TIME><IN_TEST>true</IN_TEST>"
                                    "<DEVICE_ID>2</DEVICE_ID><AREAS><AREA id=\"3\"/></AREAS>");
    ASSERT_NE(bandit, nullptr);
    EXPECT_STREQ(bandit->Name(), "Mist");
    // Only the low byte is kept: 300 - 256 = 44. The smoke field of the same name holds 300 in
    // full, so the two differ in width.
    EXPECT_EQ(bandit->FogTime, 44);
    EXPECT_TRUE(bandit->InTest);
    // DEVICE_ID is not just a stored number: reading it links the bandit to module 2.
    EXPECT_EQ(FirstModuleNumber(bandit), 2u);
    EXPECT_NE(bandit->Reference(VYN_CLASS_AREA, 3), nullptr);

    auto* smoke = Read<TVynSmoke>(VYN_CLASS_SMOKE, 1,
                                  "<FOG_TIME>300</FOG_TIME><PANIC_FOG_TIME>70000</PANIC_FOG_TIME>"
                                  "<DEVICE_ID>2</DEVICE_ID><UID>257</UID>");
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->FogTime, 300u);
    EXPECT_EQ(smoke->PanicFogTime, 70000u);
    // 257 - 256 = 1, so this is a byte, while the 70000 above needs more than 16 bits.
    EXPECT_EQ(smoke->Uid, 1);
    EXPECT_EQ(EntityXml(smoke, 2), "<FOG_TIME>300</FOG_TIME>");

    auto* ge = Read<TVynGeDevice>(VYN_CLASS_GE_DEVICE, 1,
                                  "<SENSITIVITY>5</SENSITIVITY><MODE>3</MODE>"
                                  "<LONG_SUPERVISION_HOURS>x</LONG_SUPERVISION_HOURS>"
                                  "<SHORT_SUPERVISION_MINUTES>45</SHORT_SUPERVISION_MINUTES>"
                                  "<DEVICES><MBUS id=\"2\"/></DEVICES>");
    ASSERT_NE(ge, nullptr);
    EXPECT_TRUE(ge->Sensitivity);
    // The 5 that was read became true, so writing it back gives 1.
    EXPECT_EQ(EntityXml(ge, 128), "<SENSITIVITY>1</SENSITIVITY>");
    EXPECT_EQ(ge->Mode, 3);
    // The text x is no number, so the default of 2 stays in place and is not overwritten with 0.
    EXPECT_EQ(ge->LongSupervisionHours, 2);
    EXPECT_EQ(ge->ShortSupervisionMinutes, 45);
    EXPECT_NE(ge->Reference(VYN_CLASS_MODULE, 2), nullptr);

    auto* tablet = Read<TVynLedTablet>(VYN_CLASS_LED_TABLET, 1,
                                       "<COLOR_AMB_ACTIVE>255</COLOR_AMB_ACTIVE>"
                                       "<DEVICES><MBUS id=\"2\"/></DEVICES><AREAS><AREA id=\"3\"/></AREAS>");
    ASSERT_NE(tablet, nullptr);
    EXPECT_EQ(tablet->ColorAmbActive, 255u);
    EXPECT_NE(tablet->Reference(VYN_CLASS_AREA, 3), nullptr) << "the areas are kept";
    EXPECT_EQ(EntityXml(tablet, 0), "<NAME>LED_tablet 1</NAME><DEVICES><MBUS id=\"2\"/></DEVICES>"
                                    "<COLOR_AMB_ACTIVE>255</COLOR_AMB_ACTIVE>")
        << "but never written";
}

TEST_F(Peripherals, ReportsShowTheFogTimeOnly)
{
    auto* smoke = dynamic_cast<TVynSmoke*>(AddEntity(db, VYN_CLASS_SMOKE, 1));
    smoke->SetName("Rook");
    const std::string label = "\nMist uitstoot tijd            = ";
    // With just an element bit the report is the bare value, without name or label; mask 0 below
    // adds both. The 2 is the bandit's default fog time, the 0 below that of smoke.
    EXPECT_EQ(EntityReport(AddEntity(db, VYN_CLASS_BANDIT, 1), 2, false), "\n2");
    EXPECT_EQ(EntityReport(smoke, 0, false), " - Rook" + label + "0");
    // In the XML these bits select PANIC_FOG_TIME and UID. The report has no text for them, so
    // only the newline is left.
    EXPECT_EQ(EntityReport(smoke, 4 | 8, false), "\n");
    TVynEntity* ge = AddEntity(db, VYN_CLASS_GE_DEVICE, 1);
    ge->SetName("GE");
    EXPECT_EQ(EntityReport(ge, 0, false), " - GE");
    TVynEntity* tablet = AddEntity(db, VYN_CLASS_LED_TABLET, 1);
    tablet->SetName("Led");
    EXPECT_EQ(EntityReport(tablet, 0, false), " - Led");
}

TEST_F(Peripherals, EqualityAndAssignmentCoverEveryRecordField)
{
    struct T_Case
    {
        T_VynClass cls;
        // Changes one field to a value other than its default, so a field missing from the
        // comparison or the copy fails under its own case.
        std::function<void(TVynEntity*)> change;
    };
    const T_Case cases[] = {
        {VYN_CLASS_BANDIT, [](TVynEntity* e) { dynamic_cast<TVynBandit*>(e)->FogTime = 9; }},
        {VYN_CLASS_SMOKE, [](TVynEntity* e) { dynamic_cast<TVynSmoke*>(e)->FogTime = 9; }},
        {VYN_CLASS_SMOKE, [](TVynEntity* e) { dynamic_cast<TVynSmoke*>(e)->PanicFogTime = 9; }},
        {VYN_CLASS_SMOKE, [](TVynEntity* e) { dynamic_cast<TVynSmoke*>(e)->Uid = 9; }},
        {VYN_CLASS_GE_DEVICE,
         [](TVynEntity* e) { dynamic_cast<TVynGeDevice*>(e)->SmokeSupervisionMinutes = 9; }},
        {VYN_CLASS_GE_DEVICE,
         [](TVynEntity* e) { dynamic_cast<TVynGeDevice*>(e)->LongSupervisionHours = 9; }},
        {VYN_CLASS_GE_DEVICE, [](TVynEntity* e) { dynamic_cast<TVynGeDevice*>(e)->Mode = 9; }},
        {VYN_CLASS_GE_DEVICE, [](TVynEntity* e) { dynamic_cast<TVynGeDevice*>(e)->Sensitivity = true; }},
        {VYN_CLASS_LED_TABLET, [](TVynEntity* e) { dynamic_cast<TVynLedTablet*>(e)->ColorAmbActive = 9; }},
        {VYN_CLASS_LED_TABLET, [](TVynEntity* e) { e->SetName("Ander"); }},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(int{c.cls});
        // Both entities are built outside the database and owned here. They start equal, differ
        // once b is changed and must be equal again after a takes over b; that last check fails if
        // Assign copies less than IsEqual compares.
        std::unique_ptr<TVynEntity> a(TVynEntity::Create(c.cls, 0, 1));
        std::unique_ptr<TVynEntity> b(TVynEntity::Create(c.cls, 0, 1));
        EXPECT_TRUE(a->IsEqual(b.get()));
        c.change(b.get());
        EXPECT_FALSE(a->IsEqual(b.get()));
        EXPECT_TRUE(a->Assign(b.get()));
        EXPECT_TRUE(a->IsEqual(b.get()));
    }
    std::unique_ptr<TVynEntity> a(TVynEntity::Create(VYN_CLASS_BANDIT, 0, 1));
    std::unique_ptr<TVynEntity> b(TVynEntity::Create(VYN_CLASS_BANDIT, 0, 1));
    dynamic_cast<TVynBandit*>(b.get())->InTest = true;
    EXPECT_TRUE(a->IsEqual(b.get())) << "in test is not in the record";
    // Because InTest lies outside the record, assigning must leave the flag of the target as it
    // was, here false.
    a->Assign(b.get());
    EXPECT_FALSE(dynamic_cast<TVynBandit*>(a.get())->InTest);
    EXPECT_FALSE(a->IsEqual(AddEntity(db, VYN_CLASS_SMOKE, 1))) << "another kind of record";
}
