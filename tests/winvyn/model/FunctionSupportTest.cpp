/*
 * Checks how a configuration is matched against the firmware of the connected panel: options it
 * does not support are put to the user, and on Yes they are removed or set to a fallback. The
 * fixture joins a scripted shell, a location and a configuration. A test connects a model and
 * version, adds entities with chosen values, scripts the answers and runs VerifyFunctionSupport.
 * It then looks at the result, the changed flag, the question texts and the fields. Some tests go
 * directly to the rows of the tables, to try their getters, setters and version entries one at a
 * time.
 */
#include "winvyn/model/FunctionSupport.h"

#include "tests/fixtures/FullConfiguration.h"
#include "tests/winvyn/model/ModelTest.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynCardReader.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynGprs.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynKeypad.h"
#include "winvyn/model/kinds/VynNtpServer.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynPac.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynTamper.h"
#include "winvyn/model/kinds/VynUpdateSwServer.h"
#include "winvyn/model/kinds/VynUser.h"
#include "winvyn/model/kinds/VynVopServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <string>

namespace
{
// A main window that answers the questions from a script and records them.
class TScriptedShell : public TFakeShell
{
public:
    // Records the kind and buttons, lets the base class handle the call as well, and drops the
    // base's answer in favour of the script. The list of questions the tests read comes from the
    // base class.
    int MessageDlg(const char* text, T_MsgDlgType kind, T_MsgDlgButtons buttons) override
    {
        kinds.push_back(kind);
        buttonSets.push_back(buttons.Bits());
        TFakeShell::MessageDlg(text, kind, buttons);
        if (script.empty())
            return otherwise;
        // Answers are used up from the front, so a script lists them in the order in which the
        // questions are expected.
        const int answer = script.front();
        script.pop_front();
        return answer;
    }

    std::deque<int> script;
    // Abort by default, so a question the test did not expect makes the check return false. Tests
    // that want everything agreed to set this to Yes.
    int otherwise{MR_ABORT}; // once the script has run out
    std::vector<T_MsgDlgType> kinds;
    // Runs parallel to kinds: the same index belongs to the same question.
    std::vector<std::uint16_t> buttonSets;
};

// Each test gets a new shell, location and empty configuration, and nothing counts as connected
// until Connect is called.
class FunctionSupport : public testing::Test
{
protected:
    // A connected panel of that model, firmware and version range holding db.
    void Connect(std::int16_t model, std::uint8_t major, std::uint8_t minor, std::uint32_t range = 1)
    {
        location.productCode = model;
        // Versions are written in hexadecimal so that their digits read like the printed number:
        // 0x02 and 0x25 make 02.25.
        location.firmware = {major, minor};
        location.versionRange = range;
        // The location only points to db. A test that puts a local configuration here has to take
        // it out again before that one is destroyed.
        location.configuration = &db;
        shell.location = &location;
        shell.connected = true;
    }

    // Runs the check answering Yes; the one question it asked.
    std::string AskedOnceAnsweringYes(TVynEntity* entity = nullptr)
    {
        // Earlier questions are cleared, so the count below covers this run only.
        shell.questions.clear();
        shell.script = {MR_YES};
        bool changed = false;
        EXPECT_TRUE(VerifyFunctionSupport(entity, &changed));
        EXPECT_TRUE(changed);
        EXPECT_EQ(shell.questions.size(), 1u);
        // An EXPECT does not stop the function, so the list may be empty here, and back() on an
        // empty list is undefined.
        return shell.questions.empty() ? std::string() : shell.questions.back();
    }

    template <typename T> T* Add(T_VynClass cls, std::uint32_t number, const char* name)
    {
        // Gives null if the entity could not be made or is not a T. Callers use the result
        // directly, so the class and T have to belong together.
        auto* entity = dynamic_cast<T*>(AddEntity(db, cls, number));
        if (entity)
            entity->SetName(name);
        return entity;
    }

    TScriptedShell shell;
    TFakeLocation location;
    // Declared last and therefore destroyed first, while the location and shell still exist.
    TVynDB db;
};

// The row of that option name in a table.
const TVerifyFunctParams* Row(const TVerifyFunctParams* table, const char* name)
{
    // The tables end with a row whose class is zero. The first row with the name is returned, and
    // null if there is none.
    for (const TVerifyFunctParams* row = table; row->cls; ++row)
    {
        if (std::strcmp(row->optionName, name) == 0)
            return row;
    }
    return nullptr;
}

int Rows(const TVerifyFunctParams* table)
{
    // Counts up to the end row, which is not included itself.
    int n = 0;
    while (table[n].cls)
        ++n;
    return n;
}
} // namespace

TEST_F(FunctionSupport, NotConnectedAsksNothingAndChangesNothing)
{
    Connect(modelSetA, 1, 0);
    // Connect has just set this. All else is in place for questions, so the missing connection
    // alone has to keep them away.
    shell.connected = false;
    Add<TVynUser>(VYN_CLASS_USER, 1, "Jan")->Options = 65536 | 262144;
    Add<TVynKeypad>(VYN_CLASS_KEYPAD, 1, "Hal")->AutoBlockTime = 4;
    // Starts as true, so that finding it false proves the check resets it.
    bool changed = true;
    EXPECT_TRUE(VerifyFunctionSupport(nullptr, &changed));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(shell.questions.empty());
    EXPECT_EQ(dynamic_cast<TVynUser*>(db.FindEntity(VYN_CLASS_USER, 1))->Options, 65536u | 262144u);
}

TEST_F(FunctionSupport, UnsupportedUserBitsAreRemovedOnYesAndAbortStops)
{
    Connect(modelSetA, 0x02, 0x24);
    auto* jan = Add<TVynUser>(VYN_CLASS_USER, 1, "Jan");
    auto* piet = Add<TVynUser>(VYN_CLASS_USER, 2, "Piet");
    auto* klaas = Add<TVynUser>(VYN_CLASS_USER, 3, "Klaas");
    // Each user has one option to be asked about and one low bit that has to survive its removal.
    jan->Options = 65536 | 1;
    piet->Options = 65536 | 8;
    klaas->Options = 262144 | 2;
    shell.script = {MR_YES, MR_ABORT};

    bool changed = false;
    // Abort makes the result false, yet changed is true, because the first question had already
    // been answered with Yes and carried out.
    EXPECT_FALSE(VerifyFunctionSupport(nullptr, &changed));
    EXPECT_TRUE(changed);
    ASSERT_EQ(shell.questions.size(), 2u);
    // There is one question for each option, not for each user: Jan and Piet share the first.
    EXPECT_EQ(shell.questions[0],
              "Gebruiker optie \"Set inschakel vertraging\" wordt niet ondersteund door deze "
              "versie van de VYN.\r\nDit wordt gebruikt door het volgende gebruikers:\r\n\r\n"
              "Jan\r\nPiet\r\n\r\nWilt U dit verwijderen?");
    EXPECT_EQ(shell.questions[1],
              "Gebruiker optie \"Set temporary schedule\" wordt niet ondersteund door deze "
              "versie van de VYN.\r\nDit wordt gebruikt door het volgende gebruikers:\r\n\r\n"
              "Klaas\r\n\r\nWilt U dit verwijderen?");
    // Only the bit asked about is cleared: 65537 becomes 1, and Piet's 65544 becomes 8.
    EXPECT_EQ(jan->Options, 1u);
    EXPECT_EQ(piet->Options, 8u);
    EXPECT_EQ(klaas->Options, 262144u | 2u) << "refused: left as it was";
    EXPECT_EQ(shell.kinds[0], MT_WARNING);
    // Removing an option is offered with Yes and Abort only.
    EXPECT_EQ(shell.buttonSets[0], (MB_YES | MB_ABORT).Bits());
}

TEST_F(FunctionSupport, OneEntityIsCheckedAloneAgainstItsClassRows)
{
    Connect(modelSetA, 0x02, 0x24);
    Add<TVynUser>(VYN_CLASS_USER, 1, "Jan")->Options = 65536;
    auto* piet = Add<TVynUser>(VYN_CLASS_USER, 2, "Piet");
    // Two options of the same user make two questions, hence the two answers in the script.
    piet->Options = 65536 | 524288;
    Add<TVynKeypad>(VYN_CLASS_KEYPAD, 1, "Hal")->Options = 134217728; // supported from 02.25
    shell.script = {MR_YES, MR_YES};

    bool changed = false;
    EXPECT_TRUE(VerifyFunctionSupport(piet, &changed));
    EXPECT_TRUE(changed);
    ASSERT_EQ(shell.questions.size(), 2u);
    // The blank lines on both sides of the name show that Piet is the only one listed, though Jan
    // has the same option.
    EXPECT_NE(shell.questions[0].find("\r\n\r\nPiet\r\n\r\nWilt"), std::string::npos) << shell.questions[0];
    EXPECT_NE(shell.questions[1].find("\"Set auto (dis)arming\""), std::string::npos);
    EXPECT_EQ(piet->Options, 0u);
    // Jan was not passed to the check, so his option stays even after Yes.
    EXPECT_EQ(dynamic_cast<TVynUser*>(db.FindEntity(VYN_CLASS_USER, 1))->Options, 65536u);
}

TEST_F(FunctionSupport, UnsupportedPacConnectionFallsBackToNotUsed)
{
    Connect(modelSetA, 0x02, 0x19);
    auto* pac = Add<TVynPac>(VYN_CLASS_PAC, 1, "Meldkamer");
    pac->TVynPacData::Type = 10;
    auto* spare = Add<TVynPac>(VYN_CLASS_PAC, 2, "Reserve");
    spare->TVynPacData::Type = 2;
    // Only the first PAC is named: type 2 of the spare one is supported at this version and stays.
    EXPECT_EQ(AskedOnceAnsweringYes(),
              "Pac connectie \"ATS5 PLUS\" wordt niet ondersteund door deze versie van de "
              "VYN.\r\nDit wordt gebruikt door het volgende pacs:\r\n\r\nMeldkamer\r\n\r\n\r\n"
              "Wilt U dit veranderen naar \"Niet gebruikt\"?");
    // 9 is the value the question calls "Niet gebruikt".
    EXPECT_EQ(pac->ConnectionType(), 9);
    EXPECT_EQ(spare->ConnectionType(), 2);

    // Range-2 documents name the values their own way.
    location.versionRange = 2;
    pac->TVynPacData::Type = 128;
    // No refuses the change, so the result is false and changed is cleared, although it went in as
    // true.
    shell.script = {MR_NO};
    bool changed = true;
    EXPECT_FALSE(VerifyFunctionSupport(pac, &changed));
    EXPECT_FALSE(changed);
    // The questions were not cleared after the first check, so this one is the second in the list.
    ASSERT_EQ(shell.questions.size(), 2u);
    EXPECT_NE(shell.questions[1].find("\"ATS5 (AL2) over GPRS\""), std::string::npos);
    EXPECT_EQ(pac->ConnectionType(), 128) << "only Yes changes";
}

TEST_F(FunctionSupport, ZoneConfigurationFollowsTheFirstMatchingModuleEntry)
{
    struct T_Case
    {
        std::uint8_t moduleType;
        std::uint8_t major;
        std::uint8_t minor;
        std::uint8_t config;
        bool asked;
    };
    // Pairs on both sides of a limit: module type 17 accepts configuration 12 at 01.00 but not at
    // 00.99, and type 1 accepts it at 03.00 but not at 02.99. Configuration 3, the fallback,
    // raises no question even at 00.00. The last case has to be one that asks, because its text is
    // checked after the loop.
    const T_Case cases[] = {
        {17, 0x01, 0x00, 12, false}, {137, 0x00, 0x50, 21, true}, {1, 0x02, 0x99, 12, true},
        {1, 0x03, 0x00, 12, false},  {1, 0x00, 0x00, 3, false},   {22, 0x01, 0x00, 17, false},
        {3, 0x02, 0x00, 17, true},   {17, 0x00, 0x99, 12, true},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int{c.moduleType} << " " << int{c.major} << "." << int{c.minor});
        // Both lists are emptied for each case, inputs before the modules they refer to, so that
        // number 1 can be added anew.
        db.GetOrCreateList(VYN_CLASS_INPUT)->RemoveAll();
        db.GetOrCreateList(VYN_CLASS_MODULE)->RemoveAll();
        shell.questions.clear();
        // The panel's version is the same for all cases, so the outcome depends on the module
        // alone.
        Connect(modelSetA, 0x02, 0x99);
        auto* module = Add<TVynDevice>(VYN_CLASS_MODULE, 1, "Zone-uitbreiding");
        module->TVynDeviceData::Type = c.moduleType;
        module->VersionMajor = c.major;
        module->VersionMinor = c.minor;
        module->Connected = 1;
        // This text is what the question shows for a connected module. The decision is made on the
        // major and minor numbers, which vary here while the text does not.
        std::strcpy(module->Version, "00.99");
        auto* input = Add<TVynInput>(VYN_CLASS_INPUT, 1, "Voordeur");
        input->Config = c.config;
        input->Connect(module);
        // If the case asks nothing the answer stays unused, and the next case replaces the script.
        shell.script = {MR_YES};

        bool changed = false;
        EXPECT_TRUE(VerifyFunctionSupport(nullptr, &changed));
        EXPECT_EQ(changed, c.asked);
        EXPECT_EQ(shell.questions.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(input->Config, c.asked ? 3 : c.config);
    }
    // The questions are cleared for each case, so index 0 belongs to the last one. With at(), a
    // missing question throws instead of reading past the end.
    EXPECT_EQ(shell.questions.at(0),
              "Zone configuratie \"3K3 Dubbele eindweerstand\" wordt niet ondersteund door "
              "deze module versie.\r\nDit wordt gebruikt door het volgende ingangen:\r\n\r\n"
              "Voordeur aan *Zone-uitbreiding (v00.99)\r\n\r\n\r\n"
              "Wilt U dit veranderen naar \"5K6 Dubbele eindweerstand\"?")
        << "the last case";
}

TEST_F(FunctionSupport, ZoneConfigurationQuestionNamesTheInputAndItsModule)
{
    Connect(modelSetA, 0x02, 0x99);
    auto* module = Add<TVynDevice>(VYN_CLASS_MODULE, 4, "Uitbreiding");
    module->TVynDeviceData::Type = 17;
    module->VersionMajor = 0x00;
    module->VersionMinor = 0x99;
    // Connected is left unset here, and the question therefore shows [NC] where a connected module
    // shows its version.
    auto* input = Add<TVynInput>(VYN_CLASS_INPUT, 7, "Achterdeur");
    input->Config = 12;
    input->Connect(module);
    EXPECT_EQ(AskedOnceAnsweringYes(input),
              "Zone configuratie \"3K3 Dubbele eindweerstand\" wordt niet ondersteund door "
              "deze module versie.\r\nDit wordt gebruikt door het volgende ingangen:\r\n\r\n"
              "Achterdeur aan *Uitbreiding [NC]\r\n\r\n\r\n"
              "Wilt U dit veranderen naar \"5K6 Dubbele eindweerstand\"?");
    EXPECT_EQ(input->Config, 3);
}

TEST_F(FunctionSupport, VopServerPortOtherThanDefaultNeedsVersion200)
{
    auto* server = Add<TVynVopServer>(VYN_CLASS_VOP_SERVER, 1, "Spraak");
    struct T_Case
    {
        std::uint8_t major;
        std::uint8_t minor;
        std::uint16_t port;
        bool asked;
    };
    // The default port passes on the older version and another port passes from 02.00 on. Only
    // another port on 01.99 is asked about and goes back to 32000. That case comes last, since its
    // question is checked after the loop.
    for (const T_Case& c : {T_Case{0x01, 0x99, 32000, false}, T_Case{0x02, 0x00, 32001, false},
                            T_Case{0x01, 0x99, 32001, true}})
    {
        SCOPED_TRACE(c.port);
        Connect(modelSetA, c.major, c.minor);
        server->VopPortNr = c.port;
        shell.questions.clear();
        shell.script = {MR_YES};
        bool changed = false;
        EXPECT_TRUE(VerifyFunctionSupport(nullptr, &changed));
        EXPECT_EQ(changed, c.asked);
        EXPECT_EQ(server->VopPortNr, c.asked ? 32000 : c.port);
    }
    EXPECT_EQ(shell.questions.at(0),
              "VOP server port \"other than default\" wordt niet ondersteund door deze versie "
              "van de VYN.\r\nDit wordt gebruikt door het volgende vop servers:\r\n\r\n"
              "Spraak\r\n\r\n\r\nWilt U dit veranderen naar \"default\"?");
}

// The fields the rows of the communication kinds test: what the getter reads before and after
// the setter answers with the fallback, and what the setter leaves in the field.
TEST_F(FunctionSupport, CommunicationRowsReadAndResetTheirKindsFields)
{
    Connect(modelSetA, 0x02, 0x99);
    auto* system = Add<TVynSystem>(VYN_CLASS_SYSTEM, 1, "Centrale");
    auto* pac = Add<TVynPac>(VYN_CLASS_PAC, 1, "Meldkamer");
    auto* gprs = Add<TVynGprs>(VYN_CLASS_GPRS, 1, "GPRS");
    auto* second = Add<TVynGprs>(VYN_CLASS_GPRS, 2, "GPRS 2");
    auto* vop = Add<TVynVopServer>(VYN_CLASS_VOP_SERVER, 1, "Spraak");
    auto* update = Add<TVynUpdateSwServer>(VYN_CLASS_UPDATE_SW_SERVER, 1, "Update");
    auto* ntp = Add<TVynNtpServer>(VYN_CLASS_NTP_SERVER, 1, "Tijd");
    struct T_Case
    {
        const char* row;
        TVynEntity* entity;
        // These functions refer to the local entities and run only when the loop reaches their
        // case, not when the table is filled.
        std::function<void()> away;       // moves the field off its default
        std::int32_t before;              // the getter then
        std::int32_t answer;              // given to the setter
        std::function<bool()> afterwards; // the field as the setter left it
        std::int32_t after;               // the getter then
    };
    // The time zone comes twice: answer 0 brings back Amsterdam, while answer 1 leaves London as
    // it was. For the GPRS operator the entity passed is the system, but the field that is read
    // and reset is in the first GPRS path; the second has to keep its own value.
    const T_Case cases[] = {
        {"Tijdzone", system, [&] { system->TimezoneName = "Europe/London"; }, 1, 0,
         [&] { return system->TimezoneName == "Europe/Amsterdam"; }, 0},
        {"Tijdzone", system, [&] { system->TimezoneName = "Europe/London"; }, 1, 1,
         [&] { return system->TimezoneName == "Europe/London"; }, 1},
        {"Pac connectie", pac, [&] { pac->TVynPacData::Type = 17; }, 17, 9,
         [&] { return pac->ConnectionType() == 9; }, 9},
        {"GPRS operator selection", system, [&] { gprs->OperatorKind = 2; }, 2, 0,
         [&] { return gprs->OperatorKind == 0 && second->OperatorKind == 1; }, 0},
        {"VOP server port", vop, [&] { vop->VopPortNr = 1; }, 1, 0, [&] { return vop->VopPortNr == 32000; },
         0},
        {"VOP virtual service number", vop, [&] { vop->SetVopVsn("0123456789"); }, 1, 0,
         [&] {
             // The whole array has to be zero, not just its first character, so no digits of the
             // old number remain behind the end.
             return std::all_of(std::begin(vop->VopVsn), std::end(vop->VopVsn),
                                [](char c) { return c == 0; });
         },
         0},
        {"Update SW server port", update, [&] { update->PortNr = 6969; }, 1, 0,
         [&] { return update->PortNr == 69; }, 0},
        {"NTP server port", ntp, [&] { ntp->PortNr = 0; }, 1, 0, [&] { return ntp->PortNr == 123; }, 0},
    };
    // Set before the loop, so the operator case can show that the setter leaves the second path
    // alone.
    second->OperatorKind = 1;
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.row);
        const TVerifyFunctParams* row = Row(VerifyParams, c.row);
        ASSERT_NE(row, nullptr);
        // The table for range 2 has to read the field through the same getter.
        EXPECT_EQ(Row(VerifyParamsRange2, c.row)->getter, row->getter);
        // What a getter returns when the entity is not of its kind: 9 for the PAC connection, the
        // value for not used, and 0 for the others.
        const std::int32_t otherKinds = std::string(c.row) == "Pac connectie" ? 9 : 0;
        c.away();
        EXPECT_EQ(row->getter(c.entity), c.before);
        // The operator choice is the configuration's, whatever entity asks.
        const bool anyEntity = std::string(c.row) == "GPRS operator selection";
        // Any entity of a different kind will do: the voice server for the PAC row, the PAC for
        // the others.
        TVynEntity* other = c.entity == pac ? static_cast<TVynEntity*>(vop) : pac;
        EXPECT_EQ(row->getter(other), anyEntity ? c.before : otherKinds) << "another kind";
        // The operator row is left out here, because its setter acts on the configuration
        // whichever entity it is given, and the value would be gone before the real test.
        if (!anyEntity)
        {
            EXPECT_EQ(row->getter(nullptr), otherKinds) << "no entity";
            row->setter(other, 0);
            EXPECT_EQ(row->getter(c.entity), c.before) << "the setter leaves other kinds alone";
        }
        row->setter(c.entity, c.answer);
        EXPECT_TRUE(c.afterwards());
        EXPECT_EQ(row->getter(c.entity), c.after);
    }
}

TEST_F(FunctionSupport, GprsOperatorChoiceIsAskedOfTheSystemAndSetInTheFirstGprsPath)
{
    Connect(modelSetA, 0x02, 0x40);
    Add<TVynSystem>(VYN_CLASS_SYSTEM, 1, "Centrale");
    auto* gprs = Add<TVynGprs>(VYN_CLASS_GPRS, 1, "GPRS");
    gprs->OperatorKind = 2;
    // The question names the system, since the row belongs to that class, while the field that
    // changes is in the GPRS entity.
    EXPECT_EQ(AskedOnceAnsweringYes(),
              "GPRS operator selection \"Manual\" wordt niet ondersteund door deze versie van de "
              "VYN.\r\nDit wordt gebruikt door het volgende systemen:\r\n\r\nCentrale\r\n\r\n\r\n"
              "Wilt U dit veranderen naar \"Automatic\"?");
    EXPECT_EQ(gprs->OperatorKind, 0);

    // From 02.41 on the choice is the panel's; the GPRS entity alone has no rows of its own.
    gprs->OperatorKind = 1;
    bool changed = false;
    location.firmware = {0x02, 0x41};
    EXPECT_TRUE(VerifyFunctionSupport(nullptr, &changed));
    location.firmware = {0x02, 0x40};
    // At 02.40 the value would be asked about in a full check. Checking the GPRS entity alone uses
    // only rows of its own class, so nothing is asked.
    EXPECT_TRUE(VerifyFunctionSupport(gprs, &changed));
    EXPECT_FALSE(changed);
    // The one question is still that of the first check.
    EXPECT_EQ(shell.questions.size(), 1u);
    EXPECT_EQ(gprs->OperatorKind, 1);
}

TEST_F(FunctionSupport, OlderPanelsAskOnlyForBlockDelayAndCancelAtRestore)
{
    // Even a high version number does not help here: this model is checked against the short basic
    // table.
    Connect(otherModel, 0x09, 0x99);
    Add<TVynOutput>(VYN_CLASS_OUTPUT, 1, "Sirene")->Function = 31; // kept as written: never tested
    auto* keypad = Add<TVynKeypad>(VYN_CLASS_KEYPAD, 1, "Hal");
    keypad->Key1Fnc = 20;
    keypad->AutoBlockTime = 5;
    auto* tamper = Add<TVynTamper>(VYN_CLASS_TAMPER, 1, "Kast");
    tamper->CancelAlarmAtRestore = 1;
    shell.script = {MR_YES, MR_YES};

    bool changed = false;
    EXPECT_TRUE(VerifyFunctionSupport(nullptr, &changed));
    EXPECT_TRUE(changed);
    ASSERT_EQ(shell.questions.size(), 2u);
    EXPECT_EQ(shell.questions[0],
              "Geblok vertraging \"> 0 \" wordt niet ondersteund door deze versie van de "
              "VYN.\r\nDit wordt gebruikt door het volgende bediendeel configuratie:\r\n\r\n"
              "Hal\r\n\r\n\r\nWilt U dit veranderen naar \"0\"?");
    // The option has no names for its values, so the quotation marks in the question stay empty.
    EXPECT_EQ(shell.questions[1],
              "Annuleer alarm bij herstel: \"\" wordt niet ondersteund door deze versie van de "
              "VYN.\r\nDit wordt gebruikt door het volgende sabotage sch.:\r\n\r\n"
              "Kast\r\n\r\n\r\nWilt U dit veranderen naar \"\"?");
    EXPECT_EQ(keypad->AutoBlockTime, 0);
    EXPECT_EQ(tamper->CancelAlarmAtRestore, 0);
    // The key function and the output function have no row in the basic table and come through
    // unchanged.
    EXPECT_EQ(keypad->Key1Fnc, 20);
    EXPECT_EQ(dynamic_cast<TVynOutput*>(db.FindEntity(VYN_CLASS_OUTPUT, 1))->Function, 31);
}

TEST_F(FunctionSupport, RangeTwoDocumentsHaveNoCardReaderRow)
{
    // Fixed numbers of rows, so a row added or lost by accident shows up here. The two long tables
    // differ by one.
    EXPECT_EQ(Rows(VerifyParamsBasic), 6);
    EXPECT_EQ(Rows(VerifyParams), 26);
    EXPECT_EQ(Rows(VerifyParamsRange2), 25);
    EXPECT_EQ(Row(VerifyParamsRange2, "Kaartlezer optie"), nullptr);
    for (std::uint32_t range : {1u, 2u})
    {
        SCOPED_TRACE(range);
        TVynDB fresh;
        Connect(modelSetA, 0x02, 0x00, range);
        // Replaces db, which Connect has just set, with the configuration of this round.
        location.configuration = &fresh;
        auto* reader = dynamic_cast<TVynCardReader*>(AddEntity(fresh, VYN_CLASS_CARD_READER, 1));
        reader->Options = 16 | 1;
        shell.questions.clear();
        shell.script = {MR_YES};
        bool changed = false;
        EXPECT_TRUE(VerifyFunctionSupport(nullptr, &changed));
        // Of 17, range 1 loses the 16 and keeps 1. Range 2 has no row for it, so 17 stays and
        // nothing is asked.
        EXPECT_EQ(reader->Options, range == 1 ? 1u : 17u);
        EXPECT_EQ(shell.questions.size(), range == 1 ? 1u : 0u);
        // The local configuration is destroyed at the end of the round, so the location must not
        // keep pointing to it.
        location.configuration = nullptr;
    }
}

TEST_F(FunctionSupport, ValuesAreTestedFromTheirFirmwareOn)
{
    struct T_Case
    {
        std::uint8_t major;
        std::uint8_t minor;
        std::int32_t value;
        bool supported;
    };
    // Ingang functie: 24 from 02.25, 25 from 02.45, 26 from 02.64; 1 has no entry.
    const TVerifyFunctParams* row = Row(VerifyParams, "Ingang functie");
    ASSERT_NE(row, nullptr);
    Connect(modelSetA, 0, 0);
    // The major number decides first: 03.00 supports value 26 although its minor number is below
    // 64, and 01.99 does not although its minor number is above it. Value 1 has no entry and is
    // supported even at 00.00.
    for (const T_Case& c :
         {T_Case{0x02, 0x24, 24, false}, T_Case{0x02, 0x25, 24, true}, T_Case{0x02, 0x44, 25, false},
          T_Case{0x03, 0x00, 26, true}, T_Case{0x01, 0x99, 26, false}, T_Case{0x00, 0x00, 1, true}})
    {
        location.firmware = {c.major, c.minor};
        EXPECT_EQ(OptionVersionSupported(c.value, row->versions, true), c.supported)
            << c.value << " at " << int{c.major} << "." << int{c.minor};
        // With the last argument false the version plays no part, and each value passes.
        EXPECT_TRUE(OptionVersionSupported(c.value, row->versions, false));
    }
    // The highest version two bytes can hold, and still below what an entry marked as never asks
    // for.
    location.firmware = {0xFF, 0xFF};
    EXPECT_FALSE(OptionVersionSupported(1, Row(VerifyParamsBasic, "Geblok vertraging")->versions, true))
        << "fe.fe is never reached";
    // Without a module there is no version to test, and the value passes.
    EXPECT_TRUE(ModuleVersionSupported(nullptr, 12, VerifyParamsModules[3].versions, true));
}

TEST_F(FunctionSupport, WithoutAnOpenConfigurationNothingIsAsked)
{
    Connect(modelSetA, 0x01, 0x00);
    location.configuration = nullptr;
    bool changed = true;
    EXPECT_TRUE(VerifyFunctionSupport(nullptr, &changed));
    EXPECT_FALSE(changed);
    shell.location = nullptr;
    // Neither an open location nor a place for the changed flag is required.
    EXPECT_TRUE(VerifyFunctionSupport(nullptr, nullptr));
    EXPECT_TRUE(shell.questions.empty());
}

TEST_F(FunctionSupport, AFullConfigurationAgreedToEverywhereAsksNothingMore)
{
    for (const bool range2 : {false, true})
    {
        SCOPED_TRACE(range2);
        TVynDB full;
        // A low version, so that many of the filled options are unsupported. The location is set
        // before building because the builder depends on it.
        Connect(FullConfiguration::largestModel, 0x01, 0x00, range2 ? 2 : 1);
        location.configuration = &full;
        FullConfiguration::BuildFullConfiguration(full);
        shell.questions.clear();
        // The script is empty, so this answers each question.
        shell.otherwise = MR_YES;
        bool changed = false;
        EXPECT_TRUE(VerifyFunctionSupport(nullptr, &changed));
        EXPECT_TRUE(changed);
        const std::size_t asked = shell.questions.size();
        EXPECT_GT(asked, 5u);
        // The second run proves that the fallbacks are supported themselves. One that was not
        // would bring its question back and raise the count.
        EXPECT_TRUE(VerifyFunctionSupport(nullptr, &changed));
        EXPECT_FALSE(changed);
        EXPECT_EQ(shell.questions.size(), asked) << shell.questions.back();
        // The configuration goes out of scope here, so the location has to let go of it first.
        location.configuration = nullptr;
    }
}

TEST_F(FunctionSupport, AWalkEndsAtTheTablesEndRow)
{
    // A kind's table ended by a named row: what lies behind it is not the table's.
    static constexpr T_KeyedText names[] = {{20, "Twintig"}, {0, "Einde"}, {21, "Erachter"}, {-1, nullptr}};
    // Both 20 and 21 are marked as never supported, so what separates them is only where their
    // names stand in the table above.
    static constexpr T_VerifyVersion versions[] = {
        {20, 0, verifyVersionNever}, {21, 0, verifyVersionNever}, {0, 0, {verifyVersionEnd, 0}}};
    // A changed copy of a real row: it keeps the getter and setter for the key function, and the
    // shared table stays as it is.
    TVerifyFunctParams row = *Row(VerifyParams, "Functie toets 1");
    row.versions = versions;
    // The 0 makes the entry with key 0 the end of the names, so 21, which stands behind it, does
    // not belong to the table.
    row.valueNames = {names, 0};
    Connect(modelSetA, 0x02, 0x99);
    auto* keypad = Add<TVynKeypad>(VYN_CLASS_KEYPAD, 1, "Hal");
    shell.otherwise = MR_YES;
    // 21 goes first and has to pass without a question, as the walk ends before reaching its name.
    // Then 20 is found, asked about and replaced by the end row's value, 0.
    for (const std::uint8_t key : {21, 20})
    {
        keypad->Key1Fnc = key;
        EXPECT_TRUE(VerifyFunctionOption(nullptr, nullptr, row));
    }
    // One question for two keys: the only one is about 20, and it offers the end row's name as the
    // replacement.
    ASSERT_EQ(shell.questions.size(), 1u);
    EXPECT_NE(shell.questions[0].find("\"Twintig\""), std::string::npos);
    EXPECT_NE(shell.questions[0].find("naar \"Einde\"?"), std::string::npos);
    EXPECT_EQ(keypad->Key1Fnc, 0);
}
