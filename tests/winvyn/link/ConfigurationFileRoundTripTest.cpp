// Whole configurations through a file and the link client's answer grammar.
#include "tests/fixtures/FullConfiguration.h"
#include "tests/winvyn/link/FileTestSupport.h"
#include "tests/winvyn/link/LinkTestSupport.h"
#include "tests/winvyn/model/ModelFakes.h"

#include "winvyn/link/VynXmlClient.h"
#include "winvyn/shell/Location.h"

#include <gtest/gtest.h>

using namespace KovLibrary;
using namespace FileTest;

namespace
{
TEST(ConfigurationFileRoundTrip, FullConfigurationReadsBackEqual)
{
    LinkTest::TMainQueue queue;
    LinkTest::TFakeMainWindow window;
    window.productCode = FullConfiguration::largestModel;
    window.firmware = {2, 0x41};
    window.versionRange = 2;

    TLocation site;
    site.SetProduct(FullConfiguration::largestModel);
    site.SetVersion(T_VynProductVersion{2, 0x41, {}});
    site.SetVersionRange(2);
    site.SetKey("sleutel & <co>");
    site.SetMsn(0, "0301234567");
    site.SetClip(3, "06 & <12>");
    window.configuration = site.Configuration();
    const FullConfiguration::T_Summary summary =
        FullConfiguration::BuildFullConfiguration(*site.Configuration());
    ASSERT_GT(summary.entities, 1000u);
    // Mobitex paths are kept only for older panels of the first version range: not in this file.
    TVynList* mobitex = site.Configuration()->GetList(VYN_CLASS_MOBITEX);
    ASSERT_NE(nullptr, mobitex);
    ASSERT_GT(mobitex->Size(), 0u);
    mobitex->RemoveAll();

    TTempFolder folder;
    TFileHost host;
    host.dataPassword = "data";
    TVynXmlClient client(&queue, &window, LinkTest::LinkKey());
    window.client = &client;
    client.SetFileHosts(&host, nullptr);
    ASSERT_TRUE(client.SaveConfigurationFile(folder / "site.dat", &site, true, "data"));

    TVynDB read;
    window.configuration = &read;
    ASSERT_TRUE(client.LoadConfigurationFile(folder / "site.dat", site.Key(), true));
    EXPECT_TRUE(host.prompter.asked.empty());
    std::string difference;
    EXPECT_TRUE(SameConfiguration(*site.Configuration(), read, &difference)) << difference;
    EXPECT_EQ("0301234567", window.msn[0]);
    EXPECT_EQ("06 & <12>", window.clip[3]);
    EXPECT_EQ("", window.msn[1]);
    EXPECT_EQ(FullConfiguration::largestModel, client.ProductCode());
    EXPECT_EQ(10, host.countdown);
    window.client = nullptr;
}

// The bytes of the full configuration's file are those it always had, and reading it back and
// saving again writes them once more.
TEST(ConfigurationFileRoundTrip, FullConfigurationFileKeepsItsBytes)
{
    LinkTest::TMainQueue queue;
    LinkTest::TFakeMainWindow window;
    window.productCode = FullConfiguration::largestModel;
    window.firmware = {2, 0x41};
    window.versionRange = 2;
    TLocation site;
    site.SetProduct(FullConfiguration::largestModel);
    site.SetVersion(T_VynProductVersion{2, 0x41, {}});
    site.SetVersionRange(2);
    site.SetKey("sleutel");
    site.SetMsn(0, "0301234567");
    window.configuration = site.Configuration();
    FullConfiguration::BuildFullConfiguration(*site.Configuration());

    TTempFolder folder;
    TFileHost host;
    host.dataPassword = "data";
    TVynXmlClient client(&queue, &window, LinkTest::LinkKey());
    window.client = &client;
    client.SetFileHosts(&host, nullptr);
    ASSERT_TRUE(client.SaveConfigurationFile(folder / "first.dat", &site, true, "data"));
    const std::vector<unsigned char> first = ReadBytes(folder / "first.dat");
    EXPECT_EQ(2720742u, first.size());
    EXPECT_EQ(16401720148951139876u, Digest(first));

    TLocation again;
    again.SetProduct(FullConfiguration::largestModel);
    again.SetVersion(T_VynProductVersion{2, 0x41, {}});
    again.SetVersionRange(2);
    again.SetKey("sleutel");
    again.SetMsn(0, "0301234567");
    window.configuration = again.Configuration();
    ASSERT_TRUE(client.LoadConfigurationFile(folder / "first.dat", site.Key(), true));
    ASSERT_TRUE(client.SaveConfigurationFile(folder / "second.dat", &again, true, "data"));
    EXPECT_TRUE(first == ReadBytes(folder / "second.dat"));

    // Without its last block the large file is damaged, found before anything is read into
    // the configuration.
    WriteBytes(folder / "cut.dat", std::vector<unsigned char>(first.begin(), first.end() - 8));
    TVynDB untouched;
    window.configuration = &untouched;
    EXPECT_FALSE(client.LoadConfigurationFile(folder / "cut.dat", site.Key(), true));
    EXPECT_EQ(T_ConfigurationRead::Damaged, client.ConfigurationFile()->LastRead());
    EXPECT_EQ(nullptr, untouched.FirstList());
    window.client = nullptr;
}

TEST(ConfigurationFileRoundTrip, DamagedFileLeavesTheOpenConfigurationAsItWas)
{
    LinkTest::TMainQueue queue;
    LinkTest::TFakeMainWindow window;
    TLocation site;
    site.SetProduct(window.productCode);
    window.configuration = site.Configuration();
    for (std::uint32_t n = 1; n <= 20; ++n)
        AddEntity(*site.Configuration(), VYN_CLASS_AREA, n);

    TTempFolder folder;
    TFileHost host;
    TVynXmlClient client(&queue, &window, LinkTest::LinkKey());
    client.SetFileHosts(&host, nullptr);
    ASSERT_TRUE(client.SaveConfigurationFile(folder / "site.dat", &site, true, ""));
    std::vector<unsigned char> bytes = ReadBytes(folder / "site.dat");
    for (const std::size_t cut : {bytes.size() - 8, bytes.size() / 2 / 8 * 8, signedDocumentOffset + 8})
    {
        WriteBytes(folder / "cut.dat", {bytes.begin(), bytes.begin() + static_cast<long>(cut)});
        TVynDB open;
        AddEntity(open, VYN_CLASS_USER, 7);
        window.configuration = &open;
        EXPECT_FALSE(client.LoadConfigurationFile(folder / "cut.dat", "", true)) << cut;
        EXPECT_EQ(T_ConfigurationRead::Damaged, client.ConfigurationFile()->LastRead());
        EXPECT_EQ(nullptr, open.GetList(VYN_CLASS_AREA)) << cut;
        EXPECT_NE(nullptr, open.FindEntity(VYN_CLASS_USER, 7));
    }
}
} // namespace
