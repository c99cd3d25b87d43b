/*
 * Checks the PAC entity, its many small fields, its link to a module and the texts that depend on
 * the open location. Writing, comparing and reporting the interface all ask for the location at
 * the moment of the call, so tests change the fake location and repeat the call on the same PAC.
 * Reading and copying store the interface without asking. Most tests render or parse one PAC under
 * a mask; the last one sends a whole configuration through the writer and the reader for every
 * generation.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynPac.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>

using namespace KovLibrary;

namespace
{
// The full form of an untouched PAC with number 1, which is why the name is "PAC 1". NUI and
// INTERFACE are missing, since both are written only under a condition of their own.
const std::string newPacXml =
    "<NAME>PAC 1</NAME><ACCOUNT>0</ACCOUNT><DIAL_NUMBER></DIAL_NUMBER><DIAL_RETRY_DELAY>0</DIAL_RETRY_DELAY>"
    "<DIAL_RETRY_NUMBER>0</DIAL_RETRY_NUMBER><DEVICE_ID>0</DEVICE_ID><TYPE>9</TYPE><MODE>0</MODE><TEI>3</TEI>"
    "<CUG>1</CUG><LTC>1</LTC><HTC>8</HTC><GUARD>0</GUARD><DES>0</DES><MSN_SELECTION>0</MSN_SELECTION>"
    "<ATTEMPTS>3</ATTEMPTS><ACTIVE_POLL_TYPE>1</ACTIVE_POLL_TYPE><ACTIVE_POLL_TIME>15</ACTIVE_POLL_TIME>"
    "<DEACTIVE_POLL_TYPE>2</DEACTIVE_POLL_TYPE><DEACTIVE_POLL_TIME>24</DEACTIVE_POLL_TIME><OPTIONS>3</"
    "OPTIONS>"
    "<IP>0.0.0.0</IP><STATUS_TO_OTHER_PAC>0</STATUS_TO_OTHER_PAC><MAN_NR>0</MAN_NR>";

TVynPac* AsPac(TVynEntity* entity)
{
    return dynamic_cast<TVynPac*>(entity);
}

// PAC elements sit inside a PACS element, so a document for one of them needs both names.
std::string PacDocument(std::uint32_t number, const std::string& children)
{
    return EntityDocument("PACS", "PAC", number, children);
}

class Pacs : public testing::Test
{
protected:
    // May be called again within a test, as it changes the one location in place. The range
    // defaults to 2 because the interface counts only with modelSetA and range 2 together.
    void OpenLocation(std::int16_t productCode, std::uint32_t versionRange = 2)
    {
        location.productCode = productCode;
        location.versionRange = versionRange;
        shell.location = &location;
    }

    // The PAC belongs to the caller and is in no database, so it has no module and writes
    // DEVICE_ID 0.
    std::unique_ptr<TVynEntity> Make(std::uint32_t number = 1)
    {
        return std::unique_ptr<TVynEntity>(TVynEntity::Create(VYN_CLASS_PAC, 0, number));
    }

    TFakeShell shell;
    TFakeLocation location;
    TVynDB db;
};
} // namespace

TEST_F(Pacs, ANewPacWritesItsDefaultsAndTheInterfaceForRangeTwoOnly)
{
    auto pac = Make();
    ASSERT_NE(AsPac(pac.get()), nullptr);
    EXPECT_EQ(EntityXml(pac.get(), 0), newPacXml) << "no location, no NUI";
    // Range 2 alone is not enough, nor is modelSetA alone in the next step. Only the last step has
    // both, and INTERFACE is added at the end.
    OpenLocation(otherModel, 2);
    EXPECT_EQ(EntityXml(pac.get(), 0), newPacXml);
    OpenLocation(modelSetA, 1);
    EXPECT_EQ(EntityXml(pac.get(), 0), newPacXml);
    OpenLocation(modelSetA, 2);
    EXPECT_EQ(EntityXml(pac.get(), 0), newPacXml + "<INTERFACE>0</INTERFACE>");
}

TEST_F(Pacs, TheMaskSelectsItsElementsAndTheNuiGoesWhateverTheMask)
{
    auto pac = Make();
    auto* record = AsPac(pac.get());
    // Written as hexadecimal digits in capitals and without leading zeros, unlike the report,
    // which fills up to six.
    record->Account = 0xAB12F;
    record->DialNumber = "0201234567";
    record->StatusToOtherPac = 5;
    struct T_Case
    {
        std::int32_t mask;
        std::string xml;
    };
    // DIAL_RETRY_NUMBER answers to bit 24 as well as bit 25, and bit 26 selects nothing. Each poll
    // type shares a bit with its time. Output follows the order of the elements, so 0x8 | 0x1
    // gives TYPE before IP. Bit 0x4000 is empty because no NUI is set yet, 0x400000 because no
    // location is open. The sign bit adds the NAME.
    const T_Case cases[] = {
        {0x2, "<ACCOUNT>AB12F</ACCOUNT>"},
        {1 << 24, "<DIAL_NUMBER>0201234567</DIAL_NUMBER><DIAL_RETRY_NUMBER>0</DIAL_RETRY_NUMBER>"},
        {1 << 25, "<DIAL_RETRY_DELAY>0</DIAL_RETRY_DELAY><DIAL_RETRY_NUMBER>0</DIAL_RETRY_NUMBER>"},
        {1 << 26, ""},
        {1 << 27, "<DEVICE_ID>0</DEVICE_ID>"},
        {0x80, "<ACTIVE_POLL_TYPE>1</ACTIVE_POLL_TYPE><ACTIVE_POLL_TIME>15</ACTIVE_POLL_TIME>"},
        {0x40, "<DEACTIVE_POLL_TYPE>2</DEACTIVE_POLL_TYPE><DEACTIVE_POLL_TIME>24</DEACTIVE_POLL_TIME>"},
        {0x8 | 0x1, "<TYPE>9</TYPE><IP>0.0.0.0</IP>"},
        {0x4000, ""},
        {0x800000, "<STATUS_TO_OTHER_PAC>5</STATUS_TO_OTHER_PAC>"},
        {0x400000, ""},
        {0x4 | 0x1000 | 0x80000, ""},
        {INT_MIN | 0x20, "<NAME>PAC 1</NAME><ATTEMPTS>3</ATTEMPTS>"},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(EntityXml(pac.get(), c.mask), c.xml);
    }
    OpenLocation(modelSetA, 2);
    record->Interface = 2;
    EXPECT_EQ(EntityXml(pac.get(), 0x400000), "<INTERFACE>2</INTERFACE>");
    record->Nui = "31 20 & 1";
    // Once set, the NUI is written even when the mask asks only for the account.
    EXPECT_EQ(EntityXml(pac.get(), 0x2), "<ACCOUNT>AB12F</ACCOUNT><NUI>31 20 &amp; 1</NUI>");
    EXPECT_EQ(EntityXml(pac.get(), 0x4000), "<NUI>31 20 &amp; 1</NUI>");
    // The field can be absent or empty, and the two differ in the document: an absent NUI gives no
    // element, an empty one gives an element without text.
    record->Nui = "";
    EXPECT_EQ(EntityXml(pac.get(), 0x4000), "<NUI></NUI>") << "an empty NUI is still set";
}

TEST_F(Pacs, ReadingSetsEveryFieldInItsWidth)
{
    // A model that never writes INTERFACE, to show that reading stores the value regardless.
    OpenLocation(otherModel);
    const std::string children =
        "<NAME>Meldkamer Noord en Zuid samen</NAME><ACCOUNT>1a2b3C</ACCOUNT><TYPE>272</TYPE><MODE>2</MODE>"
        "<IP>192.168.1.20</IP><ATTEMPTS>5</ATTEMPTS><ACTIVE_POLL_TYPE>7</ACTIVE_POLL_TYPE>"
        "<ACTIVE_POLL_TIME>30</ACTIVE_POLL_TIME><DEACTIVE_POLL_TYPE>4</DEACTIVE_POLL_TYPE>"
        "<DEACTIVE_POLL_TIME>12</DEACTIVE_POLL_TIME><OPTIONS>129</OPTIONS><NUI>1234567890</NUI><TEI>4</TEI>"
        "<CUG>5</CUG><LTC>6</LTC><HTC>7</HTC><GUARD>1</GUARD><DES>2</DES><MSN_SELECTION>9</MSN_SELECTION>"
        "<STATUS_TO_OTHER_PAC>6</STATUS_TO_OTHER_PAC><INTERFACE>4</INTERFACE><MAN_NR>4000000000</MAN_NR>"
        "<DIAL_NUMBER>0031201234567890123</DIAL_NUMBER><DIAL_RETRY_DELAY>11</DIAL_RETRY_DELAY>"
        "<DIAL_RETRY_NUMBER>x</DIAL_RETRY_NUMBER>";
    ASSERT_TRUE(EntityXmlDocument::Read(db, PacDocument(2, children)));
    TVynPac* pac = AsPac(db.FindEntity(VYN_CLASS_PAC, 2));
    ASSERT_NE(pac, nullptr);
    // The name is cut to 20 characters, which ends it after the "Z" of "Zuid".
    EXPECT_STREQ(pac->Name(), "Meldkamer Noord en Z");
    // The account is read as hexadecimal, with small and capital digits mixed.
    EXPECT_EQ(pac->Account, 0x1A2B3Cu);
    EXPECT_EQ(pac->ConnectionType(), 16) << "272 keeps its low byte";
    EXPECT_EQ(pac->Mode, 2);
    EXPECT_EQ(std::vector<int>(pac->Ip, pac->Ip + 4), (std::vector<int>{192, 168, 1, 20}));
    EXPECT_EQ(pac->Attempts, 5);
    EXPECT_EQ(pac->ActivePollType, 3) << "7 AND 3";
    EXPECT_EQ(pac->ActivePollTime, 30);
    EXPECT_EQ(pac->DeactivePollType, 0) << "4 AND 3";
    EXPECT_EQ(pac->DeactivePollTime, 12);
    EXPECT_EQ(pac->Options, 129);
    ASSERT_TRUE(pac->Nui.has_value());
    EXPECT_EQ(*pac->Nui, "1234567890");
    EXPECT_EQ(pac->Tei, 4);
    EXPECT_EQ(pac->Cug, 5);
    EXPECT_EQ(pac->Ltc, 6);
    EXPECT_EQ(pac->Htc, 7);
    EXPECT_EQ(pac->Guard, 1);
    EXPECT_EQ(pac->Des, 2);
    EXPECT_EQ(pac->MsnSelection, 9);
    EXPECT_EQ(pac->StatusToOtherPac, 6);
    EXPECT_EQ(pac->Interface, 4) << "stored whatever the location";
    EXPECT_EQ(pac->ManNr, 4000000000u);
    // Nineteen digits come in and the first fifteen are kept.
    EXPECT_EQ(pac->DialNumber, "003120123456789");
    EXPECT_EQ(pac->DialRetryDelay, 11);
    EXPECT_EQ(pac->DialRetryNumber, 0) << "a value that does not parse leaves the field";

    // A second read into the same PAC. Only the empty NUI has an effect; an address with two parts
    // and an empty dial number leave the earlier values standing.
    ASSERT_TRUE(EntityXmlDocument::Read(db, PacDocument(2, "<NUI/><IP>1.2</IP><DIAL_NUMBER/>")));
    EXPECT_FALSE(pac->Nui.has_value()) << "an empty NUI unsets it";
    EXPECT_EQ(pac->Ip[0], 192);
    EXPECT_EQ(pac->DialNumber, "003120123456789");
}

TEST_F(Pacs, TheDeviceIdNamesTheModuleOfTheConnection)
{
    AddEntity(db, VYN_CLASS_MODULE, 3);
    AddEntity(db, VYN_CLASS_MODULE, 4);
    TVynEntity* pac = AddEntity(db, VYN_CLASS_PAC, 1);
    struct T_Step
    {
        const char* deviceId;
        std::uint32_t module; // the PAC's module afterwards, 0 for none
    };
    // The steps build on each other, so their order matters. Number 7 finds no module and the PAC
    // stays without one; 3 links it and 4 replaces 3. An unknown number, 0 and an empty element
    // then all leave module 4 in place, so a link can be changed this way but not removed.
    const T_Step steps[] = {
        {"7", 0}, {"3", 3}, {"4", 4}, {"9", 4}, {"0", 4}, {"", 4}, {"3", 3},
    };
    for (const T_Step& step : steps)
    {
        SCOPED_TRACE(step.deviceId);
        ASSERT_TRUE(EntityXmlDocument::Read(
            db, PacDocument(1, std::string("<DEVICE_ID>") + step.deviceId + "</DEVICE_ID>")));
        const TVynEntity* module = pac->ConnectedEntity(VYN_CLASS_MODULE, 0);
        EXPECT_EQ(module ? module->Index() : 0u, step.module);
        // The number written is that of the linked module and not the last one read: after "9" the
        // document still says 4.
        EXPECT_EQ(EntityXml(pac, 1 << 27), "<DEVICE_ID>" + std::to_string(step.module) + "</DEVICE_ID>");
        // Before the first link the PAC may have no list of modules at all, which counts as none.
        const TVynElementList* modules = pac->Connections()->GetList(VYN_CLASS_MODULE);
        EXPECT_LE(modules ? modules->Size() : 0u, 1u) << "one module at most";
    }
    EXPECT_EQ(db.GetList(VYN_CLASS_MODULE)->Size(), 2u) << "no module is made for a number";
    // Changing the link must keep both sides in step. After the last step module 3 refers to the
    // PAC again, and module 4 must have lost its reference.
    EXPECT_NE(db.FindEntity(VYN_CLASS_MODULE, 3)->Reference(VYN_CLASS_PAC, 1), nullptr)
        << "the reverse reference";
    EXPECT_EQ(db.FindEntity(VYN_CLASS_MODULE, 4)->Reference(VYN_CLASS_PAC, 1), nullptr);

    // The same look-up in a database that has never held a module: it leaves an empty list behind,
    // but no link.
    TVynDB empty;
    TVynEntity* lone = AddEntity(empty, VYN_CLASS_PAC, 1);
    ASSERT_TRUE(EntityXmlDocument::Read(empty, PacDocument(1, "<DEVICE_ID>3</DEVICE_ID>")));
    EXPECT_EQ(lone->ConnectedEntity(VYN_CLASS_MODULE, 0), nullptr);
    ASSERT_NE(empty.GetList(VYN_CLASS_MODULE), nullptr) << "the module list is made for the look-up";
}

TEST_F(Pacs, TheReportUsesItsOwnBitsAndTheLocationsTables)
{
    auto pac = Make();
    // Without a location the default type 9 has no text, so its line stays with an empty value.
    // The backup poll time is the deactive one, 24, and the account is padded to six digits. There
    // are no lines for the dial fields, the poll types or the interface.
    EXPECT_EQ(EntityReport(pac.get(), 0),
              "[PAC 0001] - PAC 1" + ReportLine("Pac adres", "") + ReportLine("Pac IP-adres", "0.0.0.0") +
                  ReportLine("Account code", "000000") + ReportLine("Account range", "0") +
                  ReportLine("Verbindingstype", "") + ReportLine("Modus", "Primair") +
                  ReportLine("B-kanaal bewaking", "0") + ReportLine("Poll ack", "0") +
                  ReportLine("Belpogingen", "3") + ReportLine("Backup poltijd", "24") +
                  ReportLine("Actieve poltijd", "15") + ReportLine("Uitval raportage", "0") +
                  ReportLine("Sia opties", "3") + ReportLine("Tei", "3") + ReportLine("Cug", "1") +
                  ReportLine("Ltc", "1") + ReportLine("Htc", "8") + ReportLine("Reverse charging", "0") +
                  ReportLine("Man nr", "0"));
    auto* record = AsPac(pac.get());
    record->Nui = "0900";
    record->Account = 0xBEEF;
    record->StatusToOtherPac = 3;
    record->Interface = 1;
    // The report's bits are not those of the document. StatusToOtherPac shows up here without
    // 0x800000, the bit that writes its element, and that bit brings out no line when it is tried
    // further down.
    EXPECT_EQ(EntityReport(pac.get(), 0x200 | 0x2 | 0x4000 | 0x400000),
              "[PAC 0001]\n" + ReportLine("Pac adres", "0900") + ReportLine("Account code", "00BEEF") +
                  ReportLine("Uitval raportage", "3"))
        << "no interface line outside range 2";
    OpenLocation(modelSetA, 2);
    // A single line is given without its label. The next report asks for two, so both get one.
    EXPECT_EQ(EntityReport(pac.get(), 0x400000), "[PAC 0001]\nETHERNET");
    // A value without a text gives an empty one here, and not the number as an unknown output type
    // does.
    record->Interface = 9;
    EXPECT_EQ(EntityReport(pac.get(), 0x400000 | 0x1),
              "[PAC 0001]\n" + ReportLine("Pac IP-adres", "0.0.0.0") + ReportLine("Interface type", ""));
    EXPECT_EQ(EntityReport(pac.get(), 0x800000 | 0x1000000), "[PAC 0001]\n")
        << "no lines for unreported fields";

    struct T_Mode
    {
        std::uint8_t mode;
        const char* text;
    };
    // Only 2 reads as backup; the other values, 3 included, fall back to primary.
    for (const T_Mode& c :
         {T_Mode{0, "Primair"}, T_Mode{1, "Primair"}, T_Mode{2, "Backup"}, T_Mode{3, "Primair"}})
    {
        record->Mode = c.mode;
        EXPECT_EQ(EntityReport(pac.get(), 0x10), std::string("[PAC 0001]\n") + c.text);
    }
}

TEST_F(Pacs, TheConnectionTypeTextDependsOnGenerationAndRange)
{
    struct T_Case
    {
        std::int16_t model; // 0: no location
        std::uint32_t range;
        std::uint8_t type;
        const char* text;
    };
    // The same number can mean different things. Type 5 is "GPRS" in range 1 of modelSetA, "ATS3
    // (AL1) over GPRS" in range 2 and nothing for the other model. Type 9 is the reverse, a text
    // in modelSetA and blank elsewhere. For type 0 a missing location reads like the other model.
    const T_Case cases[] = {
        {modelSetA, 1, 5, "GPRS"},
        {modelSetA, 2, 5, "ATS3 (AL1) over GPRS"},
        {modelSetA, 1, 0, "ATS1 (AL0 over IP)"},
        {modelSetA, 2, 0, "ATS1 (AL0 over IP)"},
        {otherModel, 2, 0, "Niet gebruikt"},
        {0, 0, 0, "Niet gebruikt"},
        {otherModel, 1, 96, "AL2 over IP"},
        {otherModel, 1, 9, ""},
        {otherModel, 1, 5, ""},
        {modelSetA, 1, 12, "ATS3 (AL1 over RAM)"},
        {modelSetA, 2, 12, ""},
        {modelSetA, 1, 128, "ATS5 GPRS"},
        {modelSetA, 2, 128, "ATS5 (AL2) over GPRS"},
        {modelSetA, 2, 16, "AANGEPASTE INSTELLINGEN"},
        {modelSetA, 1, 9, "Niet gebruikt"},
        {modelSetA, 1, 96, ""},
    };
    auto pac = Make();
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.model) + "/" + std::to_string(c.range) + " type " +
                     std::to_string(c.type));
        // The previous case may have left a location open, so a case without one has to clear the
        // pointer.
        if (c.model)
            OpenLocation(c.model, c.range);
        else
            shell.location = nullptr;
        // The entity has a Type() function as well, so the field is named through TVynPacData.
        AsPac(pac.get())->TVynPacData::Type = c.type;
        // The free function and the report must agree, as both depend on the location that is open
        // now.
        EXPECT_STREQ(PacConnectionTypeText(c.type), c.text);
        EXPECT_EQ(EntityReport(pac.get(), 0x8), std::string("[PAC 0001]\n") + c.text);
    }
}

TEST_F(Pacs, EqualityAndAssignmentCoverEveryField)
{
    // Each change must differ from the default or it would change nothing: ActivePollType, Cug and
    // Ltc start at 1 and so become 2. AccountRange, PollAck and ReverseCharging are compared
    // although no document carries them. Interface is left out here, because it counts only under
    // a location condition tested below.
    ExpectEveryChangeCompared<TVynPacData>(VYN_CLASS_PAC,
                                           {
                                               [](TVynPacData& p) { p.SetName("Anders"); },
                                               [](TVynPacData& p) { p.Nui = "1"; },
                                               [](TVynPacData& p) { p.Ip[2] = 1; },
                                               [](TVynPacData& p) { p.Account = 1; },
                                               [](TVynPacData& p) { p.AccountRange = 1; },
                                               [](TVynPacData& p) { p.Type = 1; },
                                               [](TVynPacData& p) { p.Mode = 2; },
                                               [](TVynPacData& p) { p.Guard = 1; },
                                               [](TVynPacData& p) { p.PollAck = 1; },
                                               [](TVynPacData& p) { p.Attempts = 1; },
                                               [](TVynPacData& p) { p.DeactivePollType = 1; },
                                               [](TVynPacData& p) { p.DeactivePollTime = 1; },
                                               [](TVynPacData& p) { p.ActivePollType = 2; },
                                               [](TVynPacData& p) { p.ActivePollTime = 1; },
                                               [](TVynPacData& p) { p.Des = 1; },
                                               [](TVynPacData& p) { p.StatusToOtherPac = 1; },
                                               [](TVynPacData& p) { p.Options = 1; },
                                               [](TVynPacData& p) { p.Tei = 1; },
                                               [](TVynPacData& p) { p.Cug = 2; },
                                               [](TVynPacData& p) { p.Ltc = 2; },
                                               [](TVynPacData& p) { p.Htc = 1; },
                                               [](TVynPacData& p) { p.ReverseCharging = 1; },
                                               [](TVynPacData& p) { p.MsnSelection = 1; },
                                               [](TVynPacData& p) { p.ManNr = 1; },
                                               [](TVynPacData& p) { p.DialNumber = "1"; },
                                               [](TVynPacData& p) { p.DialRetryDelay = 1; },
                                               [](TVynPacData& p) { p.DialRetryNumber = 1; },
                                           });
    auto a = Make();
    auto b = Make();
    // Equality does not tell an absent NUI from an empty one, but a copy must, because only the
    // empty one is written.
    AsPac(b.get())->Nui = "";
    EXPECT_TRUE(a->IsEqual(b.get())) << "an absent NUI equals an empty one";
    EXPECT_TRUE(a->Assign(b.get()));
    EXPECT_TRUE(AsPac(a.get())->Nui.has_value()) << "a copy keeps the other's own text";

    // The difference stays in place while the location changes. It counts only with modelSetA in
    // range 2, so the answer of IsEqual for two unchanged PACs depends on what is open.
    AsPac(b.get())->Interface = 3;
    EXPECT_TRUE(a->IsEqual(b.get())) << "no location";
    OpenLocation(modelSetA, 1);
    EXPECT_TRUE(a->IsEqual(b.get())) << "range 1";
    OpenLocation(modelSetA, 2);
    EXPECT_FALSE(a->IsEqual(b.get()));
    // Equality would now ignore the field, which makes this the moment to show that Assign does
    // not.
    shell.location = nullptr;
    EXPECT_TRUE(a->Assign(b.get()));
    EXPECT_EQ(AsPac(a.get())->Interface, 3) << "copied whatever the location";

    std::unique_ptr<TVynEntity> area(TVynEntity::Create(VYN_CLASS_AREA, 0, 1));
    EXPECT_FALSE(a->IsEqual(area.get()));
    EXPECT_FALSE(a->Assign(area.get()));
}

TEST_F(Pacs, AConfigurationRoundTripsForEachGeneration)
{
    for (const T_Generation& where : generations)
    {
        SCOPED_TRACE(GenerationName(where));
        OpenGeneration(shell, location, where);
        // The interface is given a value only where the document carries it; elsewhere it would be
        // lost on the way.
        const bool range2 = where.model == modelSetA && where.range == 2;
        TVynDB source;
        for (std::uint32_t n : {2, 5})
            AddEntity(source, VYN_CLASS_MODULE, n);
        for (std::uint32_t n = 1; n <= 4; ++n)
        {
            // Only fields that the document carries are set. A value in AccountRange, PollAck or
            // ReverseCharging would not come back and the comparison would fail.
            TVynPac* pac = AsPac(AddEntity(source, VYN_CLASS_PAC, n));
            pac->SetName(("Meldkamer <" + std::to_string(n) + ">").c_str());
            // PACs 1 and 3 get a NUI and 2 and 4 do not, so both states make the trip.
            if (n % 2)
                pac->Nui = "0900 " + std::to_string(n) + " & co";
            pac->Ip[0] = 10;
            pac->Ip[3] = static_cast<std::uint8_t>(n);
            pac->Account = 0xABC000u + n;
            pac->TVynPacData::Type = static_cast<std::uint8_t>(n == 1 ? 2 : 128);
            pac->Mode = static_cast<std::uint8_t>(n == 1 ? 0 : 2);
            pac->Guard = 1;
            pac->Attempts = static_cast<std::uint8_t>(n);
            // Poll types stay within 0 to 3, since the reader keeps only the lowest two bits.
            pac->DeactivePollType = 3;
            pac->DeactivePollTime = static_cast<std::uint8_t>(20 + n);
            pac->ActivePollType = 0;
            pac->ActivePollTime = static_cast<std::uint8_t>(40 + n);
            pac->Des = 1;
            pac->StatusToOtherPac = static_cast<std::uint8_t>(n);
            pac->Options = 0x81;
            pac->Tei = 9;
            pac->Cug = 8;
            pac->Ltc = 7;
            pac->Htc = 6;
            pac->MsnSelection = 0x11;
            pac->ManNr = 123456789u * n;
            pac->DialNumber = "020" + std::to_string(n);
            pac->DialRetryDelay = 4;
            pac->DialRetryNumber = 5;
            if (range2)
                pac->Interface = static_cast<std::uint8_t>(n);
            // PAC 1 is linked to module 2 and PAC 2 to module 5. The other two stay without a
            // module and write DEVICE_ID 0.
            if (n <= 2)
                pac->Connect(source.FindEntity(VYN_CLASS_MODULE, n == 1 ? 2 : 5));
        }
        const std::string xml = EntityXmlDocument::Write(source);

        // The document is read once in large pieces and once three characters at a time. An escape
        // such as "&lt;" has four characters and never fits in one small piece, so the reader must
        // carry its state across every break.
        for (std::size_t piece : {std::size_t{65535}, std::size_t{3}})
        {
            SCOPED_TRACE(piece);
            TVynDB copy;
            // The configuration's modules come before its PACs.
            for (std::uint32_t n : {2, 5})
                AddEntity(copy, VYN_CLASS_MODULE, n);
            // A DEVICE_ID is looked up while its PAC is read and makes no module, so modules 2 and
            // 5 have to be in the database by now.
            ASSERT_TRUE(EntityXmlDocument::Read(copy, xml, piece));
            for (std::uint32_t n = 1; n <= 4; ++n)
            {
                SCOPED_TRACE(n);
                TVynEntity* read = copy.FindEntity(VYN_CLASS_PAC, n);
                ASSERT_NE(read, nullptr);
                EXPECT_TRUE(*read == *source.FindEntity(VYN_CLASS_PAC, n));
                EXPECT_EQ(read->IsSynced(), 1);
            }
            // Stricter than the comparison above: an empty NUI in place of an absent one would
            // pass as equal, but would add an element to this text.
            EXPECT_EQ(EntityXmlDocument::Write(copy), xml);
        }
    }
}
