// Whole configurations through a file and the link client's answer grammar.
#include "tests/fixtures/FullConfiguration.h"
#include "tests/winvyn/link/FileTestSupport.h"
#include "tests/winvyn/link/LinkTestSupport.h"
#include "tests/winvyn/model/ModelFakes.h"

#include "winvyn/link/VynXmlClient.h"
#include "winvyn/shell/Location.h"

#include <gtest/gtest.h>

#include <string>

using namespace KovLibrary;
using namespace FileTest;

namespace
{
// Sets what a saved file takes from the location rather than from its entities: product, version,
// key and the first number. Two locations passed through here with the same key and equal entities
// should save to identical bytes, which KeepsItsBytes relies on.
void OfTheLargestModel(TLocation& site, const std::string& key)
{
    site.SetProduct(FullConfiguration::largestModel);
    site.SetVersion(T_VynProductVersion{2, 0x41, {}});
    site.SetVersionRange(2);
    site.SetKey(key);
    site.SetMsn(0, "0301234567");
}

// The main window, a location of the full configuration's panel and the link client whose
// files it saves under the data password.
class FullConfigurationFile : public ::testing::Test
{
protected:
    // The window repeats the model, firmware and version range that OfTheLargestModel gives a
    // location; change them together. Loads go into window.configuration, here the site's own, so
    // a test that compares must point it elsewhere first.
    FullConfigurationFile()
    {
        window.productCode = FullConfiguration::largestModel;
        window.firmware = {2, 0x41};
        window.versionRange = 2;
        window.configuration = site.Configuration();
        host.dataPassword = "data";
        window.client = &client;
        client.SetFileHosts(&host, nullptr);
    }
    // Runs before the members are destroyed, and the client goes first among them, so the window
    // is not left holding a pointer to a dead client.
    ~FullConfigurationFile() override { window.client = nullptr; }

    LinkTest::TMainQueue queue;
    LinkTest::TFakeMainWindow window;
    TLocation site;
    TTempFolder folder;
    TFileHost host;
    // Declared last because it takes the addresses of the queue and the window: it is built after
    // them and destroyed before them.
    TVynXmlClient client{&queue, &window, LinkTest::LinkKey()};
};

TEST_F(FullConfigurationFile, ReadsBackEqual)
{
    // The key and the clip number carry markup characters, so the comparison also covers their
    // escaping in the file.
    OfTheLargestModel(site, "sleutel & <co>");
    site.SetClip(3, "06 & <12>");
    const FullConfiguration::T_Summary summary =
        FullConfiguration::BuildFullConfiguration(*site.Configuration());
    // Keeps the comparison from passing on a nearly empty configuration.
    ASSERT_GT(summary.entities, 1000u);
    // Mobitex paths are kept only for older panels of the first version range: not in this file.
    TVynList* mobitex = site.Configuration()->GetList(VYN_CLASS_MOBITEX);
    ASSERT_NE(nullptr, mobitex);
    ASSERT_GT(mobitex->Size(), 0u);
    mobitex->RemoveAll();
    ASSERT_TRUE(client.SaveConfigurationFile(folder / "site.dat", &site, true, "data"));

    TVynDB read;
    // Reading into a separate database keeps the site from being compared with itself.
    window.configuration = &read;
    ASSERT_TRUE(client.LoadConfigurationFile(folder / "site.dat", site.Key(), true));
    // The file was saved under "data", which is also the host's data password, so no question is
    // due.
    EXPECT_TRUE(host.prompter.asked.empty());
    std::string difference;
    EXPECT_TRUE(SameConfiguration(*site.Configuration(), read, &difference)) << difference;
    EXPECT_EQ("0301234567", window.msn[0]);
    EXPECT_EQ("06 & <12>", window.clip[3]);
    EXPECT_EQ("", window.msn[1]);
    EXPECT_EQ(FullConfiguration::largestModel, client.ProductCode());
    EXPECT_EQ(10, host.countdown);
}

// The bytes of the full configuration's file are those it always had, and reading it back and
// saving again writes them once more.
TEST_F(FullConfigurationFile, KeepsItsBytes)
{
    OfTheLargestModel(site, "sleutel");
    FullConfiguration::BuildFullConfiguration(*site.Configuration());
    ASSERT_TRUE(client.SaveConfigurationFile(folder / "first.dat", &site, true, "data"));
    const std::vector<unsigned char> first = ReadBytes(folder / "first.dat");
    // The size and digest are pinned: a change to the configuration builder, the document's text
    // or the enciphering shows up here.
    EXPECT_EQ(2720742u, first.size());
    EXPECT_EQ(16401720148951139876u, Digest(first));

    TLocation again;
    // Loading fills only the configuration of this location, so its key, version and number must
    // be set by hand or the second file would differ.
    OfTheLargestModel(again, "sleutel");
    window.configuration = again.Configuration();
    ASSERT_TRUE(client.LoadConfigurationFile(folder / "first.dat", site.Key(), true));
    ASSERT_TRUE(client.SaveConfigurationFile(folder / "second.dat", &again, true, "data"));
    EXPECT_TRUE(first == ReadBytes(folder / "second.dat"));

    // Without its last block the large file is damaged, found before anything is read into
    // the configuration.
    WriteBytes(folder / "cut.dat", std::vector<unsigned char>(first.begin(), first.end() - 8));
    TVynDB untouched;
    window.configuration = &untouched;
    // The answer is queued in advance and used up by the prompt; an empty script afterwards proves
    // that the message was shown.
    host.prompter.Answer(MR_OK);
    EXPECT_FALSE(client.LoadConfigurationFile(folder / "cut.dat", site.Key(), true));
    EXPECT_EQ(T_ConfigurationRead::Damaged, client.ConfigurationFile()->LastRead());
    EXPECT_EQ(nullptr, untouched.FirstList());
    EXPECT_TRUE(host.prompter.script.empty()) << "the user is told";
}

TEST(ConfigurationFileRoundTrip, DamagedFileLeavesTheOpenConfigurationAsItWas)
{
    LinkTest::TMainQueue queue;
    LinkTest::TFakeMainWindow window;
    TLocation site;
    site.SetProduct(window.productCode);
    window.configuration = site.Configuration();
    // Areas exist only in the saved file and the user only in the open configuration, so each
    // check below can tell which side an entity came from.
    for (std::uint32_t n = 1; n <= 20; ++n)
        AddEntity(*site.Configuration(), VYN_CLASS_AREA, n);

    TTempFolder folder;
    TFileHost host;
    TVynXmlClient client(&queue, &window, LinkTest::LinkKey());
    client.SetFileHosts(&host, nullptr);
    // With an empty password the file is under the default key, so the only prompt to script is
    // the damage message.
    ASSERT_TRUE(client.SaveConfigurationFile(folder / "site.dat", &site, true, ""));
    std::vector<unsigned char> bytes = ReadBytes(folder / "site.dat");
    // Three cuts: the last eight bytes gone, about half left, and only the first eight bytes of
    // the document left. The middle one rounds down to a multiple of eight from the start of the
    // file: 1003 bytes would give 501, then 496.
    for (const std::size_t cut : {bytes.size() - 8, bytes.size() / 2 / 8 * 8, signedDocumentOffset + 8})
    {
        WriteBytes(folder / "cut.dat", {bytes.begin(), bytes.begin() + static_cast<long>(cut)});
        TVynDB open;
        AddEntity(open, VYN_CLASS_USER, 7);
        window.configuration = &open;
        host.prompter.Answer(MR_OK);
        EXPECT_FALSE(client.LoadConfigurationFile(folder / "cut.dat", "", true)) << cut;
        EXPECT_EQ(T_ConfigurationRead::Damaged, client.ConfigurationFile()->LastRead());
        EXPECT_TRUE(host.prompter.script.empty()) << "the user is told";
        // Expects no area list at all, not merely an empty one; the next check shows that the
        // failed load did not clear what was open.
        EXPECT_EQ(nullptr, open.GetList(VYN_CLASS_AREA)) << cut;
        EXPECT_NE(nullptr, open.FindEntity(VYN_CLASS_USER, 7));
    }
}
} // namespace
