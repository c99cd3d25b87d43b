/*
 * Checks the outputs in their three classes, plain, X10 and LED: which class the factory makes,
 * what is written and read, what counts as equal, which functions a terminal allows and how
 * reports read. The outputs mostly live in a database, since their links to modules, areas and
 * triggers and their neighbours in the class list depend on it. An X10 or LED output carries all
 * that a plain one has plus one element of its own, and the expected texts are put together in
 * that way. The model of the open location matters only to the reports.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "kov/runtime/Timer.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/KindXml.h"
#include "winvyn/model/kinds/VynOutput.h"

#include <algorithm>
#include <climits>
#include <functional>

namespace
{
// The common elements of an untouched output after its NAME. The X10 and LED expectations reuse
// it, so a new common element has to be added here once.
const std::string outputXml = "<DEVICE_ID>0</DEVICE_ID><TERMINAL_NR>0</TERMINAL_NR><FUNCTION>0</FUNCTION>"
                              "<TIME>0</TIME><OPTIONS>0</OPTIONS><OUTPUT_TRIGGER/><SOURCE_ID>0</SOURCE_ID>"
                              "<EXT_OUTPUT_COMMAND_ID>0</EXT_OUTPUT_COMMAND_ID><AREAS/><UID>0</UID>";

// The fixed name lets outputs with different numbers compare equal, which the equality test relies
// on. The cast is used unchecked, as the class is always that of an output.
TVynOutput* NewOutput(TVynDB& db, std::uint32_t number, std::uint8_t type = 0)
{
    auto* output = dynamic_cast<TVynOutput*>(AddEntity(db, VYN_CLASS_OUTPUT, number, type));
    output->SetName("U");
    return output;
}

using Outputs = TKindTest;
} // namespace

TEST_F(Outputs, TheFactoryMakesTheKindOfTheType)
{
    // Types 1 and 6 have a class of their own. The others share TVynOutput but must still remember
    // their type.
    for (std::uint8_t type = 0; type < 8; ++type)
    {
        std::unique_ptr<TVynEntity> entity(TVynEntity::Create(VYN_CLASS_OUTPUT, type, 1));
        ASSERT_NE(dynamic_cast<TVynOutput*>(entity.get()), nullptr);
        EXPECT_EQ(entity->Type(), type);
        EXPECT_EQ(dynamic_cast<TVynX10Output*>(entity.get()) != nullptr, type == 1);
        EXPECT_EQ(dynamic_cast<TVynLedOutput*>(entity.get()) != nullptr, type == 6);
        EXPECT_STREQ(entity->ClassName(),
                     type == 1 ? "TVynX10Output" : (type == 6 ? "TVynLedOutput" : "TVynOutput"));
    }
}

TEST_F(Outputs, NewOutputsWriteTheirDefaultsWhateverTheModel)
{
    const TVynOutput* outputs[] = {NewOutput(db, 1), NewOutput(db, 2, 1), NewOutput(db, 3, 6)};
    const std::string expected[] = {
        "<NAME>U</NAME>" + outputXml,
        "<NAME>U</NAME>" + outputXml +
            "<X10><OUTPUT_TYPE>1</OUTPUT_TYPE><DIM_VALUE>0</DIM_VALUE><HOUSE_CODE>6</HOUSE_CODE>"
            "<DEVICE_CODE>6</DEVICE_CODE></X10>",
        "<NAME>U</NAME>" + outputXml +
            "<LED_OUTPUT><LED_COLOR_ON>255</LED_COLOR_ON><LED_COLOR_OFF>32768</LED_COLOR_OFF>"
            "<TRANSITION_TIME>0</TRANSITION_TIME></LED_OUTPUT>",
    };
    // Model 0 stands for no open location and has to come first, because OpenLocation is not
    // undone between the rounds.
    for (std::int16_t model : {std::int16_t{0}, otherModel, modelSetA})
    {
        if (model)
            OpenLocation(model);
        for (std::size_t n = 0; n < std::size(outputs); ++n)
            EXPECT_EQ(EntityXml(outputs[n], 0), expected[n]) << model;
    }
}

TEST_F(Outputs, TheMaskSelectsTheOutputElementsAndTheSpecialFields)
{
    TVynOutput* output = NewOutput(db, 1);
    TVynOutput* x10 = NewOutput(db, 2, 1);
    TVynOutput* led = NewOutput(db, 3, 6);
    // Input 9 goes in before area 4, yet AREA is written first, so the order in the document is
    // not the order of adding. SOURCE_ID comes out as 4 although nothing here sets SourceId: with
    // triggers present it is worked out from them.
    output->Connections()->GetOrCreateList(VYN_ROLE_OUTPUT_TRIGGER)->Add(AddEntity(db, VYN_CLASS_INPUT, 9));
    output->Connections()->GetOrCreateList(VYN_ROLE_OUTPUT_TRIGGER)->Add(AddEntity(db, VYN_CLASS_AREA, 4));
    struct T_Case
    {
        const TVynEntity* entity;
        std::int32_t mask;
        std::string xml;
    };
    // In a plain output the bits pick the common elements, and here the sign bit does add the
    // NAME. In an X10 or LED output the mask works inside the special element only, and everything
    // before it is written in full. So 512 means UID for the first and HOUSE_CODE for the second,
    // and bit 1 leaves an X10 element with nothing in it.
    const T_Case cases[] = {
        {output, 32,
         "<OUTPUT_TRIGGER><AREA id=\"4\"/><INPUT id=\"9\"/></OUTPUT_TRIGGER><SOURCE_ID>4</SOURCE_ID>"
         "<EXT_OUTPUT_COMMAND_ID>0</EXT_OUTPUT_COMMAND_ID>"},
        {output, 4 | 512, "<TERMINAL_NR>0</TERMINAL_NR><UID>0</UID>"},
        {output, INT_MIN | 16, "<NAME>U</NAME><TIME>0</TIME>"},
        {x10, 512, "<NAME>U</NAME>" + outputXml + "<X10><HOUSE_CODE>6</HOUSE_CODE></X10>"},
        {x10, 1, "<NAME>U</NAME>" + outputXml + "<X10></X10>"},
        {led, 2 | 4,
         "<NAME>U</NAME>" + outputXml +
             "<LED_OUTPUT><LED_COLOR_OFF>32768</LED_COLOR_OFF><TRANSITION_TIME>0</TRANSITION_TIME>"
             "</LED_OUTPUT>"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(EntityXml(c.entity, c.mask), c.xml);
    }
}

TEST_F(Outputs, ReadingSetsTheFieldsAndOnlyTheOwnTypeTakesX10AndLedFields)
{
    // The module goes in before the read so that DEVICE_ID 2 has something to link to.
    AddEntity(db, VYN_CLASS_MODULE, 2);
    auto* output = Read<TVynOutput>(VYN_CLASS_OUTPUT, 1,
                                    "<NAME>Sirene</NAME><DEVICE_ID>2</DEVICE_ID><TERMINAL_NR>3</TERMINAL_NR>"
                                    "<FUNCTION>258</FUNCTION><TIME>70000</TIME><CURR_STATE>9</CURR_STATE>"
                                    "<OPTIONS>1025</OPTIONS><EXT_OUTPUT_COMMAND_ID>7</EXT_OUTPUT_COMMAND_ID>"
                                    "<UID>5</UID><AREAS><AREA id=\"1\"/></AREAS>"
                                    "<X10><HOUSE_CODE>9</HOUSE_CODE></X10>");
    ASSERT_NE(output, nullptr);
    EXPECT_STREQ(output->Name(), "Sirene");
    EXPECT_EQ(FirstModuleNumber(output), 2);
    EXPECT_EQ(output->TerminalNr, 3);
    // Function has one byte: 258 - 256 = 2.
    EXPECT_EQ(output->Function, 2);
    // Time has two bytes, so 70000 is stored as 70000 - 65536 = 4464.
    EXPECT_EQ(output->Time, 70000 & 0xFFFF);
    EXPECT_EQ(output->State(), 0) << "CURR_STATE is ignored";
    EXPECT_EQ(output->Options, 1025u);
    EXPECT_EQ(output->ExtOutputCommandId, 7);
    EXPECT_EQ(output->Uid, 5);
    EXPECT_NE(output->Reference(VYN_CLASS_AREA, 1), nullptr);
    EXPECT_EQ(dynamic_cast<TVynX10Output*>(output), nullptr) << "an X10 element does not change the kind";

    // Later reads of number 1 update the same object, which keeps the pointer valid. A SOURCE_ID
    // counts only when no trigger comes with it; with a trigger the stored value goes back to 0,
    // and the reference takes its place.
    Read<TVynOutput>(VYN_CLASS_OUTPUT, 1, "<SOURCE_ID>5</SOURCE_ID>");
    EXPECT_EQ(output->SourceId, 5u);
    Read<TVynOutput>(VYN_CLASS_OUTPUT, 1,
                     "<SOURCE_ID>5</SOURCE_ID><OUTPUT_TRIGGER><INPUT id=\"3\"/></OUTPUT_TRIGGER>");
    EXPECT_EQ(output->SourceId, 0u);
    EXPECT_NE(output->Reference(VYN_ROLE_OUTPUT_TRIGGER, 3), nullptr);

    // The type in the last argument decides the class of the new output, and each class takes the
    // fields of its own element.
    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument(
                VYN_CLASS_OUTPUT, 2,
                "<X10><OUTPUT_TYPE>2</OUTPUT_TYPE><DIM_VALUE>40</DIM_VALUE><HOUSE_CODE>65</HOUSE_CODE>"
                "<DEVICE_CODE>3</DEVICE_CODE></X10><LED_OUTPUT><LED_COLOR_ON>1</LED_COLOR_ON></LED_OUTPUT>",
                1)));
    auto* x10 = dynamic_cast<TVynX10Output*>(db.FindEntity(VYN_CLASS_OUTPUT, 2));
    ASSERT_NE(x10, nullptr);
    EXPECT_EQ(x10->OutputType, 2);
    EXPECT_EQ(x10->DimValue, 40);
    EXPECT_EQ(x10->HouseCode, 65);
    EXPECT_EQ(x10->DeviceCode, 3);

    ASSERT_TRUE(EntityXmlDocument::Read(
        db, EntityDocument(
                VYN_CLASS_OUTPUT, 3,
                "<LED_OUTPUT><LED_COLOR_ON>16711680</LED_COLOR_ON><LED_COLOR_OFF>x</LED_COLOR_OFF>"
                "<TRANSITION_TIME>100000</TRANSITION_TIME></LED_OUTPUT><X10><DIM_VALUE>4</DIM_VALUE></X10>",
                6)));
    auto* led = dynamic_cast<TVynLedOutput*>(db.FindEntity(VYN_CLASS_OUTPUT, 3));
    ASSERT_NE(led, nullptr);
    // 16711680 and the 100000 of the transition time need more than 16 bits and are kept whole,
    // unlike the Time of an output.
    EXPECT_EQ(led->LedColorOn, 16711680u);
    // The value "x" does not parse, so the default stays.
    EXPECT_EQ(led->LedColorOff, 32768u);
    EXPECT_EQ(led->TransitionTime, 100000u);
}

TEST_F(Outputs, EqualityIgnoresTheSourceIdAndCoversTheSpecialFields)
{
    struct T_Case
    {
        std::uint8_t type;
        std::function<void(TVynOutput*)> change;
    };
    // The row that changes Uid on an X10 output shows that the special classes still compare the
    // common fields and do not stop at their own.
    const T_Case cases[] = {
        {0, [](TVynOutput* o) { o->Options = 1; }},
        {0, [](TVynOutput* o) { o->TerminalNr = 1; }},
        {0, [](TVynOutput* o) { o->Function = 1; }},
        {0, [](TVynOutput* o) { o->Time = 1; }},
        {0, [](TVynOutput* o) { o->ExtOutputCommandId = 1; }},
        {0, [](TVynOutput* o) { o->Uid = 1; }},
        {1, [](TVynOutput* o) { o->Uid = 1; }},
        {1, [](TVynOutput* o) { dynamic_cast<TVynX10Output*>(o)->OutputType = 2; }},
        {1, [](TVynOutput* o) { dynamic_cast<TVynX10Output*>(o)->HouseCode = 2; }},
        {1, [](TVynOutput* o) { dynamic_cast<TVynX10Output*>(o)->DeviceCode = 2; }},
        {1, [](TVynOutput* o) { dynamic_cast<TVynX10Output*>(o)->DimValue = 2; }},
        {6, [](TVynOutput* o) { dynamic_cast<TVynLedOutput*>(o)->LedColorOn = 2; }},
        {6, [](TVynOutput* o) { dynamic_cast<TVynLedOutput*>(o)->LedColorOff = 2; }},
        {6, [](TVynOutput* o) { dynamic_cast<TVynLedOutput*>(o)->TransitionTime = 2; }},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n)
    {
        SCOPED_TRACE(n);
        TVynDB fresh;
        TVynOutput* a = NewOutput(fresh, 1, cases[n].type);
        TVynOutput* b = NewOutput(fresh, 2, cases[n].type);
        // Set before the first comparison on purpose: the difference must not count there, and the
        // Assign further down must still copy it.
        b->SourceId = 5;
        EXPECT_TRUE(a->IsEqual(b));
        cases[n].change(b);
        EXPECT_FALSE(a->IsEqual(b));
        // Equality after the copy shows that Assign covers the very field IsEqual has just
        // noticed.
        EXPECT_TRUE(a->Assign(b));
        EXPECT_TRUE(a->IsEqual(b));
        EXPECT_EQ(a->SourceId, 5u) << "copied all the same";
    }
    TVynDB fresh;
    // The names match and all common fields have their defaults, so only the kind can make the
    // difference.
    EXPECT_FALSE(NewOutput(fresh, 1, 1)->IsEqual(NewOutput(fresh, 2, 0))) << "an output is no X10 output";
}

TEST_F(Outputs, FunctionsAllowedByTypeAndTerminal)
{
    struct T_Case
    {
        std::uint8_t type;
        std::uint8_t terminal;
        std::vector<std::uint8_t> allowed;
    };
    // An empty list means no restriction, not that nothing is allowed. Only type 5 is limited, and
    // only on terminals 0 to 3: the even ones take four functions, the odd ones just 0 and 1.
    // Terminal 4 of the same type is free again.
    const T_Case cases[] = {
        {5, 0, {0, 2, 23, 25}},
        {5, 2, {0, 2, 23, 25}},
        {5, 1, {0, 1}},
        {5, 3, {0, 1}},
        {5, 4, {}},
        {0, 2, {}},
        {1, 3, {}},
    };
    for (const T_Case& c : cases)
    {
        TVynDB fresh;
        TVynOutput* output = NewOutput(fresh, 1, c.type);
        output->TerminalNr = c.terminal;
        for (unsigned function = 0; function < 64; ++function)
        {
            // For type 5, terminal 1, function 2 this gives false, as the list holds only 0 and 1.
            // For terminal 4 the empty list gives true for all 64 values.
            const bool expected = c.allowed.empty() ||
                                  std::find(c.allowed.begin(), c.allowed.end(), function) != c.allowed.end();
            // The message turns the bytes into int, since a stream would print them as characters.
            EXPECT_EQ(output->IsFunctionAllowed(static_cast<std::uint8_t>(function)), expected)
                << int{c.type} << " " << int{c.terminal} << " " << function;
        }
    }
}

TEST_F(Outputs, ReportsByModel)
{
    TVynOutput* output = NewOutput(db, 1);
    output->Function = 18;
    // Bits 1 and 2 each give a line in the options report; 1024 adds none.
    output->Options = 1 | 2 | 1024;
    struct T_Case
    {
        std::int32_t mask;
        std::string other;
        std::string setA;
    };
    // The text of function 18 follows the model, the option texts do not. The bits in the last row
    // have no line in the report, so only the newline is left.
    const T_Case cases[] = {
        {8, "\nBlok ingeschakeld", "\nAfwezig ingeschakeld"},
        {2, "\n\n    Geinverteerd\n    Altijd continue", "\n\n    Geinverteerd\n    Altijd continue"},
        {32 | 64 | 1024, "\n", "\n"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        // The location is switched before each report on the same output, so the text must be
        // looked up at that moment and not kept from earlier.
        OpenLocation(otherModel);
        EXPECT_EQ(EntityReport(output, c.mask, false), c.other);
        OpenLocation(modelSetA);
        EXPECT_EQ(EntityReport(output, c.mask, false), c.setA);
    }
    output->Function = 12;
    EXPECT_EQ(EntityReport(output, 8, false), "\n") << "a function without a row";
    auto* x10 = dynamic_cast<TVynX10Output*>(NewOutput(db, 2, 1));
    // The house code is a number in the document, where 65 was read above, but a letter in the
    // report.
    x10->HouseCode = 'C';
    x10->OutputType = 2;
    // With several bits each value gets its label, in an order that does not follow the bits: 256
    // comes before 128.
    EXPECT_EQ(EntityReport(x10, 256 | 128 | 512 | 1024, false), "\n\nType uitgang                  = Dimmer"
                                                                "\nDim waarde                    = 0"
                                                                "\nHuis code                     = C"
                                                                "\nModule code                   = 6");
    // A type without a text is reported as its number.
    x10->OutputType = 9;
    EXPECT_EQ(EntityReport(x10, 256, false), "\n9");
    EXPECT_EQ(EntityReport(NewOutput(db, 3, 6), 16, false), "\n0") << "an LED output reports as an output";
}

TEST_F(Outputs, EachOutputKeepsATimerAndWalksItsClassList)
{
    TVynOutput* first = NewOutput(db, 1);
    TVynOutput* second = NewOutput(db, 2, 1);
    TVynOutput* third = NewOutput(db, 3, 6);
    // The neighbours are found across the three classes, because all outputs share one class list
    // whatever their type. The ends give null.
    EXPECT_EQ(first->Next(), second);
    EXPECT_EQ(second->Next(), third);
    EXPECT_EQ(third->Next(), nullptr);
    EXPECT_EQ(third->Prev(), second);
    EXPECT_EQ(first->Prev(), nullptr);
    KovLibrary::TTimerList* timers = TVynEntity::TimerList();
    ASSERT_NE(timers, nullptr);
    // Taken after the three outputs were made, since each of them has a timer in the shared list
    // already.
    const std::uint32_t before = timers->Size();
    std::unique_ptr<TVynEntity> fourth(TVynEntity::Create(VYN_CLASS_OUTPUT, 1, 4));
    ASSERT_EQ(timers->Size(), before + 1);
    // The list also holds the timers of other entities, so the right one is found by its owner.
    // The cast brings the output to the base class in which owners are compared.
    for (auto* element = timers->GetFirst(); element; element = element->Next())
    {
        auto* timer = dynamic_cast<KovLibrary::TKovTimer*>(element);
        if (timer && timer->Owner() == static_cast<KovLibrary::TBaseClass*>(fourth.get()))
        {
            EXPECT_EQ(std::string(timer->InstanceName()), "Output timer");
            EXPECT_FALSE(timer->Running());
        }
    }
    // Deleting the output must take its timer out of the list, otherwise an entry with a dead
    // owner would remain.
    fourth.reset();
    EXPECT_EQ(timers->Size(), before);
}
