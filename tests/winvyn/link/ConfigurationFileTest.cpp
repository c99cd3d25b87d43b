#include "fuzz/ConfigurationFileHarness.h"
#include "tests/winvyn/link/ConfigurationFileFixture.h"
#include "tests/winvyn/link/FileTestSupport.h"
#include "tests/winvyn/model/ModelFakes.h"

#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/XmlVocabulary.h"
#include "winvyn/shell/Location.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace KovLibrary;
using namespace FileTest;

namespace
{
TEST_F(ConfigurationFile, SignaturePairAndBlocksAtTheirOffsets)
{
    AddEntity(*location.Configuration(), VYN_CLASS_AREA, 1);
    const std::string path = Save("geheim");
    const std::vector<unsigned char> bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), signedDocumentOffset);
    EXPECT_EQ(0, std::memcmp(bytes.data(), configurationSignature, signatureLength));

    unsigned char enciphered[signatureLength];
    std::memcpy(enciphered, configurationSignature, signatureLength);
    auto keyed = DefaultCipher();
    InstallDerivedKey(*keyed, "geheim");
    keyed->Encrypt(enciphered, signatureLength);
    EXPECT_EQ(0, std::memcmp(bytes.data() + encipheredSignatureOffset, enciphered, signatureLength));
    // The cipher takes whole blocks only: the signature's last three bytes stay plain.
    EXPECT_EQ(0, std::memcmp(bytes.data() + encipheredSignatureOffset + 72, configurationSignature + 72, 3));
    EXPECT_NE(0, std::memcmp(bytes.data() + encipheredSignatureOffset, configurationSignature, 72));

    const std::string document = Document(path, "geheim");
    EXPECT_EQ(0u, document.find("<LOCATION>"));
    EXPECT_NE(std::string::npos, document.find("<KEY>sleutel</KEY>"));
    EXPECT_NE(std::string::npos, document.find(std::string("<PRODUCT>") + '\0'));
    EXPECT_NE(std::string::npos, document.find("V 02.45</VERSION>"));
    EXPECT_NE(std::string::npos, document.find("<AREA type=\"0\" id=\"1\">"));
    EXPECT_EQ(1, host.saved);
}

TEST_F(ConfigurationFile, EmptyPasswordUsesTheDefaultKeyRecord)
{
    const std::vector<unsigned char> bytes = ReadBytes(Save(""));
    unsigned char enciphered[signatureLength];
    std::memcpy(enciphered, configurationSignature, signatureLength);
    DefaultCipher()->Encrypt(enciphered, signatureLength);
    EXPECT_EQ(0, std::memcmp(bytes.data() + encipheredSignatureOffset, enciphered, signatureLength));
}

TEST_F(ConfigurationFile, PanelNumberedEntitiesOnlyForSchedulesOutsideModelSetA)
{
    const std::int16_t outside = ModelOutsideSetA();
    ASSERT_NE(0, outside);
    struct T_Case
    {
        std::int16_t model;
        T_VynClass cls;
        bool written;
    };
    const T_Case cases[] = {
        {modelInSetA, VYN_CLASS_SCHEDULE, false},    {outside, VYN_CLASS_SCHEDULE, true},
        {outside, VYN_CLASS_HOLIDAY_SCHEDULE, true}, {outside, VYN_CLASS_AREA, false},
        {modelInSetA, VYN_CLASS_AREA, false},
    };
    for (const T_Case& c : cases)
    {
        TLocation site;
        shell.location = &site;
        site.SetProduct(c.model);
        site.SetVersion(T_VynProductVersion{1, 0x20, {}});
        ASSERT_NE(nullptr, AddEntity(*site.Configuration(), c.cls, 8001));
        ASSERT_NE(nullptr, AddEntity(*site.Configuration(), c.cls, 7));
        ASSERT_TRUE(file.SaveConfigurationFile(folder / "panel.dat", &site, true, "x"));
        const std::string document = Document(folder / "panel.dat", "x");
        const std::string element = "<" + std::string(GetKeyword(XmlKeywords, ElementToken(c.cls))->keyword);
        EXPECT_EQ(c.written, document.find(element + " type=\"0\" id=\"8001\"") != std::string::npos)
            << "model " << c.model << " class " << int{c.cls};
        EXPECT_NE(std::string::npos, document.find(element + " type=\"0\" id=\"7\""));
    }
}

TEST_F(ConfigurationFile, EmptyListsAndNumberListsAreWritten)
{
    location.SetMsn(0, "0301234567");
    location.SetClip(7, "0612345678");
    const std::string document = Document(Save("pw"), "pw");
    for (const char* list : {"<PACS>", "</PACS>", "<AREAS>", "</AREAS>", "<INOVONICS_BUTTONS>"})
        EXPECT_NE(std::string::npos, document.find(list)) << list;
    // The number text starts a block of its own: up to 7 NULs after the start tag.
    const std::size_t msn = document.find("0301234567</MSN>");
    ASSERT_NE(std::string::npos, msn);
    const std::size_t tag = document.rfind("<MSN id = \"0\">", msn);
    ASSERT_NE(std::string::npos, tag);
    EXPECT_LT(msn - tag - 14, 8u);
    EXPECT_EQ(std::string(msn - tag - 14, '\0'), document.substr(tag + 14, msn - tag - 14));
    EXPECT_NE(std::string::npos, document.find("0301234567</MSN>"));
    EXPECT_NE(std::string::npos, document.find("<MSN id = \"1\"/>"));
    EXPECT_NE(std::string::npos, document.find("0612345678</CLIP>"));
    EXPECT_LT(document.find("</PACS>"), document.find("<MSN_LIST>"));
    EXPECT_LT(document.find("</MSN_LIST>"), document.find("<CLIP_LIST>"));
    EXPECT_NE(std::string::npos, document.find("</CONFIG></LOCATION>"));
}

TEST_F(ConfigurationFile, MatchingPasswordReadsWithoutAsking)
{
    host.dataPassword = "geheim";
    const std::string path = Save("geheim");
    ASSERT_TRUE(file.LoadConfigurationFile(path, "", true));
    EXPECT_TRUE(host.prompter.asked.empty());
    EXPECT_GT(counts.elements, 40u);
    EXPECT_EQ(10, host.countdown);
    // The file is one the program wrote, read as it is deciphered: the key and the lock are
    // let go once it is.
    EXPECT_TRUE(HoldsDefaultKey(*cipher));
    bool taken = false;
    std::thread([&] { taken = lock.TryLock() && (lock.Unlock(), true); }).join();
    EXPECT_TRUE(taken);
}

// A version the program wrote is taken whole without a second look, but a later version may
// have written it: its elements this version does not know are still told.
TEST_F(ConfigurationFile, ALaterVersionsElementsAreToldInAFileTheProgramWrote)
{
    host.dataPassword = "geheim";
    const std::string path = Save("geheim");
    std::string document = Document(path, "geheim");
    const std::size_t end = document.find("</CONFIG>");
    ASSERT_NE(std::string::npos, end);
    // Sixteen bytes keep the document whole blocks.
    document.insert(end, "<SIRENS_V2/>    ");
    auto keyed = DefaultCipher();
    InstallDerivedKey(*keyed, "geheim");
    std::vector<unsigned char> bytes = ReadBytes(path);
    bytes.resize(signedDocumentOffset);
    bytes.insert(bytes.end(), document.begin(), document.end());
    keyed->Encrypt(bytes.data() + signedDocumentOffset, bytes.size() - signedDocumentOffset);
    ASSERT_TRUE(TGoodCopy::Expect(path, TFileDigest::Of(bytes.data(), bytes.size())));
    WriteBytes(path, bytes);
    ASSERT_TRUE(TGoodCopy::Settle(path));

    host.prompter.Answer(MR_OK);
    ASSERT_TRUE(file.LoadConfigurationFile(path, "", true));
    EXPECT_EQ(1u, file.UnknownParts());
    ASSERT_EQ(1u, host.prompter.asked.size());
    EXPECT_NE(std::string::npos, host.prompter.asked[0].find("niet kent")) << host.prompter.asked[0];
    EXPECT_TRUE(HoldsDefaultKey(*cipher));
}

TEST_F(ConfigurationFile, WrongPasswordsAskAgainThenQuestion42)
{
    const std::string path = Save("juist");
    host.dataPassword = "fout";
    host.prompter.Password("ook fout");
    host.prompter.Answer(MR_YES);
    host.prompter.Password("juist");
    host.prompter.Answer(MR_NO); // not as the data password
    // The link's lock is free while the user is asked, and the cipher holds the default key.
    std::vector<bool> lockFree;
    host.prompter.onPrompt = [&]
    {
        std::thread other(
            [&]
            {
                const bool taken = lock.TryLock();
                if (taken)
                    lock.Unlock();
                lockFree.push_back(taken);
            });
        other.join();
        EXPECT_TRUE(HoldsDefaultKey(*cipher));
    };
    ASSERT_TRUE(file.LoadConfigurationFile(path, "", true));
    EXPECT_EQ(std::vector<bool>(4, true), lockFree);
    const std::string ask = std::string("password: ") + IndexedTexts[59] + " / " + IndexedTexts[61] + " []";
    const std::vector<std::string> expected = {
        ask,
        std::string("message: ") + IndexedTexts[42],
        ask,
        std::string("message: ") + IndexedTexts[57],
    };
    EXPECT_EQ(expected, host.prompter.asked);
    EXPECT_EQ("fout", host.dataPassword);
    EXPECT_GT(counts.elements, 0u);
    EXPECT_TRUE(HoldsDefaultKey(*cipher));
}

TEST_F(ConfigurationFile, GivingUpOnThePasswordReadsNothing)
{
    const std::string path = Save("juist");
    host.dataPassword = "fout";
    struct T_Case
    {
        const char* name;
        std::function<void(TScriptedPrompter&)> script;
    };
    const T_Case cases[] = {
        {"cancel the first prompt", [](TScriptedPrompter& p) { p.Cancel(); }},
        {"decline to retry",
         [](TScriptedPrompter& p)
         {
             p.Password("nog fout");
             p.Answer(MR_NO);
         }},
        {"cancel the second prompt",
         [](TScriptedPrompter& p)
         {
             p.Password("nog fout");
             p.Answer(MR_YES);
             p.Cancel();
         }},
    };
    for (const T_Case& c : cases)
    {
        host.prompter.script.clear();
        c.script(host.prompter);
        EXPECT_FALSE(file.LoadConfigurationFile(path, "", true)) << c.name;
        EXPECT_EQ(T_ConfigurationRead::Cancelled, file.LastRead()) << c.name;
        EXPECT_TRUE(host.prompter.script.empty()) << c.name;
        EXPECT_EQ(0u, counts.elements) << c.name;
        EXPECT_TRUE(HoldsDefaultKey(*cipher)) << c.name;
    }
}

TEST_F(ConfigurationFile, AnotherPasswordBecomesTheDataPasswordOnlyWhenVerified)
{
    const std::string path = Save("nieuw");
    host.dataPassword = "oud";
    host.prompter.Password("nieuw");
    host.prompter.Answer(MR_YES);
    host.prompter.Password("tikfout");
    host.prompter.Password("nieuw");
    ASSERT_TRUE(file.LoadConfigurationFile(path, "", true));
    EXPECT_EQ("nieuw", host.dataPassword);
    EXPECT_EQ(std::string("password: ") + IndexedTexts[59] + " / " + IndexedTexts[60] + " []",
              host.prompter.asked.back());

    host.dataPassword = "oud";
    host.prompter.asked.clear();
    host.prompter.Password("nieuw");
    host.prompter.Answer(MR_YES);
    host.prompter.Cancel();
    host.prompter.Answer(MR_OK);
    ASSERT_TRUE(file.LoadConfigurationFile(path, "", true));
    EXPECT_EQ("oud", host.dataPassword);
    EXPECT_EQ(std::string("message: ") + IndexedTexts[58], host.prompter.asked.back());
}

TEST_F(ConfigurationFile, UnsignedFileOpensUnderTheDefaultKey)
{
    // Written by other means: no digests are kept beside it, so its format alone judges it.
    std::vector<unsigned char> bytes = ReadBytes(Save(""));
    bytes.erase(bytes.begin(), bytes.begin() + signedDocumentOffset);
    const std::string path = folder / "unsigned.dat";
    WriteBytes(path, bytes);
    host.dataPassword = "iets anders";
    ASSERT_TRUE(file.LoadConfigurationFile(path, "", true));
    EXPECT_TRUE(host.prompter.asked.empty());
    EXPECT_GT(counts.elements, 40u);
}

TEST_F(ConfigurationFile, DamagedOrForeignFilesReachNoHandler)
{
    AddEntity(*location.Configuration(), VYN_CLASS_AREA, 3);
    const std::vector<unsigned char> good = ReadBytes(Save(""));
    struct T_Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        T_ConfigurationRead result;
    };
    std::vector<T_Case> cases;
    cases.push_back({"not whole blocks", {good.begin(), good.end() - 3}, T_ConfigurationRead::Damaged});
    cases.push_back({"cut at a block", {good.begin(), good.end() - 64}, T_ConfigurationRead::Damaged});
    cases.push_back({"signature only",
                     {good.begin(), good.begin() + signedDocumentOffset},
                     T_ConfigurationRead::Damaged});
    const std::string plain = "<LOCATION><KEY>x</KEY><CONFIG></CONFIG></LOCATION>";
    cases.push_back({"plain XML", {plain.begin(), plain.end()}, T_ConfigurationRead::Damaged});
    cases.push_back({"empty", {}, T_ConfigurationRead::Damaged});
    std::vector<unsigned char> flipped = good;
    flipped[signedDocumentOffset + 5] ^= 0x10;
    cases.push_back({"bit flipped in the first block", flipped, T_ConfigurationRead::Damaged});
    const std::string bad = folder / "bad.dat";
    for (const T_Case& c : cases)
    {
        WriteBytes(bad, c.bytes);
        counts.elements = 0;
        host.prompter.asked.clear();
        host.prompter.Answer(MR_OK);
        EXPECT_FALSE(file.LoadConfigurationFile(bad, "", true)) << c.name;
        EXPECT_EQ(c.result, file.LastRead()) << c.name;
        EXPECT_EQ(0u, counts.elements) << c.name;
        EXPECT_TRUE(HoldsDefaultKey(*cipher)) << c.name;
        // Said, never a silent empty configuration; and that there is no good copy to offer.
        EXPECT_EQ(std::vector<std::string>{"message: Het bestand " + bad +
                                           " is beschadigd en is niet ingelezen.\r\nEr is geen goede "
                                           "reservekopie.\r\nDe configuratie blijft zoals ze was."},
                  host.prompter.asked)
            << c.name;
    }
    host.prompter.asked.clear();
    EXPECT_FALSE(file.LoadConfigurationFile(folder / "missing.dat", "", true));
    EXPECT_EQ(T_ConfigurationRead::Unreadable, file.LastRead());
    EXPECT_TRUE(host.prompter.asked.empty());
}

// Damage where a person finds it: a flipped byte near the start, in the middle or at the end,
// the file cut in half. Each is said to be damaged and the copy its last save kept is offered:
// No reads nothing, Yes reads the copy. A save after it keeps that copy.
TEST_F(ConfigurationFile, ADamagedFileOffersTheGoodCopyItsLastSaveKept)
{
    for (std::uint32_t n = 1; n <= 6; ++n)
        AddEntity(*location.Configuration(), VYN_CLASS_AREA, n);
    host.dataPassword = "pw";
    const std::string path = Save("pw");
    const std::string copy = path + ".bak";
    const std::vector<unsigned char> first = ReadBytes(path);
    AddEntity(*location.Configuration(), VYN_CLASS_AREA, 7);
    Save("pw");
    const std::vector<unsigned char> second = ReadBytes(path);
    ASSERT_NE(first, second);
    ASSERT_EQ(first, ReadBytes(copy)) << "the copy is the file the save replaced, not the one it wrote";
    counts.elements = 0;
    ASSERT_TRUE(file.LoadConfigurationFile(copy, "", true));
    const std::size_t inCopy = counts.elements;
    ASSERT_GT(inCopy, 0u);

    // The byte that begins the tag nearest to the middle of the document.
    const std::string document = Document(path, "pw");
    const std::size_t middle = document.find('<', document.size() / 2);
    ASSERT_NE(std::string::npos, middle);
    const auto flipped = [&](std::size_t at)
    {
        std::vector<unsigned char> bytes = second;
        bytes[at] ^= 0x01;
        return bytes;
    };
    const struct
    {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"plain signature", flipped(3)},
        {"first block of the document", flipped(signedDocumentOffset + 2)},
        {"middle", flipped(signedDocumentOffset + middle)},
        {"last block", flipped(second.size() - 2)},
        {"cut in half", {second.begin(), second.begin() + static_cast<std::ptrdiff_t>(second.size() / 2)}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.bytes);
        for (const int answer : {MR_NO, MR_YES})
        {
            counts.elements = 0;
            host.prompter.asked.clear();
            host.prompter.Answer(answer);
            EXPECT_EQ(answer == MR_YES, file.LoadConfigurationFile(path, "", true));
            ASSERT_EQ(1u, host.prompter.asked.size());
            const std::string& asked = host.prompter.asked[0];
            EXPECT_NE(std::string::npos, asked.find(path + " is beschadigd")) << asked;
            EXPECT_NE(std::string::npos, asked.find("reservekopie")) << asked;
            EXPECT_EQ(answer == MR_YES ? inCopy : 0u, counts.elements);
            EXPECT_TRUE(HoldsDefaultKey(*cipher));
        }
        EXPECT_EQ(c.bytes, ReadBytes(path)) << "the damaged file is the user's to keep";
    }

    // Saved over the damaged file: the copy stays the last file that read, and the damaged one
    // is kept aside, which the user is told.
    host.prompter.Answer(MR_OK);
    Save("pw");
    EXPECT_EQ(first, ReadBytes(copy));
    Save("pw");
    EXPECT_NE(first, ReadBytes(copy));
    counts.elements = 0;
    ASSERT_TRUE(file.LoadConfigurationFile(copy, "", true));
    EXPECT_GT(counts.elements, inCopy);
}

// One flipped byte garbles one cipher block, and the document may still close: the element the
// block held is lost, and the user is told so instead of the reader dropping it in silence.
TEST_F(ConfigurationFile, AGarbledBlockIsReadAndTheUserTold)
{
    for (std::uint32_t id : {44u, 45u, 46u})
        ASSERT_NE(nullptr, AddEntity(*location.Configuration(), VYN_CLASS_KEYPAD, id));
    for (unsigned i = 0; i < 8; ++i)
        location.SetClip(i, i % 2 ? "0612345678" : "");
    host.dataPassword = "pw";
    const std::string path = Save("pw");
    ASSERT_TRUE(file.LoadConfigurationFile(path, "", true));
    EXPECT_TRUE(host.prompter.asked.empty());
    EXPECT_EQ(0u, file.UnreadableParts());

    // A block that begins an empty element and ends inside it: garbled, the element's name goes
    // and what is left of it reads as text.
    const std::string document = Document(path, "pw");
    std::size_t block = std::string::npos;
    for (std::size_t lt = document.find('<'); lt != std::string::npos && block == std::string::npos;
         lt = document.find('<', lt + 1))
    {
        const std::size_t gt = document.find('>', lt);
        const std::size_t start = lt / 8 * 8;
        if (gt != std::string::npos && document[gt - 1] == '/' && start + 8 < gt - 1 &&
            std::all_of(document.begin() + start, document.begin() + lt,
                        [](char c) { return c >= 0 && c <= ' '; }))
            block = start;
    }
    ASSERT_NE(std::string::npos, block);
    std::vector<unsigned char> bytes = ReadBytes(path);
    bytes[signedDocumentOffset + block + 2] ^= 0x01;
    WriteBytes(path, bytes);

    // Its copy is offered (the first save kept one); declined, what reads of it is read.
    host.prompter.Answer(MR_NO);
    ASSERT_TRUE(file.LoadConfigurationFile(path, "", true));
    EXPECT_GT(file.UnreadableParts(), 0u);
    ASSERT_EQ(1u, host.prompter.asked.size());
    EXPECT_NE(std::string::npos, host.prompter.asked[0].find("beschadigd")) << host.prompter.asked[0];
    EXPECT_NE(std::string::npos, host.prompter.asked[0].find(path));
}

// What a garbled block leaves in a document that still closes, written out plainly.
TEST_F(ConfigurationFile, PartsNoElementTakesAreCounted)
{
    // Elements of plain names this version does not know are a later version's, not damage.
    const char* const damaged = "beschadigd";
    const char* const unknown = "onderdelen die deze versie van het programma niet kent";
    const struct
    {
        const char* name;
        const char* document;
        const char* told;
    } cases[] = {
        {"whole", "<LOCATION><KEY>x</KEY><CONFIG><KEYPADS><KEYPAD id=\"45\"/></KEYPADS></CONFIG></LOCATION>",
         nullptr},
        {"blanks and padding", "<LOCATION>\n <KEY>x</KEY>\r\n<CONFIG></CONFIG>\n</LOCATION>\n", nullptr},
        {"text after an element",
         "<LOCATION><KEY>x</KEY><CONFIG><KEYPADS><KEYPAD "
         "id=\"44\"/>\x93\x11;d=\"45\"/></KEYPADS></CONFIG></LOCATION>",
         damaged},
        {"text before an element",
         "<LOCATION><KEY>x</KEY><CONFIG>\x93\x11 id=\"4\"/><KEYPADS></KEYPADS></CONFIG></LOCATION>", damaged},
        {"garbled name",
         "<LOCATION><KEY>x</KEY><CONFIG><KEYPADS><K\x93\x11PAD id=\"45\"/></KEYPADS></CONFIG></LOCATION>",
         damaged},
        {"a later version's element",
         "<LOCATION><KEY>x</KEY><CONFIG><KEYPADS><KEYPAD id=\"45\"/></KEYPADS><SIRENS_V2><SIREN_V2 "
         "id=\"1\"/></SIRENS_V2></CONFIG></LOCATION>",
         unknown},
        {"a later version's element and stray text",
         "<LOCATION><KEY>x</KEY><CONFIG><SIRENS_V2/>\x93\x11<KEYPADS></KEYPADS></CONFIG></LOCATION>",
         damaged},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string text = c.document;
        WriteBytes(folder / "plain.xml", {text.begin(), text.end()});
        host.prompter.asked.clear();
        if (c.told)
            host.prompter.Answer(MR_OK);
        ASSERT_TRUE(file.LoadConfigurationFile(folder / "plain.xml", "", false));
        EXPECT_EQ(c.told != nullptr, file.UnreadableParts() > 0);
        ASSERT_EQ(c.told ? 1u : 0u, host.prompter.asked.size());
        if (c.told)
        {
            EXPECT_NE(std::string::npos, host.prompter.asked[0].find(c.told)) << host.prompter.asked[0];
            EXPECT_EQ(c.told == unknown, host.prompter.asked[0].find(damaged) == std::string::npos)
                << host.prompter.asked[0];
        }
    }
}

TEST_F(ConfigurationFile, InterruptedSaveLeavesThePreviousFile)
{
    for (std::uint32_t n = 1; n <= 12; ++n)
        AddEntity(*location.Configuration(), VYN_CLASS_AREA, n);
    const std::string path = Save("pw");
    const std::vector<unsigned char> before = ReadBytes(path);
    for (std::uint32_t n = 1; n <= 12; ++n)
        location.Configuration()->FindEntity(VYN_CLASS_AREA, n)->SetName("changed");
    host.saved = 0;
    std::size_t failures = 0;
    for (std::size_t failAt = 10;; failAt += 10)
    {
        file.SetWriteFault(failAt);
        host.prompter.Answer(MR_OK);
        if (file.SaveConfigurationFile(path, &location, true, "pw"))
        {
            host.prompter.script.clear();
            break;
        }
        ++failures;
        ASSERT_EQ(before, ReadBytes(path)) << "fault at write " << failAt;
        ASSERT_EQ((std::vector<std::string>{"site.dat", "site.dat.bak", "site.dat.sum"}), folder.Names());
        ASSERT_TRUE(HoldsDefaultKey(*cipher));
        host.dataPassword = "pw";
        ASSERT_TRUE(file.LoadConfigurationFile(path, "", true));
    }
    EXPECT_GT(failures, 2u);
    EXPECT_EQ(1, host.saved);
    EXPECT_NE(before, ReadBytes(path));
}

int FailingRename(const char*, const char*)
{
    return -1;
}

TEST_F(ConfigurationFile, FailedRenameOrCreateKeepsTheOldFileAndSaysSo)
{
    const std::string path = Save("pw");
    const std::vector<unsigned char> before = ReadBytes(path);
    AddEntity(*location.Configuration(), VYN_CLASS_USER, 1);
    file.SetRename(FailingRename);
    host.prompter.Answer(MR_OK);
    EXPECT_FALSE(file.SaveConfigurationFile(path, &location, true, "pw"));
    EXPECT_EQ(before, ReadBytes(path));
    EXPECT_EQ((std::vector<std::string>{"site.dat", "site.dat.bak", "site.dat.sum"}), folder.Names());
    EXPECT_EQ("message: Cannot write file " + path, host.prompter.asked.back());

    const std::string nowhere = folder / "missing/site.dat";
    host.prompter.Answer(MR_OK);
    EXPECT_FALSE(file.SaveConfigurationFile(nowhere, &location, true, "pw"));
    EXPECT_EQ("message: Cannot open file " + nowhere + ": No such file or directory",
              host.prompter.asked.back());
    EXPECT_EQ(1, host.saved);
}

// Renames that fail from the second on: putting the files in place stops half-way.
int secondFails = 0;
int SecondRenameFails(const char* from, const char* to)
{
    return ++secondFails % 2 == 0 ? -1 : std::rename(from, to);
}

// Only the first rename of a run goes through.
int firstOnly = 0;
int OnlyTheFirstRename(const char* from, const char* to)
{
    return ++firstOnly == 1 ? std::rename(from, to) : -1;
}

// A new data password enciphers every file under the old one anew, each replaced whole; files
// under another password or none are left; a failure while writing changes nothing, one while
// putting the files in place leaves each file under one of the two passwords.
TEST_F(ConfigurationFile, FilesAreEncipheredAnewUnderANewPassword)
{
    const std::string one = Save("oud", "one.dat");
    const std::string two = Save("oud", "two.dat");
    const std::string other = Save("ander", "other.dat");
    const std::string unsigned_ = Save("", "unsigned.dat");
    std::vector<unsigned char> bytes = ReadBytes(unsigned_);
    bytes.erase(bytes.begin(), bytes.begin() + signedDocumentOffset);
    WriteBytes(unsigned_, bytes);
    const std::string document = Document(one, "oud");
    const auto otherBytes = ReadBytes(other);
    const auto unsignedBytes = ReadBytes(unsigned_);

    // A folder in the list cannot be read: nothing changes, no written file stays behind.
    const std::string folderFile = folder / "folder.dat";
    std::filesystem::create_directory(folderFile);
    const auto oneBytes = ReadBytes(one);
    T_ReencipherResult result = file.ReencipherFiles({one, folderFile, two}, "oud", "nieuw");
    EXPECT_EQ(folderFile, result.failed);
    EXPECT_TRUE(result.reenciphered.empty());
    EXPECT_EQ(oneBytes, ReadBytes(one));
    EXPECT_EQ(Document(two, "oud"), document);
    std::filesystem::remove(folderFile);
    const std::vector<std::string> names{
        "one.dat", "one.dat.bak", "one.dat.sum", "other.dat",    "other.dat.bak",    "other.dat.sum",
        "two.dat", "two.dat.bak", "two.dat.sum", "unsigned.dat", "unsigned.dat.bak", "unsigned.dat.sum"};
    EXPECT_EQ(names, folder.Names());

    // Put in place half-way: the first file goes back under the old password, as the second is.
    file.SetRename(SecondRenameFails);
    secondFails = 0;
    result = file.ReencipherFiles({one, two}, "oud", "nieuw");
    EXPECT_EQ(two, result.failed);
    EXPECT_TRUE(result.reenciphered.empty());
    EXPECT_EQ((std::vector<std::string>{one, two}), result.unchanged);
    EXPECT_EQ(Document(one, "oud"), document);
    EXPECT_EQ(Document(two, "oud"), document);
    EXPECT_EQ(names, folder.Names());

    // Nor can it be put back: it stays listed under the new password.
    file.SetRename(OnlyTheFirstRename);
    firstOnly = 0;
    result = file.ReencipherFiles({one, two}, "oud", "nieuw");
    EXPECT_EQ(two, result.failed);
    EXPECT_EQ(std::vector<std::string>{one}, result.reenciphered);
    EXPECT_EQ(std::vector<std::string>{two}, result.unchanged);
    EXPECT_EQ(Document(one, "nieuw"), document);
    EXPECT_EQ(Document(two, "oud"), document);
    EXPECT_EQ(names, folder.Names());
    file.SetRename(nullptr);

    result = file.ReencipherFiles({two, other, unsigned_}, "oud", "nieuw");
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(std::vector<std::string>{two}, result.reenciphered);
    EXPECT_EQ((std::vector<std::string>{other, unsigned_}), result.skipped);
    EXPECT_EQ(otherBytes, ReadBytes(other));
    EXPECT_EQ(unsignedBytes, ReadBytes(unsigned_));
    EXPECT_TRUE(HoldsDefaultKey(*cipher));
    for (const std::string& path : {one, two})
    {
        EXPECT_EQ(Document(path, "nieuw"), document);
        host.dataPassword = "nieuw";
        counts.elements = 0;
        ASSERT_TRUE(file.LoadConfigurationFile(path, "", true));
        EXPECT_TRUE(host.prompter.asked.empty());
        EXPECT_GT(counts.elements, 40u);
    }
    EXPECT_EQ(names, folder.Names());
}

// What the first rename of a run of renames found: the new files in the folder, and how many
// of them this process still held open.
struct T_FirstRename
{
    std::string folder;
    int renames{0};
    std::size_t newFiles{0};
    std::size_t openNewFiles{0};
};
T_FirstRename firstRename;

bool IsNewFile(const std::string& name)
{
    return name.find(".tmp-") != std::string::npos;
}

int LookingRename(const char* from, const char* to)
{
    if (firstRename.renames++ == 0)
    {
        for (const auto& entry : std::filesystem::directory_iterator(firstRename.folder))
            firstRename.newFiles += IsNewFile(entry.path().filename().string()) ? 1 : 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        {
            std::error_code error;
            const auto target = std::filesystem::read_symlink(entry.path(), error);
            firstRename.openNewFiles += !error && IsNewFile(target.filename().string()) ? 1 : 0;
        }
    }
    return std::rename(from, to);
}

// Every file is written, synced and closed before the first is put in place: a failure while
// writing changes nothing, and no file holds a descriptor while it waits for its rename.
TEST_F(ConfigurationFile, EveryNewFileIsClosedBeforeTheFirstRename)
{
    const std::vector<std::string> paths = {Save("oud", "one.dat"), Save("oud", "two.dat"),
                                            Save("oud", "three.dat")};
    firstRename = {folder.Path()};
    file.SetRename(LookingRename);
    const T_ReencipherResult result = file.ReencipherFiles(paths, "oud", "nieuw");
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(paths, result.reenciphered);
    EXPECT_EQ(3, firstRename.renames);
    EXPECT_EQ(3u, firstRename.newFiles);
    EXPECT_EQ(0u, firstRename.openNewFiles);
}

// The soft limit of open files for the life of the guard.
class TOpenFileLimit
{
public:
    explicit TOpenFileLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = std::min<rlim_t>(limit, m_old.rlim_max);
        m_set = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~TOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
    TOpenFileLimit(const TOpenFileLimit&) = delete;
    TOpenFileLimit& operator=(const TOpenFileLimit&) = delete;
    bool IsSet() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set{false};
};

// A data folder of more location files than the usual limit of open files.
TEST_F(ConfigurationFile, MoreFilesThanMayBeOpenAreEncipheredAnew)
{
    constexpr std::size_t count = 1100;
    TTempFolder many(TTempFolder::MemoryBase());
    const std::string first = Save("oud", "first.dat");
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i)
    {
        paths.push_back(many / ("site" + std::to_string(i) + ".dat"));
        ASSERT_TRUE(std::filesystem::copy_file(first, paths.back()));
    }
    const std::string document = Document(first, "oud");
    T_ReencipherResult result;
    {
        TOpenFileLimit limit(1024);
        ASSERT_TRUE(limit.IsSet());
        result = file.ReencipherFiles(paths, "oud", "nieuw");
    }
    EXPECT_EQ("", result.failed);
    EXPECT_EQ(count, result.reenciphered.size());
    for (const std::string& path : {paths.front(), paths[count / 2], paths.back()})
        EXPECT_EQ(document, Document(path, "nieuw")) << path;
    EXPECT_EQ(count, many.Names().size()) << "no new file stays beside its old one";
}
} // namespace

namespace
{
// The fuzz target's properties on a few inputs of each of its modes.
TEST(ConfigurationFileFuzzHarness, HoldsOnHandMadeInputs)
{
    const std::string whole = "<LOCATION><KEY>k</KEY><CONFIG><AREAS><AREA type=\"0\" id=\"1\"><NAME>a</NAME>"
                              "</AREA></AREAS></CONFIG></LOCATION>";
    const std::string cut = whole.substr(0, whole.size() - 12);
    const std::string wrongEnd = "<LOCATION><CONFIG></LOCATION>";
    for (const std::string& document : {whole, cut, wrongEnd, std::string(), std::string(200, '\xFF')})
    {
        for (std::uint8_t mode : {0, 1, 2, 4, 5, 6, 9, 10})
        {
            const std::string input = static_cast<char>(mode) + document;
            EXPECT_TRUE(
                ConfigurationFileFuzz::Run(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()))
                << "mode " << int{mode} << ": " << document;
            // The link's answer grammar put the area into the configuration.
            if (document == whole && mode % 3 != 0)
            {
                EXPECT_EQ(1u, ConfigurationFileFuzz::Reader().entitiesRead) << "mode " << int{mode};
            }
        }
    }
}
} // namespace

namespace
{
// A parser that keeps the whole document until its root closes: the check's verdict as it was
// before the check let go of each element once closed.
struct TWholeTreeCheck
{
    static std::uint16_t OnLocation(T_XmlInstance* instance, T_XmlElement*, bool, bool final)
    {
        if (final && instance && instance->instance)
            static_cast<TWholeTreeCheck*>(instance->instance)->ended = true;
        return 0;
    }
    bool ended{false};
};

constexpr _xmlFnc wholeTreeTable[] = {
    {XML_LOCATION, nullptr, TWholeTreeCheck::OnLocation, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

bool WholeByWholeTree(const std::string& document)
{
    TWholeTreeCheck check;
    T_XmlClient client{wholeTreeTable, XmlKeywords, &check};
    TXmlParser parser(&client);
    constexpr std::size_t piece = 32 * 1024;
    for (std::size_t at = 0; at < document.size(); at += piece)
    {
        const std::size_t n = std::min(piece, document.size() - at);
        if (!parser.AnalyseData(document.data() + at, static_cast<unsigned short>(n)))
            return false;
        // Only blanks after the root's end tag, which is in the piece the root closed in (or
        // begins just before it); an earlier one is inside something else.
        if (check.ended)
        {
            const std::size_t close = document.find('>', document.find("</LOCATION", at > 10 ? at - 10 : 0));
            return close != std::string::npos &&
                   std::all_of(document.begin() + static_cast<long>(close) + 1, document.end(),
                               [](char c) { return static_cast<unsigned char>(c) <= ' '; });
        }
    }
    return check.ended;
}

// Cuts, flipped bytes and stray tags anywhere in a deeply nested document, some of it past the
// parser's first piece: the check refuses and accepts exactly what a parser holding the whole
// document does.
TEST(ConfigurationDocumentCheck, AgreesWithAParserHoldingTheWholeDocument)
{
    std::string document = "<LOCATION><KEY>k</KEY><CONFIG><PRODUCT>p</PRODUCT><AREAS>";
    for (int n = 1; document.size() < 40 * 1024; ++n)
        document += "<AREA type=\"0\" id=\"" + std::to_string(n) +
                    "\"><NAME>a &amp; b</NAME><X><Y><Z>deep</Z></Y><W/></X></AREA>\n";
    document += "</AREAS><USERS/></CONFIG></LOCATION>\n";
    const char* strays[] = {"<",       ">",      "/",           " ",
                            "</AREA>", "<AREA>", "</LOCATION>", "<LOCATION>",
                            "<?x?>",   "\x01",   "x\x93",       "\x13W\x9b\xdf$h\xac\xe0"};
    std::mt19937 random(26);
    std::size_t accepted = 0, refused = 0;
    for (int i = 0; i < 240; ++i)
    {
        std::string mutated = document;
        const std::size_t at = random() % mutated.size();
        switch (i % 4)
        {
        case 0:
            mutated.resize(at);
            break;
        case 1:
            mutated[at] = static_cast<char>(mutated[at] ^ (1 << (random() % 8)));
            break;
        case 2:
            mutated.insert(at, strays[random() % std::size(strays)]);
            break;
        default:
            mutated.erase(at, 1 + random() % 12);
            break;
        }
        const bool expected = WholeByWholeTree(mutated);
        EXPECT_EQ(expected, IsWholeConfigurationDocument(
                                reinterpret_cast<const unsigned char*>(mutated.data()), mutated.size()))
            << "case " << i;
        ++(expected ? accepted : refused);
    }
    // Bytes after the root, in a document of one piece and of several.
    for (const std::string& whole :
         {document,
          std::string("<LOCATION><KEY>k</KEY><CONFIG><AREAS><AREA id=\"1\"/></AREAS></CONFIG></LOCATION>\n")})
        for (const char* after : {"\x13W\x9b\xdf$h\xac\xe0", "<AREA/>", "x"})
        {
            const std::string extended = whole + after;
            EXPECT_FALSE(IsWholeConfigurationDocument(reinterpret_cast<const unsigned char*>(extended.data()),
                                                      extended.size()))
                << whole.size() << " " << after;
        }
    EXPECT_TRUE(WholeByWholeTree(document));
    EXPECT_TRUE(IsWholeConfigurationDocument(reinterpret_cast<const unsigned char*>(document.data()),
                                             document.size()));
    EXPECT_GT(accepted, 20u);
    EXPECT_GT(refused, 60u);
}
} // namespace
