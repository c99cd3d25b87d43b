/*
 * Builds one configuration of areas, modules and the entities that hang on them, and checks that
 * it survives being written as XML and parsed again. Build adds the areas and modules first,
 * because later entities find them by number to connect to them. One test reads the XML into an
 * empty configuration, the other over a configuration that already holds altered entities. Both
 * run once per product code, and the fixture sets up the location before the test body builds its
 * source.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynBandit.h"
#include "winvyn/model/kinds/VynDevice.h"
#include "winvyn/model/kinds/VynGeDevice.h"
#include "winvyn/model/kinds/VynInput.h"
#include "winvyn/model/kinds/VynKeypad.h"
#include "winvyn/model/kinds/VynLedTablet.h"
#include "winvyn/model/kinds/VynOutput.h"
#include "winvyn/model/kinds/VynTamper.h"

#include <string>

namespace
{
// The type must be one for which AddEntity creates a T; otherwise the cast gives null, the failure
// names the class and number, and null is still returned because EXPECT does not stop the caller.
template <typename T> T* Add(TVynDB& db, T_VynClass cls, std::uint32_t number, std::uint8_t type = 0)
{
    auto* entity = dynamic_cast<T*>(AddEntity(db, cls, number, type));
    EXPECT_NE(entity, nullptr) << int{cls} << " " << number;
    return entity;
}

// Modules of several types with what sits on them: tampers, inputs, outputs of every kind,
// keypads and the peripheral devices, each with fields away from their defaults and with the
// lists their XML form carries (empty ones too, as a configuration that was read has them).
// Fields that only ModelSetA panels carry are changed for those panels only.
void Build(TVynDB& db, bool setA)
{
    for (std::uint32_t n = 1; n <= 3; ++n)
        AddEntity(db, VYN_CLASS_AREA, n)->Connections()->GetOrCreateList(VYN_CLASS_PAC);

    // Indexed by n - 1, so module 2 has type 4 and module 3 has type 136.
    const std::uint8_t moduleTypes[] = {1, 4, 136, 3};
    for (std::uint32_t n = 1; n <= 4; ++n)
    {
        auto* module = Add<TVynDevice>(db, VYN_CLASS_MODULE, n);
        // Angle brackets here, and the ampersand and quotes in later names, would damage the
        // markup if written raw, so the round trip also covers escaping.
        module->SetName(("Module <" + std::to_string(n) + ">").c_str());
        module->TVynDeviceData::Type = moduleTypes[n - 1];
        module->Sn = 1000000 * n;
        module->ConnectionType = static_cast<std::uint8_t>(n);
        module->Ip[3] = static_cast<std::uint8_t>(10 + n);
        // The extra fields are set on single modules, so the others go through the same trip with
        // their defaults.
        if (n == 2)
        {
            module->MaxChargeCurrent = 1;
            module->Grade = 3;
        }
        if (n == 3)
            module->SupervisionTime = 40;
    }
    TVynEntity* bus = db.FindEntity(VYN_CLASS_MODULE, 1);

    for (std::uint32_t n = 1; n <= 2; ++n)
    {
        auto* tamper = Add<TVynTamper>(db, VYN_CLASS_TAMPER, n);
        tamper->TerminalNr = static_cast<std::uint8_t>(n);
        tamper->CancelAlarmAtRestore = n == 2;
        tamper->Connect(db.FindEntity(VYN_CLASS_MODULE, n));
    }

    for (std::uint32_t n = 1; n <= 3; ++n)
    {
        auto* keypad = Add<TVynKeypad>(db, VYN_CLASS_KEYPAD, n);
        keypad->SetName(("Bediendeel & " + std::to_string(n)).c_str());
        // The products are 0x12345, 0x2468A and 0x369CF, which need more than 16 bits, so a
        // narrowed value would not come back equal.
        keypad->Options = 0x12345u * n;
        keypad->Key2Sia.Set("XAXR");
        keypad->Key3Fnc = static_cast<std::uint8_t>(n);
        keypad->ColorAmbDeactive = {static_cast<std::uint8_t>(n), 2, 3};
        keypad->SndKey = static_cast<std::uint16_t>(800 + n);
        // Gives 1, 2 and 0 for the three keypads.
        keypad->Cardreader = static_cast<std::uint8_t>(n % 3);
        keypad->AutoBlockTime = 5;
        // Both lists must exist before the buzzer area is added, since the result of GetList is
        // used there without a check.
        for (std::uint8_t list : {std::uint8_t{VYN_CLASS_AREA}, std::uint8_t{VYN_ROLE_BUZZER_AREAS}})
            keypad->Connections()->GetOrCreateList(list);
        keypad->Connect(db.FindEntity(VYN_CLASS_AREA, n));
        keypad->Connections()->GetList(VYN_ROLE_BUZZER_AREAS)->Add(db.FindEntity(VYN_CLASS_AREA, 1));
        // Keypad 3 stays without a module, so the unconnected case is covered too.
        if (n != 3)
            keypad->Connect(db.FindEntity(VYN_CLASS_MODULE, 4));
        if (!setA)
            continue;
        keypad->F2KeyPulseTime = 7;
        keypad->F5KeyPulseTime = 9;
        // Adding key to the first role relies on the five roles of each group having consecutive
        // values.
        for (std::uint8_t key = 0; key < 5; ++key)
        {
            keypad->Connections()->GetOrCreateList(
                static_cast<std::uint8_t>(VYN_ROLE_F1KEY_DRIVEN_ENT + key));
            keypad->Connections()->GetOrCreateList(static_cast<std::uint8_t>(VYN_ROLE_FNC_KEY1_AREAS + key));
        }
        // Offset 2 is the third function key list; the other four stay empty but present.
        keypad->Connections()->GetList(VYN_ROLE_FNC_KEY1_AREAS + 2)->Add(db.FindEntity(VYN_CLASS_AREA, 2));
    }

    for (std::uint32_t n = 1; n <= 4; ++n)
    {
        auto* input = Add<TVynInput>(db, VYN_CLASS_INPUT, n, n == 4 ? 4 : 0);
        input->SetName(("Zone \"" + std::to_string(n) + "\"").c_str());
        input->TerminalNr = static_cast<std::uint8_t>(n);
        // Becomes 2 to 5 whichever type the input was created with.
        input->TVynInputData::Type = static_cast<std::uint8_t>(n + 1);
        input->Config = static_cast<std::uint8_t>(n);
        input->Options = 1u << n;
        input->SiaZoneNr = static_cast<std::uint16_t>(100 + n);
        input->SiaTamper.Set("ZAZR");
        // Input 2 gets 3 plus the bit 0x80, which the first test expects back as the bypass bit;
        // the others get plain 3.
        input->SetState(n == 2 ? 0x83 : 3);
        input->Connections()->GetOrCreateList(VYN_CLASS_AREA);
        // Spreads the inputs over the areas: inputs 1 to 4 go to areas 2, 3, 1 and 2.
        input->Connect(db.FindEntity(VYN_CLASS_AREA, 1 + n % 3));
        input->Connect(bus);
        if (!setA)
            continue;
        input->SiaArmedAntimask.Set("QAQR");
        input->UvsTrouble.Set("UTUJ");
        input->UvsInputMode = 2;
        input->Connections()->GetOrCreateList(VYN_ROLE_BLOCKED_KEYPAD);
        if (n == 1)
            input->Connections()->GetList(VYN_ROLE_BLOCKED_KEYPAD)->Add(db.FindEntity(VYN_CLASS_KEYPAD, 2));
    }

    // The order matters further down: output 2, of type 1, is cast to TVynX10Output and output 3,
    // of type 6, to TVynLedOutput.
    const std::uint8_t outputTypes[] = {0, 1, 6, 5};
    for (std::uint32_t n = 1; n <= 4; ++n)
    {
        auto* output = Add<TVynOutput>(db, VYN_CLASS_OUTPUT, n, outputTypes[n - 1]);
        output->TerminalNr = static_cast<std::uint8_t>(n);
        output->Function = static_cast<std::uint8_t>(20 + n);
        output->Time = static_cast<std::uint16_t>(300 * n);
        output->Options = 512;
        output->ExtOutputCommandId = static_cast<std::uint8_t>(n);
        output->Uid = static_cast<std::uint8_t>(50 + n);
        for (std::uint8_t list : {std::uint8_t{VYN_CLASS_AREA}, std::uint8_t{VYN_ROLE_OUTPUT_TRIGGER}})
            output->Connections()->GetOrCreateList(list);
        output->Connect(bus);
        output->Connect(db.FindEntity(VYN_CLASS_AREA, 3));
        // Outputs 1 and 3 are triggered by the input of their own number; 2 and 4 keep an empty
        // trigger list.
        if (n % 2)
            output->Connections()->GetList(VYN_ROLE_OUTPUT_TRIGGER)->Add(db.FindEntity(VYN_CLASS_INPUT, n));
        // As a configuration that was read has it: the number of the first trigger.
        const TVynEntity* trigger = output->ConnectedEntity(VYN_ROLE_OUTPUT_TRIGGER, 0);
        // Ends up as 1, 0, 3 and 0 for the four outputs.
        output->SourceId = trigger ? trigger->Index() : 0;
    }
    auto* x10 = dynamic_cast<TVynX10Output*>(db.FindEntity(VYN_CLASS_OUTPUT, 2));
    x10->OutputType = 2;
    x10->DimValue = 70;
    x10->HouseCode = 'B';
    x10->DeviceCode = 12;
    auto* led = dynamic_cast<TVynLedOutput*>(db.FindEntity(VYN_CLASS_OUTPUT, 3));
    led->LedColorOn = 0x00FF00;
    led->LedColorOff = 0;
    // Does not fit in 16 bits, and neither does the panic fog time of the smoke entity below.
    led->TransitionTime = 100000;

    auto* bandit = Add<TVynBandit>(db, VYN_CLASS_BANDIT, 1);
    bandit->FogTime = 30;
    bandit->InTest = true;
    bandit->Connections()->GetOrCreateList(VYN_CLASS_AREA);
    bandit->Connect(db.FindEntity(VYN_CLASS_AREA, 2));
    bandit->Connect(bus);

    auto* smoke = Add<TVynSmoke>(db, VYN_CLASS_SMOKE, 2);
    smoke->FogTime = 300;
    smoke->PanicFogTime = 100000;
    smoke->Uid = 4;
    smoke->Connections()->GetOrCreateList(VYN_CLASS_AREA);

    auto* ge = Add<TVynGeDevice>(db, VYN_CLASS_GE_DEVICE, 1);
    ge->Mode = 3;
    ge->Sensitivity = true;
    ge->LongSupervisionMinutes = 15;
    ge->Connect(db.FindEntity(VYN_CLASS_MODULE, 3));
    ge->Connect(bus);

    auto* tablet = Add<TVynLedTablet>(db, VYN_CLASS_LED_TABLET, 1);
    tablet->ColorAmbActive = 0x0000FF;
    tablet->Connect(db.FindEntity(VYN_CLASS_MODULE, 4));
    // The second tablet has a module list with nothing in it, against the first one, which is
    // connected.
    Add<TVynLedTablet>(db, VYN_CLASS_LED_TABLET, 2)->Connections()->GetOrCreateList(VYN_CLASS_MODULE);
}

class KindsRoundTrip : public testing::TestWithParam<std::int16_t>
{
protected:
    // Product code 0 stands for no open location: the shell is then left as it was constructed.
    void SetUp() override
    {
        if (GetParam())
        {
            location.productCode = GetParam();
            shell.location = &location;
        }
    }

    // False both without a location and for the other model, so those runs build the same source.
    bool SetA() const { return GetParam() == modelSetA; }

    TFakeShell shell;
    TFakeLocation location;
};
} // namespace

TEST_P(KindsRoundTrip, EveryKindReadBackIsEqualAndWritesTheSameBytes)
{
    TVynDB source;
    Build(source, SetA());
    const std::string xml = EntityXmlDocument::Write(source);
    ASSERT_NE(xml.find("<OUTPUT type=\"1\" id=\"2\">"), std::string::npos);
    // The tag is searched without its closing bracket, and must be present exactly when the panel
    // is in the set.
    EXPECT_EQ(xml.find("<F1KEY_DRIVEN_ENT") != std::string::npos, SetA());

    // The piece size decides where the parser's input is cut: 1 splits inside each tag and text,
    // and 13 makes cuts that drift across the elements.
    for (std::size_t piece : {std::size_t{65535}, std::size_t{1}, std::size_t{13}})
    {
        SCOPED_TRACE(piece);
        TVynDB copy;
        ASSERT_TRUE(EntityXmlDocument::Read(copy, xml, piece));
        ExpectEqualConfigurations(source, copy);
        EXPECT_EQ(EntityXmlDocument::Write(copy), xml);
        const auto* input = dynamic_cast<const TVynInput*>(copy.FindEntity(VYN_CLASS_INPUT, 2));
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->State(), 3 | TVynInput::bypassedBit) << "the bypass bit travels";
        EXPECT_TRUE(dynamic_cast<const TVynBandit*>(copy.FindEntity(VYN_CLASS_BANDIT, 1))->InTest);
    }
}

// Reading must undo both kinds of difference: changed fields, and references that were removed or
// added.
TEST_P(KindsRoundTrip, ReadingOverAConfigurationMakesItEqualToTheSource)
{
    TVynDB source;
    Build(source, SetA());
    TVynDB target;
    Build(target, SetA());
    auto* keypad = dynamic_cast<TVynKeypad*>(target.FindEntity(VYN_CLASS_KEYPAD, 1));
    keypad->ColorKeyActive.Red = 99;
    keypad->Key1Sia.Set("QQ");
    keypad->Connections()->GetList(VYN_CLASS_AREA)->DisconnectAll();
    // Output 1 already has input 1 as its trigger, so the read has to drop this second one.
    dynamic_cast<TVynOutput*>(target.FindEntity(VYN_CLASS_OUTPUT, 1))
        ->Connections()
        ->GetList(VYN_ROLE_OUTPUT_TRIGGER)
        ->Add(target.FindEntity(VYN_CLASS_INPUT, 3)); // whose trigger list exists: lists stay when emptied
    dynamic_cast<TVynDevice*>(target.FindEntity(VYN_CLASS_MODULE, 2))->Sn = 1;
    // Proves the edits are visible to the comparison; without that, the final check could pass
    // with nothing restored.
    ASSERT_FALSE(*keypad == *source.FindEntity(VYN_CLASS_KEYPAD, 1));
    ASSERT_TRUE(EntityXmlDocument::Read(target, EntityXmlDocument::Write(source)));
    ExpectEqualConfigurations(source, target);
}

INSTANTIATE_TEST_SUITE_P(Models, KindsRoundTrip, testing::Values(std::int16_t{0}, otherModel, modelSetA));
