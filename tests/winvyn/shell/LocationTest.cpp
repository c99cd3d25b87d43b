/*
 * Checks what a TLocation answers about its model, firmware version and configuration: which
 * features and entities it supports, how many more entities fit, and what a copy takes over. Site
 * builds a location, AddEntity and AddModule fill its configuration, and tables of cases then
 * change the model, version or options and ask again. Some answers also depend on the open
 * location and the link; the tests that need these set them through TFakeShell, and the others run
 * without one.
 */
#include "winvyn/shell/Location.h"
#include "tests/winvyn/model/ModelFakes.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynSystem.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
constexpr std::int16_t setAOnly = 55; // ModelSetA
constexpr std::int16_t setAB = 5100;  // ModelSetA and ModelSetB
constexpr std::int16_t setAC = 9130;  // ModelSetA and ModelSetC
constexpr std::int16_t older = 22;    // none of them; second module bus
// In ModelSetA and with a second module bus. Next to setAOnly (no second bus) and older (second
// bus, outside the set) it shows that the bus does not follow from the set.
constexpr std::int16_t secondBusAB = 5600;

// Both bytes are compared as raw values, so version 01.40 is written V(0x01, 0x40), not V(1, 40).
// The third member stays empty.
T_VynProductVersion V(std::uint8_t major, std::uint8_t minor)
{
    return {major, minor, {}};
}

// The range is passed apart from the version, so a case can pair values that VersionRangeFor would
// not: the matrix uses 02.45 with range 1, where that function gives 2.
std::unique_ptr<TLocation> Site(std::int16_t model, std::uint8_t major, std::uint8_t minor,
                                std::uint32_t range = 1)
{
    auto location = std::make_unique<TLocation>(1);
    location->SetProduct(model);
    location->SetVersion(V(major, minor));
    location->SetVersionRange(range);
    return location;
}

// Gives null when the new entity is not a TVynDevice, so the type is set only after the cast has
// succeeded. The qualified name picks the Type member of the TVynDeviceData base.
TVynDevice* AddModule(TVynDB& db, std::uint32_t number, std::uint8_t type)
{
    auto* module = dynamic_cast<TVynDevice*>(AddEntity(db, VYN_CLASS_MODULE, number));
    if (module)
        module->TVynDeviceData::Type = type;
    return module;
}
} // namespace

TEST(LocationCapabilities, ModelAndVersionMatrix)
{
    struct TCase
    {
        std::int16_t model;
        std::uint8_t major, minor;
        std::uint32_t range;
        // Several flags check two methods at once: accessWithVersion holds for
        // SupportsAccessControl(true) and IsModelSetA(true), accessAny for the same two with
        // false, and range2 for IsRange2System and IsRange2Pac. A change that lets such a pair
        // differ needs a column of its own.
        bool reached0140, showsModules, accessWithVersion, accessAny, outsideA, range2, mobitex, secondBus;
    };
    // The rows sit on the edges of the rules. In ModelSetA, 01.40 is enough for access control
    // with the version check, but module versions show only from 01.41. Version 00.FF fails both,
    // as a high minor does not make up for a lower major. The older model at 05.00 reaches 01.40
    // and still gets neither, because it is outside the set.
    const TCase cases[] = {
        // model       version     range reach  shows  accV   acc    out    r2     mobi   bus
        {setAOnly, 0x01, 0x3F, 1, false, false, false, true, false, false, false, false},
        {setAOnly, 0x01, 0x40, 1, true, false, true, true, false, false, false, false},
        {setAOnly, 0x01, 0x41, 2, true, true, true, true, false, true, false, false},
        {setAOnly, 0x02, 0x00, 2, true, true, true, true, false, true, false, false},
        {setAOnly, 0x00, 0xFF, 2, false, false, false, true, false, true, false, false},
        {setAC, 0x02, 0x45, 1, true, true, true, true, false, false, true, false},
        {setAC, 0x02, 0x45, 2, true, true, true, true, false, true, false, false},
        {setAB, 0x01, 0x40, 0, true, false, true, true, false, false, false, false},
        {secondBusAB, 0x03, 0x00, 2, true, true, true, true, false, true, false, true},
        {older, 0x01, 0x40, 2, true, false, false, false, true, false, false, true},
        {older, 0x05, 0x00, 1, true, false, false, false, true, false, false, true},
        {10, 0x00, 0x00, 1, false, false, false, false, true, false, false, true},
        {33, 0x00, 0x00, 1, false, false, false, false, true, false, false, true},
        {44, 0x00, 0x00, 1, false, false, false, false, true, false, false, true},
        {0, 0x09, 0x00, 1, true, false, false, false, true, false, false, false},
    };
    for (const TCase& c : cases)
    {
        // The casts print the bytes as decimal numbers instead of characters, so version 01.40
        // appears in a failure as 1.64.
        SCOPED_TRACE(testing::Message()
                     << c.model << " " << int(c.major) << "." << int(c.minor) << " r" << c.range);
        // A new location for each row, so nothing set for one model carries over to the next.
        auto site = Site(c.model, c.major, c.minor, c.range);
        EXPECT_EQ(site->VersionReached(V(0x01, 0x40)), c.reached0140);
        EXPECT_EQ(site->VersionAtLeast(0x01, 0x40), c.reached0140);
        EXPECT_EQ(site->ShowsModuleVersions(), c.showsModules);
        EXPECT_EQ(site->SupportsAccessControl(true), c.accessWithVersion);
        EXPECT_EQ(site->SupportsAccessControl(false), c.accessAny);
        EXPECT_EQ(site->IsModelSetA(true), c.accessWithVersion);
        EXPECT_EQ(site->IsModelSetA(false), c.accessAny);
        EXPECT_EQ(site->OutsideModelSetA(), c.outsideA);
        EXPECT_EQ(site->IsRange2System(), c.range2);
        EXPECT_EQ(site->IsRange2Pac(), c.range2);
        EXPECT_EQ(site->SupportsMobitex(), c.mobitex);
        EXPECT_EQ(site->HasSecondModuleBus(), c.secondBus);
    }
}

TEST(LocationCapabilities, VersionRangeAndReachedEdges)
{
    const struct
    {
        std::uint8_t major, minor;
    } ranges[] = {{0, 0}, {0x01, 0x40}, {0x02, 0x44}, {0x02, 0x45}, {0x02, 0x46}, {0x03, 0x00}, {0xFF, 0xFF}};
    // Paired with ranges by index, so both arrays need the same length; the loop takes its bound
    // from ranges alone. The switch to range 2 lies between 02.44 and 02.45, and 03.00 stays above
    // it in spite of its minor of zero.
    const std::uint32_t expected[] = {1, 1, 1, 2, 2, 2, 2};
    for (std::size_t i = 0; i < std::size(ranges); ++i)
        EXPECT_EQ(TLocation::VersionRangeFor(ranges[i].major, ranges[i].minor), expected[i]) << i;

    // The major decides first and the minor only on a tie. Against 02.10, 01.FF counts as reached
    // although FF is above 10, and 03.00 does not although 00 is below it. An equal version counts
    // as reached.
    auto site = Site(setAOnly, 0x02, 0x10);
    EXPECT_TRUE(site->VersionReached(V(0x02, 0x10)));
    EXPECT_TRUE(site->VersionReached(V(0x02, 0x0F)));
    EXPECT_FALSE(site->VersionReached(V(0x02, 0x11)));
    EXPECT_TRUE(site->VersionReached(V(0x01, 0xFF)));
    EXPECT_FALSE(site->VersionReached(V(0x03, 0x00)));
}

TEST(LocationCapabilities, PacCountFollowsTheOpenLocationAndTheLink)
{
    TFakeShell shell;
    auto site = Site(setAOnly, 0x01, 0x40);
    // The site's own model is in ModelSetA, yet the answer is 4: without an open location its
    // model does not raise the count.
    EXPECT_EQ(site->MaxPacCount(), 4); // no open location

    TFakeLocation open;
    shell.location = &open;
    struct TCase
    {
        std::int16_t openModel;
        bool connected;
        std::uint8_t major;
        int pacs;
    };
    // The model comes from the open location, but the version from the site that is asked. With
    // setAOnly open and no link the count is 8 even at major 0; once connected, major 1 gives 4
    // and major 2 gives 8. setAB gives 8 at major 1 where setAC gives 4, and older stays at 4 with
    // or without a link.
    const TCase cases[] = {
        {setAOnly, false, 0x01, 8}, {setAOnly, false, 0x00, 8}, {setAOnly, true, 0x01, 4},
        {setAOnly, true, 0x02, 8},  {setAB, true, 0x01, 8},     {older, false, 0x05, 4},
        {older, true, 0x05, 4},     {setAC, true, 0x01, 4},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.openModel << " connected " << c.connected << " major " << int(c.major));
        open.productCode = c.openModel;
        shell.connected = c.connected;
        site->SetVersion(V(c.major, 0x00));
        EXPECT_EQ(site->MaxPacCount(), c.pacs);
    }
}

TEST(LocationCapabilities, EntitySupport)
{
    TFakeShell shell;
    auto site = Site(setAOnly, 0x01, 0x40);
    // The site is now also the open location, so its product code steers the PAC count as well as
    // its own rules.
    shell.location = site.get();
    TVynDB& db = *site->Configuration();

    TVynEntity* system = AddEntity(db, VYN_CLASS_SYSTEM, 1);
    TVynEntity* pac5 = AddEntity(db, VYN_CLASS_PAC, 5);
    TVynEntity* pac4 = AddEntity(db, VYN_CLASS_PAC, 4);
    TVynEntity* uvs = AddEntity(db, VYN_CLASS_UVS_SERVER, 1);
    ASSERT_TRUE(system && pac5 && pac4 && uvs);
    EXPECT_FALSE(site->IsEntitySupported(nullptr));
    EXPECT_TRUE(site->IsEntitySupported(system));

    struct TCase
    {
        std::int16_t model;
        std::uint8_t major, minor;
        std::uint8_t moduleType;
        bool connected;
        // onModule is for the input connected to the module. It equals module in each row, as an
        // input is supported only when its module is, while the loose input below is supported
        // throughout.
        bool module, onModule, pac4, pac5, uvs;
    };
    // pac5 follows MaxPacCount: at a count of 4 PAC 5 falls out and PAC 4 stays, as with setAOnly
    // connected at 01.40. For uvs, 03.10 fails in ModelSetA because minor 10 is below 28, even
    // though 02.28 passes with a lower major; setAB passes already at 00.00.
    const TCase cases[] = {
        // type 0: 02.06 outside ModelSetA, 01.10 in it
        {older, 0x02, 0x05, 0, false, false, false, true, false, false},
        {older, 0x02, 0x06, 0, false, true, true, true, false, false},
        {setAOnly, 0x01, 0x0F, 0, false, false, false, true, true, false},
        {setAOnly, 0x01, 0x10, 0, false, true, true, true, true, false},
        // type 5 never, type 12 has no row
        {setAOnly, 0xFD, 0xFF, 5, false, false, false, true, true, true},
        {older, 0xFD, 0xFF, 5, false, false, false, true, false, false},
        {older, 0x00, 0x00, 12, false, true, true, true, false, false},
        // type 15: never outside ModelSetA, 02.40 in it
        {older, 0xFD, 0x00, 15, false, false, false, true, false, false},
        {setAOnly, 0x02, 0x3F, 15, false, false, false, true, true, true},
        {setAOnly, 0x02, 0x40, 15, false, true, true, true, true, true},
        // PACs above the count; the UVS rule tests major and minor apart (minor 40 is 0x28)
        {setAOnly, 0x01, 0x40, 1, true, true, true, true, false, false},
        {setAOnly, 0x02, 0x28, 1, true, true, true, true, true, true},
        {setAOnly, 0x02, 0x27, 1, true, true, true, true, true, false},
        {setAOnly, 0x03, 0x10, 1, true, true, true, true, true, false},
        {setAB, 0x00, 0x00, 1, true, true, true, true, true, true},
        {older, 0x02, 0x28, 1, true, true, true, true, false, false},
    };
    TVynDevice* module = AddModule(db, 1, 0);
    TVynEntity* input = AddEntity(db, VYN_CLASS_INPUT, 1);
    TVynEntity* looseInput = AddEntity(db, VYN_CLASS_INPUT, 2);
    ASSERT_TRUE(module && input && looseInput && input->Connect(module));
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.model << " " << int(c.major) << "." << int(c.minor) << " type "
                                        << int(c.moduleType));
        // The same entities serve all rows, so support has to be worked out at each call from the
        // current model, version, link and module type, not kept from when the entity was added.
        site->SetProduct(c.model);
        site->SetVersion(V(c.major, c.minor));
        shell.connected = c.connected;
        module->TVynDeviceData::Type = c.moduleType;
        EXPECT_EQ(site->IsEntitySupported(module), c.module);
        EXPECT_EQ(site->IsEntitySupported(input), c.onModule);
        EXPECT_TRUE(site->IsEntitySupported(looseInput));
        EXPECT_EQ(site->IsEntitySupported(pac4), c.pac4);
        EXPECT_EQ(site->IsEntitySupported(pac5), c.pac5);
        EXPECT_EQ(site->IsEntitySupported(uvs), c.uvs);
    }

    shell.location = nullptr;
    EXPECT_FALSE(site->IsEntitySupported(uvs));
}

TEST(LocationCapabilities, CountsAndLimits)
{
    std::int16_t model = 0;
    // Takes the first model of family 10 from the table instead of a fixed code. The search starts
    // at row 1 and ends at the table size or at the first row without a name; model stays 0 if
    // nothing matches, which the assertion below catches.
    for (unsigned row = 1; row < modelTableRows && ModelTable[row].name; ++row)
    {
        if (ModelTable[row].family == 10)
        {
            model = ModelTable[row].code;
            break;
        }
    }
    ASSERT_NE(model, 0);
    // The numbers further down are worked out from these three limits. If the table changes, the
    // test stops here instead of failing later with counts that are harder to explain.
    ASSERT_EQ(MaxEntries(VYN_CLASS_ETH, model), 1);
    ASSERT_EQ(MaxEntries(VYN_CLASS_CARD, model), 0);
    ASSERT_EQ(MaxEntries(VYN_CLASS_AREA, model), 16);

    auto site = Site(model, 1, 0);
    TVynDB& db = *site->Configuration();
    TStrings report;
    EXPECT_TRUE(site->FitsModel(model, &report));
    EXPECT_EQ(site->FreeEntityCount(model, VYN_CLASS_AREA), 16);
    EXPECT_EQ(site->FreeEntityCount(model, VYN_CLASS_DOOR_GROUP), 0x7FFF);

    for (std::uint32_t n = 1; n <= 3; ++n)
        AddEntity(db, VYN_CLASS_AREA, n);
    AddEntity(db, VYN_CLASS_ETH, 1);
    // Three of the 16 areas are used, which leaves 13. The one ETH entity uses up its limit of 1,
    // leaving 0, and a list that is exactly full still fits the model.
    EXPECT_EQ(site->FreeEntityCount(model, VYN_CLASS_AREA), 13);
    EXPECT_EQ(site->FreeEntityCount(model, VYN_CLASS_ETH), 0);
    EXPECT_EQ(TLocation::CountedEntities(db.GetList(VYN_CLASS_AREA)), 3u);
    EXPECT_EQ(TLocation::CountedEntities(nullptr), 0u);
    EXPECT_TRUE(site->FitsModel(model, nullptr));

    AddEntity(db, VYN_CLASS_ETH, 2);
    AddEntity(db, VYN_CLASS_CARD, 1);
    // The free count is not cut off at zero: a limit of 1 with two entities gives -1, so a caller
    // can see by how many the list is over.
    EXPECT_EQ(site->FreeEntityCount(model, VYN_CLASS_ETH), -1);
    EXPECT_FALSE(site->FitsModel(model, nullptr));
    EXPECT_FALSE(site->FitsModel(model, &report));
    ASSERT_EQ(report.Count(), 2); // every list over its limit
    // Each line gives the count found and then the limit, and its object holds the class number,
    // so a caller can find the kind without reading the text.
    EXPECT_EQ(report.Strings(0), "Ethernet: 2 / 1");
    EXPECT_EQ(report.Objects(0), VYN_CLASS_ETH);
    EXPECT_EQ(report.Strings(1), "Toegangskaarten: 1 / 0");

    EXPECT_TRUE(site->HasEntitiesOfKinds(AccessControlKinds));
    const std::uint8_t doorsOnly[] = {VYN_CLASS_DOOR, 0};
    // Areas, ETH entities and a card are present, but just the kinds in the list count, and there
    // is no door.
    EXPECT_FALSE(site->HasEntitiesOfKinds(doorsOnly));
}

TEST(LocationCapabilities, InputsAndOutputsWithoutFunctionAreNotCounted)
{
    auto site = Site(setAOnly, 2, 0x45, 2);
    TVynDB& db = *site->Configuration();
    // Taken while the lists are empty, so the checks at the end compare with the model's own
    // limit, whatever it is.
    const std::int32_t inputs = site->FreeEntityCount(setAOnly, VYN_CLASS_INPUT);
    const std::int32_t outputs = site->FreeEntityCount(setAOnly, VYN_CLASS_OUTPUT);
    ASSERT_GT(inputs, 2);
    ASSERT_GT(outputs, 2);

    auto* unused = dynamic_cast<TVynInput*>(AddEntity(db, VYN_CLASS_INPUT, 1));
    auto* zone = dynamic_cast<TVynInput*>(AddEntity(db, VYN_CLASS_INPUT, 2));
    auto* idle = dynamic_cast<TVynOutput*>(AddEntity(db, VYN_CLASS_OUTPUT, 1));
    auto* relay = dynamic_cast<TVynOutput*>(AddEntity(db, VYN_CLASS_OUTPUT, 2));
    ASSERT_TRUE(unused && zone && idle && relay);
    // Type 0 for an input and Function 0 for an output mean that it does not count. Two of each
    // are added but one of each is counted, so each free count drops by 1, not 2.
    unused->TVynInputData::Type = 0;
    zone->TVynInputData::Type = 1;
    idle->Function = 0;
    relay->Function = 3;

    EXPECT_FALSE(TLocation::IsCountedEntity(unused));
    EXPECT_TRUE(TLocation::IsCountedEntity(zone));
    EXPECT_FALSE(TLocation::IsCountedEntity(idle));
    EXPECT_TRUE(TLocation::IsCountedEntity(relay));
    EXPECT_EQ(TLocation::CountedEntities(db.GetList(VYN_CLASS_INPUT)), 1u);
    EXPECT_EQ(site->FreeEntityCount(setAOnly, VYN_CLASS_INPUT), inputs - 1);
    EXPECT_EQ(site->FreeEntityCount(setAOnly, VYN_CLASS_OUTPUT), outputs - 1);
}

TEST(LocationCapabilities, PinCodeLengthAndAntimaskOptions)
{
    TFakeShell shell;
    auto site = Site(setAOnly, 1, 0x30);
    shell.location = site.get();
    TVynDB& db = *site->Configuration();
    // Without a system entity there is no option to read, and the length is 0. Once there is one,
    // its Options decide: 0 gives 4 digits and 1 gives 6.
    EXPECT_EQ(site->PinCodeLength(), 0);
    auto* system = dynamic_cast<TVynSystem*>(AddEntity(db, VYN_CLASS_SYSTEM, 1));
    ASSERT_TRUE(system);
    system->Options = 0;
    EXPECT_EQ(site->PinCodeLength(), 4);
    system->Options = 1;
    EXPECT_EQ(site->PinCodeLength(), 6);
    // A new system sends every SIA report, the anti-mask ones too.
    EXPECT_TRUE(site->UsesAntimaskOptions());
    // The reports have to be cleared first, as they alone already make the answer true and would
    // hide what the area and input options below do.
    std::fill(std::begin(system->SiaReports), std::end(system->SiaReports), 0);
    EXPECT_FALSE(site->UsesAntimaskOptions());

    auto* area = dynamic_cast<TVynArea*>(AddEntity(db, VYN_CLASS_AREA, 1));
    ASSERT_TRUE(area);
    const struct
    {
        std::int16_t model;
        std::uint32_t options;
        bool uses;
    } cases[] = {
        {setAOnly, 0x06A, false}, {older, 0x06A, false}, {setAOnly, 0x200, true}, {older, 0x200, true},
        {setAOnly, 0x800, true},  {older, 0x800, false}, {older, 0x400, true},    {setAOnly, 0x1000, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.model << " options " << c.options);
        site->SetProduct(c.model);
        area->Options = c.options;
        EXPECT_EQ(site->UsesAntimaskOptions(), c.uses);
    }

    // Each source is set back to zero before the next is tried, so a true answer can come only
    // from the one under test: first the area, then the input, then the system reports.
    area->Options = 0;
    auto* input = dynamic_cast<TVynInput*>(AddEntity(db, VYN_CLASS_INPUT, 1));
    ASSERT_TRUE(input);
    const struct
    {
        std::int16_t model;
        std::uint32_t options;
        bool uses;
    } inputCases[] = {
        {setAOnly, 0x010000, true}, {older, 0x010000, true}, {setAOnly, 0x200000, true},
        {older, 0x200000, false},   {older, 0x180000, true}, {setAOnly, 0x020000, false},
        {older, 0x000000, false},
    };
    for (const auto& c : inputCases)
    {
        SCOPED_TRACE(testing::Message() << c.model << " input options " << c.options);
        site->SetProduct(c.model);
        input->Options = c.options;
        EXPECT_EQ(site->UsesAntimaskOptions(), c.uses);
    }

    input->Options = 0;
    const struct
    {
        std::int16_t model;
        std::uint16_t report;
        bool uses;
    } systemCases[] = {
        {setAOnly, XML_SIA_ZONE_ARMED_ANTIMASK, true},
        {setAOnly, XML_SIA_ZONE_DISARMED_ANTIMASK_RESTORE, true},
        {older, XML_SIA_ZONE_ARMED_ANTIMASK, false},
        {older, XML_SIA_ZONE_ANTIMASK_RESTORE, true},
        {setAOnly, XML_SIA_ZONE_ANTIMASK, false},
        {setAOnly, XML_SIA_ZONE_ALARM, false},
    };
    for (const auto& c : systemCases)
    {
        SCOPED_TRACE(testing::Message() << c.model << " report " << c.report);
        site->SetProduct(c.model);
        // Clears what the row before left set, or its flag would still count in this one.
        std::fill(std::begin(system->SiaReports), std::end(system->SiaReports), 0);
        // Set the one flag the element stands for, by way of the element's own reader.
        for (unsigned bit = 0; bit < 8 * TVynSystemData::siaBytes; ++bit)
        {
            // Walks all flags of the array, bit 13 being byte 1, bit 5. A flag that the reader
            // does not answer to is cleared again, so after the break just the matching one is
            // left set.
            system->SetSiaReport(bit / 8, bit % 8, true);
            if (system->SiaReportFor(c.report))
                break;
            system->SetSiaReport(bit / 8, bit % 8, false);
        }
        // Without this check a report that no flag answers to would leave the array empty, and the
        // rows that expect false would pass without testing anything.
        ASSERT_TRUE(system->SiaReportFor(c.report));
        EXPECT_EQ(site->UsesAntimaskOptions(), c.uses);
    }
}

TEST(Location, ListsAndCopies)
{
    auto source = Site(setAOnly, 2, 0x45, 2);
    TVynDB& db = *source->Configuration();
    TVynDevice* module = AddModule(db, 1, 3);
    TVynEntity* first = AddEntity(db, VYN_CLASS_INPUT, 1);
    TVynEntity* second = AddEntity(db, VYN_CLASS_INPUT, 2);
    first->SetInstanceName("Voordeur");
    second->SetInstanceName("Achterdeur");
    ASSERT_TRUE(first->Connect(module));

    TStrings strings;
    // An entry from before, to show that ListEntities replaces the contents: two inputs give a
    // count of 2, not 3.
    strings.AddObject("oud", 0);
    source->ListEntities(strings, VYN_CLASS_INPUT);
    ASSERT_EQ(strings.Count(), 2);
    EXPECT_EQ(strings.Strings(1), "Achterdeur");
    EXPECT_EQ(strings.Objects(0), reinterpret_cast<std::intptr_t>(first));
    // The last argument is handed to the filter as its first parameter, so a filter without
    // captures can still be told which entity to look for.
    source->ListEntitiesIf(
        strings, VYN_CLASS_INPUT, [](void* wanted, const TVynEntity* e) { return e == wanted; }, second);
    ASSERT_EQ(strings.Count(), 1);
    source->ListEntities(strings, VYN_CLASS_DOOR);
    EXPECT_EQ(strings.Count(), 0);

    source->SetName("Kantoor");
    source->SetIpAddress("10.0.0.5");
    source->SetMsn(7, "0612345678");
    source->SetClip(0, "0201234567");
    source->Naw().SetText(TNaw::NAW_EMAIL, "a@b.nl");
    source->SetRmsLocation(true);

    TLocation copy(9);
    // Set before the copy and different from the source, so that it shows that CopyFrom leaves the
    // target's own product code, like its index, as it was.
    copy.SetProduct(older);
    copy.CopyFrom(*source);
    EXPECT_EQ(copy.Index(), 9u);
    EXPECT_EQ(copy.ProductCode(), older);
    EXPECT_EQ(copy.Name(), "Kantoor");
    EXPECT_EQ(copy.IpAddress(), "10.0.0.5");
    EXPECT_EQ(copy.Msn(7), "0612345678");
    EXPECT_EQ(copy.Clip(0), "0201234567");
    EXPECT_EQ(copy.Naw(), source->Naw());
    EXPECT_TRUE(copy.IsRmsLocation());
    EXPECT_EQ(copy.VersionRange(), 2u);
    ASSERT_EQ(copy.Configuration()->GetList(VYN_CLASS_INPUT)->Size(), 2u);
    const TVynEntity* copied = copy.Configuration()->FindEntity(VYN_CLASS_INPUT, 1);
    ASSERT_NE(copied, first);
    // The copied input has to point to the module in the copy, not to the source's module;
    // otherwise the two configurations would stay tied together and a change to one module would
    // show in both.
    EXPECT_EQ(EntityModule(copied), copy.Configuration()->FindEntity(VYN_CLASS_MODULE, 1));
    EXPECT_EQ(EntityModule(first), module); // the source keeps its own
}
