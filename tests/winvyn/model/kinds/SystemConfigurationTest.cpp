/*
 * Writes the panel-wide entities to XML, reads them back and checks that nothing changed, once
 * into a nearly empty database and once over one that was altered. Both tests fill their source
 * with Build and compare through ExpectSameSystemPart, which looks at the classes in systemClasses
 * alone. The fixture opens a shell and location for one generation before the test body runs,
 * because Build asks which model set the location is in.
 */
#include "tests/winvyn/model/ModelTest.h"

#include "winvyn/model/VynConnectionDB.h"
#include "winvyn/model/kinds/VynEth.h"
#include "winvyn/model/kinds/VynGprs.h"
#include "winvyn/model/kinds/VynMobitex.h"
#include "winvyn/model/kinds/VynNtpServer.h"
#include "winvyn/model/kinds/VynPac.h"
#include "winvyn/model/kinds/VynRmsServer.h"
#include "winvyn/model/kinds/VynSystem.h"
#include "winvyn/model/kinds/VynUpdateSwServer.h"
#include "winvyn/model/kinds/VynUvsServer.h"
#include "winvyn/model/kinds/VynVopServer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
constexpr T_VynClass systemClasses[] = {
    VYN_CLASS_SYSTEM,     VYN_CLASS_PAC,        VYN_CLASS_ETH,        VYN_CLASS_GPRS,
    VYN_CLASS_MOBITEX,    VYN_CLASS_RMS_SERVER, VYN_CLASS_VOP_SERVER, VYN_CLASS_UPDATE_SW_SERVER,
    VYN_CLASS_NTP_SERVER, VYN_CLASS_UVS_SERVER,
};

// The panel-wide part of a configuration: the system with its phone book and PACs on
// modules, both Ethernet interfaces, GPRS, Mobitex and the five servers. The modules stand
// in for the configuration's module part, which comes before these in a document.
void Build(TVynDB& db)
{
    // Modules come first because the PACs below look them up with FindEntity to connect to them.
    for (std::uint32_t n : {1, 2})
        AddEntity(db, VYN_CLASS_MODULE, n);
    for (std::uint32_t n = 1; n <= 3; ++n)
    {
        auto* pac = dynamic_cast<TVynPac*>(AddEntity(db, VYN_CLASS_PAC, n));
        pac->SetName(("Meldkamer " + std::to_string(n)).c_str());
        pac->Account = 0x100000u * n;
        pac->Nui = "0900" + std::to_string(n);
        // PACs 1 and 2 sit on module 1 and PAC 3 on module 2; the second test moves PAC 3 and
        // relies on this start.
        pac->Connect(db.FindEntity(VYN_CLASS_MODULE, n == 3 ? 2 : 1));
    }
    auto* system = dynamic_cast<TVynSystem*>(AddEntity(db, VYN_CLASS_SYSTEM, 1));
    system->SetName("Centrale");
    system->Options |= 1;
    system->SetInstPin("135790");
    system->Lock = 5;
    system->TestHours = 0x10001;
    system->SmsData()->Phonebook = {{"0611111111", "Eigenaar"}, {"0622222222", "Beheer & onderhoud"}};
    system->Connections()->GetOrCreateList(VYN_CLASS_PAC);
    system->Connect(db.FindEntity(VYN_CLASS_PAC, 1));
    system->Connect(db.FindEntity(VYN_CLASS_PAC, 3));
    for (std::uint32_t n : {1, 2})
    {
        auto* eth = dynamic_cast<TVynEth*>(AddEntity(db, VYN_CLASS_ETH, n));
        eth->Ip[0] = static_cast<std::uint8_t>(10 * n);
        // Interface 1 gets 1 when the location is in ModelSetA; interface 2 and the other models
        // get 0, so a set A run covers both values.
        eth->Dhcp = static_cast<std::uint8_t>(LocationInModelSet(ModelSetA) && n == 1);
        eth->Cfg8021 = "identity=vyn" + std::to_string(n);
    }
    auto* gprs = dynamic_cast<TVynGprs*>(AddEntity(db, VYN_CLASS_GPRS, 1));
    gprs->SetApn("internet");
    gprs->SetPinCode("1234");
    dynamic_cast<TVynMobitex*>(AddEntity(db, VYN_CLASS_MOBITEX, 1))->UseMobitex = 1;
    dynamic_cast<TVynRmsServer*>(AddEntity(db, VYN_CLASS_RMS_SERVER, 1))->SetRmsId("VYN-7");
    dynamic_cast<TVynVopServer*>(AddEntity(db, VYN_CLASS_VOP_SERVER, 1))->SetVopVsn("12345");
    dynamic_cast<TVynUpdateSwServer*>(AddEntity(db, VYN_CLASS_UPDATE_SW_SERVER, 1))->PortNr = 6969;
    dynamic_cast<TVynNtpServer*>(AddEntity(db, VYN_CLASS_NTP_SERVER, 1))->DomainName = "pool.ntp.org";
    dynamic_cast<TVynUvsServer*>(AddEntity(db, VYN_CLASS_UVS_SERVER, 1))->PortNr = 5570;
}

// Walks both lists in step, class by class. A missing list counts as an empty one, and whichever
// pointer is left over after the loop shows which side holds more entities: 3 PACs against 2
// leaves a on the third.
void ExpectSameSystemPart(const TVynDB& expected, const TVynDB& actual)
{
    for (T_VynClass cls : systemClasses)
    {
        SCOPED_TRACE(cls);
        const TVynList* theirs = expected.GetList(cls);
        const TVynList* mine = actual.GetList(cls);
        const TVynEntity* a = theirs ? theirs->First() : nullptr;
        const TVynEntity* b = mine ? mine->First() : nullptr;
        for (; a && b; a = a->Next(), b = b->Next())
        {
            EXPECT_EQ(a->Index(), b->Index());
            EXPECT_TRUE(*a == *b) << a->Name();
        }
        EXPECT_EQ(a, nullptr) << "missing from the copy";
        EXPECT_EQ(b, nullptr) << "more in the copy";
    }
}

class SystemConfiguration : public testing::TestWithParam<T_Generation>
{
protected:
    void SetUp() override { OpenGeneration(shell, location, GetParam()); }

    TFakeShell shell;
    TFakeLocation location;
};
} // namespace

TEST_P(SystemConfiguration, ReadsBackEqualIntoAFreshConfiguration)
{
    TVynDB source;
    Build(source);
    const std::string xml = EntityXmlDocument::Write(source);
    TVynDB copy;
    // The copy gets the same two modules beforehand, as the PACs in the document refer to them.
    for (std::uint32_t n : {1, 2})
        AddEntity(copy, VYN_CLASS_MODULE, n);
    ASSERT_TRUE(EntityXmlDocument::Read(copy, xml, 11));
    ExpectSameSystemPart(source, copy);
    // Comparing the text again also covers the order of elements and anything written that entity
    // equality passes over.
    EXPECT_EQ(EntityXmlDocument::Write(copy), xml);
}

TEST_P(SystemConfiguration, ReadingOverAChangedConfigurationUndoesTheChanges)
{
    TVynDB source;
    Build(source);
    TVynDB target;
    Build(target);
    auto* system = dynamic_cast<TVynSystem*>(target.FindEntity(VYN_CLASS_SYSTEM, 1));
    system->SmsData()->Phonebook.push_back({"112", "Alarm"});
    // (A PAC the source's system never named keeps an empty system list once connected:
    // lists stay once made, so the changes stay within the source's lists.)
    system->Disconnect(target.FindEntity(VYN_CLASS_PAC, 3));
    system->SetMasterPin("0000");
    auto* pac = target.FindEntity(VYN_CLASS_PAC, 3);
    // PAC 3 moves from module 2 to module 1, so the read has to drop one reference as well as
    // restore the other.
    pac->Disconnect(target.FindEntity(VYN_CLASS_MODULE, 2));
    pac->Connect(target.FindEntity(VYN_CLASS_MODULE, 1));
    dynamic_cast<TVynPac*>(pac)->Nui.reset();
    dynamic_cast<TVynGprs*>(target.FindEntity(VYN_CLASS_GPRS, 1))->SetPinCode("9999");
    dynamic_cast<TVynEth*>(target.FindEntity(VYN_CLASS_ETH, 2))->Cfg8021 = "anders";
    dynamic_cast<TVynUvsServer*>(target.FindEntity(VYN_CLASS_UVS_SERVER, 1))->Ip[0] = 9;

    ASSERT_TRUE(EntityXmlDocument::Read(target, EntityXmlDocument::Write(source)));
    ExpectSameSystemPart(source, target);
    // The 0 names no particular module: the entity returned has index 2.
    EXPECT_EQ(target.FindEntity(VYN_CLASS_PAC, 3)->ConnectedEntity(VYN_CLASS_MODULE, 0)->Index(), 2u)
        << "the module read replaces the one the PAC had";
}

// Each generation gives a test name such as Model3Range1. Googletest wants these unique and made
// of letters, digits and underscores, so no two generations may share both numbers and neither
// number may be negative.
INSTANTIATE_TEST_SUITE_P(EntityXml, SystemConfiguration, testing::ValuesIn(generations),
                         [](const testing::TestParamInfo<T_Generation>& info) {
                             return "Model" + std::to_string(info.param.model) + "Range" +
                                    std::to_string(info.param.range);
                         });
