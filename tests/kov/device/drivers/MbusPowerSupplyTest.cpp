/*
 * Checks the power supply driver: the PROGRAM built from its settings, and the decoding of status,
 * event codes and diagnostics. Settings go out through the same handshake as on the other modules,
 * one PROGRAM in flight and later changes gathered behind it, hence the repeated confirmations.
 * Incoming payloads become messages to the owner, sent in the name of the assigned input, tamper
 * or output object or of the supply itself, and some also raise an event.
 */
#include "kov/device/drivers/MbusPowerSupply.h"

#include "DriverFixture.h"

using namespace KovLibrary;

namespace
{
constexpr std::uint32_t psu = 0x04000001;

class PowerSupplyTest : public DriverTest
{
protected:
    // The first confirmation releases the PROGRAM still pending from the connection and the second
    // confirms that one. The record is then emptied, so tests start with nothing in flight.
    TMbusPowerSupply* Supply()
    {
        TMbusPowerSupply* supply = Connect<TMbusPowerSupply>(psu);
        bus.Sent(psu);
        Deliver(supply, Block({3}));
        Deliver(supply, Block({3}));
        bus.Sent(psu);
        return supply;
    }
};
} // namespace

TEST_F(PowerSupplyTest, ProgramCarriesModesOutputsWithTheirTamperBitAndGradeWithChargeCurrent)
{
    TMbusPowerSupply* supply = Connect<TMbusPowerSupply>(psu);
    // Four bytes hold the modes of eight inputs, two per byte, all 4. Then come the outputs, two
    // bytes each; 0xA0 and 0xB0 are outputs 2 and 3 with the tamper bit 0x80. The last byte is
    // grade << 2 | charge current: 0x0B is grade 2 and current 3.
    const std::string defaults = Block({2, 0x44, 0x44, 0x44, 0x44, 0x00, 0, 0x10, 0, 0xA0, 0, 0xB0, 0, 0x0B});
    EXPECT_EQ(bus.Sent(psu), std::vector<std::string>{defaults});
    Deliver(supply, Block({3}));
    Deliver(supply, Block({3}));
    bus.Sent(psu);

    supply->EnableOutputTamper(1, true);
    supply->EnableOutputTamper(4, true);
    EXPECT_TRUE(bus.Sent(psu).empty()) << "only switched outputs 2 and 3 have the tamper bit";

    supply->EnableOutputTamper(3, false);
    ASSERT_EQ(bus.Sent(psu).size(), 1u);
    Deliver(supply, Block({3}));
    bus.Sent(psu);
    Deliver(supply, Block({3}));
    // This change goes out at once and the next one waits for the confirmation. Input 1 sits in
    // the high half of the first byte, which therefore ends up as 0x14.
    supply->SetInputMode(1, IM_NORMALLY_OPEN);
    supply->SetInputMode(6, IM_5K6_DEOL_2K2_ANTIMASK);
    Deliver(supply, Block({3}));
    bus.Sent(psu);
    Deliver(supply, Block({3}));
    supply->SetGrade(3);
    Deliver(supply, Block({3}));
    bus.Sent(psu);
    Deliver(supply, Block({3}));
    supply->SetChargeCurrent(1);
    // Every PROGRAM carries the complete settings, so this one shows the earlier changes too:
    // output 3 lost its tamper bit (0xB0 became 0x30) and grade 3 stands next to current 1.
    EXPECT_EQ(bus.Sent(psu), std::vector<std::string>{Block({2, 0x14, 0x44, 0x44, 0x44, 0x00, 0, 0x10, 0,
                                                             0xA0, 0, 0x30, 0, (3 << 2) | 1})})
        << "a mode past four bits goes as the initial mode, not into input 7's half";
}

TEST_F(PowerSupplyTest, StatusReportsInputChangesAndTheThreeTamperContactsOfByteA)
{
    TMbusPowerSupply* supply = Supply();
    const std::size_t raisedBefore = events.Raised(supply).size();
    // In the fourth byte, 0x10, input 6 has state 0 (401) and input 7 state 1. Tamper contacts
    // start at bit 4 of the next byte: 0x50 has bits 4 and 6 set, contacts 0 and 2. Eight inputs
    // and two contacts make ten messages. The last two bytes form the status word, high byte
    // first.
    Deliver(supply, Block({6, 0x11, 0x11, 0x11, 0x10, 0x50, 1, 2, 3, 0x01, 0x02}));
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 10u) << "eight inputs unknown before, tamper contacts 1 and 3";
    EXPECT_EQ(posted[6], std::make_pair(std::uint16_t(401), 6u));
    EXPECT_EQ(posted[8], std::make_pair(std::uint16_t(410), 0u));
    EXPECT_EQ(posted[9], std::make_pair(std::uint16_t(410), 2u));
    EXPECT_EQ(Own()[9].sender, &tampers[2]);
    EXPECT_EQ(supply->GetTamperState(1), 0);
    EXPECT_EQ(supply->StatusByte(1), 1);
    EXPECT_EQ(supply->StatusWord(), 0x0102);
    const auto raised = events.Raised(supply);
    ASSERT_GT(raised.size(), raisedBefore);
    EXPECT_EQ(raised[raisedBefore].number, 551);
    EXPECT_TRUE(raised[raisedBefore].values.empty()) << "input events carry no value";
    EXPECT_EQ(events.Count(EV_TAMPER), 2u);

    Deliver(supply, Block({6, 0x11, 0x11, 0x11, 0x10, 0x10, 1, 2, 3, 0x01, 0x02}));
    EXPECT_EQ(Posted().size(), 11u) << "only contact 3 closing is new";
    EXPECT_EQ(Posted().back(), std::make_pair(std::uint16_t(411), 2u));
    // Ten bytes instead of eleven: the inputs and contacts it does contain are not applied either.
    Deliver(supply, Block({6, 0x00, 0x00, 0x00, 0x00, 0x70, 1, 2, 3, 0x01}));
    EXPECT_EQ(Posted().size(), 11u) << "a STATUS short of its 11 bytes is refused";
}

TEST_F(PowerSupplyTest, EventCodesReachInputsTampersOutputsAndTheDevice)
{
    TMbusPowerSupply* supply = Supply();
    struct T_Case
    {
        int code;
        std::uint16_t message;
        std::uint32_t param;
        TBaseClass* sender;
        std::int16_t event;
    };
    // Inputs use six codes each, so 0x2F = 47 = 7 * 6 + 5 is input 7 in state 5. Message 421
    // starts at 0x4C for output 0, which makes 0x4F output 3. Reports about the device itself
    // carry its serial as param. A last field of 0 means that no event may be raised.
    const T_Case cases[] = {
        {0x2F, 406, 7, &inputs[7], 555},
        {0x32, 410, 1, &tampers[1], EV_TAMPER},
        {0x35, 411, 2, &tampers[2], EV_TAMPER_RESTORE},
        {0x38, 445, psu, supply, EV_220V_FAIL},
        {0x39, 446, psu, supply, EV_220V_RESTORE},
        {0x3D, 451, psu, supply, 0},
        {0x3F, 417, 3, &outputs[3], 0},
        {0x40, 418, 2, &outputs[2], 0},
        {0x43, 419, 3, &outputs[3], 0},
        {0x47, 420, 3, &outputs[3], 0},
        {0x4F, 421, 3, &outputs[3], 0},
        {0x4C, 421, 0, &outputs[0], 0},
        {0x55, 457, psu, supply, 0},
        {0x56, 440, psu, supply, 0},
        {0x57, 442, psu, supply, 0},
        {0x5A, 441, psu, supply, 0},
    };
    for (const T_Case& c : cases)
    {
        const std::size_t before = Own().size();
        const std::size_t raisedBefore = events.Raised(supply).size();
        Deliver(supply, Block({11, c.code}));
        const auto own = Own();
        ASSERT_EQ(own.size(), before + 1) << "code " << c.code;
        EXPECT_EQ(own.back().id, c.message) << "code " << c.code;
        EXPECT_EQ(own.back().param, c.param) << "code " << c.code;
        EXPECT_EQ(own.back().sender, c.sender) << "code " << c.code;
        const auto raised = events.Raised(supply);
        if (!c.event)
        {
            EXPECT_EQ(raised.size(), raisedBefore) << "code " << c.code;
            continue;
        }
        ASSERT_EQ(raised.size(), raisedBefore + 1) << "code " << c.code;
        EXPECT_EQ(raised.back().number, c.event);
    }
    // The last event raised is that of 0x39, as the later codes raise none. 67108865 is 0x04000001
    // in decimal.
    EXPECT_EQ(events.Raised(supply).back().values.at(0).second, "DEVICE S/N = 67108865");
    const std::size_t before = Own().size();
    Deliver(supply, Block({11, 0x36, 0x3A, 0x48, 0x58, 0x5B, 0xFF}));
    EXPECT_EQ(Own().size(), before) << "codes only traced, and codes past 0x5A, post nothing";
}

TEST_F(PowerSupplyTest, BatteryTestReportsTheSixValuesOfTheLastDiagnostics)
{
    TMbusPowerSupply* supply = Supply();
    std::string diag = Block({10}) + std::string(30, '\0');
    // The 1 + skips the kind byte. Words are stored high byte first: 0x012C at offset 10 is 300,
    // 0x0078 at 14 is 120 and 0x1234 at 20 is 4660.
    diag[1 + 10] = 0x01;
    diag[1 + 11] = 0x2C;
    diag[1 + 14] = 0x00;
    diag[1 + 15] = 0x78;
    diag[1 + 20] = 0x12;
    diag[1 + 21] = 0x34;
    diag[1 + 28] = 0x01; // past the words: kept as received
    Deliver(supply, diag);
    EXPECT_EQ(supply->DiagnosticsWord(TMbusPowerSupply::DIAG_VSWITCH), 300);
    EXPECT_EQ(supply->PsuDiagnostics()[28], 0x01);
    Deliver(supply, Block({11, 0x52}));
    EXPECT_EQ(Posted().back(), std::make_pair(std::uint16_t(454), psu));
    const auto raised = events.Raised(supply);
    ASSERT_FALSE(raised.empty());
    EXPECT_EQ(raised.back().number, EV_BATTERY_TEST_FAIL);
    const std::vector<std::pair<std::uint32_t, std::string>> values = {{0x520000, "DEVICE S/N = 67108865"},
                                                                       {0x520004, "Vswitch = 300"},
                                                                       {0x520004, "Iext1 = 120"},
                                                                       {0x520004, "Iext2 = 0"},
                                                                       {0x520004, "Isw1 = 0"},
                                                                       {0x520004, "Isw2 = 4660"}};
    EXPECT_EQ(raised.back().values, values);

    // A short DIAG changes the words that came whole and keeps the rest.
    Deliver(supply, Block({10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0, 0, 0x55}));
    // Offsets 10 and 11 arrived as 0x02 and 0x00, which is 512. The payload ends with 0x55 at
    // offset 14, half of the next word checked, so that one keeps its 120 instead of mixing old
    // and new bytes.
    EXPECT_EQ(supply->DiagnosticsWord(TMbusPowerSupply::DIAG_VSWITCH), 512);
    EXPECT_EQ(supply->DiagnosticsWord(TMbusPowerSupply::DIAG_IEXT1), 120);
    Deliver(supply, Block({11, 0x53}));
    EXPECT_EQ(events.Raised(supply).back().values.at(1).second, "Vswitch = 512");
}

TEST_F(PowerSupplyTest, AssignedInputHearsItsKnownStateAtOnceAndNothingWhileUnknown)
{
    TMbusPowerSupply* supply = Supply();
    TBaseClass late("Late");
    supply->AssignInput(4, &late);
    EXPECT_TRUE(Posted().empty()) << "an input the module has not reported has no state to tell";
    // 4 * 6 + 2 is input 4 in state 2, message 403. Assigning the object again then posts that
    // state at once, with the newly assigned object as sender.
    Deliver(supply, Block({11, 4 * 6 + 2}));
    const std::size_t before = Posted().size();
    supply->AssignInput(4, &late);
    ASSERT_EQ(Posted().size(), before + 1);
    EXPECT_EQ(Own().back().id, 403);
    EXPECT_EQ(Own().back().sender, &late);
    EXPECT_FALSE(supply->AssignInput(8, &late));
}

TEST_F(PowerSupplyTest, OutputsAreDrivenAndResetOnlyWhileConnected)
{
    TMbusPowerSupply* supply = Supply();
    EXPECT_TRUE(supply->SetOutput(3, 3, 20, 0));
    EXPECT_TRUE(supply->ResetOutput(1));
    // 0x33 is output 3 in mode 3 with its value 20. A reset puts 0xF in place of the mode and has
    // no value byte, so output 1 becomes 0x1F. The reset did not wait for the first command, and a
    // single 8 clears the outstanding state.
    EXPECT_EQ(bus.Sent(psu), (std::vector<std::string>{Block({7, 0x33, 20}), Block({7, 0x1F})}));
    EXPECT_FALSE(supply->ResetOutput(4));
    EXPECT_TRUE(supply->CommandOutstanding());
    Deliver(supply, Block({8}));
    EXPECT_FALSE(supply->CommandOutstanding());
    bus.Get(psu)->SetConnected(false);
    EXPECT_FALSE(supply->ResetOutput(0));
    EXPECT_EQ(events.Numbers(supply).back(), EV_DEVICE_DISCONNECTED);
}

TEST_F(PowerSupplyTest, DiagnosticsListTampersInputsAndOutputs)
{
    // Built without a bus, so the version stays 00.00 and the state 0. Just the assigned contacts,
    // inputs and outputs are listed.
    auto* supply = new TMbusPowerSupply(psu, reports.Queue());
    devices.emplace_back(supply);
    supply->AssignTamper(2, &tampers[2]);
    supply->AssignInput(7, &inputs[7]);
    supply->AssignOutput(3, &outputs[3]);
    // Kind 11 with code 0x2E = 46 = 7 * 6 + 4 puts input 7 into state 4. The listing counts from
    // 1, so it appears as id 8, contact 2 as 3 and output 3 as 4.
    supply->HandleData(reinterpret_cast<const unsigned char*>("\x0b\x2e"), 2);
    TBuffer out(128);
    supply->Diagnostics(&out);
    EXPECT_EQ(
        Drain(out),
        "<DEVICE id=\"67108865\"><VERSION>00.00</VERSION><STATE>0</STATE><TAMPER id=\"3\"><STATE>0</STATE>"
        "</TAMPER><INPUT id=\"8\"><STATE>4</STATE></INPUT><OUTPUT id=\"4\"><STATE>0</STATE></OUTPUT>"
        "</DEVICE>");
}
