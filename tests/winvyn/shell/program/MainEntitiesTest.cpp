// Entity changes of the open configuration through the main window: what is stored, what the
// panel is sent, what a new module or system brings with it, what a removal takes along, and
// what the open forms are told.

#include "ProgramTestSupport.h"

#include "platform/forms/Window.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynElement.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/VynArea.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynTamper.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/Rights.h"

#include <tuple>

namespace
{
// Checks what the main window does with entities of the open configuration: storing, default
// links, the sub entities of a module or system, removal, and the messages to open forms. A test
// opens a location, puts entities in through Add or AddModule, and then reads the configuration
// back with Find and Count. What would go to the panel is read from link->entityRequests, which
// collects across commits, so tests clear it before the part they check. The synced flag steers
// most cases: an entity committed as synced is stored without a send and without sub entities, one
// that is not synced gets its defaults. Tests with a case table call Open per case for an empty
// configuration, while window, link and connection state carry over.
constexpr std::uint32_t grade2Option = 0x100000;

// A form that keeps the entity messages it receives.
class TRecordingForm final : public Forms::TWindow
{
public:
    using TWindow::TWindow;
    // Kept in order of arrival with both parameters, so a test can compare the whole sequence at
    // once.
    std::vector<std::tuple<Platform::UINT, Platform::WPARAM, Platform::LPARAM>> received;

    // Only the two entity messages are recorded. Any other window message would end up in the list
    // and break the exact comparison. Everything is still passed on to the base class.
    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM wParam,
                              Platform::LPARAM lParam) override
    {
        if (message == WM_ENTITY_ADDED || message == WM_ENTITY_REMOVED)
            received.emplace_back(message, wParam, lParam);
        return TWindow::WndProc(message, wParam, lParam);
    }
};

class MainEntities : public TProgramTest
{
protected:
    // The startup forms include the diagnostics window, because additions are announced to the
    // open forms only when there is one. Open comes last, since it needs the logged in window and
    // its program database.
    void SetUp() override
    {
        main = MakeMain();
        LogIn(*main);
        main->SetStartupForms(&progress, &about, &login, &popup, &diagnostics);
        Open(9100);
    }

    // A fresh location of the model, open.
    void Open(std::int16_t product)
    {
        // The counter gives each location in a test its own name, Locatie1, Locatie2 and so on, as
        // they all go into the same first group.
        location = main->CreateLocation(main->ProgramDb().Groups().First(),
                                        "Locatie" + std::to_string(++locations), "10.0.0.5");
        location->SetProduct(product);
        main->SetCurrentLocation(location);
    }
    // Reports the link as connected, with the product code in the high word: 9100 is 0x238C, so
    // the parameter is 0x238C0000. The product therefore has to be set on the location first,
    // which Open does. OnLinkState(0, 0) is the way back.
    void Connect() { main->OnLinkState(1, Platform::LPARAM(std::uint32_t(location->ProductCode()) << 16)); }
    TVynDB& Db() { return *location->Configuration(); }
    int Count(std::uint8_t kind) { return main->EntityCount(kind); }
    // Gives null both for a number that is not stored and for an entity of another type than T.
    // Tests that use the result directly rely on having added the entity before.
    template <typename T = TVynEntity> T* Find(std::uint8_t kind, std::uint32_t number)
    {
        return dynamic_cast<T*>(Db().FindEntity(T_VynClass(kind), number));
    }

    // Commits a new entity; synced: as the panel or a file would give it, without defaults.
    TVynEntity* Add(std::uint8_t kind, std::uint32_t number, bool synced = false, std::uint8_t type = 0)
    {
        TVynEntity* entity = main->GetOrCreateEntity(kind, type, number);
        EXPECT_NE(entity, nullptr);
        // No class list means not stored yet. Add is therefore only for numbers that are still
        // free; for a stored one GetOrCreateEntity returns the stored entity and this check fails.
        EXPECT_EQ(entity->ClassList(), nullptr);
        // Set before the commit, which goes by the flag to decide on sending and on defaults.
        entity->SetSynced(synced ? 1 : 0);
        main->CommitEntity(entity);
        EXPECT_NE(entity->ClassList(), nullptr);
        return entity;
    }
    // Type and serial number are filled in before the commit, because the commit derives the
    // module's name and its sub entities from them. With synced set the module comes alone,
    // without inputs, outputs or tamper.
    TVynDevice* AddModule(std::uint32_t number, std::uint8_t moduleType, std::uint32_t serial,
                          bool synced = false)
    {
        auto* module = dynamic_cast<TVynDevice*>(main->GetOrCreateEntity(VYN_CLASS_MODULE, 0, number));
        EXPECT_NE(module, nullptr);
        module->TVynDeviceData::Type = moduleType;
        module->Sn = serial;
        module->SetSynced(synced ? 1 : 0);
        main->CommitEntity(module);
        return module;
    }
    // The area must exist already. The state is set on the stored area itself, without a commit,
    // so nothing is sent for it.
    void SetArea(std::uint32_t number, std::uint8_t state)
    {
        Find<TVynArea>(VYN_CLASS_AREA, number)->SetState(state);
    }
    static std::string Name(const TVynEntity* entity) { return entity ? entity->Name() : "(none)"; }

    // Declared before main, so it is destroyed after the window that was given its address.
    QWidget diagnostics;
    std::unique_ptr<TMainFM> main;
    TLocation* location{nullptr};
    int locations{0};
};

// The model sets the limit per kind: 2630 has no Ethernet, 10 has one, 9100 has two but no GPRS,
// and 9110 has GPRS. Tasks and the out of range kind 200 give null instead of an entity.
TEST_F(MainEntities, GetOrCreateKeepsToTheModelsEthernetAndGprs)
{
    const struct
    {
        std::int16_t product;
        std::uint8_t kind;
        std::uint32_t number;
        bool made;
    } cases[] = {
        {2630, VYN_CLASS_ETH, 1, false}, {10, VYN_CLASS_ETH, 1, true},     {10, VYN_CLASS_ETH, 2, false},
        {9100, VYN_CLASS_ETH, 2, true},  {9100, VYN_CLASS_ETH, 3, false},  {9100, VYN_CLASS_GPRS, 1, false},
        {9110, VYN_CLASS_GPRS, 1, true}, {2630, VYN_CLASS_INPUT, 0, true}, {2630, VYN_CLASS_TASK, 1, false},
        {2630, 200, 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.product << " kind " << int(c.kind) << " number " << c.number);
        Open(c.product);
        // An entity that was not committed belongs to the caller, so the pointer deletes it at the
        // end of each case.
        std::unique_ptr<TVynEntity> entity(main->GetOrCreateEntity(c.kind, 0, c.number));
        EXPECT_EQ(entity != nullptr, c.made);
        if (c.kind == VYN_CLASS_TASK || c.kind >= VYN_CLASS_COUNT)
        {
            EXPECT_EQ(main->EntityList(c.kind), nullptr) << "no list for a kind without entities";
        }
        if (entity)
        {
            EXPECT_EQ(entity->ClassList(), nullptr) << "the caller's until committed";
            // Number 0 asks for the next free number, which is 1 in an empty configuration. Any
            // other number is taken as given.
            EXPECT_EQ(entity->Index(), c.number ? c.number : 1);
        }
    }
    // Two Ethernet entities on a ModelSetA panel: the next free number would be the third.
    Open(9100);
    Add(VYN_CLASS_ETH, 1, true);
    Add(VYN_CLASS_ETH, 2, true);
    EXPECT_EQ(main->GetOrCreateEntity(VYN_CLASS_ETH, 0, 0), nullptr);
    // The limit of two applies to making new entities only; looking up a stored number still works
    // when the kind is full.
    EXPECT_EQ(main->GetOrCreateEntity(VYN_CLASS_ETH, 0, 2), Find(VYN_CLASS_ETH, 2))
        << "a stored one is found";
}

// Runs the same three commits offline and connected. What is stored must be equal in both; only
// the requests differ.
TEST_F(MainEntities, CommitAddsANewNumberAndCopiesOverAStoredOne)
{
    for (const bool connected : {false, true})
    {
        SCOPED_TRACE(connected ? "connected" : "offline");
        Open(9100);
        if (connected)
            Connect();
        link->entityRequests.clear();
        TVynEntity* area = Add(VYN_CLASS_AREA, 4);
        EXPECT_EQ(Find(VYN_CLASS_AREA, 4), area);
        // Added as not synced, yet marked synced after the commit, offline as well as connected.
        EXPECT_TRUE(area->IsSynced());

        // A dialog's working copy of the same number: stored over the area, which stays.
        std::unique_ptr<TVynEntity> copy(TVynEntity::Create(VYN_CLASS_AREA, 0, 4));
        *copy = *area;
        copy->SetName("Kantoor");
        // Marks the copy as changed, which makes the commit send an UPDATE when connected.
        copy->SetSynced(0);
        main->CommitEntity(copy.get());
        // The address must stay the same, since other entities refer to the stored object. The
        // commit copies the contents over it, and the working copy stays out of the list and
        // remains the test's to delete.
        EXPECT_EQ(Find(VYN_CLASS_AREA, 4), area);
        EXPECT_EQ(Name(area), "Kantoor");
        EXPECT_EQ(copy->ClassList(), nullptr);

        // A copy already in step with the panel is stored without a send.
        copy->SetName("Hal");
        copy->SetSynced(1);
        main->CommitEntity(copy.get());
        EXPECT_EQ(Name(area), "Hal");
        // A request is written as action, kind and number, so area 4 is "3 4". There are three
        // commits but two requests, because the last copy was already synced.
        const std::vector<std::string> sent{"CREATE 3 4", "UPDATE 3 4"};
        EXPECT_EQ(link->entityRequests, connected ? sent : std::vector<std::string>{});
    }
}

TEST_F(MainEntities, CommittingATamperKeepsItsState)
{
    TVynEntity* tamper = Add(VYN_CLASS_TAMPER, 1, true);
    std::unique_ptr<TVynEntity> copy(TVynEntity::Create(VYN_CLASS_TAMPER, 0, 1));
    *copy = *tamper;
    // The state is set on the copy only, so it reaches the stored tamper only if the commit
    // carries the state along with the other fields.
    dynamic_cast<TVynTamper*>(copy.get())->SetState(TVynTamper::bypassed);
    main->CommitEntity(copy.get());
    EXPECT_EQ(tamper->State(), TVynTamper::bypassed);
}

// With the option on, types 4 and 128 with a charge current above 2 go to current 2 and grade 1; a
// current of 1 leaves both fields alone. With the option off the current stays and the grade
// becomes 2, also from 3. Type 1 is left as it is in either field.
TEST_F(MainEntities, ModuleChargeAndGradeFollowTheSystemsGradeOption)
{
    const struct
    {
        bool grade2;
        std::uint8_t type;
        std::uint8_t current, grade;
        std::uint8_t storedCurrent, storedGrade;
    } cases[] = {
        {true, 4, 5, 2, 2, 1},   {false, 4, 5, 1, 5, 2},
        {true, 128, 1, 0, 1, 0}, {false, 128, 2, 3, 2, 2},
        {true, 1, 5, 2, 5, 2},   {true, 4, 0xFF, 0xFF, 0xFF, 0xFF}, // -1 is no more than 2
    };
    std::uint32_t number = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "option " << c.grade2 << " type " << int(c.type));
        Open(9100);
        // The system has to be stored before the module is committed, as the commit reads the
        // grade option from it. The option is set on the stored system directly, so no system
        // commit takes part in the result.
        auto* system = dynamic_cast<TVynSystem*>(Add(VYN_CLASS_SYSTEM, 1, true));
        system->Options = c.grade2 ? grade2Option : 0;
        auto* module = dynamic_cast<TVynDevice*>(main->GetOrCreateEntity(VYN_CLASS_MODULE, 0, ++number));
        module->TVynDeviceData::Type = c.type;
        module->MaxChargeCurrent = c.current;
        module->Grade = c.grade;
        module->SetSynced(1);
        main->CommitEntity(module);
        EXPECT_EQ(module->MaxChargeCurrent, c.storedCurrent);
        EXPECT_EQ(module->Grade, c.storedGrade);
    }
}

// Here the modules are stored first and the option changes afterwards, so it is the commit of the
// system that has to correct them.
TEST_F(MainEntities, SwitchingTheGradeOptionClampsTheSystemsSupplies)
{
    Connect();
    auto* system = dynamic_cast<TVynSystem*>(Add(VYN_CLASS_SYSTEM, 1, true));
    system->Options = 0;
    TVynDevice* modules[3];
    const std::uint8_t types[] = {4, 128, 1};
    for (int i = 0; i < 3; ++i)
    {
        modules[i] = AddModule(std::uint32_t(i + 1), types[i], std::uint32_t(100 + i), true);
        // Set after the commit on the stored module, so all three start at 5, above the limit of
        // 2.
        modules[i]->MaxChargeCurrent = 5;
    }
    link->entityRequests.clear();

    // The option is changed on a copy, so the stored system still has the old value when the
    // commit starts.
    std::unique_ptr<TVynEntity> copy(TVynEntity::Create(VYN_CLASS_SYSTEM, 0, 1));
    *copy = *system;
    dynamic_cast<TVynSystem*>(copy.get())->Options = grade2Option;
    main->CommitEntity(copy.get());
    EXPECT_EQ(system->Options, grade2Option);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(modules[i]->MaxChargeCurrent, 2);
        EXPECT_EQ(modules[i]->Grade, 1);
    }
    EXPECT_EQ(modules[2]->MaxChargeCurrent, 5) << "an input module is no supply";
    // The corrected modules are sent before the system itself. Module 3 was not changed and is not
    // sent.
    EXPECT_EQ(link->entityRequests, (std::vector<std::string>{"UPDATE 1 1", "UPDATE 1 2", "UPDATE 2 1"}));

    // Switching the option off again brings the grade of both supplies back from 1 to 2.
    dynamic_cast<TVynSystem*>(copy.get())->Options = 0;
    main->CommitEntity(copy.get());
    EXPECT_EQ(modules[0]->Grade, 2);
    EXPECT_EQ(modules[1]->Grade, 2);
}

// A type 1 module brings eight inputs, two outputs and a tamper. Its own name ends in the last six
// digits of the serial number, 300456 out of 12300456, and the names of its inputs and outputs in
// the last three, 456.
TEST_F(MainEntities, ANewInputModuleOfflineGetsItsNamedSubEntities)
{
    TVynDevice* module = AddModule(3, 1, 12300456);
    EXPECT_EQ(Name(module), "Ing.Mod300456");
    ASSERT_EQ(Count(VYN_CLASS_INPUT), 8);
    ASSERT_EQ(Count(VYN_CLASS_OUTPUT), 2);
    ASSERT_EQ(Count(VYN_CLASS_TAMPER), 1);
    TVynEntity* area = Find(VYN_CLASS_AREA, 1);
    ASSERT_NE(area, nullptr) << "made by the first input's defaults";
    EXPECT_EQ(Count(VYN_CLASS_AREA), 1);
    for (std::uint32_t n = 1; n <= 8; ++n)
    {
        auto* input = Find<TVynInput>(VYN_CLASS_INPUT, n);
        EXPECT_EQ(Name(input), "Z" + std::to_string(n) + " Mod456");
        // Terminals count from 0 and entity numbers from 1, so input 8 is on terminal 7.
        EXPECT_EQ(input->TerminalNr, n - 1);
        EXPECT_EQ(TVynEntity::FindByTerminal(module, VYN_CLASS_INPUT, n - 1), input);
        // Number 0 asks for the first connected entity of the kind, whatever its number.
        EXPECT_EQ(input->ConnectedEntity(VYN_CLASS_AREA, 0), area);
        EXPECT_EQ(input->ConnectedEntity(VYN_CLASS_MODULE, 0), module);
        EXPECT_TRUE(input->IsSynced());
    }
    for (std::uint32_t n = 1; n <= 2; ++n)
    {
        auto* output = Find<TVynOutput>(VYN_CLASS_OUTPUT, n);
        EXPECT_EQ(Name(output), "OC" + std::to_string(n) + "Mod456");
        EXPECT_EQ(output->ConnectedEntity(VYN_CLASS_AREA, 0), area);
        EXPECT_EQ(output->ConnectedEntity(VYN_CLASS_MODULE, 0), module);
    }
    auto* tamper = Find<TVynTamper>(VYN_CLASS_TAMPER, 1);
    EXPECT_EQ(Name(tamper), "Ing.Mod300456 S0");
    EXPECT_EQ(tamper->ConnectedEntity(VYN_CLASS_AREA, 0), nullptr) << "tampers take no area";
    EXPECT_TRUE(link->entityRequests.empty());

    // Again: every terminal is taken.
    main->CreateModuleChildren(module, 0, 0, nullptr);
    // The second run finds a sub entity on each terminal and adds nothing, so the counts stay as
    // they were and repeating the call makes no duplicates.
    EXPECT_EQ(Count(VYN_CLASS_INPUT), 8);
    EXPECT_EQ(Count(VYN_CLASS_OUTPUT), 2);
    EXPECT_EQ(Count(VYN_CLASS_TAMPER), 1);
}

// Assigning to a second configuration also adds entities and links. None of that may run the open
// configuration's rules: no new entities, no extra references and no requests, even while
// connected.
TEST_F(MainEntities, CopiesOfTheConfigurationLeaveTheOpenOneAlone)
{
    Connect();
    Add(VYN_CLASS_SYSTEM, 1, true);
    AddModule(3, 1, 100, true);
    Add(VYN_CLASS_INPUT, 1, true);
    link->entityRequests.clear();
    TVynDB kept;
    kept.Assign(&Db());
    EXPECT_EQ(Count(VYN_CLASS_INPUT), 1);
    EXPECT_EQ(Count(VYN_CLASS_AREA), 0);
    EXPECT_EQ(kept.GetList(VYN_CLASS_INPUT)->Size(), 1u) << "a copy gets no defaults either";
    // The system refers to input 1 once. A second reference would mean that the copied input was
    // linked to the open system too.
    EXPECT_EQ(Find(VYN_CLASS_SYSTEM, 1)->Connections()->GetList(VYN_CLASS_INPUT)->Count(), 1u);
    EXPECT_TRUE(link->entityRequests.empty());
}

// Sub entities are numbered within the range of their module: 42 starts at 1, 8042 at 8001 and
// 9017 at 9001.
TEST_F(MainEntities, SubEntitiesKeepToTheModulesNumberRange)
{
    const struct
    {
        std::uint32_t module;
        std::uint32_t first;
    } cases[] = {{42, 1}, {8042, 8001}, {9017, 9001}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.module);
        Open(9100);
        Add(VYN_CLASS_OUTPUT, c.first, true); // taken: numbering goes on after it
        AddModule(c.module, 9, 777);
        // A type 9 module brings four outputs. For module 8042 output 8001 is taken, so they
        // become 8002 to 8005, which makes five with the one already there.
        for (std::uint32_t n = c.first + 1; n <= c.first + 4; ++n)
            EXPECT_NE(Find(VYN_CLASS_OUTPUT, n), nullptr) << n;
        // Each kind is numbered by itself, so the tamper still gets the first number of the range.
        EXPECT_NE(Find(VYN_CLASS_TAMPER, c.first), nullptr);
        EXPECT_EQ(Count(VYN_CLASS_OUTPUT), 5);
    }
}

// While connected the module is created on the panel, and its sub entities are stored as
// placeholders whose contents are asked for with a QUERY each. The whole list is compared, so the
// module's CREATE has to go out before the queries.
TEST_F(MainEntities, ConnectedTheModuleIsCreatedAndItsPlaceholdersQueried)
{
    Connect();
    link->entityRequests.clear();
    AddModule(3, 2, 555);
    std::vector<std::string> expected{"CREATE 1 3"};
    for (int n = 1; n <= 8; ++n)
        expected.push_back("QUERY 7 " + std::to_string(n));
    expected.push_back("QUERY 8 1");
    EXPECT_EQ(link->entityRequests, expected);
    EXPECT_EQ(Count(VYN_CLASS_AREA), 0) << "placeholders get no defaults of their own";
    // A placeholder counts as synced from the start, and no CREATE goes out for it.
    EXPECT_TRUE(Find(VYN_CLASS_OUTPUT, 1)->IsSynced());
    EXPECT_TRUE(progress.isVisible()) << "entities arriving while connected show the progress";
}

// Output EXT1 depends on the model, and on firmware when connected: 9100 leaves it out at 0x01
// 0x3F and has it from 0x01 0x40. Offline the version does not count, so 9100 with version 0 gets
// all four outputs, while 2630 gets three.
TEST_F(MainEntities, PowerSupplyOutputsFollowModelAndFirmware)
{
    const struct
    {
        std::int16_t product;
        bool connected;
        std::uint8_t major, minor;
        std::vector<std::string> names;
    } cases[] = {
        {9100, false, 0, 0, {"EXT1Mod12345", "EXT2Mod12345", "SW1Mod12345", "SW2Mod12345"}},
        {9100, true, 0x01, 0x3F, {"EXT2Mod12345", "SW1Mod12345", "SW2Mod12345"}},
        {9100, true, 0x01, 0x40, {"EXT1Mod12345", "EXT2Mod12345", "SW1Mod12345", "SW2Mod12345"}},
        {2630, false, 0, 0, {"EXT2Mod12345", "SW1Mod12345", "SW2Mod12345"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.product << (c.connected ? " connected " : " offline ") << int(c.minor));
        Open(c.product);
        T_VynProductVersion version{};
        version.major = c.major;
        version.minor = c.minor;
        // Set before connecting and before the module is committed, because the outputs are chosen
        // during that commit.
        location->SetVersion(version);
        if (c.connected)
            Connect();
        AddModule(5, 4, 112345);
        std::vector<std::string> names;
        // Walks the list in its stored order, so the comparison covers the order of the outputs as
        // well as their names.
        for (TVynEntity* output = main->EntityList(VYN_CLASS_OUTPUT)->First(); output;
             output = output->Next())
            names.push_back(output->Name());
        EXPECT_EQ(names, c.names);
        auto* first = Find<TVynOutput>(VYN_CLASS_OUTPUT, 1);
        EXPECT_EQ(first->Function, c.names.size() == 4 ? 32 : 0);
        // Without EXT1 its terminal stays unused: output 1 is then EXT2 on terminal 1, not on
        // terminal 0.
        EXPECT_EQ(first->TerminalNr, c.names.size() == 4 ? 0 : 1);
        EXPECT_EQ(Count(VYN_CLASS_INPUT), 8);
        EXPECT_EQ(Count(VYN_CLASS_TAMPER), 3);
        // The link state belongs to the window and not to the location, so it is taken back before
        // the next case opens one.
        if (c.connected)
            main->OnLinkState(0, 0);
    }
}

// A new system brings area 1 and, depending on the model, a main board with its own sub entities;
// 2630 gets no board. In both board rows the serial number has the type in its top byte: 137 is
// 0x89, which gives 0x89000000.
TEST_F(MainEntities, ANewSystemBringsItsAreaAndMainBoard)
{
    const struct
    {
        std::int16_t product;
        std::uint32_t board;
        std::uint8_t type, connection;
        std::uint32_t serial;
        std::vector<std::string> outputs;
    } cases[] = {
        {9100, 7000, 128, 4, 0x80000000, {"FLITSLICHT", "SIRENE", "OC1", "OC2"}},
        {5100,
         7005,
         137,
         9,
         0x89000000,
         {"Rel1ArmBrd78592", "Rel2ArmBrd78592", "AuxArmBrd78592", "StrArmBrd78592", "BellArmBrd78592"}},
        {2630, 0, 0, 0, 0, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.product);
        Open(c.product);
        TVynEntity* system = Add(VYN_CLASS_SYSTEM, 1);
        TVynEntity* area = Find(VYN_CLASS_AREA, 1);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(system->ConnectedEntity(VYN_CLASS_AREA, 1), area);
        EXPECT_EQ(Count(VYN_CLASS_MODULE), c.board ? 1 : 0);
        if (!c.board)
            continue;
        auto* board = Find<TVynDevice>(VYN_CLASS_MODULE, c.board);
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->DeviceType(), c.type);
        EXPECT_EQ(board->ConnectionType, c.connection);
        EXPECT_EQ(board->Sn, c.serial);
        EXPECT_EQ(Name(board), "Hoofd systeem");
        EXPECT_EQ(system->ConnectedEntity(VYN_CLASS_MODULE, c.board), board);
        EXPECT_EQ(Count(VYN_CLASS_INPUT), 8);
        std::vector<std::string> names;
        for (TVynEntity* output = main->EntityList(VYN_CLASS_OUTPUT)->First(); output;
             output = output->Next())
            names.push_back(output->Name());
        // The 5100 names end in the last five digits of the board's serial number: 0x89000000 is
        // 2298478592, hence 78592. The 9100 outputs have fixed names instead.
        EXPECT_EQ(names, c.outputs);
        if (c.type == 128)
        {
            EXPECT_EQ(Find<TVynOutput>(VYN_CLASS_OUTPUT, 1)->Function, 1);
            EXPECT_EQ(Find<TVynOutput>(VYN_CLASS_OUTPUT, 2)->Function, 2);
            EXPECT_EQ(Find(VYN_CLASS_INPUT, 1)->Type(), 3);
            EXPECT_EQ(Name(Find(VYN_CLASS_INPUT, 1)), "Z1 Hoofd systeem");
        }
        else
            EXPECT_EQ(Find<TVynOutput>(VYN_CLASS_OUTPUT, 3)->Function, 32);
    }
}

// The PAC and the system are stored as synced first, so that the new area is the one that makes
// the links. Adding them in another order would test other rules.
TEST_F(MainEntities, DefaultLinksOfNewEntities)
{
    TVynEntity* pac = Add(VYN_CLASS_PAC, 1, true);
    TVynEntity* system = Add(VYN_CLASS_SYSTEM, 1, true);
    TVynEntity* area = Add(VYN_CLASS_AREA, 2);
    EXPECT_EQ(pac->ConnectedEntity(VYN_CLASS_AREA, 2), area) << "PAC 1 takes a new area";
    EXPECT_EQ(system->ConnectedEntity(VYN_CLASS_PAC, 1), pac) << "a PAC with an area hangs on the system";
    EXPECT_EQ(system->ConnectedEntity(VYN_CLASS_AREA, 2), area);

    TVynEntity* keypad = Add(VYN_CLASS_KEYPAD, 1);
    EXPECT_EQ(keypad->ConnectedEntity(VYN_CLASS_AREA, 0), area) << "the first area";
    // The buzzer areas are a reference list of their own beside the keypad's ordinary areas, and
    // both get the first area.
    EXPECT_EQ(keypad->ConnectedEntity(VYN_ROLE_BUZZER_AREAS, 0), area);

    TVynEntity* holiday = Add(VYN_CLASS_HOLIDAY_SCHEDULE, 2);
    EXPECT_EQ(Count(VYN_CLASS_SCHEDULE), 20);
    // The dates of holiday schedule 2 are the schedules 7041 to 7060, each linked in both
    // directions.
    for (std::uint32_t i = 1; i <= 20; ++i)
    {
        TVynEntity* date = Find(VYN_CLASS_SCHEDULE, 7040 + i);
        ASSERT_NE(date, nullptr) << i;
        EXPECT_EQ(Name(date), "DATUM " + std::to_string(i));
        EXPECT_EQ(holiday->ConnectedEntity(VYN_CLASS_SCHEDULE, 7040 + i), date);
        EXPECT_EQ(date->ConnectedEntity(VYN_CLASS_HOLIDAY_SCHEDULE, 2), holiday);
    }
}

// Given a report, CreateModuleChildren only names the kinds that would go past the model's limit.
// For type 3 the serial number decides: 0x037FFFFF reports nothing, and one higher, 0x03800000,
// reports card readers.
TEST_F(MainEntities, TheDryRunReportsKindsPastTheModelsLimits)
{
    Open(10); // no card readers, eight fog generators
    // Fills the kind up to the model's eight, so a single one more is already too many.
    for (std::uint32_t n = 1; n <= 8; ++n)
        Add(VYN_CLASS_BANDIT, n, true);
    const struct
    {
        std::uint8_t type;
        std::uint32_t serial;
        std::vector<std::string> report;
    } cases[] = {
        {3, 0x037FFFFF, {}},
        {3, 0x03800000, {ClassNames[VYN_CLASS_COUNT + VYN_CLASS_CARD_READER]}},
        {8, 1, {ClassNames[VYN_CLASS_COUNT + VYN_CLASS_BANDIT]}},
        {0, 1, {}}, // no limit test for type 0
        {1, 1, {}}, // inputs and outputs count only with a function
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.type));
        TStrings report;
        // There is no module yet, so type and serial number are passed in its place.
        main->CreateModuleChildren(nullptr, c.type, c.serial, &report);
        std::vector<std::string> texts;
        for (int i = 0; i < report.Count(); ++i)
            texts.push_back(report.Strings(i));
        EXPECT_EQ(texts, c.report);
    }
    EXPECT_EQ(Count(VYN_CLASS_TAMPER), 0) << "a dry run makes nothing";
}

TEST_F(MainEntities, RemovingAModuleTakesItsSubEntities)
{
    Add(VYN_CLASS_SYSTEM, 1, true);
    TVynDevice* module = AddModule(3, 1, 100);
    TVynEntity* other = AddModule(4, 9, 200);
    // A type 1 module does not bring these kinds itself, so they are connected to it by hand.
    for (std::uint8_t kind : {VYN_CLASS_GE_DEVICE, VYN_CLASS_CARD_READER, VYN_CLASS_KEYPAD, VYN_CLASS_KEYFOB})
        module->Connect(Add(kind, 1, true));
    Add(VYN_CLASS_LOGENTRY, 1, true);
    ASSERT_EQ(Count(VYN_CLASS_OUTPUT), 6);

    // On success RemoveEntity returns the number of the removed entity. Of the six outputs two
    // belonged to this module, which leaves the four of module 4.
    EXPECT_EQ(main->RemoveEntity(module), 3);
    EXPECT_EQ(Find(VYN_CLASS_MODULE, 3), nullptr);
    for (std::uint8_t kind :
         {VYN_CLASS_INPUT, VYN_CLASS_GE_DEVICE, VYN_CLASS_CARD_READER, VYN_CLASS_KEYPAD, VYN_CLASS_KEYFOB})
        EXPECT_EQ(Count(kind), 0) << int(kind);
    EXPECT_EQ(Count(VYN_CLASS_OUTPUT), 4) << "the other module's stay";
    EXPECT_EQ(Count(VYN_CLASS_TAMPER), 1);
    EXPECT_EQ(Count(VYN_CLASS_AREA), 1);

    // The system takes everything but the log.
    EXPECT_EQ(main->RemoveEntity(Find(VYN_CLASS_SYSTEM, 1)), 1);
    for (TVynList* list = Db().FirstList(); list; list = list->Next())
        EXPECT_EQ(list->Size(), list->Kind() == VYN_CLASS_LOGENTRY ? 1u : 0u) << int(list->Kind());
    (void)other;
}

// Negative results name the reason: -7 for null or a number not stored, -13 for an entity that is
// not part of the configuration, and -16 while an area is armed. Otherwise the result is the
// number removed.
TEST_F(MainEntities, RemovalCodes)
{
    Add(VYN_CLASS_SYSTEM, 1, true);
    TVynEntity* area = Add(VYN_CLASS_AREA, 1, true);
    TVynEntity* keypad = Add(VYN_CLASS_KEYPAD, 1);
    ASSERT_EQ(keypad->ConnectedEntity(VYN_ROLE_BUZZER_AREAS, 1), area);
    TVynEntity* input = Add(VYN_CLASS_INPUT, 1, true);
    Add(VYN_CLASS_USER, 5, true);
    std::unique_ptr<TVynEntity> copy(TVynEntity::Create(VYN_CLASS_INPUT, 0, 1));

    EXPECT_EQ(main->RemoveEntity(nullptr), -7);
    EXPECT_EQ(main->RemoveEntityByNumber(VYN_CLASS_INPUT, 9), -7);
    EXPECT_EQ(main->RemoveEntity(copy.get()), -13);
    // Armed blocks the removal of the input and of the system alike, and nothing may be gone
    // afterwards.
    SetArea(1, 2);
    EXPECT_EQ(main->RemoveEntity(input), -16);
    EXPECT_EQ(main->RemoveEntity(Find(VYN_CLASS_SYSTEM, 1)), -16);
    EXPECT_EQ(Count(VYN_CLASS_INPUT), 1);
    EXPECT_EQ(main->RemoveEntityByNumber(VYN_CLASS_USER, 5), 5) << "users go while an area is armed";
    SetArea(1, 0x21); // low four bits 1: disarmed
    EXPECT_EQ(main->RemoveEntityByNumber(VYN_CLASS_INPUT, 1), 1);
    EXPECT_EQ(main->RemoveEntity(area), 1);
    EXPECT_EQ(keypad->ConnectedEntity(VYN_ROLE_BUZZER_AREAS, 0), nullptr) << "the keypad forgets the area";
}

// Deleting needs both the change and the delete right; either one alone is refused with a message.
// Connected, only a REMOVE is sent and the entity stays until the panel has answered. Offline it
// goes at once, unless an area is armed.
TEST_F(MainEntities, DeleteNeedsRightsAndGoesThroughThePanelWhenConnected)
{
    const struct
    {
        std::uint32_t rights;
        bool connected;
        bool armed;
        const char* shown;
        std::vector<std::string> requests;
        bool stays;
    } cases[] = {
        {RIGHT_CHANGE_CONFIG, false, false, "Niet toegestaan!", {}, true},
        {RIGHT_DELETE_CONFIG, true, false, "Niet toegestaan!", {}, true},
        {RIGHT_CHANGE_CONFIG | RIGHT_DELETE_CONFIG, true, false, nullptr, {"REMOVE 6 1"}, true},
        {RIGHT_CHANGE_CONFIG | RIGHT_DELETE_CONFIG,
         false,
         true,
         "Verwijderen is niet mogelijk zolang er een blok ingeschakeld is.\r\nSchakel eerst alle blokken "
         "uit.",
         {},
         true},
        {RIGHT_CHANGE_CONFIG | RIGHT_DELETE_CONFIG, false, false, nullptr, {}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.rights << (c.connected ? " connected" : " offline") << (c.armed ? " armed" : ""));
        Open(9100);
        Add(VYN_CLASS_AREA, 1, true);
        Add(VYN_CLASS_INPUT, 1, true);
        SetArea(1, c.armed ? 2 : 1);
        main->CurrentUser()->SetRights(c.rights);
        if (c.connected)
            Connect();
        link->entityRequests.clear();
        prompter.shown.clear();
        main->DeleteEntity(VYN_CLASS_INPUT, 1);
        if (c.shown)
        {
            ASSERT_EQ(prompter.shown.size(), 1u);
            EXPECT_EQ(prompter.shown[0].text, c.shown);
        }
        else
            EXPECT_TRUE(prompter.shown.empty());
        EXPECT_EQ(link->entityRequests, c.requests);
        EXPECT_EQ(Find(VYN_CLASS_INPUT, 1) != nullptr, c.stays);
        // Every case leaves the window offline, so the next one starts without a connection.
        main->OnLinkState(0, 0);
    }
}

TEST_F(MainEntities, TheOpenFormsHearOfAddedAndRemovedEntities)
{
    TRecordingForm topLevel;
    auto* child = new TRecordingForm(main.get());
    TVynEntity* input = Add(VYN_CLASS_INPUT, 7, true);
    // Taken while the entity still exists. The removal message carries this address instead of the
    // number, and it is only compared, since the entity is gone by the time the message arrives.
    const auto address = reinterpret_cast<Platform::LPARAM>(input);
    ASSERT_EQ(main->RemoveEntity(input), 7);
    // The messages arrive through the event loop, after Add and RemoveEntity have returned, so
    // both forms have to be waited for.
    ASSERT_TRUE(RunEventsUntil([&] { return topLevel.received.size() >= 2 && child->received.size() >= 2; }));
    const decltype(topLevel.received) expected{{WM_ENTITY_ADDED, VYN_CLASS_INPUT, 7},
                                               {WM_ENTITY_REMOVED, VYN_CLASS_INPUT, address}};
    EXPECT_EQ(topLevel.received, expected);
    EXPECT_EQ(child->received, expected);

    // Without the diagnostics window (not made yet) additions are not announced.
    main->SetStartupForms(&progress, &about, &login, &popup, nullptr);
    topLevel.received.clear();
    input = Add(VYN_CLASS_INPUT, 8, true);
    main->RemoveEntity(input);
    ASSERT_TRUE(RunEventsUntil([&] { return !topLevel.received.empty(); }));
    // The addition came before the removal, so if it had been announced it would be in front.
    EXPECT_EQ(std::get<0>(topLevel.received.front()), WM_ENTITY_REMOVED);
}

TEST_F(MainEntities, OpeningAnEntitysDialogRespectsUserConfigurationOnly)
{
    TVynEntity* input = Add(VYN_CLASS_INPUT, 1, true);
    TVynEntity* user = Add(VYN_CLASS_USER, 1, true);
    // The restriction wins over the full rights: only the user's dialog opens, and the form tag
    // stays at -1 for the input.
    main->CurrentUser()->SetRights(ALL_RIGHTS | RIGHT_USER_CONFIG_ONLY);
    main->OpenEntityForm(input);
    EXPECT_EQ(main->OpenedFormTag(), -1);
    main->OpenEntityForm(user);
    EXPECT_EQ(main->OpenedFormTag(), VYN_CLASS_USER);
    main->CurrentUser()->SetRights(ALL_RIGHTS);
    main->OpenEntityForm(input);
    EXPECT_EQ(main->OpenedFormTag(), VYN_CLASS_INPUT);
}

TEST_F(MainEntities, LookupRenumberSerialAndMissingPacs)
{
    TVynEntity* input = Add(VYN_CLASS_INPUT, 1, true);
    EXPECT_EQ(main->LookupEntity(VYN_CLASS_INPUT, 1), nullptr) << "no system entity";
    Add(VYN_CLASS_SYSTEM, 1, true);
    EXPECT_EQ(main->LookupEntity(VYN_CLASS_INPUT, 1), input);
    // Number 0 does not mean the first one here, unlike in ConnectedEntity.
    EXPECT_EQ(main->LookupEntity(VYN_CLASS_INPUT, 0), nullptr);
    // The form with one argument has the kind in the high word and the number in the low word;
    // input 1 is 0x00060001.
    EXPECT_EQ(main->LookupEntity(std::uint32_t(VYN_CLASS_INPUT) << 16 | 1), input);

    TVynEntity* area = Add(VYN_CLASS_AREA, 1, true);
    input->Connect(area);
    Add(VYN_CLASS_INPUT, 2, true);
    // Its own number is accepted and changes nothing. A number in use by another input is refused.
    EXPECT_TRUE(main->RenumberEntity(input, 1));
    EXPECT_FALSE(main->RenumberEntity(input, 2)) << "taken";
    EXPECT_TRUE(main->RenumberEntity(input, 12));
    EXPECT_EQ(Find(VYN_CLASS_INPUT, 12), input);
    EXPECT_EQ(Find(VYN_CLASS_INPUT, 1), nullptr);
    EXPECT_EQ(area->ConnectedEntity(VYN_CLASS_INPUT, 12), input) << "references follow the number";

    TVynDevice* first = AddModule(8, 9, 4242, true);
    AddModule(9, 9, 4242, true);
    // When two modules share a serial number, the first one is returned.
    EXPECT_EQ(main->ModuleBySerial(4242), first);
    EXPECT_EQ(main->ModuleBySerial(4243), nullptr);

    TVynEntity* pac3 = Add(VYN_CLASS_PAC, 3, true);
    Add(VYN_CLASS_PAC, 1, true);
    // Two PACs are stored, so adding starts at 3 and runs up to the model's maximum. Number 3
    // exists already and 2 is passed over, which leaves one fewer than the maximum.
    main->AddMissingPacs();
    EXPECT_EQ(Find(VYN_CLASS_PAC, 3), pac3) << "committed again, unchanged";
    EXPECT_EQ(Find(VYN_CLASS_PAC, 2), nullptr) << "counting starts after the count";
    EXPECT_EQ(Count(VYN_CLASS_PAC), location->MaxPacCount() - 1);
}

TEST_F(MainEntities, TheLinksAnswersGoThroughTheMainWindowsRules)
{
    // The window makes its link through this function, so it has to be replaced before a new main
    // window is made; the one from SetUp already has its link.
    makeLink = [](TMainFM& mainWindow, KovLibrary::TMessageQueue* queue,
                  const KovLibrary::T_EncryptionKey& key,
                  const T_LinkSettings& settings) -> std::unique_ptr<TMainLink>
    { return std::make_unique<TMainFMLink>(mainWindow, queue, key, settings); };
    main.reset();
    main = MakeMain(false);
    LogIn(*main);
    Open(2630);
    // The link reaches the window through this interface, so calling it directly stands for
    // answers from the panel.
    auto* host = dynamic_cast<TVynLinkHost*>(main->XmlClient());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetOrCreateEntity(VYN_CLASS_ETH, 0, 1), nullptr) << "the model has no Ethernet";

    Add(VYN_CLASS_AREA, 1, true);
    TVynEntity* input = host->GetOrCreateEntity(VYN_CLASS_INPUT, 0, 4);
    host->CommitEntity(input);
    EXPECT_EQ(Find(VYN_CLASS_INPUT, 4), input);
    EXPECT_EQ(input->ConnectedEntity(VYN_CLASS_AREA, 1), Find(VYN_CLASS_AREA, 1))
        << "a new entity's defaults";

    SetArea(1, 2);
    // Reports nothing back, so whether the removal was refused shows only in the configuration.
    host->RemoveEntity(VYN_CLASS_INPUT, 4);
    EXPECT_EQ(Find(VYN_CLASS_INPUT, 4), input) << "not while an area is armed";
    SetArea(1, 1);
    host->RemoveEntity(VYN_CLASS_INPUT, 4);
    EXPECT_EQ(Find(VYN_CLASS_INPUT, 4), nullptr);
}
} // namespace
