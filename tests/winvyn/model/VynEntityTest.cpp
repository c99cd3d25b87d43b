/*
 * Checks what an entity does by itself: creation by class, names, copying, comparison, printing
 * and destruction. Most entities come from Make and belong to the test, while those that need a
 * configuration are added to a local database. Entities share process-wide state, a count of live
 * instances with a timer list and a console, so one left alive by a test would upset the test of
 * that state. Printing goes through a text buffer that is appended to, and a bit mask selects what
 * appears.
 */
#include "ModelFakes.h"

#include "kov/console/Monitor.h"
#include "kov/runtime/Timer.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynGeDevice.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynTrouble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Takes the number before the type, the other way round from Create, so that tests can leave the
// type out. The entity is in no list and dies with the returned pointer.
std::unique_ptr<TVynEntity> Make(T_VynClass cls, std::uint32_t number, std::uint8_t type = 0)
{
    return std::unique_ptr<TVynEntity>(TVynEntity::Create(cls, type, number));
}

} // namespace

// Classes without a kind of entity give null, so callers of the factory must check the result.
TEST(VynEntity, FactoryMakesTheKindOfEachClass)
{
    EXPECT_EQ(Make(VYN_CLASS_NONE, 1), nullptr);
    EXPECT_EQ(Make(VYN_CLASS_TASK, 1), nullptr);
    // Neither 40 nor 200 can be below VYN_CLASS_COUNT, as the loop further down expects an entity
    // for each smaller class except the task.
    EXPECT_EQ(Make(static_cast<T_VynClass>(40), 1), nullptr);
    EXPECT_EQ(Make(static_cast<T_VynClass>(200), 1), nullptr);

    // The temporary pointer lives until the end of the statement, so the cast looks at an entity
    // that still exists.
    EXPECT_NE(dynamic_cast<TVynDevice*>(Make(VYN_CLASS_MODULE, 1).get()), nullptr);
    EXPECT_NE(dynamic_cast<TVynInput*>(Make(VYN_CLASS_INPUT, 1).get()), nullptr);
    EXPECT_NE(dynamic_cast<TVynGeDevice*>(Make(VYN_CLASS_GE_DEVICE, 1).get()), nullptr);
    EXPECT_NE(dynamic_cast<TVynTrouble*>(Make(VYN_CLASS_TROUBLE, 1).get()), nullptr);

    for (unsigned cls = 1; cls < VYN_CLASS_COUNT; ++cls)
    {
        if (cls == VYN_CLASS_TASK)
            continue;
        // Adds the class number to a failure message, which would otherwise not tell which round
        // of the loop failed.
        SCOPED_TRACE(cls);
        auto entity = Make(static_cast<T_VynClass>(cls), 7, 5);
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->Kind(), cls);
        EXPECT_EQ(entity->Type(), 5);
        EXPECT_EQ(entity->Index(), 7u);
        // A new entity stands alone: no class list, no owner, and not marked as synchronised.
        EXPECT_EQ(entity->ClassList(), nullptr);
        EXPECT_EQ(entity->Owner(), nullptr);
        EXPECT_EQ(entity->IsSynced(), 0);
    }
}

// The first entity brings the timer list into being and the last one takes it away. The console is
// made along with it but stays.
TEST(VynEntity, ConsoleAndTimerListLiveFromFirstEntityToLast)
{
    // The count covers the whole process, so the test makes sense only when it starts at zero.
    ASSERT_EQ(TVynEntity::statics.instances(), 0u) << "an earlier test leaked entities";
    EXPECT_EQ(TVynEntity::TimerList(), nullptr);

    auto first = Make(VYN_CLASS_AREA, 1);
    KovLibrary::TTimerList* timers = TVynEntity::TimerList();
    ASSERT_NE(timers, nullptr);
    EXPECT_STREQ(timers->InstanceName(), "TVynEntity");
    EXPECT_EQ(timers->ResolutionMs(), 100);
    KovLibrary::TConsole* console = TVynEntity::statics.pConsole();
    ASSERT_NE(console, nullptr);
    EXPECT_STREQ(console->Name(), "TVynEntity");
    EXPECT_EQ(KovLibrary::TMonitor::FindConsole("TVynEntity"), console);

    auto second = Make(VYN_CLASS_USER, 1);
    EXPECT_EQ(TVynEntity::TimerList(), timers);
    EXPECT_EQ(TVynEntity::statics.instances(), 2u);
    // The entity that caused the timer list to be made goes first; the list must stay because the
    // count is still 1.
    first.reset();
    EXPECT_EQ(TVynEntity::TimerList(), timers);
    second.reset();
    EXPECT_EQ(TVynEntity::TimerList(), nullptr);
    EXPECT_EQ(TVynEntity::statics.instances(), 0u);
    // Unlike the timer list, the console is still the same object after the last entity has gone.
    EXPECT_EQ(TVynEntity::statics.pConsole(), console);

    // A new first entity makes a new timer list.
    auto again = Make(VYN_CLASS_AREA, 2);
    EXPECT_NE(TVynEntity::TimerList(), nullptr);
}

// A new entity is named after its class and number, and that name is cut at 20 characters.
TEST(VynEntity, DefaultNameIsClassNameAndNumberCutTo20)
{
    struct TCase
    {
        T_VynClass cls;
        std::uint32_t number;
        const char* name;
    };
    // The last case shows the cut: "Inovonics button " takes 17 characters, which leaves room for
    // three digits of 4000000000. "Gebruikersgroep 123" has 19 and fits.
    const TCase cases[] = {
        {VYN_CLASS_AREA, 12, "Blok 12"},
        {VYN_CLASS_USER, 0, "Gebruiker 0"},
        {VYN_CLASS_MODULE, 3, "Module 3"},
        {VYN_CLASS_USER_GROUP, 123, "Gebruikersgroep 123"},
        {VYN_CLASS_INOVONICS_BUTTON, 4000000000u, "Inovonics button 400"},
    };
    for (const TCase& c : cases)
    {
        auto entity = Make(c.cls, c.number);
        EXPECT_STREQ(entity->Name(), c.name);
        EXPECT_STREQ(entity->InstanceName(), c.name);
    }
    auto area = Make(VYN_CLASS_AREA, 1);
    area->SetName("Kelder");
    EXPECT_STREQ(area->InstanceName(), "Kelder") << "the instance name is the record name";
}

// The number is padded to at least three digits, and a longer one such as 1234 is not cut. Modules
// also get a suffix with their version, or [NC] as long as none has been read.
TEST(VynEntity, DisplayNameNumbersAndMarksModules)
{
    auto module = Make(VYN_CLASS_MODULE, 3);
    EXPECT_EQ(module->DisplayName(true), "003. Module 3 [NC]");
    EXPECT_EQ(module->DisplayName(false), "Module 3 [NC]");
    static_cast<TVynDevice*>(module.get())->ReadModuleVersion("02.41");
    EXPECT_EQ(module->DisplayName(true), "003. Module 3 (v02.41)");

    auto area = Make(VYN_CLASS_AREA, 1234);
    EXPECT_EQ(area->DisplayName(true), "1234. Blok 1234");
    EXPECT_EQ(area->DisplayName(false), "Blok 1234");
}

// Availability is decided along a chain: the input leads to its module, and the module to its GE
// device, whose mode limits the usable terminals.
TEST(VynEntity, InputOnAHighGeTerminalInALowModeIsNotAvailable)
{
    TVynDB db;
    TVynEntity* module = AddEntity(db, VYN_CLASS_MODULE, 1);
    auto* ge = static_cast<TVynGeDevice*>(AddEntity(db, VYN_CLASS_GE_DEVICE, 1));
    // The type, 4 here, matters: the input of type 3 further down is not held to the limit.
    auto* input = static_cast<TVynInput*>(AddEntity(db, VYN_CLASS_INPUT, 1, 4));
    module->Connect(ge);
    input->Connect(module);

    struct TCase
    {
        std::uint8_t mode;
        std::uint8_t terminal;
        bool available;
    };
    // In mode 0 terminal 15 is available and 16 is not, which fixes the boundary; in mode 2
    // terminal 16 is available.
    for (const TCase c : {TCase{0, 16, false}, TCase{1, 40, false}, TCase{2, 16, true}, TCase{0, 15, true}})
    {
        ge->Mode = c.mode;
        input->TerminalNr = c.terminal;
        EXPECT_EQ(input->IsAvailable(), c.available) << int(c.mode) << " " << int(c.terminal);
    }
    // Mode 0 with terminal 20 is past that boundary, so an available result below must come from
    // the other type or from the missing GE device.
    ge->Mode = 0;
    input->TerminalNr = 20;
    TVynEntity* otherType = AddEntity(db, VYN_CLASS_INPUT, 2, 3);
    static_cast<TVynInput*>(otherType)->TerminalNr = 20;
    otherType->Connect(module);
    EXPECT_TRUE(otherType->IsAvailable());
    EXPECT_TRUE(module->IsAvailable());
    module->Disconnect(ge);
    EXPECT_TRUE(input->IsAvailable()) << "no GE module";
}

// Assignment asks for the same type as well as the same class; otherwise the target stays entirely
// as it was.
TEST(VynEntity, AssignmentCopiesNumberRecordAndReferencesOfTheSameClassOnly)
{
    TVynDB db;
    TVynEntity* area = AddEntity(db, VYN_CLASS_AREA, 1);
    auto source = Make(VYN_CLASS_OUTPUT, 9, 0);
    source->SetName("Sirene");
    source->Connect(area);
    // Set on the source so that a zero at the target proves the flag was left out of the copy.
    source->SetSynced(1);

    auto target = Make(VYN_CLASS_OUTPUT, 2, 0);
    *target = *source;
    EXPECT_EQ(target->Index(), 9u);
    EXPECT_STREQ(target->Name(), "Sirene");
    EXPECT_EQ(target->ConnectedEntity(VYN_CLASS_AREA, 0), area);
    EXPECT_EQ(target->IsSynced(), 0) << "the synchronisation flag is not copied";

    // Also an output, but of type 1 against 0 at the source, so number, name and references all
    // stay its own.
    auto x10 = Make(VYN_CLASS_OUTPUT, 4, 1);
    *x10 = *source;
    EXPECT_EQ(x10->Index(), 4u);
    EXPECT_STREQ(x10->Name(), "Uitgang 4");
    EXPECT_EQ(x10->Connections()->FirstList(), nullptr);

    *source = *source;
    // Self-assignment must not clear the record before reading from it.
    EXPECT_STREQ(source->Name(), "Sirene");
}

// Two entities are equal when type, record and references agree. What identifies an entity or
// describes its present condition does not count.
TEST(VynEntity, EqualityIgnoresNumberSyncAndState)
{
    TVynDB db;
    TVynEntity* input = AddEntity(db, VYN_CLASS_INPUT, 1);
    auto a = Make(VYN_CLASS_MODULE, 1);
    auto b = Make(VYN_CLASS_MODULE, 2);
    // The default name contains the number, so without this the records would already differ.
    b->SetName(a->Name());
    b->SetSynced(1);
    // State and version are what a module reports while running, and they must not make two
    // configurations look different.
    static_cast<TVynDevice*>(b.get())->SetState(7);
    static_cast<TVynDevice*>(b.get())->ReadModuleVersion("03.10");
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a != *b);

    b->Connect(input);
    EXPECT_TRUE(*a != *b) << "references differ";
    a->Connect(input);
    EXPECT_TRUE(*a == *b);

    static_cast<TVynDevice*>(b.get())->Sn = 42;
    EXPECT_TRUE(*a != *b) << "records differ";

    // Only the type can make the difference here, as the name is made the same first.
    auto c = Make(VYN_CLASS_MODULE, 1, 3);
    c->SetName(a->Name());
    EXPECT_FALSE(*a == *c) << "another type";
    EXPECT_FALSE(*a == *a) << "an entity is not the same class as itself";
}

// Mask 0 prints everything, as does -1 with all bits set; other masks choose fields. The name
// follows the header for 0 and -1, but not for the single bits tried here.
TEST(VynEntity, PrintHasHeaderAndRecordReport)
{
    // A user group's record has no report of its own.
    auto group = Make(VYN_CLASS_USER_GROUP, 12);
    std::string text;
    group->Print(text, 0);
    EXPECT_EQ(text, "[Gebruikersgroep 0012] - Gebruikersgroep 12");
    text.clear();
    group->Print(text, -1);
    EXPECT_EQ(text, "[Gebruikersgroep 0012] - Gebruikersgroep 12");
    text.clear();
    group->Print(text, 4);
    EXPECT_EQ(text, "[Gebruikersgroep 0012]\n");

    auto module = Make(VYN_CLASS_MODULE, 3);
    text = "x";
    // The "x" already in the text stays in front, because Print appends. That is why the text is
    // cleared before each of the other calls.
    module->Print(text, 0);
    EXPECT_EQ(text, "x[Module 0003] - Module 3"
                    "\nESN (Electronisch Serie Nummer)= 0"
                    "\nModule type                   = Ingangs Module"
                    "\nConnectie type                = Tavrobus 1"
                    "\nIP adres                      = 127.0.0.1");
    text.clear();
    module->Print(text, 2);
    EXPECT_EQ(text, "[Module 0003]\nIngangs Module") << "one bit: the bare value";
    text.clear();
    module->Print(text, 6);
    // Mask 6 is 2 + 4, module type and connection type. With more than one field each gets its
    // label, where a single field gives the bare value.
    EXPECT_EQ(text, "[Module 0003]\n\nModule type                   = Ingangs Module"
                    "\nConnectie type                = Tavrobus 1");
    text.clear();
    module->Print(text, 16);
    EXPECT_EQ(text, "[Module 0003]\n") << "a bit without a label is never printed";
    auto* device = static_cast<TVynDevice*>(module.get());
    // The qualified name reaches the field of the record instead of the Type() method. Neither 99
    // nor 77 has a name, so the fallback words are printed.
    device->TVynDeviceData::Type = 99;
    device->ConnectionType = 77;
    text.clear();
    module->Print(text, 2);
    EXPECT_EQ(text, "[Module 0003]\nOnbekend");
    text.clear();
    module->Print(text, 4);
    EXPECT_EQ(text, "[Module 0003]\nOngeldig");
    text.clear();
    module->Print(text, 0, false);
    // Searching backwards from position 0 can match only at the very start, so this tests what the
    // text begins with.
    EXPECT_EQ(text.rfind(" - Module 3", 0), 0u) << "without the header";
}

// A name is free text and may contain percent signs. They must reach the display as they are,
// since using them as a format would read arguments that do not exist.
TEST(VynEntity, PrintToDisplayNeverTakesTheTextAsFormat)
{
    auto group = Make(VYN_CLASS_USER_GROUP, 1);
    group->SetName("100%s %n%d");
    KovLibrary::TDisplay display;
    group->PrintToDisplay(&display, 0);
    EXPECT_EQ(DisplayLines(display), (std::vector<std::string>{"[Gebruikersgroep 0001] - 100%s %n%d"}));

    // A text longer than the display formats at once arrives whole.
    KovLibrary::TDisplay wide;
    // Ten lines of 49 characters and ninety of 50, line ends included, make 4990 characters in one
    // call.
    std::string text;
    for (int n = 0; n < 100; ++n)
        text += "regel " + std::to_string(n) + " " + std::string(40, 'x') + "\n";
    TVynEntity::WriteText(&wide, text);
    const std::vector<std::string> lines = DisplayLines(wide);
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines[99], "regel 99 " + std::string(40, 'x'));
}

// Messages carry plain pointers to entities, so a destroyed entity has its address withdrawn,
// once.
TEST(VynEntity, DestroyedEntityWithdrawsItsMessages)
{
    TRecordingObserver observer;
    TObserverScope scope(&observer);
    auto area = Make(VYN_CLASS_AREA, 1);
    // Kept before the reset, and afterwards only compared, never followed.
    const KovLibrary::TBaseClass* address = area.get();
    area.reset();
    ASSERT_EQ(observer.withdrawn.size(), 1u);
    EXPECT_EQ(observer.withdrawn[0], address);
}
