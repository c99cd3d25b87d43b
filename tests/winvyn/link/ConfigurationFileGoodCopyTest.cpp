#include "tests/winvyn/link/ConfigurationFileFixture.h"
#include "tests/winvyn/link/FileTestSupport.h"

#include "winvyn/model/GoodCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace KovLibrary;
using namespace FileTest;

namespace
{

// The names in the folder that keep a version set aside as unreadable.
std::vector<std::string> KeptAside(const TTempFolder& folder, const std::string& name)
{
    std::vector<std::string> kept;
    for (const std::string& entry : folder.Names())
        if (entry.starts_with(name + ".unreadable-"))
            kept.push_back(folder / entry);
    return kept;
}

bool Mentions(const std::vector<std::string>& asked, const std::string& text)
{
    return std::any_of(asked.begin(), asked.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The file cut short at half its length.
void CutInHalf(const std::string& path)
{
    std::vector<unsigned char> cut = ReadBytes(path);
    cut.resize(cut.size() / 2);
    WriteBytes(path, cut);
}

class GoodCopy : public ConfigurationFile
{
protected:
    // Areas named "Hal noord", saved under the data password "pw".
    void AddAreas(std::uint32_t count)
    {
        for (std::uint32_t n = 1; n <= count; ++n)
            AddEntity(*location.Configuration(), VYN_CLASS_AREA, n)->SetName("Hal noord");
        host.dataPassword = "pw";
    }

    // Two versions saved under the name; the first, which is now the copy.
    std::vector<unsigned char> SaveTwice(const std::string& name)
    {
        const std::vector<unsigned char> first = ReadBytes(Save("pw", name));
        location.Configuration()->FindEntity(VYN_CLASS_AREA, 1)->SetName("Hal zuid");
        Save("pw", name);
        return first;
    }

    // Saved over a version that is not good: the copy stays as it was, and the version is kept
    // aside and the user told where.
    void ExpectKeptAsideBySave(const std::string& name, const std::vector<unsigned char>& copy,
                               const std::vector<unsigned char>& damaged)
    {
        host.prompter.asked.clear();
        host.prompter.Answer(MR_OK);
        const std::string path = Save("pw", name);
        EXPECT_TRUE(host.prompter.script.empty());
        host.prompter.script.clear();
        EXPECT_EQ(copy, ReadBytes(TGoodCopy::CopyOf(path)));
        const std::vector<std::string> kept = KeptAside(folder, name);
        ASSERT_EQ(1u, kept.size());
        EXPECT_EQ(damaged, ReadBytes(kept[0]));
        EXPECT_TRUE(Mentions(host.prompter.asked, kept[0]));
    }
};

// The file enciphered again under the password after the change made to its document: what
// a tool (or a disk) leaves when it changes the content and keeps the format.
std::vector<unsigned char> Rewritten(const std::vector<unsigned char>& file, const std::string& password,
                                     const std::function<void(std::string&)>& change)
{
    std::vector<unsigned char> bytes = file;
    auto keyed = DefaultCipher();
    InstallDerivedKey(*keyed, password);
    keyed->Decrypt(bytes.data() + signedDocumentOffset, bytes.size() - signedDocumentOffset);
    std::string document(bytes.begin() + signedDocumentOffset, bytes.end());
    change(document);
    std::copy(document.begin(), document.end(), bytes.begin() + signedDocumentOffset);
    keyed->Encrypt(bytes.data() + signedDocumentOffset, bytes.size() - signedDocumentOffset);
    return bytes;
}

// The file with a letter of the first "Hal noord" changed, enciphered again under the password.
std::vector<unsigned char> NameChanged(const std::vector<unsigned char>& file, const std::string& password)
{
    return Rewritten(file, password,
                     [](std::string& document) { document[document.find("Hal noord") + 4] = 'z'; });
}

// The file with the cipher block in the middle of its document garbled.
std::vector<unsigned char> GarbledInTheMiddle(const std::vector<unsigned char>& file)
{
    std::vector<unsigned char> damaged = file;
    damaged[signedDocumentOffset + (file.size() - signedDocumentOffset) / 16 * 8 + 3] ^= 0x01;
    return damaged;
}

// The file with one cipher block inside the text of a name garbled, chosen so that the document
// still closes with nothing out of place: a damage only the file's digest tells.
std::vector<unsigned char> GarbledInName(const std::vector<unsigned char>& file, const std::string& password,
                                         const std::string& name)
{
    std::vector<unsigned char> document(file.begin() + signedDocumentOffset, file.end());
    auto keyed = DefaultCipher();
    InstallDerivedKey(*keyed, password);
    keyed->Decrypt(document.data(), document.size());
    const std::string text(document.begin(), document.end());
    const std::size_t at = text.find(name);
    for (std::size_t block = (at + 7) / 8 * 8; at != std::string::npos && block + 8 <= at + name.size();
         block += 8)
        for (unsigned bit = 0; bit < 64; ++bit)
        {
            std::vector<unsigned char> bytes = file;
            bytes[signedDocumentOffset + block + bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
            unsigned char garbled[8];
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(signedDocumentOffset + block), 8,
                        garbled);
            keyed->Decrypt(garbled, 8);
            if (std::none_of(garbled, garbled + 8,
                             [](unsigned char c) { return c < ' ' || c == '<' || c == '>' || c == '&'; }))
                return bytes;
        }
    ADD_FAILURE() << "no block of " << name << " garbles into text";
    return file;
}

// Every damage a sweep of a saved file found read as good, and the plain ones: the damaged
// version is offered its copy on opening, never becomes the copy, and is kept aside (and
// named) when it is saved over.
TEST_F(GoodCopy, ADamagedVersionIsNeverTheCopyAndIsKeptAside)
{
    AddAreas(6);
    const struct
    {
        const char* name;
        std::function<std::vector<unsigned char>(const std::vector<unsigned char>&)> damage;
    } cases[] = {
        {"a garbled block in the middle", GarbledInTheMiddle},
        {"eight bytes appended",
         [](const std::vector<unsigned char>& bytes)
         {
             std::vector<unsigned char> damaged = bytes;
             damaged.insert(damaged.end(), {0x13, 0x57, 0x9b, 0xdf, 0x24, 0x68, 0xac, 0xe0});
             return damaged;
         }},
        {"a byte of the enciphered signature",
         [](const std::vector<unsigned char>& bytes)
         {
             std::vector<unsigned char> damaged = bytes;
             damaged[encipheredSignatureOffset + 20] ^= 0x20;
             return damaged;
         }},
        {"a letter of a name",
         [](const std::vector<unsigned char>& bytes) { return NameChanged(bytes, "pw"); }},
        {"a tag's attribute",
         [](const std::vector<unsigned char>& bytes)
         {
             return Rewritten(bytes, "pw",
                              [](std::string& document)
                              {
                                  const std::size_t at = document.find("id=\"3\"");
                                  document[at + 4] = '9';
                              });
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name).substr(2, 8) + ".dat";
        const std::string path = folder / name;
        const std::vector<unsigned char> first = SaveTwice(name);
        const std::vector<unsigned char> damaged = c.damage(ReadBytes(path));
        WriteBytes(path, damaged);

        // Opened: said, and the copy offered (no password asked: the data password is right).
        host.prompter.asked.clear();
        host.prompter.Answer(MR_NO);
        file.LoadConfigurationFile(path, "", true);
        ASSERT_FALSE(host.prompter.asked.empty());
        EXPECT_NE(std::string::npos, host.prompter.asked[0].find("reservekopie")) << host.prompter.asked[0];
        EXPECT_NE(std::string::npos, host.prompter.asked[0].find(path)) << host.prompter.asked[0];
        EXPECT_FALSE(Mentions(host.prompter.asked, "password: ")) << host.prompter.asked[0];
        host.prompter.script.clear();

        // Saved over: the copy stays the version before, the damaged one is kept and named.
        ExpectKeptAsideBySave(name, first, damaged);

        // The version saved now is good: the next save makes it the copy, and keeps nothing aside.
        const std::vector<unsigned char> third = ReadBytes(path);
        host.prompter.asked.clear();
        Save("pw", name);
        EXPECT_EQ(third, ReadBytes(TGoodCopy::CopyOf(path)));
        EXPECT_EQ(1u, KeptAside(folder, name).size());
        EXPECT_TRUE(host.prompter.asked.empty());
    }
}

// The copy is the version before the last save and carries that version's own time; the offer
// says so, with the date its content was saved.
TEST_F(GoodCopy, TheCopyKeepsTheTimesOfTheVersionItWas)
{
    AddEntity(*location.Configuration(), VYN_CLASS_AREA, 1);
    host.dataPassword = "pw";
    const std::string path = Save("pw");
    std::tm then{};
    then.tm_year = 2025 - 1900;
    then.tm_mon = 10;
    then.tm_mday = 6;
    then.tm_hour = 14;
    then.tm_min = 30;
    then.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&then), 0}, {std::mktime(&then), 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    AddEntity(*location.Configuration(), VYN_CLASS_AREA, 2);
    Save("pw");
    struct stat copy
    {
    };
    ASSERT_EQ(0, ::stat(TGoodCopy::CopyOf(path).c_str(), &copy));
    EXPECT_EQ(times[1].tv_sec, copy.st_mtim.tv_sec);

    CutInHalf(path);
    host.prompter.Answer(MR_NO);
    EXPECT_FALSE(file.LoadConfigurationFile(path, "", true));
    ASSERT_EQ(1u, host.prompter.asked.size());
    const std::string& offer = host.prompter.asked[0];
    EXPECT_NE(std::string::npos, offer.find("06-11-2025 14:30")) << offer;
    EXPECT_NE(std::string::npos, offer.find("van voor de laatste keer opslaan")) << offer;
}

// A location file exported under another password than the data password, and its copy with
// it: the damaged file asks for its password as any such file does, then its copy is offered
// and read under that password.
TEST_F(GoodCopy, ACopyUnderAnotherPasswordIsOfferedToo)
{
    for (std::uint32_t n = 1; n <= 4; ++n)
        AddEntity(*location.Configuration(), VYN_CLASS_AREA, n);
    host.dataPassword = "data";
    const std::string path = Save("ander");
    counts.elements = 0;
    host.prompter.Password("ander");
    host.prompter.Answer(MR_NO); // not the data password
    ASSERT_TRUE(file.LoadConfigurationFile(path, "", true));
    const std::size_t inCopy = counts.elements;
    AddEntity(*location.Configuration(), VYN_CLASS_AREA, 5);
    Save("ander");
    std::vector<unsigned char> cut = ReadBytes(path);
    cut.resize(signedDocumentOffset + (cut.size() - signedDocumentOffset) / 16 * 8);
    WriteBytes(path, cut);

    host.prompter.asked.clear();
    host.prompter.Password("ander");
    host.prompter.Answer(MR_NO);  // not the data password
    host.prompter.Answer(MR_YES); // the copy
    counts.elements = 0;
    EXPECT_TRUE(file.LoadConfigurationFile(path, "", true));
    EXPECT_TRUE(host.prompter.script.empty());
    EXPECT_EQ(inCopy, counts.elements);
    ASSERT_EQ(3u, host.prompter.asked.size());
    EXPECT_NE(std::string::npos, host.prompter.asked[2].find("reservekopie")) << host.prompter.asked[2];
    EXPECT_EQ("data", host.dataPassword);
}

// A copy damaged or put there outside the program is never vouched for by a save that leaves it
// in place (the version replaced was not good, or gone): when the file is damaged later, that
// copy is not offered as the good one.
TEST_F(GoodCopy, ACopyChangedOutsideIsNotOfferedAfterASaveLeftIt)
{
    for (std::uint32_t n = 1; n <= 4; ++n)
        AddEntity(*location.Configuration(), VYN_CLASS_AREA, n);
    host.dataPassword = "pw";
    const std::vector<unsigned char> foreign = ReadBytes(Save("pw", "foreign.dat"));
    const struct
    {
        const char* name;
        std::function<std::vector<unsigned char>(const std::vector<unsigned char>&)> copy;
        bool fileGone; // else the file is damaged when it is saved over
    } cases[] = {
        {"a flipped byte, the file damaged", GarbledInTheMiddle, false},
        {"a flipped byte, the file gone",
         [](const std::vector<unsigned char>& bytes)
         {
             std::vector<unsigned char> damaged = bytes;
             damaged[signedDocumentOffset + 5] ^= 0x01;
             return damaged;
         },
         true},
        {"another file over it, the file damaged", [&](const std::vector<unsigned char>&) { return foreign; },
         false},
        {"another file over it, the file gone", [&](const std::vector<unsigned char>&) { return foreign; },
         true},
    };
    std::uint32_t area = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "site" + std::to_string(area) + ".dat";
        const std::string path = Save("pw", name);
        AddEntity(*location.Configuration(), VYN_CLASS_AREA, ++area);
        Save("pw", name);
        const std::string copy = TGoodCopy::CopyOf(path);
        WriteBytes(copy, c.copy(ReadBytes(copy)));
        if (c.fileGone)
        {
            ASSERT_TRUE(std::filesystem::remove(path));
        }
        else
        {
            CutInHalf(path);
            host.prompter.Answer(MR_OK); // the damaged version kept aside
        }
        AddEntity(*location.Configuration(), VYN_CLASS_AREA, ++area);
        Save("pw", name);
        ASSERT_TRUE(host.prompter.script.empty());

        CutInHalf(path);
        host.prompter.asked.clear();
        host.prompter.Answer(MR_OK);
        EXPECT_FALSE(file.LoadConfigurationFile(path, "", true));
        ASSERT_EQ(1u, host.prompter.asked.size());
        EXPECT_FALSE(Mentions(host.prompter.asked, "Er is een reservekopie")) << host.prompter.asked[0];
        EXPECT_TRUE(Mentions(host.prompter.asked, "Er is geen goede reservekopie")) << host.prompter.asked[0];
        EXPECT_NE(std::string::npos, host.prompter.asked[0].find(path + " is beschadigd"))
            << host.prompter.asked[0];
        host.prompter.script.clear();
    }
}

// A new data password enciphers each file and its copy anew; only one that was good is vouched
// for under the new password. One damaged or changed outside stays readable but not good: opened,
// its copy is offered, and a damaged copy is never offered. A good file opens with no question.
TEST_F(GoodCopy, APasswordChangeVouchesOnlyForWhatWasGood)
{
    const std::string longName = "Hal noord bij ingang";
    for (std::uint32_t n = 1; n <= 4; ++n)
        AddEntity(*location.Configuration(), VYN_CLASS_AREA, n)->SetName(longName.c_str());
    host.dataPassword = "oud";
    const auto garbled = [&](const std::vector<unsigned char>& bytes)
    { return GarbledInName(bytes, "oud", longName); };
    const auto renamed = [](const std::vector<unsigned char>& bytes) { return NameChanged(bytes, "oud"); };
    enum class T_Damaged
    {
        Nothing,
        File,
        Copy
    };
    const struct
    {
        const char* name;
        T_Damaged damaged;
        std::function<std::vector<unsigned char>(const std::vector<unsigned char>&)> damage;
    } cases[] = {
        {"nothing damaged", T_Damaged::Nothing, nullptr},
        {"a garbled block in a name", T_Damaged::File, garbled},
        {"a name changed outside", T_Damaged::File, renamed},
        {"the copy garbled in a name", T_Damaged::Copy, garbled},
        {"the copy's name changed outside", T_Damaged::Copy, renamed},
    };
    std::uint32_t area = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.dataPassword = "oud";
        const std::string name = "site" + std::to_string(area) + ".dat";
        const std::string path = Save("oud", name);
        counts.elements = 0;
        ASSERT_TRUE(file.LoadConfigurationFile(path, "", true));
        const std::size_t inCopy = counts.elements;
        AddEntity(*location.Configuration(), VYN_CLASS_AREA, ++area);
        Save("oud", name);
        const std::string copy = TGoodCopy::CopyOf(path);
        const std::string damaged = c.damaged == T_Damaged::Copy ? copy : path;
        if (c.damage)
        {
            const std::vector<unsigned char> bytes = c.damage(ReadBytes(damaged));
            ASSERT_NE(bytes, ReadBytes(damaged));
            WriteBytes(damaged, bytes);
        }

        const T_ReencipherResult result = file.ReencipherFiles({path, copy}, "oud", "nieuw");
        ASSERT_TRUE(result.failed.empty());
        EXPECT_EQ((std::vector<std::string>{path, copy}), result.reenciphered);
        host.dataPassword = "nieuw";
        if (c.damaged == T_Damaged::Copy)
        {
            CutInHalf(path);
        }

        host.prompter.asked.clear();
        counts.elements = 0;
        switch (c.damaged)
        {
        case T_Damaged::Nothing:
            EXPECT_TRUE(file.LoadConfigurationFile(path, "", true));
            EXPECT_TRUE(host.prompter.asked.empty());
            EXPECT_GT(counts.elements, inCopy);
            break;
        case T_Damaged::File:
            host.prompter.Answer(MR_YES);
            EXPECT_TRUE(file.LoadConfigurationFile(path, "", true));
            EXPECT_EQ(1u, host.prompter.asked.size());
            EXPECT_TRUE(Mentions(host.prompter.asked, "reservekopie"));
            EXPECT_EQ(inCopy, counts.elements);
            break;
        case T_Damaged::Copy:
            host.prompter.Answer(MR_OK);
            EXPECT_FALSE(file.LoadConfigurationFile(path, "", true));
            EXPECT_EQ(1u, host.prompter.asked.size());
            EXPECT_FALSE(Mentions(host.prompter.asked, "Er is een reservekopie"));
            EXPECT_TRUE(Mentions(host.prompter.asked, "Er is geen goede reservekopie"));
            break;
        }
        host.prompter.script.clear();
    }
}

// Writes the bytes over the file where it lies and puts its times back, as cp -p, touch -r or
// rsync -t --inplace leave it, and as damage on the disk does: place, size and times as they were.
void OverwriteInPlace(const std::string& path, const std::vector<unsigned char>& bytes)
{
    struct stat before
    {
    };
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), ::pwrite(fd, bytes.data(), bytes.size(), 0));
    EXPECT_EQ(0, ::ftruncate(fd, static_cast<off_t>(bytes.size())));
    ::close(fd);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    struct stat after
    {
    };
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    ASSERT_EQ(before.st_ino, after.st_ino);
    ASSERT_EQ(before.st_size, after.st_size);
    ASSERT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// A version is vouched for by its bytes alone: one changed where it lies with its times put
// back, or one whose open failed before the save, is never made the copy, whatever the program
// last knew of the file there; it is kept aside and the user told, and the good copy stays.
TEST_F(GoodCopy, AVersionIsVouchedForOnlyByItsBytes)
{
    AddAreas(6);
    const struct
    {
        const char* name;
        std::function<std::vector<unsigned char>(const std::vector<unsigned char>&)> damage;
        bool openFirst; // opened after the damage, the password asked for given up on
    } cases[] = {
        {"a block garbled in place", GarbledInTheMiddle, false},
        {"rewritten at the same size",
         [](const std::vector<unsigned char>& bytes) { return NameChanged(bytes, "pw"); }, false},
        {"an open that failed before the save",
         [](const std::vector<unsigned char>& bytes)
         {
             std::vector<unsigned char> damaged = bytes;
             for (std::size_t at = encipheredSignatureOffset; at < signedDocumentOffset; ++at)
                 damaged[at] ^= 0x5a;
             return damaged;
         },
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name).substr(0, 12) + ".dat";
        const std::string path = folder / name;
        const std::vector<unsigned char> first = SaveTwice(name);
        const std::vector<unsigned char> good = ReadBytes(path);
        const std::vector<unsigned char> damaged = c.damage(good);
        ASSERT_EQ(good.size(), damaged.size());
        OverwriteInPlace(path, damaged);
        if (c.openFirst)
        {
            host.prompter.Cancel();
            EXPECT_FALSE(file.LoadConfigurationFile(path, "", true));
            EXPECT_TRUE(host.prompter.script.empty());
        }

        ExpectKeptAsideBySave(name, first, damaged);

        // Cut short later: the good copy is offered.
        CutInHalf(path);
        host.prompter.asked.clear();
        host.prompter.Answer(MR_NO);
        EXPECT_FALSE(file.LoadConfigurationFile(path, "", true));
        EXPECT_TRUE(Mentions(host.prompter.asked, "Er is een reservekopie")) << host.prompter.asked[0];
        host.prompter.script.clear();
    }
}

// A version the program did not write whose document still reads whole is told as any that is
// not good, also when there is no good copy to offer: it is then read, and said to be read as
// it is, so that nobody takes it for the one saved.
TEST_F(GoodCopy, AVersionNotGoodIsToldAlsoWithoutAGoodCopy)
{
    AddAreas(4);
    const struct
    {
        const char* name;
        bool copyGone; // else the copy is changed too
    } cases[] = {
        {"the copy gone", true},
        {"the copy damaged", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name).substr(4, 9) + ".dat";
        const std::string path = folder / name;
        SaveTwice(name);
        const std::string copy = TGoodCopy::CopyOf(path);
        if (c.copyGone)
            ASSERT_TRUE(std::filesystem::remove(copy));
        else
            WriteBytes(copy, GarbledInTheMiddle(ReadBytes(copy)));
        WriteBytes(path, NameChanged(ReadBytes(path), "pw"));

        host.prompter.asked.clear();
        host.prompter.Answer(MR_OK);
        counts.elements = 0;
        EXPECT_TRUE(file.LoadConfigurationFile(path, "", true));
        EXPECT_GT(counts.elements, 4u);
        ASSERT_EQ(1u, host.prompter.asked.size());
        const std::string& told = host.prompter.asked[0];
        EXPECT_NE(std::string::npos,
                  told.find(path +
                            " is niet meer zoals het programma het heeft opgeslagen; het kan beschadigd zijn."
                            "\r\nEr is geen goede reservekopie."))
            << told;
        EXPECT_NE(std::string::npos, told.find("Wat er van het bestand te lezen is, wordt ingelezen."))
            << told;
        EXPECT_TRUE(host.prompter.script.empty());
        host.prompter.script.clear();
    }
}
} // namespace
