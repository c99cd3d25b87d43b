/*
 * Tests the system record of a winvyn configuration: its defaults, its XML in both directions, its
 * text report, comparison, copying and timers. The Systems fixture supplies a fake clock, shell,
 * location and database; tests make a record and compare its output or fields with expected text
 * built from the constants and helpers at the top. What applies depends on the generation, which
 * is the product code and version range of the shell's location, or no location. That is consulted
 * during each operation, so a test can switch generation under an existing record. Clock and
 * settings are read while the record is made and must be set first.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "kov/console/Console.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/MessageIds.h"
#include "kov/runtime/Timer.h"
#include "tests/kov/console/ConsoleCapture.h"
#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace KovLibrary;

namespace
{
// 1700000200 ends in the byte 200, and 200 mod 15 is 5.
constexpr std::int64_t clockSeconds = 1700000200;
constexpr unsigned testMinute = 5;

// The SIA report elements by bit, byte 0 bit 0 first.
const char* const siaNames[48] = {
    "SIA_AC_TROUBLE",
    "SIA_AC_RESTORE",
    "SIA_BELL_FAULT",
    "SIA_BELL_RESTORE",
    "SIA_OVERCURRENT_TROUBLE",
    "SIA_OVERCURRENT_RESTORE",
    "SIA_POWER_SUPPLY_TROUBLE",
    "SIA_POWER_SUPPLY_RESTORE",
    "SIA_SYSTEM_BATTERY_TROUBLE",
    "SIA_SYSTEM_BATTERY_RESTORE",
    "SIA_EXPANSION_DEVICE_MISSING",
    "SIA_EXPANSION_DEVICE_RESTORE",
    "SIA_AUTOMATIC_CLOSING",
    "SIA_AUTOMATIC_OPENING",
    "SIA_CLOSING_EXTEND",
    "SIA_FORCED_POINT",
    "SIA_ZONE_ALARM",
    "SIA_ZONE_ALARM_RESTORE",
    "SIA_ZONE_TAMPER",
    "SIA_ZONE_TAMPER_RESTORE",
    "SIA_ZONE_TROUBLE",
    "SIA_ZONE_TROUBLE_RESTORE",
    "SIA_ZONE_BYPASS",
    "SIA_ZONE_UNBYPASS",
    "SIA_ZONE_VERIFIED",
    "SIA_ZONE_TEST",
    "SIA_TAMPER_ALARM",
    "SIA_TAMPER_RESTORE",
    "SIA_TEST_START",
    "SIA_TEST_END",
    "SIA_TEST_FINISHED",
    "SIA_LOCAL_PROGRAM",
    "SIA_LOCAL_PROGRAMMING_ENDED",
    "SIA_CLOSING_REPORT",
    "SIA_OPENING_REPORT",
    "SIA_FORCED_CLOSING",
    "SIA_DISARM_FROM_ALARM",
    "SIA_HOLDUP_ALARM",
    "SIA_ZONE_ARMED_ANTIMASK",
    "SIA_ZONE_ARMED_ANTIMASK_RESTORE",
    "SIA_ZONE_DISARMED_ANTIMASK",
    "SIA_ZONE_DISARMED_ANTIMASK_RESTORE",
    "SIA_FAIL_TO_CLOSE",
    "SIA_REMOTE_PROGRAM",
    "SIA_REMOTE_PROGRAMMING_ENDED",
    "SIA_EXPANSION_TROUBLE",
    "SIA_ZONE_ANTIMASK",
    "SIA_ZONE_ANTIMASK_RESTORE",
};

// The "SIA" element with the given bits (8 * byte + bit) in that order, each with its value.
std::string Sia(const std::vector<unsigned>& order, const std::function<bool(unsigned)>& on)
{
    // The order list decides both which elements appear and their sequence, while the predicate
    // only decides the value. With order {40} and a predicate returning false, the result is a SIA
    // element holding just SIA_ZONE_DISARMED_ANTIMASK with the text false.
    std::string xml = "<SIA>";
    for (unsigned n : order)
        xml += std::string("<") + siaNames[n] + ">" + (on(n) ? "true" : "false") + "</" + siaNames[n] + ">";
    return xml + "</SIA>";
}

// Gives the bits in the sequence the writer is expected to use. Bits 0 to 37 are common and
// numeric; the tail depends on the generation. Set A has 40 and 41 ahead of 38 and 39 and drops 45
// to 47, which makes 45 elements. The other order ends with 45 to 47 and has 41.
std::vector<unsigned> SiaOrder(bool setA)
{
    std::vector<unsigned> order;
    for (unsigned n = 0; n < 38; ++n)
        order.push_back(n);
    const std::vector<unsigned> tail =
        setA ? std::vector<unsigned>{40, 41, 38, 39, 42, 43, 44} : std::vector<unsigned>{45, 46, 47};
    order.insert(order.end(), tail.begin(), tail.end());
    return order;
}

// The constants from here on are the children of a new record in writing order: head, then atp and
// the SIA element, then pacsAndSms, timezoneName and ups. The tests compare whole strings, so a
// moved element fails just like a wrong value. TEST_MINUTES is 5 only because the fixture's clock
// stands at clockSeconds when the record is made.
const std::string head = "<NAME>Systeem 1</NAME><INST_PIN>315208</INST_PIN><MASTER_PIN>740391</MASTER_PIN>"
                         "<LOCK>10</LOCK><LOCK_TIME>2</LOCK_TIME><PRE_AUTO_ARM>0</PRE_AUTO_ARM>"
                         "<NEXT_AUTO_ARM>0</NEXT_AUTO_ARM><DISP_DEL>0</DISP_DEL><REP_DEL>30</REP_DEL>"
                         "<PAC_TX_DELAY>0</PAC_TX_DELAY><OPTIONS>34604062</OPTIONS><SECURITY>47</SECURITY>"
                         "<MENU_LOGOUT_TIME>5</MENU_LOGOUT_TIME><TIMEZONE>37</TIMEZONE>"
                         "<PPP_MSN_MASK>0</PPP_MSN_MASK><PPP_CLIP_MASK>0</PPP_CLIP_MASK>"
                         "<USER_PORT1_FUNCT>0</USER_PORT1_FUNCT><USER_PORT2_FUNCT>0</USER_PORT2_FUNCT>"
                         "<DST>true</DST><TEST_HOURS>0</TEST_HOURS><TEST_MINUTES>5</TEST_MINUTES>";
// Expected only for set A with version range 2, directly between head and the SIA element.
const std::string atp = "<ATP_CLASS>9</ATP_CLASS><ATP_PERMANENT_PORT>31000</ATP_PERMANENT_PORT>"
                        "<ATP_NON_PERMANENT_PORT>31001</ATP_NON_PERMANENT_PORT>";
// A new record has no PACs and an empty phonebook, yet both containers are still written: PACS as
// an empty tag, and SMS with an opened and closed PHONEBOOK inside it.
const std::string pacsAndSms = "<PACS/><SMS><PHONEBOOK></PHONEBOOK></SMS>";
// Written for set A in both version ranges, and left out for the other model and without a
// location.
const std::string timezoneName = "<TIMEZONE_NAME>Europe/Amsterdam</TIMEZONE_NAME>";
// These three elements close every system that is written, whatever the mask selects, which is why
// the expected strings below keep ending in this constant.
const std::string ups = "<USE_UPS>0</USE_UPS><UPS_IP>0.0.0.0</UPS_IP><UPS_COM_STR>quorvex</UPS_COM_STR>";

// Yields null when the entity is null or of another kind, so tests that are unsure of the lookup
// assert the result before using it.
TVynSystem* AsSystem(TVynEntity* entity)
{
    return dynamic_cast<TVynSystem*>(entity);
}

// Wraps the children as system number 1. Reading the result therefore lands in the record that the
// tests look up or add under that number.
std::string SystemDocument(const std::string& children)
{
    return EntityDocument("SYSTEMS", "SYSTEM", 1, children);
}

// Holds the surroundings a record looks at. No location is open at the start, so a test that never
// calls OpenLocation covers the case without one.
class Systems : public testing::Test
{
protected:
    // Opens a location of the given generation, or changes the one already open, since the same
    // location object is filled again. Leaving out the range means range 2, the one in which set A
    // has its ATP fields. Records that exist already follow the change, because they consult the
    // shell when they are written, read or compared.
    void OpenLocation(std::int16_t productCode, std::uint32_t versionRange = 2)
    {
        location.productCode = productCode;
        location.versionRange = versionRange;
        location.configuration = &db;
        shell.location = &location;
    }

    // Makes a record that the caller owns and that is not put in db. Its constructor takes the
    // PINs and the UPS community from the shell settings and the test minute from the clock, so
    // both must be prepared before this call.
    std::unique_ptr<TVynEntity> Make(std::uint32_t number = 1)
    {
        return std::unique_ptr<TVynEntity>(TVynEntity::Create(VYN_CLASS_SYSTEM, 0, number));
    }

    // Installed before any entity, so the entity timer list runs on it too.
    TFakeClock clock{T_TimeValue{clockSeconds, 0}, 1000};
    // Refers to the clock above and so has to be declared after it. Members are destroyed in
    // reverse order, which means db goes first and this scope ends only after that.
    TScopedClock installed{clock};
    TFakeShell shell;
    TFakeLocation location;
    TVynDB db;
};
} // namespace

TEST_F(Systems, ANewSystemWritesItsDefaultsForEachGeneration)
{
    auto system = Make();
    ASSERT_NE(AsSystem(system.get()), nullptr);
    // In a new record all 48 report bits are on. Between them the two orders reach every bit, so
    // the comparisons below check the complete default.
    const auto all = [](unsigned) { return true; };
    // DES3_PASSWORD is absent from all these expectations: an empty password gets no element, even
    // though mask 0 asks for everything.
    const std::string other = head + Sia(SiaOrder(false), all) + pacsAndSms + ups;
    EXPECT_EQ(EntityXml(system.get(), 0), other) << "no location";
    OpenLocation(otherModel);
    EXPECT_EQ(EntityXml(system.get(), 0), other);
    // Range 1 brings the set A order of the SIA reports and the time zone name, but not yet the
    // ATP elements; those need range 2, as the next step shows.
    OpenLocation(modelSetA, 1);
    EXPECT_EQ(EntityXml(system.get(), 0), head + Sia(SiaOrder(true), all) + pacsAndSms + timezoneName + ups);
    OpenLocation(modelSetA, 2);
    EXPECT_EQ(EntityXml(system.get(), 0),
              head + atp + Sia(SiaOrder(true), all) + pacsAndSms + timezoneName + ups);
}

// Each mask bit selects one element, and the elements keep their usual order whichever bits are
// combined. Mask 0 is the exception that selects everything. A bit for an element the generation
// does not have, or for an empty password, adds nothing.
TEST_F(Systems, TheMaskSelectsItsElementsAndTheUpsIsAlwaysWritten)
{
    auto system = Make();
    // The mask is signed, so bit 31, which selects the name, has to be given as INT_MIN. The two
    // strings are the output for the other model and for set A with range 2; they differ only for
    // bits 24 and 26.
    struct T_Case
    {
        std::int32_t mask;
        std::string other;
        std::string range2;
    };
    const T_Case cases[] = {
        {0x2, "<INST_PIN>315208</INST_PIN>" + ups, "<INST_PIN>315208</INST_PIN>" + ups},
        {0x1 | 0x800, "<OPTIONS>34604062</OPTIONS><SECURITY>47</SECURITY>" + ups,
         "<OPTIONS>34604062</OPTIONS><SECURITY>47</SECURITY>" + ups},
        {0x20 | 0x80, "<PRE_AUTO_ARM>0</PRE_AUTO_ARM><DISP_DEL>0</DISP_DEL>" + ups,
         "<PRE_AUTO_ARM>0</PRE_AUTO_ARM><DISP_DEL>0</DISP_DEL>" + ups},
        {1 << 26, ups, "<ATP_PERMANENT_PORT>31000</ATP_PERMANENT_PORT>" + ups},
        {0x20000, "<PACS/>" + ups, "<PACS/>" + ups},
        {0x400000, "<SMS><PHONEBOOK></PHONEBOOK></SMS>" + ups, "<SMS><PHONEBOOK></PHONEBOOK></SMS>" + ups},
        {0x800000, ups, ups},
        {1 << 24, ups, timezoneName + ups},
        {INT_MIN | 0x8, "<NAME>Systeem 1</NAME><LOCK>10</LOCK>" + ups,
         "<NAME>Systeem 1</NAME><LOCK>10</LOCK>" + ups},
    };
    // One record serves all the cases. That works because writing leaves it unchanged and the
    // generation is looked up afresh on each write.
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        OpenLocation(otherModel);
        EXPECT_EQ(EntityXml(system.get(), c.mask), c.other);
        OpenLocation(modelSetA, 2);
        EXPECT_EQ(EntityXml(system.get(), c.mask), c.range2);
    }
}

TEST_F(Systems, TheFlashPasswordAndThePacsAreWrittenWhenSet)
{
    auto* system = AsSystem(AddEntity(db, VYN_CLASS_SYSTEM, 1));
    // Holds the characters &, < and > so that the expected text also proves that the password is
    // escaped.
    system->Des3Password = "geheim & <kort>";
    system->Connections()->GetOrCreateList(VYN_CLASS_PAC);
    // PAC 4 is connected before PAC 2, while the output lists 2 before 4. References are thus
    // written by number and not in the order of connecting.
    system->Connect(AddEntity(db, VYN_CLASS_PAC, 4));
    system->Connect(AddEntity(db, VYN_CLASS_PAC, 2));
    EXPECT_EQ(EntityXml(system, 0x20000 | 0x800000),
              "<PACS><PAC id=\"2\"/><PAC id=\"4\"/></PACS><DES3_PASSWORD>geheim &amp; "
              "&lt;kort&gt;</DES3_PASSWORD>" +
                  ups);
}

TEST_F(Systems, TheSiaReportsAreWrittenBitByBit)
{
    auto system = Make();
    auto* record = AsSystem(system.get());
    // The six bytes differ from each other and, apart from 0x00, 0xFF and 0x81, mix their bits
    // irregularly, so a swapped byte or a shifted bit changes the text.
    const std::uint8_t pattern[6] = {0x5A, 0x00, 0xFF, 0x81, 0x3C, 0xA5};
    std::memcpy(record->SiaReports, pattern, sizeof pattern);
    // Finds bit n in byte n / 8, lowest bit first. For n = 3 that is 0x5A >> 3 = 0x0B, whose low
    // bit is 1, so SIA_BELL_RESTORE must be true; for n = 2 it is 0x16, whose low bit is 0.
    const auto bits = [&](unsigned n) { return (pattern[n / 8] >> (n % 8) & 1) != 0; };
    EXPECT_EQ(EntityXml(system.get(), 0x10000), Sia(SiaOrder(false), bits) + ups);
    OpenLocation(modelSetA, 1);
    EXPECT_EQ(EntityXml(system.get(), 0x10000), Sia(SiaOrder(true), bits) + ups);
}

TEST_F(Systems, ReadingSetsEveryFieldAndCutsToTheFieldWidths)
{
    // Several values are deliberately too long, too large or not a number, and the others differ
    // from the defaults, so a field that was not read shows up. There is no location here: reading
    // stores the ATP fields and the time zone name even though writing would leave them out.
    const std::string children =
        "<NAME>Hoofdsysteem met een hele lange naam</NAME><INST_PIN>12345678</INST_PIN>"
        "<MASTER_PIN>4321</MASTER_PIN><LOCK>300</LOCK><LOCK_TIME>3</LOCK_TIME><PRE_AUTO_ARM>4</PRE_AUTO_ARM>"
        "<NEXT_AUTO_ARM>5</NEXT_AUTO_ARM><DISP_DEL>6</DISP_DEL><REP_DEL>x</REP_DEL>"
        "<PAC_TX_DELAY>8</PAC_TX_DELAY><OPTIONS>4294967295</OPTIONS><SECURITY>511</SECURITY>"
        "<MENU_LOGOUT_TIME>9</MENU_LOGOUT_TIME><TIMEZONE>12</TIMEZONE><PPP_MSN_MASK>3</PPP_MSN_MASK>"
        "<PPP_CLIP_MASK>6</PPP_CLIP_MASK><USER_PORT1_FUNCT>12</USER_PORT1_FUNCT>"
        "<USER_PORT2_FUNCT>1</USER_PORT2_FUNCT><DST>false</DST><TEST_HOURS>8388608</TEST_HOURS>"
        "<TEST_MINUTES>14</TEST_MINUTES><ATP_CLASS>4</ATP_CLASS><ATP_PERMANENT_PORT>70000</"
        "ATP_PERMANENT_PORT>"
        "<ATP_NON_PERMANENT_PORT>31500</ATP_NON_PERMANENT_PORT>"
        "<DES3_PASSWORD>flash &amp; wachtwoord</DES3_PASSWORD><TIMEZONE_NAME>Europe/Lisbon</TIMEZONE_NAME>"
        "<USE_UPS>2</USE_UPS><UPS_IP>10.1.2.3</UPS_IP>"
        "<UPS_COM_STR>abcdefghijklmnopqrstuvwxyz0123456789</UPS_COM_STR>";
    ASSERT_TRUE(EntityXmlDocument::Read(db, SystemDocument(children)));
    auto* system = AsSystem(db.FindEntity(VYN_CLASS_SYSTEM, 1));
    ASSERT_NE(system, nullptr);
    // The name keeps 20 characters, so the cut falls just before the space that precedes \"hele\".
    EXPECT_STREQ(system->Name(), "Hoofdsysteem met een");
    EXPECT_STREQ(system->InstPin, "123456");
    EXPECT_STREQ(system->MasterPin, "4321");
    EXPECT_EQ(system->Lock, 44) << "300 keeps its low byte";
    EXPECT_EQ(system->LockTime, 3);
    EXPECT_EQ(system->PreAutoArm, 4);
    EXPECT_EQ(system->NextAutoArm, 5);
    EXPECT_EQ(system->DispDel, 6);
    EXPECT_EQ(system->RepDel, 30) << "a value that does not parse leaves the field";
    EXPECT_EQ(system->PacTxDelay, 8);
    // The value has all 32 bits set, so it must be parsed as unsigned to arrive whole.
    EXPECT_EQ(system->Options, 4294967295u);
    // 511 is 0x1FF, and its low byte 0xFF is what remains.
    EXPECT_EQ(system->Security, 255);
    EXPECT_EQ(system->MenuLogoutTime, 9);
    EXPECT_EQ(system->Timezone, 12);
    EXPECT_EQ(system->PppMsnMask, 3);
    EXPECT_EQ(system->PppClipMask, 6);
    EXPECT_EQ(system->UserPort1Funct, 12);
    EXPECT_EQ(system->UserPort2Funct, 1);
    EXPECT_EQ(system->Dst, 0);
    // 8388608 is 2 to the power 23, so this field needs at least 24 bits.
    EXPECT_EQ(system->TestHours, 8388608u);
    EXPECT_EQ(system->TestMinutes, 14);
    EXPECT_EQ(system->AtpClass, 4) << "stored without a location";
    // The port keeps the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(system->AtpPermanentPort, 70000 - 65536);
    EXPECT_EQ(system->AtpNonPermanentPort, 31500);
    EXPECT_EQ(system->Des3Password, "flash & wachtwoord");
    EXPECT_EQ(system->TimezoneName, "Europe/Lisbon");
    EXPECT_EQ(system->UseUps, 2);
    EXPECT_EQ(std::vector<int>(system->UpsIp, system->UpsIp + 4), (std::vector<int>{10, 1, 2, 3}));
    // Of the 36 characters sent the first 32 remain, which drops 6789.
    EXPECT_STREQ(system->UpsComStr, "abcdefghijklmnopqrstuvwxyz012345");

    // The second document is read into the record that is already there, which is why the pointer
    // from the first read is still used below. Elements that are empty, and an address with three
    // parts instead of four, must leave the earlier values alone.
    ASSERT_TRUE(EntityXmlDocument::Read(
        db, SystemDocument("<INST_PIN/><UPS_IP>1.2.3</UPS_IP><DST></DST><TIMEZONE_NAME></TIMEZONE_NAME>")));
    EXPECT_STREQ(system->InstPin, "123456") << "an element without a value leaves the field";
    EXPECT_EQ(system->UpsIp[0], 10);
    EXPECT_EQ(system->Dst, 0);
    EXPECT_EQ(system->TimezoneName, "Europe/Lisbon");
}

TEST_F(Systems, PacsAreReplacedByTheListRead)
{
    auto* system = AddEntity(db, VYN_CLASS_SYSTEM, 1);
    system->Connect(AddEntity(db, VYN_CLASS_PAC, 1));
    // The list read is the complete new set, not an addition: PAC 1 was connected before and must
    // be gone. PACs 2 and 3 are not in db yet, so the reference itself has to create them.
    ASSERT_TRUE(EntityXmlDocument::Read(db, SystemDocument("<PACS><PAC id=\"3\"/><PAC id=\"2\"/></PACS>")));
    EXPECT_EQ(system->Reference(VYN_CLASS_PAC, 1), nullptr);
    EXPECT_NE(system->Reference(VYN_CLASS_PAC, 2), nullptr);
    ASSERT_NE(system->Reference(VYN_CLASS_PAC, 3), nullptr);
    EXPECT_EQ(system->ConnectedEntity(VYN_CLASS_PAC, 3)->IsSynced(), 1) << "made by the reference";
    // An empty PACS element is a list with nothing in it and clears the connections. That differs
    // from the plain values above, where an empty element changes nothing.
    ASSERT_TRUE(EntityXmlDocument::Read(db, SystemDocument("<PACS/>")));
    EXPECT_EQ(system->Reference(VYN_CLASS_PAC, 0), nullptr);
}

// Bits 0 to 37 are sampled at their two ends, and 38 to 47 are all listed. Reading is wider than
// writing here: outside set A, bits 43 and 44 are accepted although SiaOrder does not write them.
TEST_F(Systems, EachGenerationReadsOnlyItsOwnSiaReports)
{
    struct T_Case
    {
        const char* element;
        unsigned bit; // 8 * byte + bit
        bool readByA;
        bool readByOther;
    };
    const T_Case cases[] = {
        {"SIA_AC_TROUBLE", 0, true, true},
        {"SIA_HOLDUP_ALARM", 37, true, true},
        {"SIA_ZONE_ARMED_ANTIMASK", 38, true, false},
        {"SIA_ZONE_ARMED_ANTIMASK_RESTORE", 39, true, false},
        {"SIA_ZONE_DISARMED_ANTIMASK", 40, true, false},
        {"SIA_ZONE_DISARMED_ANTIMASK_RESTORE", 41, true, false},
        {"SIA_FAIL_TO_CLOSE", 42, true, false},
        {"SIA_REMOTE_PROGRAM", 43, true, true},
        {"SIA_REMOTE_PROGRAMMING_ENDED", 44, true, true},
        {"SIA_EXPANSION_TROUBLE", 45, false, true},
        {"SIA_ZONE_ANTIMASK", 46, false, true},
        {"SIA_ZONE_ANTIMASK_RESTORE", 47, false, true},
    };
    auto* system = AsSystem(AddEntity(db, VYN_CLASS_SYSTEM, 1));
    for (const T_Case& c : cases)
    {
        // Model 0 stands for no location. It shares the expectations of the other model, so only
        // set A uses its own column.
        for (std::int16_t model : {std::int16_t{0}, otherModel, modelSetA})
        {
            SCOPED_TRACE(std::string(c.element) + " model " + std::to_string(model));
            if (model)
                OpenLocation(model);
            else
                shell.location = nullptr;
            const bool read = model == modelSetA ? c.readByA : c.readByOther;
            // All bits start at 1, so after reading false the tested bit is 0 exactly when the
            // element was accepted.
            std::memset(system->SiaReports, 0xFF, sizeof system->SiaReports);
            ASSERT_TRUE(EntityXmlDocument::Read(
                db, SystemDocument(std::string("<SIA><") + c.element + ">false</" + c.element + "></SIA>")));
            EXPECT_EQ(system->SiaReport(c.bit / 8, c.bit % 8), !read);
            std::uint8_t others[6];
            std::memcpy(others, system->SiaReports, sizeof others);
            // Puts the tested bit back, after which all six bytes must be 0xFF again; any other
            // bit that was cleared would show. Bit 38, for example, is byte 4, bit 6, which gives
            // 0x40.
            others[c.bit / 8] |= static_cast<std::uint8_t>(1u << c.bit % 8);
            EXPECT_EQ(std::vector<int>(others, others + 6), std::vector<int>(6, 0xFF)) << "no other bit";
            ASSERT_TRUE(EntityXmlDocument::Read(
                db, SystemDocument(std::string("<SIA><") + c.element + ">true</" + c.element + "></SIA>")));
            // Holds for each case: an accepted element sets the bit again, and one that is skipped
            // leaves the 1 from the memset.
            EXPECT_TRUE(system->SiaReport(c.bit / 8, c.bit % 8));
        }
    }
}

TEST_F(Systems, TheReportShowsOptionsPinsDelaysAndAccess)
{
    auto system = Make();
    // The default PINs have six digits, but the report shows four, because option bit 0x1 is off:
    // 315208 becomes 3152. Security 47 is binary 101111, and its five set bits give the five lines
    // of access.
    EXPECT_EQ(EntityReport(system.get(), 0), "[Systeem 0001] - Systeem 1"
                                             "\nOpties                        = "
                                             "\n    Inschakelen met 230V storing"
                                             "\n    Inschakelen met accu storing"
                                             "\n    Inschakelen met storing"
                                             "\n    Tijd 24h weergave"
                                             "\n    Toon pincode"
                                             "\n    Grade2 systeem"
                                             "\nInstallateurs Pincode         = 3152"
                                             "\nHoofd Pincode                 = 7403"
                                             "\nAantal foutcodes              = 10"
                                             "\nBlokkerings tijd              = 2"
                                             "\n230V display vertraging       = 0"
                                             "\n230V doormeld vertraging      = 30"
                                             "\nAuto-in voorsignalerings tijd = 0"
                                             "\nAuto-in uitstel tijd          = 0"
                                             "\nAlarm doormeld vertraging     = 0"
                                             "\nSysteem menu uitlog tijd      = 5"
                                             "\nExterne toegang               = "
                                             "\n    Telnet toegestaan"
                                             "\n    Ftp toegestaan"
                                             "\n    Serieel toegestaan"
                                             "\n    WinVyn toegestaan"
                                             "\n    24/7 externe toegang");
    auto* record = AsSystem(system.get());
    // Turns on the six-digit PINs together with bits whose text depends on the generation. Without
    // a location three lines result from the five bits; under set A there are also three, but two
    // of them read differently.
    record->Options = 0x1 | 0x8000 | 0x80000 | (1 << 25) | (1u << 31);
    record->SetInstPin("12");
    EXPECT_EQ(EntityReport(system.get(), 0x1 | 0x2 | 0x4),
              "[Systeem 0001]\n"
              "\nOpties                        = \n    6 cijferige "
              "pincode\n    Overbrug sabotages\n    TLM bewaking"
              "\nInstallateurs Pincode         = 12"
              "\nHoofd Pincode                 = 740391");
    // The record is not touched between the two reports, so the changed option texts, and the SSH
    // line in place of the 24/7 line, come from the generation alone.
    OpenLocation(modelSetA);
    EXPECT_EQ(
        EntityReport(system.get(), 0x1 | 0x800),
        "[Systeem 0001]\n"
        "\nOpties                        = \n    6 cijferige pincode\n    Overbrug sabotages / storingen"
        "\n    Wacht op draadloos"
        "\nExterne toegang               = \n    Telnet toegestaan\n    Ftp toegestaan"
        "\n    Serieel toegestaan\n    WinVyn toegestaan\n    SSH toegestaan");
    // Replaces all the options, so a heading or line left in the next report could only come from
    // bit 0x20.
    record->Options = 0x20;
    EXPECT_EQ(EntityReport(system.get(), 0x1), "[Systeem 0001]\n") << "bit 0x20 has no text";
    EXPECT_EQ(EntityReport(system.get(), 0x8), "[Systeem 0001]\n10") << "one bit: the bare value";
    EXPECT_EQ(EntityReport(system.get(), 0x1000 | 0x2000), "[Systeem 0001]\n")
        << "no lines for unreported fields";
}

TEST_F(Systems, EqualityAndAssignmentCoverEveryField)
{
    // Each function changes one field to something other than its default; a change to the same
    // value would prove nothing. Hence false for report bit 47, which starts on, and 14 for the
    // test minute, which starts at 5. A field added to the record needs its own entry here. The
    // ATP fields are absent because their comparison depends on the generation, and the next test
    // covers them.
    ExpectEveryChangeCompared<TVynSystemData>(
        VYN_CLASS_SYSTEM,
        {
            [](TVynSystemData& s) { s.SetName("Anders"); },
            [](TVynSystemData& s) { s.Options = 1; },
            [](TVynSystemData& s) { s.SetInstPin("1111"); },
            [](TVynSystemData& s) { s.SetMasterPin("2222"); },
            [](TVynSystemData& s) { s.Lock = 1; },
            [](TVynSystemData& s) { s.LockTime = 1; },
            [](TVynSystemData& s) { s.MenuLogoutTime = 1; },
            [](TVynSystemData& s) { s.DispDel = 1; },
            [](TVynSystemData& s) { s.RepDel = 1; },
            [](TVynSystemData& s) { s.PreAutoArm = 1; },
            [](TVynSystemData& s) { s.NextAutoArm = 1; },
            [](TVynSystemData& s) { s.PacTxDelay = 1; },
            [](TVynSystemData& s) { s.Security = 1; },
            [](TVynSystemData& s) { s.Timezone = 1; },
            [](TVynSystemData& s) { s.TimezoneName = "UTC"; },
            [](TVynSystemData& s) { s.Dst = 0; },
            [](TVynSystemData& s) { s.SetSiaReport(5, 7, false); },
            [](TVynSystemData& s) { s.TestHours = 1; },
            [](TVynSystemData& s) { s.TestMinutes = 14; },
            [](TVynSystemData& s) { s.PppMsnMask = 1; },
            [](TVynSystemData& s) { s.PppClipMask = 1; },
            [](TVynSystemData& s) { s.UserPort1Funct = 12; },
            [](TVynSystemData& s) { s.UserPort2Funct = 12; },
            [](TVynSystemData& s) { s.Des3Password = "x"; },
            [](TVynSystemData& s) { s.UpsIp[3] = 1; },
            [](TVynSystemData& s) { s.UseUps = 1; },
            [](TVynSystemData& s) { s.SetUpsComStr("public"); },
            [](TVynSystemData& s) {
                s.SmsData()->Phonebook.push_back({"0612345678", "Jan"});
            },
            [](TVynSystemData& s) { s.SmsData()->GsmSupervisionTime = 11; },
            [](TVynSystemData& s) { s.SmsData()->AcFailMsg = "230V weg"; },
        });
    // An entity of another kind is neither equal nor assignable, and both calls report that by
    // returning false.
    auto system = Make();
    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
    EXPECT_FALSE(system->IsEqual(area.get()));
    EXPECT_FALSE(system->Assign(area.get()));
}

// Comparison and copying follow different rules. A difference in an ATP field counts only where
// the field is in use, on set A with range 2, but assignment takes the fields along in every
// generation.
TEST_F(Systems, TheAtpFieldsAreComparedForRangeTwoOnlyAndAlwaysCopied)
{
    using TChange = std::function<void(TVynSystemData&)>;
    const TChange changes[] = {
        [](TVynSystemData& s) { s.AtpClass = 1; },
        [](TVynSystemData& s) { s.AtpPermanentPort = 1; },
        [](TVynSystemData& s) { s.AtpNonPermanentPort = 1; },
    };
    int n = 0;
    for (const TChange& change : changes)
    {
        SCOPED_TRACE(n++);
        auto a = Make();
        auto b = Make();
        change(*AsSystem(b.get()));
        shell.location = nullptr;
        EXPECT_TRUE(a->IsEqual(b.get())) << "no location";
        OpenLocation(modelSetA, 1);
        EXPECT_TRUE(a->IsEqual(b.get())) << "range 1";
        OpenLocation(otherModel, 2);
        EXPECT_TRUE(a->IsEqual(b.get())) << "not ModelSetA";
        OpenLocation(modelSetA, 2);
        EXPECT_FALSE(a->IsEqual(b.get()));

        // The copy is made with no location open and compared after switching back to range 2, the
        // only setting here in which a field left behind would be noticed.
        shell.location = nullptr;
        ASSERT_TRUE(a->Assign(b.get()));
        OpenLocation(modelSetA, 2);
        EXPECT_TRUE(a->IsEqual(b.get())) << "copied without a location too";
    }
}

TEST_F(Systems, ANewRecordTakesItsSecretsFromTheSettings)
{
    // The settings have to be filled before Make, because the constructor copies them into the
    // record; changing them afterwards would not reach it.
    std::strcpy(shell.settings.defaultInstallerPin, "111111");
    std::strcpy(shell.settings.defaultMasterPin, "222222");
    std::strcpy(shell.settings.defaultUpsCommunity, "eigen");
    auto system = Make();
    EXPECT_STREQ(AsSystem(system.get())->InstPin, "111111");
    EXPECT_STREQ(AsSystem(system.get())->MasterPin, "222222");
    EXPECT_STREQ(AsSystem(system.get())->UpsComStr, "eigen");
}

// The low byte is taken before the modulo, and that matters: 1700000000 has low byte 0 and gives
// minute 0, whereas the whole number modulo 15 would be 5. The cases at 255 and 254 check the top
// of the byte.
TEST_F(Systems, TheTestMinuteComesFromTheClock)
{
    struct T_Case
    {
        std::int64_t seconds;
        unsigned minute;
    };
    // The low byte of the seconds modulo 15.
    for (const T_Case& c : {T_Case{1700000200, 5}, T_Case{1700000000, 0}, T_Case{1700000014, 14},
                            T_Case{1700000015, 0}, T_Case{1700000255, 0}, T_Case{1700000254, 14}})
    {
        SCOPED_TRACE(c.seconds);
        // Must come before Make, since the record fixes its test minute when it is constructed.
        clock.Set(c.seconds);
        auto system = Make();
        EXPECT_EQ(AsSystem(system.get())->TestMinutes, c.minute);
        EXPECT_EQ(AsSystem(system.get())->TestHours, 0u);
    }
}

TEST_F(Systems, SecretsStayOutOfTheTraces)
{
    AddEntity(db, VYN_CLASS_SYSTEM, 1);
    TConsoleCapture capture;
    TConsole* console = TXmlParser::Console();
    ASSERT_NE(console, nullptr);
    console->SetDebugLevel(5); // everything but the raw input dump
    // The result is kept and asserted only after the debug level is back at 0. An ASSERT here
    // would leave the test at once, with the console still at level 5 for the tests that follow.
    const bool read = EntityXmlDocument::Read(
        db, SystemDocument("<NAME>Centrale</NAME><INST_PIN>918273</INST_PIN><MASTER_PIN>564738</MASTER_PIN>"
                           "<DES3_PASSWORD>vlinder42</DES3_PASSWORD><UPS_COM_STR>snmpgeheim</UPS_COM_STR>"));
    const std::string written = EntityXml(db.FindEntity(VYN_CLASS_SYSTEM, 1), 0);
    console->SetDebugLevel(0);
    ASSERT_TRUE(read);
    auto* system = AsSystem(db.FindEntity(VYN_CLASS_SYSTEM, 1));
    EXPECT_STREQ(system->InstPin, "918273");
    EXPECT_EQ(system->Des3Password, "vlinder42");
    // The written document does have to contain the password; only the traces leave it out.
    EXPECT_NE(written.find("<DES3_PASSWORD>vlinder42</DES3_PASSWORD>"), std::string::npos);
    const std::string trace = capture.Text();
    // Shows that tracing was on and was captured. With an empty trace the searches for the secrets
    // below would succeed without proving anything.
    EXPECT_NE(trace.find("Centrale"), std::string::npos) << trace;
    for (const char* secret : {"918273", "564738", "vlinder42", "snmpgeheim"})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret << "\n" << trace;
}

// Counts expiries while the fake clock is moved step by step. The timers belong to the record but
// run on one list shared by the entities, which makes its passes in the background, so the test
// waits for the list after every step.
TEST_F(Systems, TheSystemTimersRunOnTheEntityTimerList)
{
    // Receives the expiry messages and counts them by timer name. The lock guards the counts
    // because the handler and the test may use them at the same time.
    struct TExpiries : TBaseClass
    {
        TExpiries() : TBaseClass("TExpiries") {}
        static void Handler(TMessage* message)
        {
            auto* self = dynamic_cast<TExpiries*>(message->Owner());
            auto* timer = dynamic_cast<TKovTimer*>(message->sender);
            // Skips anything that is not a timer expiry addressed to this object, so other
            // messages in the queue cannot affect the counts.
            if (!self || !timer || message->id != MSG_TIMER_EXPIRED)
                return;
            std::lock_guard guard(self->lock);
            ++self->counts[timer->InstanceName()];
        }
        // Returns a copy made under the lock, so the comparison afterwards works on values that no
        // longer change.
        std::map<std::string, int> Counts()
        {
            std::lock_guard guard(lock);
            return counts;
        }
        std::mutex lock;
        std::map<std::string, int> counts;
    };
    TMessageScheduler scheduler("systemTimers");
    TExpiries expiries;
    TMessageQueue* queue = scheduler.AddMessageQueue(&TExpiries::Handler);
    queue->SetOwner(&expiries);
    // Declared after the queue and its owner, so that observing ends before either of them is
    // destroyed.
    TObserverScope observing(queue);

    // The list exists from the first entity on; the system is made once the list sleeps until
    // the clock moves, so every one of its passes from then on is a tick of the fake clock.
    std::unique_ptr<TVynEntity> first(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
    TTimerList* timers = TVynEntity::TimerList();
    ASSERT_NE(timers, nullptr);
    // Polls in real time, because the fake clock does not move by itself. 20000 rounds of 100
    // microseconds allow at least two seconds before it fails. It returns nothing because
    // ASSERT_TRUE can only be used in a void function.
    const auto waitFor = [&](const std::function<bool()>& done)
    {
        for (int i = 0; i < 20000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ASSERT_TRUE(done());
    };
    waitFor([&] { return timers->Passes() >= 1 && timers->LastPause() > 0; });
    auto system = Make();
    std::vector<std::string> names;
    std::map<std::string, TKovTimer*> byName;
    for (auto* element = timers->GetFirst(); element; element = element->Next())
    {
        auto* timer = dynamic_cast<TKovTimer*>(element);
        // The list is shared by all entities, so only timers owned by this record are picked.
        // Their order in the list is checked too.
        if (timer && timer->Owner() == static_cast<TBaseClass*>(system.get()))
        {
            names.push_back(timer->InstanceName());
            byName[names.back()] = timer;
        }
    }
    ASSERT_EQ(names,
              (std::vector<std::string>{"Display 220V Trouble Delay Timer", "Report 220V Trouble Delay Timer",
                                        "Pac Tx Delay timer", "Startup timer", "Programmed test timer"}));
    EXPECT_EQ(byName["Display 220V Trouble Delay Timer"]->Value().tv_sec, 60) << "600 ticks of 100 ms";
    EXPECT_FALSE(byName["Display 220V Trouble Delay Timer"]->Running());
    EXPECT_FALSE(byName["Report 220V Trouble Delay Timer"]->Running());
    EXPECT_FALSE(byName["Pac Tx Delay timer"]->Running());
    EXPECT_TRUE(byName["Startup timer"]->Running());
    EXPECT_TRUE(byName["Programmed test timer"]->Running());

    // Moves the clock one resolution step at a time and waits for a new pass after each, so the
    // list sees every step instead of one large jump. The flush at the end lets expiries still in
    // the queue reach the counts before they are checked.
    const auto tick = [&](int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const std::uint64_t passes = timers->Passes();
            clock.Advance(timers->ResolutionMs());
            waitFor([&] { return timers->Passes() > passes; });
        }
        queue->FlushMessages(nullptr);
    };
    // One step short of the first expiry: the test timer has a period of 300 steps, so nothing may
    // have been counted yet.
    tick(299);
    EXPECT_TRUE(expiries.Counts().empty());
    tick(1);
    EXPECT_EQ(expiries.Counts(), (std::map<std::string, int>{{"Programmed test timer", 1}}));
    // Brings the total to 600 steps, the second expiry of the test timer and the single one of the
    // start-up timer.
    tick(300);
    EXPECT_EQ(expiries.Counts(),
              (std::map<std::string, int>{{"Programmed test timer", 2}, {"Startup timer", 1}}));
    EXPECT_FALSE(byName["Startup timer"]->Running());
    EXPECT_TRUE(byName["Programmed test timer"]->Running());
    // At 1200 steps the test timer has expired 1200 / 300 = 4 times, so it restarts itself, while
    // the start-up count stays at 1.
    tick(600);
    EXPECT_EQ(expiries.Counts(),
              (std::map<std::string, int>{{"Programmed test timer", 4}, {"Startup timer", 1}}))
        << "the start-up timer runs once";

    const std::uint32_t before = timers->Size();
    auto other = Make(2);
    EXPECT_EQ(timers->Size(), before + 5);
    other.reset();
    EXPECT_EQ(timers->Size(), before) << "the destructor deletes its five timers";
}

// Writes a filled configuration, reads it into an empty database and expects an equal record and
// identical text, for each generation. Fields that a generation does not write need care, because
// the copy then holds the default for them.
TEST_F(Systems, AConfigurationRoundTripsForEachGeneration)
{
    for (const T_Generation& where : generations)
    {
        SCOPED_TRACE(GenerationName(where));
        OpenGeneration(shell, location, where);
        TVynDB source;
        // PAC 2 is added but not connected, so the copy must keep it apart from the two PACs that
        // the system refers to.
        for (std::uint32_t n : {1, 2, 3})
            AddEntity(source, VYN_CLASS_PAC, n);
        auto* system = AsSystem(AddEntity(source, VYN_CLASS_SYSTEM, 1));
        system->SetName("Centrale <hal>");
        system->Options = 0x1 | 0x80000 | (1u << 29);
        system->SetInstPin("918273");
        system->SetMasterPin("5647");
        system->Lock = 4;
        system->LockTime = 6;
        system->MenuLogoutTime = 7;
        system->DispDel = 8;
        system->RepDel = 9;
        system->PreAutoArm = 10;
        system->NextAutoArm = 11;
        system->PacTxDelay = 12;
        system->Security = 0x3F;
        system->Timezone = 3;
        system->TimezoneName = "Europe/London";
        system->Dst = 0;
        // Bits that the generation carries vary; those it leaves out keep the default that
        // a new record reads into.
        const bool setA = location.InModelSet(ModelSetA) && shell.location;
        system->SiaReports[0] = 0x12;
        system->SiaReports[4] = setA ? 0x4F : 0xC5;
        // Outside set A, 0x5F varies only bits 45 to 47, as off, on, off, and leaves 40 to 44 on.
        // Under set A, 0xE5 does the reverse: it varies 40 to 44 and leaves 45 to 47 on. Varying a
        // bit that is not written would make the copy differ.
        system->SiaReports[5] = setA ? 0xE5 : 0x5F;
        system->TestHours = 0x800001;
        system->TestMinutes = 13;
        system->PppMsnMask = 5;
        system->PppClipMask = 6;
        system->UserPort1Funct = 12;
        system->UserPort2Funct = 2;
        system->Des3Password = "vlinder \"42\"";
        system->AtpClass = 3;
        system->AtpPermanentPort = 32000;
        system->AtpNonPermanentPort = 32001;
        system->UpsIp[0] = 192;
        system->UpsIp[3] = 7;
        system->UseUps = 3;
        system->SetUpsComStr("snmp&co");
        system->SmsData()->Phonebook = {{"+31612345678", "Jan & Piet"}, {"0201234567", "<meldkamer>"}};
        system->Connections()->GetOrCreateList(VYN_CLASS_PAC);
        system->Connect(source.FindEntity(VYN_CLASS_PAC, 3));
        system->Connect(source.FindEntity(VYN_CLASS_PAC, 1));
        // This generation does not write the name, so the copy will have the default; the source
        // must hold the same or the comparison would fail.
        if (!setA)
            system->TimezoneName = SystemDefaultTimezoneName;
        const std::string xml = EntityXmlDocument::Write(source);

        // The same text is read in large pieces and in pieces of 5. No tag such as INST_PIN fits
        // in 5 characters, so the reader has to carry its state from one piece to the next.
        for (std::size_t piece : {std::size_t{65535}, std::size_t{5}})
        {
            SCOPED_TRACE(piece);
            TVynDB copy;
            ASSERT_TRUE(EntityXmlDocument::Read(copy, xml, piece));
            auto* read = AsSystem(copy.FindEntity(VYN_CLASS_SYSTEM, 1));
            ASSERT_NE(read, nullptr);
            EXPECT_TRUE(*read == *system);
            EXPECT_EQ(EntityXmlDocument::Write(copy), xml);
            EXPECT_EQ(read->SmsData()->Phonebook, system->SmsData()->Phonebook);
            const bool range2 = where.model == modelSetA && where.range == 2;
            // The equality check above ignores the ATP fields outside range 2, so the port is
            // checked separately: the source holds 32000 everywhere, and the copy keeps the
            // default 31000 where the element was not written.
            EXPECT_EQ(read->AtpPermanentPort, range2 ? 32000 : 31000) << "the ATP fields travel for range 2";
        }
    }
}
