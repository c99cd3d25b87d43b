/*
 * Fills one configuration to the largest model's limits and puts it through what the model can do
 * with it: writing XML, reading it back, assigning it to another configuration and reporting on
 * it. The tests share one shell, location and source, built before the first of them runs, and one
 * document text written on demand. They work on copies and leave the source alone, and the test
 * that alters the location restores it. Two helpers count a configuration's entities and check
 * that its references stay inside it; a third takes the written elements apart for comparing with
 * defaults.
 */
#include "tests/fixtures/FullConfiguration.h"

#include "kov/console/Display.h"
#include "tests/winvyn/model/ModelTest.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynPac.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynTrouble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>

namespace
{
// Has the same name as the namespace of the shared builder, so a leading :: is needed wherever the
// namespace is meant.
class FullConfiguration : public testing::Test
{
protected:
    // Built once for the suite, under the open location the documents are written under.
    static void SetUpTestSuite()
    {
        // The location gets its product code and is hung in the shell before anything is built,
        // because what the builder fills depends on the open location.
        shell = new TFakeShell;
        location = new TFakeLocation;
        location->productCode = ::FullConfiguration::largestModel;
        shell->location = location;
        source = new TVynDB;
        // The summary keeps what the builder counted, so that later tests can compare a walk
        // through the lists with it.
        summary = ::FullConfiguration::BuildFullConfiguration(*source);
    }
    static void TearDownTestSuite()
    {
        // The null matters when the suite is run again in the same process: Xml() writes only if
        // the pointer is null and would otherwise return the deleted string.
        delete xml;
        xml = nullptr;
        // The shell goes before the location it points to, so its pointer is never left dangling.
        delete source;
        delete shell;
        delete location;
    }

    // Written on first use: the report test runs under valgrind without it.
    static const std::string& Xml()
    {
        // The text is kept from the first call on. A test that altered the source would afterwards
        // be compared with an outdated document, which is why changes are made in copies.
        if (!xml)
            xml = new std::string(EntityXmlDocument::Write(*source, 0, ::FullConfiguration::Classes()));
        return *xml;
    }

    static TFakeShell* shell;
    static TFakeLocation* location;
    static TVynDB* source;
    static ::FullConfiguration::T_Summary summary;
    static std::string* xml;
};

TFakeShell* FullConfiguration::shell = nullptr;
TFakeLocation* FullConfiguration::location = nullptr;
TVynDB* FullConfiguration::source = nullptr;
::FullConfiguration::T_Summary FullConfiguration::summary;
std::string* FullConfiguration::xml = nullptr;

std::size_t Entities(const TVynDB& db)
{
    // Walks the chain of lists and, within each, the chain of entities. A list that exists but is
    // empty adds nothing.
    std::size_t n = 0;
    for (const TVynList* list = db.FirstList(); list; list = list->Next())
    {
        for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
            ++n;
    }
    return n;
}

// Every reference of the configuration names an entity of the same configuration, the one
// of its class and number there.
void ExpectPointsOnlyIntoItself(const TVynDB& db)
{
    // Counted so that a configuration without any references fails at the end instead of passing
    // because nothing was looked at.
    std::size_t checked = 0;
    for (const TVynList* list = db.FirstList(); list; list = list->Next())
    {
        for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
        {
            // The ASSERT macros leave only this helper. The test that called it goes on, marked as
            // failed.
            ASSERT_EQ(entity->Configuration(), &db);
            for (const TVynElementList* refs = entity->Connections()->FirstList(); refs; refs = refs->Next())
            {
                for (const TVynElement* ref = refs->First(); ref; ref = ref->Next())
                {
                    const TVynEntity* target = ref->Entity();
                    // Must come first, as the checks after it read through the target.
                    ASSERT_NE(target, nullptr);
                    ASSERT_EQ(target->Configuration(), &db) << entity->Name();
                    // Compares addresses, not contents: looking up the target's class and number
                    // has to lead to that very object. A reference to a detached entity with the
                    // same number would fail here.
                    ASSERT_EQ(target, db.FindEntity(target->Kind(), target->Index()));
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 0u);
}
} // namespace

TEST_F(FullConfiguration, EveryKindAtTheLargestFamilysLimitsWithEveryListFilled)
{
    for (T_VynClass cls : ::FullConfiguration::Classes())
    {
        SCOPED_TRACE(ClassNames[cls]);
        const TVynList* list = source->GetList(cls);
        ASSERT_NE(list, nullptr);
        // Counted by hand along the chain, so the number rests on the links between entities and
        // not on a stored count.
        std::uint32_t n = 0;
        for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
            ++n;
        EXPECT_EQ(n, ::FullConfiguration::Count(cls, ::FullConfiguration::largestModel));
        EXPECT_GT(n, 0u);
        // No family allows more of a kind than the fixture's.
        const std::int32_t largest = MaxEntities(cls, ::FullConfiguration::largestModel);
        for (const T_FamilyLimits& family : LimitsTable)
        {
            // Each family's limits end with a row whose class is zero; the walk relies on that row
            // being there.
            for (const T_ClassLimit* limit = family.limits; limit->cls; ++limit)
            {
                // A negative limit for the largest model gives nothing to compare with, so such a
                // class is passed over.
                if (limit->cls == cls && largest >= 0)
                {
                    EXPECT_LE(limit->maximum, largest) << "family " << family.family;
                }
            }
        }
    }
    // One literal number, because the comparison in the loop takes its expected value from the
    // same Count function for each class.
    EXPECT_EQ(::FullConfiguration::Count(VYN_CLASS_INPUT, ::FullConfiguration::largestModel), 1024u);
    // Only lists of kinds that have no XML form yet stay empty: nothing of theirs can be read.
    for (const ::FullConfiguration::T_Unfilled& unfilled : summary.unfilled)
        EXPECT_EQ(TVynEntity::ElementTable(unfilled.target), nullptr) << unfilled.where;
    EXPECT_EQ(Entities(*source), summary.entities);
    // Holds only if entities refer to more than one other on average, which shows the reference
    // lists were really filled.
    EXPECT_GT(summary.references, summary.entities);
    // Samples of the written text: a reference nested directly in its list, special characters
    // escaped, an entity with its type and number, and an element found only when device data is
    // written.
    for (const char* mustHold : {"<F1KEY_DRIVEN_ENT><OUTPUT", "<BLOCKED_KEYPAD><KEYPAD", "&lt;&amp;&gt;",
                                 "<OUTPUT type=\"1\" id=\"2\">", "<DEVICE_ID>"})
        EXPECT_NE(Xml().find(mustHold), std::string::npos) << mustHold;
}

// The simple elements ("<NAME>text</NAME>") an entity writes, by name, in order.
std::multimap<std::string, std::string> SimpleElements(const TVynEntity* entity)
{
    // A multimap, since an entity may write the same element name several times. Equal names keep
    // the order in which they were added.
    std::multimap<std::string, std::string> elements;
    // Needs to be a named string: the match iterators point into it for as long as the loop runs.
    const std::string xml = EntityXml(entity, 0);
    // The back reference makes the closing name equal the opening one, and the text may hold no
    // further tag. An element with attributes or nested elements is therefore not matched itself,
    // though simple ones inside it are.
    static const std::regex simple("<([A-Z0-9_]+)>([^<]*)</\\1>");
    for (auto m = std::sregex_iterator(xml.begin(), xml.end(), simple); m != std::sregex_iterator(); ++m)
        elements.emplace((*m)[1].str(), (*m)[2].str());
    return elements;
}

TEST_F(FullConfiguration, CommunicationKindsWriteEveryElementAwayFromItsDefault)
{
    for (T_VynClass cls : {VYN_CLASS_SYSTEM, VYN_CLASS_PAC, VYN_CLASS_GPRS, VYN_CLASS_MOBITEX, VYN_CLASS_ETH,
                           VYN_CLASS_RMS_SERVER, VYN_CLASS_VOP_SERVER, VYN_CLASS_UPDATE_SW_SERVER,
                           VYN_CLASS_NTP_SERVER, VYN_CLASS_UVS_SERVER})
    {
        SCOPED_TRACE(ClassNames[cls]);
        // What a newly made entity writes serves as the defaults. The strings are copied into the
        // map before the temporary entity is destroyed.
        const auto fresh = SimpleElements(MakeEntity(cls).get());
        ASSERT_FALSE(fresh.empty());
        // Collected over all entities of the class: an element passes as soon as one of them
        // writes it with another value than the default.
        std::set<std::string> away;
        for (const TVynEntity* entity = source->GetList(cls)->First(); entity; entity = entity->Next())
        {
            for (const auto& [name, value] : SimpleElements(entity))
            {
                const auto [first, last] = fresh.equal_range(name);
                // Where a new entity writes a name twice, say with 0 and 5, a 5 still counts as
                // default and a 7 does not. A name the new entity doesn't write is added too,
                // which does no harm because only its own names are checked below.
                if (std::none_of(first, last, [&](const auto& element) { return element.second == value; }))
                    away.insert(name);
            }
        }
        for (const auto& [name, value] : fresh)
        {
            // The report bits are set and cleared one by one, the system varying some of them;
            // the phone book is a list, filled.
            if (name.rfind("SIA_", 0) != 0 && name != "PHONEBOOK")
            {
                EXPECT_EQ(away.count(name), 1u) << name << " stays " << value;
            }
        }
    }
}

TEST_F(FullConfiguration, ReadBackWholeAndInRandomPiecesIsEqualAndWritesTheSameDocument)
{
    const std::vector<T_VynClass> classes = ::FullConfiguration::Classes();
    // The fixed seed gives the same cuts on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(20261214);
    for (bool whole : {true, false})
    {
        SCOPED_TRACE(whole ? "whole" : "random pieces");
        TVynDB copy;
        EntityXmlDocument::TReader reader(copy, classes);
        bool accepted = true;
        const std::string& text = Xml();
        for (std::size_t at = 0; at < text.size();)
        {
            // The parser takes its length as an unsigned short, so 65535 is the largest piece
            // possible. A text of 200000 characters goes in as three such pieces and one of 3395.
            // The short random pieces put cuts in the middle of names, values and escapes.
            const std::size_t piece =
                whole ? 65535 : std::uniform_int_distribution<std::size_t>(1, 3000)(random);
            const std::size_t n = std::min(piece, text.size() - at);
            // The call stands before the && so that the parser still gets each piece after one was
            // refused. The other way round, the rest would be skipped.
            accepted =
                reader.Parser().AnalyseData(text.data() + at, static_cast<unsigned short>(n)) && accepted;
            at += n;
        }
        ASSERT_TRUE(accepted);
        ExpectEqualConfigurations(*source, copy, true);
        EXPECT_EQ(Entities(copy), summary.entities);
        // Compared inside EXPECT_TRUE, so that a difference does not print both complete
        // documents.
        EXPECT_TRUE(EntityXmlDocument::Write(copy, 0, classes) == Xml());
        ExpectPointsOnlyIntoItself(copy);
    }
}

// The older panels' writers leave out what only the newer generation knows: built and read
// without the newer generation's location, the fixture fills only what they write.
TEST_F(FullConfiguration, OlderPanelsAndNoLocationReadBackEqual)
{
    for (const std::int16_t model : {std::int16_t{2630}, std::int16_t{0}})
    {
        SCOPED_TRACE(model);
        location->productCode = model;
        // Model 0 stands for having no open location at all, so the shell's pointer is cleared for
        // that round.
        shell->location = model ? location : nullptr;
        TVynDB older;
        // This build has its own counts; those in the shared summary belong to the largest model.
        const ::FullConfiguration::T_Summary built =
            ::FullConfiguration::BuildFullConfiguration(older, model);
        const std::vector<T_VynClass> classes = ::FullConfiguration::Classes();
        const std::string text = EntityXmlDocument::Write(older, 0, classes);
        EXPECT_EQ(text.find("F1KEY_DRIVEN_ENT"), std::string::npos);
        TVynDB copy;
        ASSERT_TRUE(EntityXmlDocument::Read(copy, text, 65535, classes));
        ExpectEqualConfigurations(older, copy);
        EXPECT_EQ(Entities(copy), built.entities);
    }
    // The location is shared by the suite, so the tests that follow need it back as SetUpTestSuite
    // left it.
    location->productCode = ::FullConfiguration::largestModel;
    shell->location = location;
}

TEST_F(FullConfiguration, CopyIsEqualKeepsEveryFieldAndPointsOnlyIntoItself)
{
    TVynDB copy;
    // Assigned to an existing empty configuration, so it is the assignment operator that is tested
    // here, not a copy constructor.
    copy = *source;
    ExpectEqualConfigurations(*source, copy);
    ExpectPointsOnlyIntoItself(copy);
    const std::vector<T_VynClass> classes = ::FullConfiguration::Classes();
    EXPECT_TRUE(EntityXmlDocument::Write(copy, 0, classes) == Xml()) << "every written field kept";
    EXPECT_TRUE(EntityXmlDocument::Write(*source, 0, classes) == Xml()) << "the source left as it was";

    // Fields that comparing leaves out are copied all the same.
    std::size_t away = 0;
    for (const TVynEntity* a = source->GetList(VYN_CLASS_OUTPUT)->First(); a; a = a->Next())
    {
        const auto* mine = dynamic_cast<const TVynOutput*>(copy.FindEntity(VYN_CLASS_OUTPUT, a->Index()));
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(mine->SourceId, dynamic_cast<const TVynOutput*>(a)->SourceId);
        // Counts the values that are not zero. Without it, two fields that were both left at zero
        // would pass as copied.
        away += mine->SourceId != 0;
    }
    for (const TVynEntity* a = source->GetList(VYN_CLASS_CARD_READER)->First(); a; a = a->Next())
    {
        const auto* mine =
            dynamic_cast<const TVynCardReader*>(copy.FindEntity(VYN_CLASS_CARD_READER, a->Index()));
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(mine->TerminalNr, dynamic_cast<const TVynCardReader*>(a)->TerminalNr);
        away += mine->TerminalNr != 0;
    }
    EXPECT_GT(away, 0u);

    // What no document carries but comparing sees survives a copy of a copy.
    TVynDB changed;
    // The changes are made in a second copy, because the source is shared with the other tests.
    changed = *source;
    auto* pac = dynamic_cast<TVynPac*>(changed.GetList(VYN_CLASS_PAC)->Last());
    pac->AccountRange = 3;
    pac->PollAck = 1;
    pac->ReverseCharging = 1;
    TSmsSystemData* sms = dynamic_cast<TVynSystem*>(changed.GetList(VYN_CLASS_SYSTEM)->First())->SmsData();
    sms->GsmSupervisionTime = 45;
    sms->AcFailMsg = "230V weg";
    // Shows that comparing does see the changed fields. If it did not, the equality of the two
    // copies below would prove nothing about them.
    EXPECT_FALSE(*pac == *source->FindEntity(VYN_CLASS_PAC, pac->Index()));
    TVynDB again;
    again = changed;
    ExpectEqualConfigurations(changed, again);

    // Reports, which show what the XML leaves out, agree entity by entity.
    for (const TVynList* list = source->FirstList(); list; list = list->Next())
    {
        for (const TVynEntity* a = list->First(); a; a = a->Next())
        {
            const TVynEntity* b = copy.FindEntity(a->Kind(), a->Index());
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(EntityReport(a, 0), EntityReport(b, 0));
        }
    }
}

TEST_F(FullConfiguration, TroublesCopiedWithTheConfigurationConcernItsOwnEntities)
{
    TVynDB reported;
    reported = *source;
    const std::vector<T_VynClass> classes = ::FullConfiguration::Classes();
    std::uint32_t n = 0;
    for (T_VynClass cls : classes)
    {
        // Adds one trouble for each class, numbered from 1, and points it at the last entity of
        // that class.
        auto* trouble = dynamic_cast<TVynTrouble*>(AddEntity(reported, VYN_CLASS_TROUBLE, ++n));
        ASSERT_NE(trouble, nullptr);
        trouble->SetSource(reported.GetList(cls)->Last());
        // The code repeats the trouble's number so that it can be checked after copying. That
        // works as long as the number fits in eight bits.
        trouble->Code = static_cast<std::uint8_t>(n);
    }
    TVynDB copy;
    copy = reported;
    ExpectEqualConfigurations(reported, copy);
    ExpectPointsOnlyIntoItself(copy);
    for (const TVynEntity* e = copy.GetList(VYN_CLASS_TROUBLE)->First(); e; e = e->Next())
    {
        const auto* trouble = dynamic_cast<const TVynTrouble*>(e);
        const TVynEntity* theirs =
            dynamic_cast<const TVynTrouble*>(reported.FindEntity(VYN_CLASS_TROUBLE, e->Index()))->Source();
        ASSERT_NE(trouble->Source(), nullptr);
        // The copied trouble must point to the counterpart in its own configuration. If the
        // original concerns number 8 of a class, the copy concerns number 8 of that class in the
        // copy, not the original's object.
        EXPECT_EQ(trouble->Source(), copy.FindEntity(theirs->Kind(), theirs->Index()));
        EXPECT_EQ(trouble->Code, e->Index());
    }
}

// Runs under valgrind too: a report that writes past a fixed buffer shows up there.
TEST_F(FullConfiguration, ReportOfEveryKindPrints)
{
    KovLibrary::TDisplay display;
    std::size_t reports = 0;
    for (const TVynList* list = source->FirstList(); list; list = list->Next())
    {
        SCOPED_TRACE(ClassNames[list->Kind()]);
        list->Print(&display);
        for (const TVynEntity* entity = list->First(); entity; entity = entity->Next())
        {
            // No bits, all bits, only the lowest bit, and all but the sign bit.
            for (std::int32_t mask : {0, -1, 1, 0x7FFFFFFF})
            {
                ASSERT_FALSE(EntityReport(entity, mask).empty());
                ++reports;
            }
        }
    }
    // Four masks for each entity: ten entities would give forty reports.
    EXPECT_EQ(reports, 4 * summary.entities);
    EXPECT_GT(display.NrOfLines(), 1000u);

    // The kinds no document carries (log entries, troubles, alarms) report as well.
    TVynDB others;
    // Starts at 1, because zero is no class but the mark that ends the tables.
    for (unsigned cls = 1; cls < VYN_CLASS_COUNT; ++cls)
    {
        // The largest number sixteen bits can hold, so the report has to find room for five
        // digits.
        TVynEntity* entity = AddEntity(others, static_cast<T_VynClass>(cls), 65535);
        // Classes for which no entity can be made are passed over.
        if (!entity)
            continue;
        // Mixes characters that are special in XML with bytes above 127, which are negative where
        // char is signed.
        entity->SetName("Lange naam <&> \xE9\xE9\xE9\xE9\xE9");
        EXPECT_NE(EntityReport(entity, 0).find("Lange naam"), std::string::npos) << cls;
        others.GetList(static_cast<T_VynClass>(cls))->Print(&display);
    }
    // Because classes may be passed over in the loop, this makes sure the log entries were not
    // among them.
    EXPECT_NE(others.GetList(VYN_CLASS_LOGENTRY), nullptr);
}
