/*
 * Saves, damages, alters and reloads the enciphered program database in temporary folders, and
 * checks what each load and save reports and leaves on disk. FillDatabase makes content that
 * follows from running numbers, SaveProgramDatabase writes it with a copy and a digest file beside
 * it, and LoadProgramDatabase answers Read, Changed, Missing or Unreadable. Parse goes around file
 * and cipher to test the document format alone. The ExpectSame helpers compare what went in with
 * what came out. The last test covers the choice of the data folder.
 */
#include "winvyn/model/VynDB.h"
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/WinVynDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace KovLibrary;
namespace fs = std::filesystem;

namespace
{
// Owns a fresh folder for one test and removes it with its content at the end, also when an ASSERT
// leaves the test early.
class TTempFolder
{
public:
    TTempFolder()
    {
        // mkdtemp writes the folder's final name over the X's, so it needs a writable string and
        // not a literal.
        std::string pattern = (fs::temp_directory_path() / "winvyn-db-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TTempFolder() { fs::remove_all(path); }
    std::string File() const { return (fs::path(path) / customersDbName).string(); }
    std::string path;
};

// Equal settings give an equal key, so a file written with one of these ciphers can be read with
// another. UnreadableFilesAreReportedAndLeftAlone passes changed settings to get a key that does
// not fit.
std::unique_ptr<TEncryption> Cipher(const T_ProgramSettings& settings = {})
{
    T_EncryptionKey key;
    DefaultKeyRecord(key, settings);
    return std::unique_ptr<TEncryption>(TEncryption::Create(&key));
}

// Returns the raw, still enciphered bytes. A file that cannot be opened gives an empty string and
// no failure, so a comparison of two missing files would hold.
std::string FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Flips a byte of the file's last block, which garbles its end tag: it no longer reads.
std::string DamageAtTheEnd(const std::string& path)
{
    std::string damaged = FileBytes(path);
    // The file's length is a multiple of 8, so the third byte from the end lies in the last block.
    // The file must not be empty, or the index would wrap around.
    damaged[damaged.size() - 3] ^= 0x01;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    return damaged;
}

// Changes a user's password hash in the file, enciphered again: the document stays whole, the
// bytes are no longer those a save wrote.
std::string ChangeOnDisk(const std::string& path, TEncryption& cipher)
{
    std::string changed = FileBytes(path);
    auto* bytes = reinterpret_cast<unsigned char*>(changed.data());
    // Deciphers in place. Nothing below changes the string's length, so the pointer stays valid
    // and the result fills the same blocks.
    cipher.Decrypt(bytes, changed.size());
    // FillDatabase gives user 2 the password "&'(wachtwoord2", so the database needs at least two
    // users. The search leaves out the front, whose ampersand stands escaped in the document.
    const std::size_t at = changed.find("wachtwoord2");
    EXPECT_NE(std::string::npos, at);
    if (at != std::string::npos)
        changed[at + 3] ^= 0x01;
    // Position 3 is the "h", which the flipped bit turns into "i": "wacitwoord2". It is still a
    // plain letter, so the markup around it stays intact.
    cipher.Encrypt(bytes, changed.size());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << changed;
    return changed;
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    // A directory iterator gives its entries in no fixed order, so a caller that compares the list
    // sorts it first.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

std::string Numbered(const char* text, unsigned n)
{
    return std::string(text) + std::to_string(n);
}

// The awkward characters every text of the database must carry through: quotes, markup,
// a line end and code-page-1252 letters.
const std::string awkward = "\"Caf\xE9\" <de> & 'Zo\xEB'\nen >";

// Fills a location from its number n alone. The different divisors mix the cases: every seventh
// name and every fifth text carry the awkward characters, and every second MAC address is empty.
void FillLocation(TLocation& location, unsigned n)
{
    location.SetName(Numbered("Locatie ", n) + (n % 7 == 0 ? awkward : ""));
    location.SetIpAddress(Numbered("10.1.0.", n % 250));
    location.SetIsdnAddress(Numbered("020555", n));
    location.SetMacAddress(n % 2 ? "00:1A:2B:3C:4D:5E" : "");
    location.SetKey(Numbered("sleutel", n));
    location.SetText(n % 5 == 0 ? awkward : Numbered("opmerking ", n));
    location.SetProduct(n % 3 == 0 ? 55 : 22);
    // Minor covers the full byte, 0 to 255, once n is large enough. The version's text stays
    // empty.
    T_VynProductVersion version{static_cast<std::uint8_t>(n % 4), static_cast<std::uint8_t>(n % 256), {}};
    location.SetVersion(version);
    location.SetVersionRange(n % 3);
    location.SetRmsLocation(n % 2 == 0);
    for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
    {
        // Leaves out about a third of the MSNs and a quarter of the CLIPs, at places that shift
        // with n, so empty entries stand between filled ones. For n = 2 and i = 7 the CLIP is
        // "+31", then 2 * 10 + 7, then the markup characters: "+3127&<\"".
        location.SetMsn(i, (n + i) % 3 ? Numbered("06", n * 10 + i) : "");
        location.SetClip(i, (n + i) % 4 ? Numbered("+31", n * 10 + i) + (i == 7 ? "&<\"" : "") : "");
    }
    location.Naw().SetText(TNaw::NAW_NAME, Numbered("Contact ", n).c_str());
    location.Naw().SetText(TNaw::NAW_EMAIL, n % 9 == 0 ? awkward.c_str() : "info@example.nl");
    location.Naw().SetText(TNaw::NAW_FAX, Numbered("fax", n).c_str());
}

// Makes users, groups and locations with indexes counting from 1, by asking for index 0, which
// stands for a new record. The tests rely on that numbering: Get(3) finds "gebruiker3".
void FillDatabase(TWinVynDB& db, unsigned groups, unsigned perGroup, unsigned users)
{
    for (unsigned u = 1; u <= users; ++u)
    {
        TCustomer* customer = db.Customers().GetOrCreateCustomer(0);
        customer->SetUserName(Numbered("gebruiker", u) + (u == 3 ? awkward : ""));
        // The front needs escaping in the document; the rest is the plain text that ChangeOnDisk
        // looks for.
        customer->SetPassword(Numbered("&'(wachtwoord", u));
        customer->SetKey(Numbered("key", u));
        customer->SetRights(u * 37u);
        customer->Naw().SetText(TNaw::NAW_COMPANY, u % 2 ? awkward.c_str() : "Kov");
        customer->Naw().SetText(TNaw::NAW_MOBILE, Numbered("06-", u).c_str());
    }
    // Counts on across the groups, so no two locations get the same name: with 20 per group, the
    // second group starts at "Locatie 21".
    unsigned n = 0;
    for (unsigned g = 1; g <= groups; ++g)
    {
        TLocationDB* group = db.Groups().GetOrCreateGroup(0);
        group->SetName(Numbered("Groep ", g) + (g == 2 ? awkward : ""));
        for (unsigned l = 0; l < perGroup; ++l)
            FillLocation(*group->GetOrCreateLocation(0), ++n);
    }
    // Each of these differs from what a new database holds, such as port 40000 against 23456, so a
    // setting lost on the way shows up in the comparison.
    db.dialUpAddress = {192, 168, 10, 254};
    db.adapterName = "eth0 \"LAN\"";
    db.dataPassword = "4A5B6C";
    db.rmsUser = awkward;
    db.rmsPassword = "00FF";
    db.publicIp = "81.2.3.4";
    db.forcePublicIp = true;
    db.vkPort = 40000;
}

void ExpectSameLocation(const TLocation& a, const TLocation& b)
{
    EXPECT_EQ(a.Index(), b.Index());
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.IpAddress(), b.IpAddress());
    EXPECT_EQ(a.IsdnAddress(), b.IsdnAddress());
    EXPECT_EQ(a.MacAddress(), b.MacAddress());
    EXPECT_EQ(a.Key(), b.Key());
    EXPECT_EQ(a.Text(), b.Text());
    EXPECT_EQ(a.ProductCode(), b.ProductCode());
    // The version's text is not compared: FillLocation leaves it empty, while reading a version
    // fills it in, as ReadingRules shows.
    EXPECT_EQ(a.Version().major, b.Version().major);
    EXPECT_EQ(a.Version().minor, b.Version().minor);
    EXPECT_EQ(a.VersionRange(), b.VersionRange());
    EXPECT_EQ(a.IsRmsLocation(), b.IsRmsLocation());
    for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
    {
        EXPECT_EQ(a.Msn(i), b.Msn(i)) << i;
        EXPECT_EQ(a.Clip(i), b.Clip(i)) << i;
    }
    EXPECT_EQ(a.Naw(), b.Naw());
}

// Compares records in list order as well as by content. The program folder is left out, since
// Parse gives its result a folder of its own.
void ExpectSameDatabase(const TWinVynDB& a, const TWinVynDB& b)
{
    // The loop below stops at the end of the shorter list, so without this check missing records
    // would go unnoticed. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(a.Customers().Size(), b.Customers().Size());
    for (const TCustomer *x = a.Customers().First(), *y = b.Customers().First(); x && y;
         x = x->Next(), y = y->Next())
    {
        EXPECT_EQ(x->Index(), y->Index());
        EXPECT_EQ(x->UserName(), y->UserName());
        EXPECT_EQ(x->Password(), y->Password());
        EXPECT_EQ(x->Key(), y->Key());
        EXPECT_EQ(x->Rights(), y->Rights());
        EXPECT_EQ(x->Naw(), y->Naw());
    }
    ASSERT_EQ(a.Groups().Size(), b.Groups().Size());
    for (const TLocationDB *g = a.Groups().First(), *h = b.Groups().First(); g && h;
         g = g->Next(), h = h->Next())
    {
        EXPECT_EQ(g->Index(), h->Index());
        EXPECT_EQ(g->Name(), h->Name());
        ASSERT_EQ(g->Size(), h->Size());
        for (const TLocation *x = g->First(), *y = h->First(); x && y; x = x->Next(), y = y->Next())
        {
            // Names the location in any failure below, as the comparison itself shows just the two
            // values.
            SCOPED_TRACE(x->Name());
            ExpectSameLocation(*x, *y);
        }
    }
    EXPECT_EQ(a.dialUpAddress, b.dialUpAddress);
    EXPECT_EQ(a.adapterName, b.adapterName);
    EXPECT_EQ(a.dataPassword, b.dataPassword);
    EXPECT_EQ(a.rmsUser, b.rmsUser);
    EXPECT_EQ(a.rmsPassword, b.rmsPassword);
    EXPECT_EQ(a.publicIp, b.publicIp);
    EXPECT_EQ(a.forcePublicIp, b.forcePublicIp);
    EXPECT_EQ(a.vkPort, b.vkPort);
}

// Reads a document given as text.
std::unique_ptr<TWinVynDB> Parse(const std::string& document, bool* complete = nullptr)
{
    auto db = std::make_unique<TWinVynDB>("/tmp");
    // No cipher is involved, so the text may have any length and need not be a multiple of 8.
    TBuffer buffer;
    buffer.Append(document.data(), static_cast<std::uint32_t>(document.size()));
    // The database is returned whether or not the document was read whole. A test that wants to
    // know passes the pointer.
    const bool read = db->ParseBuffer(&buffer);
    if (complete)
        *complete = read;
    return db;
}

// Stands in for rename in a save and fails as rename does, by returning -1, so that the save
// breaks off where the new file should take its place.
int FailingRename(const char*, const char*)
{
    return -1;
}
} // namespace

TEST(ProgramDatabase, LargeDatabaseRoundTripsThroughTheFile)
{
    TTempFolder folder;
    auto cipher = Cipher();
    TWinVynDB db(folder.path);
    // 100 groups of 20 make 2000 locations, enough for each residue that FillLocation tests to
    // occur many times.
    FillDatabase(db, 100, 20, 100);
    ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
    // The cipher works on blocks of 8 bytes, so the file has to end on a block boundary.
    EXPECT_EQ(fs::file_size(folder.File()) % 8, 0u);

    std::unique_ptr<TWinVynDB> read;
    ASSERT_EQ(LoadProgramDatabase(folder.path, *cipher, read), T_FileRead::Read);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ProgramFolder(), folder.path);
    ASSERT_EQ(read->Groups().Size(), 100u);
    ASSERT_EQ(read->Customers().Size(), 100u);
    ExpectSameDatabase(db, *read);
    EXPECT_EQ(read->Groups().Get(2)->Name(), "Groep 2" + awkward);
    EXPECT_EQ(read->Customers().Get(3)->UserName(), "gebruiker3" + awkward);
    // Location 2 of the first group has n = 2, which makes this the CLIP worked out in
    // FillLocation, with its markup characters unescaped again.
    EXPECT_EQ(read->Groups().First()->Get(2)->Clip(7), "+3127&<\"");

    // What was read writes the same file again.
    const std::string first = FileBytes(folder.File());
    // The database read keeps its folder, so this overwrites the file just loaded. Equal bytes
    // require that writing depends on nothing but content and key: a time or random value in the
    // file would break this.
    ASSERT_TRUE(SaveProgramDatabase(*read, *cipher));
    EXPECT_EQ(FileBytes(folder.File()), first);
}

TEST(ProgramDatabase, TextsKeepTheirFrontAndAreEscapedInTheDocument)
{
    TWinVynDB db("/tmp");
    TLocationDB* group = db.Groups().GetOrCreateGroup(0);
    group->SetName("\"Aanhalingsteken\" & <haakjes>");
    TLocation* location = group->GetOrCreateLocation(0);
    // The blank, quote and equals sign at the front must all survive. ReadingRules has blanks
    // skipped before a product, a version and an MSN; a name must not lose its own that way.
    location->SetName(" \"=voorop");
    location->SetMsn(0, "<MSN>");
    TBuffer buffer;
    db.WriteXml(&buffer);
    buffer.Collect();
    const std::string document(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
    EXPECT_NE(document.find("<LOCATIONS name=\"&quot;Aanhalingsteken&quot; &amp; &lt;haakjes&gt;\">"),
              std::string::npos);
    // The writer's own MSN elements carry an id, as in <MSN id = "0"/>, so the bare tag could come
    // from nowhere but the text set above.
    EXPECT_EQ(document.find("<MSN>"), std::string::npos); // no raw markup inside
    EXPECT_NE(document.find("&lt;MSN&gt;"), std::string::npos);

    bool complete = false;
    // Escaping is half of it: the same document must also read back to the texts as they were set.
    auto read = Parse(document, &complete);
    EXPECT_TRUE(complete);
    ExpectSameDatabase(db, *read);
}

TEST(ProgramDatabase, DocumentOrderAndLineEnds)
{
    TWinVynDB db("/tmp");
    // An index other than 0 is taken as given, so the document must say id="4" although this is
    // the sole customer.
    db.Customers().GetOrCreateCustomer(4)->SetUserName("jan");
    db.Groups().GetOrCreateGroup(0)->GetOrCreateLocation(0)->SetName("L");
    TBuffer buffer;
    db.WriteXml(&buffer);
    buffer.Collect();
    const std::string document(reinterpret_cast<const char*>(buffer.Data()), buffer.Len());
    // rfind with position 0 can match at the very start and nowhere else, so this asks whether the
    // document begins with the text. The user's empty fields are written too, as empty elements.
    EXPECT_EQ(
        document.rfind("<WINVYN><PPP_DIALER>0.0.0.0</PPP_DIALER><CUSTOMER id=\"4\"><USERNAME>jan</USERNAME>"
                       "<PASSWORD></PASSWORD><KEY></KEY><RIGHTS>0</RIGHTS><NAW><NAME></NAME>",
                       0),
        0u);
    // A line end follows each customer and each location, and nothing else here. The group has no
    // name, so its LOCATIONS tag has no name attribute.
    EXPECT_NE(document.find(
                  "<FAX_NUMBER></FAX_NUMBER><MOBILE_NUMBER></MOBILE_NUMBER><EMAIL></EMAIL></NAW></CUSTOMER>\n"
                  "<LOCATIONS><LOCATION id=\"1\"><NAME>L</NAME>"),
              std::string::npos)
        << document;
    // The values of a location that was given just a name. An MSN without a number is a single
    // closed element, and its id has blanks around the equals sign, unlike the id of a customer or
    // location.
    EXPECT_NE(document.find(
                  "<PRODUCT>invalid</PRODUCT><VERSION_RANGE>0</VERSION_RANGE><MAC_ADDRESS></MAC_ADDRESS>"
                  "<RMS_LOCATION>false</RMS_LOCATION><VERSION>V 00.00</VERSION><MSN_LIST><MSN id = \"0\"/>"),
              std::string::npos)
        << document;
    // The settings follow the groups, in this order and with the defaults of a new database.
    EXPECT_NE(document.find("</LOCATION>\n</LOCATIONS><ADAPTER_NAME></ADAPTER_NAME><DAT_PSWD></DAT_PSWD>"
                            "<PUBLIC_IP>0.0.0.0</PUBLIC_IP><FORCE_PUBLIC_IP>false</FORCE_PUBLIC_IP>"
                            "<VK_PORT>23456</VK_PORT><RMS_USER></RMS_USER><RMS_PASS></RMS_PASS></WINVYN>"),
              std::string::npos)
        << document;
}

TEST(ProgramDatabase, ReadingRules)
{
    // As stored by block: blanks after the start tags of block-aligned values, and between
    // elements; unnamed and same-named groups; a user without id; an empty port.
    const std::string document =
        "<WINVYN>   <PPP_DIALER>10.0.0.1</PPP_DIALER>\n"
        "<CUSTOMER><USERNAME>zonder id</USERNAME></CUSTOMER>\n"
        "<CUSTOMER id=\"7\"><USERNAME>piet</USERNAME><RIGHTS>3</RIGHTS>"
        "<NAW><EMAIL>p@x.nl</EMAIL><NAME>Piet</NAME></NAW></CUSTOMER>\n"
        "<LOCATIONS><LOCATION id=\"4\"><NAME>Eerste</NAME><PRODUCT>     onbekend model</PRODUCT>"
        "<VERSION>    V 2.4A</VERSION><MSN_LIST><MSN id = \"2\">   0612</MSN><MSN id = \"8\">99</MSN>"
        "<MSN>geen id</MSN></MSN_LIST></LOCATION>\n</LOCATIONS>"
        "<LOCATIONS name=\"Zelfde\"></LOCATIONS><LOCATIONS name=\"Zelfde\"><LOCATION><NAME>Auto</NAME>"
        "<VERSION>kapot</VERSION></LOCATION></LOCATIONS>"
        "<VK_PORT></VK_PORT><FORCE_PUBLIC_IP>true</FORCE_PUBLIC_IP><ONBEKEND>x</ONBEKEND>"
        "</WINVYN>        ";
    bool complete = false;
    auto db = Parse(document, &complete);
    // The blanks after the closing tag are block filling and must not make the document count as
    // incomplete.
    EXPECT_TRUE(complete);
    EXPECT_EQ(db->dialUpAddress, (std::array<std::uint8_t, 4>{10, 0, 0, 1}));
    // Two customers stand in the document; the one without an id is left out.
    ASSERT_EQ(db->Customers().Size(), 1u);
    const TCustomer* piet = db->Customers().First();
    EXPECT_EQ(piet->Index(), 7u);
    EXPECT_EQ(piet->Rights(), 3u);
    EXPECT_EQ(piet->Naw().Text(TNaw::NAW_NAME), "Piet");
    EXPECT_EQ(piet->Naw().Text(TNaw::NAW_EMAIL), "p@x.nl");

    // The two groups named "Zelfde" stay apart: groups are not merged by name.
    ASSERT_EQ(db->Groups().Size(), 3u);
    const TLocationDB* first = db->Groups().Get(1);
    // A group without a name gets one made from its number, here 1.
    EXPECT_EQ(first->Name(), "Klantgroep 1");
    const TLocation* location = first->Get(4);
    ASSERT_TRUE(location);
    // A model name that is not known gives product code 0, and the location itself is kept.
    EXPECT_EQ(location->ProductCode(), 0);
    EXPECT_EQ(location->Version().major, 2);
    // The digits after the point are read as hexadecimal: "4A" becomes 0x4A, which is 74. The
    // blanks before the "V" are skipped, also in the text that is kept.
    EXPECT_EQ(location->Version().minor, 0x4A);
    EXPECT_STREQ(location->Version().text, "V 2.4A");
    EXPECT_EQ(location->Msn(2), "0612");
    // The MSN element without an id must not end up in entry 0.
    EXPECT_EQ(location->Msn(0), "");
    EXPECT_EQ(db->Groups().Get(2)->Name(), "Zelfde");
    EXPECT_EQ(db->Groups().Get(3)->Name(), "Zelfde");
    const TLocation* automatic = db->Groups().Get(3)->First();
    ASSERT_TRUE(automatic);
    // Unlike a customer, a location without an id is kept and gets the first index of its group.
    EXPECT_EQ(automatic->Index(), 1u);
    // A version text that cannot be read leaves the version at 0 and does not stop the reading.
    EXPECT_EQ(automatic->Version().major, 0);
    // An empty port element leaves the default in place instead of setting the port to 0.
    EXPECT_EQ(db->vkPort, 23456u);
    EXPECT_TRUE(db->forcePublicIp);
}

TEST(ProgramDatabase, ListElementsReplaceOnlyTheirEntries)
{
    // The second element of the same id reads into the location the first one made.
    std::string document = "<WINVYN><LOCATIONS><LOCATION id=\"1\"><MSN_LIST>";
    for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
        document += "<MSN id = \"" + std::to_string(i) + "\">06" + std::to_string(i) + "</MSN>";
    document += "</MSN_LIST><CLIP_LIST><CLIP id = \"3\">oud</CLIP></CLIP_LIST></LOCATION>"
                "<LOCATION id=\"1\"><MSN_LIST>";
    // Each MSN is named again without a number, which has to clear the one the first element set.
    for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
        document += "<MSN id = \"" + std::to_string(i) + "\"/>";
    // Neither id names an entry: 8 lies past the last one and "x" is no number. Both texts must be
    // dropped, and "x" must not be taken for 0.
    document += "</MSN_LIST><CLIP_LIST><CLIP id = \"8\">nieuw</CLIP><CLIP id=\"x\">nieuw</CLIP></CLIP_LIST>"
                "</LOCATION></LOCATIONS></WINVYN>";
    bool complete = false;
    auto read = Parse(document, &complete);
    EXPECT_TRUE(complete);
    // The repeated id found the existing location and did not add a second one.
    ASSERT_EQ(read->Groups().First()->Size(), 1u);
    const TLocation* location = read->Groups().First()->First();
    for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
        EXPECT_EQ(location->Msn(i), "") << i;
    // The second CLIP_LIST does not name entry 3, so its old text stays. A list changes the
    // entries it names and does not start from empty.
    EXPECT_EQ(location->Clip(3), "oud");
    for (unsigned i = 0; i < TLocation::isdnNumbers; ++i)
        EXPECT_NE(location->Clip(i), "nieuw");
}

TEST(ProgramDatabase, BlocksAreFilledWithBlanks)
{
    TTempFolder folder;
    auto cipher = Cipher();
    TBuffer buffer;
    // Each appended piece is filled up on its own: 13 bytes become 16 with three blanks, and 8
    // bytes stay 8. That makes the 24 bytes expected below, with the blanks in the middle and not
    // at the end, which is why the parser has to accept blanks between and inside elements.
    buffer.Append("0123456789abc", 13);
    buffer.Append("12345678", 8);
    ASSERT_TRUE(WriteEncryptedFile(folder.File(), buffer, *cipher));
    // Writing empties the buffer, so a caller that needs the document again has to build it again.
    EXPECT_EQ(buffer.Count(), 0u);
    ASSERT_EQ(fs::file_size(folder.File()), 24u);

    TBuffer read;
    ASSERT_EQ(ReadEncryptedFile(folder.File(), read, *cipher), T_FileRead::Read);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.Data()), read.Len()),
              "0123456789abc   12345678");
}

TEST(ProgramDatabase, FailedWriteKeepsTheOldFile)
{
    TTempFolder folder;
    auto cipher = Cipher();
    TWinVynDB db(folder.path);
    FillDatabase(db, 2, 3, 2);
    ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
    const std::string before = FileBytes(folder.File());

    // The failed save must have had something new to write, or an unchanged file would prove
    // nothing.
    db.Groups().First()->First()->SetName("gewijzigd");
    EXPECT_FALSE(SaveProgramDatabase(db, *cipher, FailingRename));
    EXPECT_EQ(FileBytes(folder.File()), before);
    auto entries = FolderEntries(folder.path);
    std::sort(entries.begin(), entries.end());
    // No temporary left; the digests may list the version that was not put in place.
    EXPECT_EQ(entries, (std::vector<std::string>{customersDbName, customersDbBackupName,
                                                 std::string(customersDbName) + ".sum"}));

    // A folder that cannot hold the file: refused, nothing made.
    TWinVynDB elsewhere(folder.File() + "/sub");
    // The folder asked for lies below Customers.db, which is a file, so it cannot be made.
    EXPECT_FALSE(SaveProgramDatabase(elsewhere, *cipher));
    EXPECT_EQ(FileBytes(folder.File()), before);
}

TEST(ProgramDatabase, MissingFolderIsMadeOnSave)
{
    TTempFolder folder;
    auto cipher = Cipher();
    // Two levels are missing, so the save has to make the parent as well.
    const std::string nested = folder.path + "/data/winvyn";
    TWinVynDB db(nested);
    ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
    EXPECT_TRUE(fs::exists(nested + "/" + customersDbName));
    // The database holds passwords and keys, so users outside owner and group get no access to the
    // new folder.
    EXPECT_EQ(fs::status(nested).permissions() & fs::perms::others_all, fs::perms::none);
}

TEST(ProgramDatabase, UnreadableFilesAreReportedAndLeftAlone)
{
    TTempFolder folder;
    auto cipher = Cipher();
    {
        std::unique_ptr<TWinVynDB> db;
        ASSERT_EQ(LoadProgramDatabase(folder.path, *cipher, db), T_FileRead::Missing);
        // A missing file is a first start and no error: the load hands out an empty database with
        // its defaults, while an unreadable file gives none.
        ASSERT_TRUE(db);
        EXPECT_EQ(db->Customers().Size(), 0u);
        EXPECT_EQ(db->vkPort, 23456u);
    }
    {
        SCOPED_TRACE("link to nothing");
        // A link whose target does not exist counts as missing too, and loading must not replace
        // the link.
        fs::create_symlink(folder.path + "/nowhere", folder.File());
        std::unique_ptr<TWinVynDB> db;
        EXPECT_EQ(LoadProgramDatabase(folder.path, *cipher, db), T_FileRead::Missing);
        EXPECT_TRUE(db);
        EXPECT_TRUE(fs::is_symlink(folder.File()));
        // Cleared away so that the save below makes a regular file in this place.
        fs::remove(folder.File());
    }
    TWinVynDB db(folder.path);
    FillDatabase(db, 3, 4, 3);
    ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
    const std::string whole = FileBytes(folder.File());

    T_ProgramSettings other;
    other.defaultKey[5] ^= 0x10; // not the parity bit, which DES leaves out
    auto wrongKey = Cipher(other);
    // The first row has the whole file but the wrong key. The next loses exactly the last block,
    // so its length is still a multiple of 8 and the missing end of the document has to give it
    // away. The others break off inside a block, halfway, before one block is full, and at
    // nothing.
    const struct
    {
        std::size_t length; // of the file
        TEncryption* cipher;
    } cases[] = {
        {whole.size(), wrongKey.get()},
        {whole.size() - 8, cipher.get()},
        {whole.size() - 3, cipher.get()},
        {whole.size() / 2, cipher.get()},
        {5, cipher.get()},
        {0, cipher.get()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        {
            // The inner braces close the stream, so that the bytes are in the file before it is
            // read.
            std::ofstream file(folder.File(), std::ios::binary | std::ios::trunc);
            file.write(whole.data(), static_cast<std::streamsize>(c.length));
        }
        const std::string damaged = FileBytes(folder.File());
        // Starts with a database in the pointer, so that the check below shows the load clearing
        // it: a caller cannot go on with an earlier one by mistake.
        std::unique_ptr<TWinVynDB> read = std::make_unique<TWinVynDB>(folder.path);
        EXPECT_EQ(LoadProgramDatabase(folder.path, *c.cipher, read), T_FileRead::Unreadable);
        EXPECT_FALSE(read);
        EXPECT_EQ(FileBytes(folder.File()), damaged);
    }

    // Whole again with one extra short block: read, the tail left out, and not taken for the
    // version saved there.
    {
        std::ofstream file(folder.File(), std::ios::binary | std::ios::trunc);
        file << whole << "xyz";
    }
    std::unique_ptr<TWinVynDB> read;
    // The document is whole, but the bytes no longer match the digest from the save, hence Changed
    // and not Read.
    ASSERT_EQ(LoadProgramDatabase(folder.path, *cipher, read), T_FileRead::Changed);
    ExpectSameDatabase(db, *read);
}

// What stands in the database's place and is no file to read: each is refused at once, the
// pipe without waiting for a writer and the device without reading it.
TEST(ProgramDatabase, OnlyARegularFileOfBoundedSizeIsRead)
{
    TTempFolder folder;
    auto cipher = Cipher();
    TWinVynDB db(folder.path);
    FillDatabase(db, 1, 2, 1);
    // Writes the file directly and not with SaveProgramDatabase, so that nothing yet stands under
    // the database's own name.
    TBuffer document;
    db.WriteXml(&document);
    const std::string good = folder.path + "/good";
    ASSERT_TRUE(WriteEncryptedFile(good, document, *cipher));
    const std::string whole = FileBytes(good);

    {
        SCOPED_TRACE("pipe");
        ASSERT_EQ(::mkfifo(folder.File().c_str(), 0600), 0);
        // A writer with a whole database behind the pipe: it gets its reader only once the
        // load has returned, unless the load waited for it and read what it wrote.
        std::thread writer(
            [&]
            {
                // The load may let go of the pipe before this writes: EPIPE here, not SIGPIPE
                // for the whole binary.
                sigset_t pipeSignal;
                // The mask belongs to this thread alone, so the signal keeps its usual effect in
                // the rest of the test program.
                sigemptyset(&pipeSignal);
                sigaddset(&pipeSignal, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
                // Opening a pipe for writing waits until someone opens it for reading, so this
                // thread stands still here until a reader comes.
                const int fd = ::open(folder.File().c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0)
                    return;
                [[maybe_unused]] const ssize_t n = ::write(fd, whole.data(), whole.size());
                ::close(fd);
            });
        std::unique_ptr<TWinVynDB> read;
        EXPECT_EQ(LoadProgramDatabase(folder.path, *cipher, read), T_FileRead::Unreadable);
        EXPECT_FALSE(read);
        // Lets the writer out of its open; without a reader the join below would wait forever.
        // O_NONBLOCK makes this open return even when no writer is there. It is closed after the
        // join, so that the write still finds a reader.
        const int release = ::open(folder.File().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();
        if (release >= 0)
            ::close(release);
        // The load left the pipe in place. symlink_status looks at the entry itself and does not
        // open it.
        EXPECT_EQ(fs::symlink_status(folder.File()).type(), fs::file_type::fifo);
        fs::remove(folder.File());
    }
    {
        SCOPED_TRACE("endless device");
        // Reading /dev/zero never reaches an end, so a load that read until the end of the file
        // would not return.
        fs::create_symlink("/dev/zero", folder.File());
        std::unique_ptr<TWinVynDB> read;
        EXPECT_EQ(LoadProgramDatabase(folder.path, *cipher, read), T_FileRead::Unreadable);
        EXPECT_FALSE(read);
        fs::remove(folder.File());
    }
    {
        SCOPED_TRACE("too large");
        // A whole database followed by a hole up to past the limit: taken as not ours.
        fs::copy_file(good, folder.File());
        fs::resize_file(folder.File(), maxEncryptedFile + 8);
        TBuffer read;
        EXPECT_EQ(ReadEncryptedFile(folder.File(), read, *cipher), T_FileRead::Unreadable);
        // A refused file leaves nothing in the buffer, not even the good part at its front.
        EXPECT_EQ(read.Count(), 0u);
        // Cut back to its own length, the same file reads, which shows that the size alone was the
        // reason for refusing it.
        fs::resize_file(folder.File(), whole.size());
        EXPECT_EQ(ReadEncryptedFile(folder.File(), read, *cipher), T_FileRead::Read);
    }
}

// Each save leaves the same bytes beside the database as its last good copy, which reads
// back whole when the database itself no longer does.
TEST(ProgramDatabase, EachSaveKeepsAGoodCopyBeside)
{
    TTempFolder folder;
    auto cipher = Cipher();
    TWinVynDB db(folder.path);
    FillDatabase(db, 2, 3, 2);
    ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
    const std::string backup = folder.path + "/" + customersDbBackupName;
    // The first save has no earlier file to keep, so both files get the new bytes.
    EXPECT_EQ(FileBytes(backup), FileBytes(folder.File()));
    // The copy holds the same passwords as the database, so nobody but its owner may have access.
    EXPECT_EQ(fs::status(backup).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    // One flipped byte in the last block garbles the end tag: the database is unreadable.
    const std::string damaged = DamageAtTheEnd(folder.File());
    std::unique_ptr<TWinVynDB> read;
    EXPECT_EQ(LoadProgramDatabase(folder.path, *cipher, read), T_FileRead::Unreadable);
    // The last argument picks the file to read within the folder; without it the load takes the
    // database itself.
    ASSERT_EQ(LoadProgramDatabase(folder.path, *cipher, read, customersDbBackupName), T_FileRead::Read);
    ExpectSameDatabase(db, *read);

    // A failed save keeps both as they were.
    const std::string before = FileBytes(backup);
    db.Groups().First()->First()->SetName("gewijzigd");
    EXPECT_FALSE(SaveProgramDatabase(db, *cipher, FailingRename));
    EXPECT_EQ(FileBytes(backup), before);
    // The database is still the damaged one: a save that fails does not repair it either.
    EXPECT_EQ(FileBytes(folder.File()), damaged);
}

// The copy is the file each save replaced, while that still read: two saves never leave the
// same bytes in both, and a file damaged on disk is not taken for the copy by the next save.
TEST(ProgramDatabase, TheCopyIsThePreviousGoodFile)
{
    TTempFolder folder;
    auto cipher = Cipher();
    const std::string backup = folder.path + "/" + customersDbBackupName;
    TWinVynDB db(folder.path);
    FillDatabase(db, 1, 2, 1);
    ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
    const std::string first = FileBytes(folder.File());
    EXPECT_EQ(FileBytes(backup), first) << "the first save has no earlier file to keep";

    db.Groups().First()->First()->SetName("tweede");
    ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
    const std::string second = FileBytes(folder.File());
    // The checks below tell the versions apart by their bytes, so equal ones would make them pass
    // for nothing.
    ASSERT_NE(second, first);
    EXPECT_EQ(FileBytes(backup), first);

    // Damaged on disk, then saved over: the copy keeps the last file that read.
    DamageAtTheEnd(folder.File());
    db.Groups().First()->First()->SetName("derde");
    ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
    // The damaged file held "tweede", so that version is gone. Had the save kept it anyway, the
    // one good older version would be lost as well.
    EXPECT_EQ(FileBytes(backup), first);

    // Gone, then saved anew (a first start in the same folder): the copy stays as it was.
    fs::remove(folder.File());
    TWinVynDB empty(folder.path);
    ASSERT_TRUE(SaveProgramDatabase(empty, *cipher));
    EXPECT_EQ(FileBytes(backup), first);

    // This time the file being replaced is the empty database, which is sound, so it becomes the
    // copy and pushes out the first version.
    ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
    EXPECT_NE(FileBytes(backup), first);
    std::unique_ptr<TWinVynDB> read;
    ASSERT_EQ(LoadProgramDatabase(folder.path, *cipher, read, customersDbBackupName), T_FileRead::Read);
    EXPECT_EQ(read->Groups().First(), nullptr) << "the empty database was the file replaced";
}

// A database whose bytes are not those its last save wrote (a user's password hash changed on
// disk while the document stays whole) reads, but is told as changed and never becomes the copy:
// the next save keeps it aside, and the copy stays the version before.
TEST(ProgramDatabase, ADatabaseChangedOnDiskIsNeverTheCopy)
{
    TTempFolder folder;
    auto cipher = Cipher();
    const std::string backup = folder.path + "/" + customersDbBackupName;
    TWinVynDB db(folder.path);
    FillDatabase(db, 1, 2, 2);
    ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
    // The second save below makes this version the copy, and there it must still be after the
    // third.
    const std::string first = FileBytes(folder.File());
    db.Groups().First()->First()->SetName("tweede");
    ASSERT_TRUE(SaveProgramDatabase(db, *cipher));

    const std::string changed = ChangeOnDisk(folder.File(), *cipher);

    std::unique_ptr<TWinVynDB> read;
    // Changed still hands out the database, unlike Unreadable: the caller gets both the content
    // and the warning.
    ASSERT_EQ(LoadProgramDatabase(folder.path, *cipher, read), T_FileRead::Changed);
    ASSERT_TRUE(read);
    std::string keptAside;
    // The last argument receives the path under which the save put the altered file away. It stays
    // empty when there was nothing to put away.
    ASSERT_TRUE(SaveProgramDatabase(*read, *cipher, nullptr, &keptAside));
    EXPECT_EQ(FileBytes(backup), first);
    ASSERT_FALSE(keptAside.empty());
    EXPECT_TRUE(keptAside.starts_with(folder.File() + ".unreadable-")) << keptAside;
    // Nothing is lost: the file put aside holds the altered bytes exactly as they were found.
    EXPECT_EQ(FileBytes(keptAside), changed);
    ASSERT_EQ(LoadProgramDatabase(folder.path, *cipher, read), T_FileRead::Read);
    // The copy is by now two saves old and must still be known by its digest, so a save may not
    // drop the digest of a copy it leaves in place.
    ASSERT_EQ(LoadProgramDatabase(folder.path, *cipher, read, customersDbBackupName), T_FileRead::Read);
}

// A copy changed on disk (a password hash altered, the document still whole) is not made one
// the program wrote by a save that leaves it in place: the database damaged, or gone, when it is
// saved. The copy is then told as changed, so that it is never offered at a start as the good one.
TEST(ProgramDatabase, ACopyChangedOnDiskIsNotTakenForGoodByASave)
{
    for (const bool gone : {false, true})
    {
        SCOPED_TRACE(gone ? "the database gone" : "the database damaged");
        TTempFolder folder;
        auto cipher = Cipher();
        const std::string backup = folder.path + "/" + customersDbBackupName;
        TWinVynDB db(folder.path);
        FillDatabase(db, 1, 2, 2);
        ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
        db.Groups().First()->First()->SetName("tweede");
        // After two saves the copy and the database are different versions, each with its own
        // digest.
        ASSERT_TRUE(SaveProgramDatabase(db, *cipher));

        // Here the copy is altered, and below the database is spoiled or removed, so the next save
        // has no good file to make a new copy from.
        const std::string changed = ChangeOnDisk(backup, *cipher);
        if (gone)
            fs::remove(folder.File());
        else
            DamageAtTheEnd(folder.File());

        db.Groups().First()->First()->SetName("derde");
        ASSERT_TRUE(SaveProgramDatabase(db, *cipher));
        // The save leaves the altered copy where it is, as it has nothing better to put there.
        EXPECT_EQ(FileBytes(backup), changed);
        std::unique_ptr<TWinVynDB> read;
        EXPECT_EQ(LoadProgramDatabase(folder.path, *cipher, read), T_FileRead::Read);
        // The save must not take a new digest from the copy as it finds it, because that would
        // make the altered bytes count as its own.
        EXPECT_EQ(LoadProgramDatabase(folder.path, *cipher, read, customersDbBackupName),
                  T_FileRead::Changed);
    }
}

TEST(ProgramSettings, DataFolderDefaultsToTheXdgDataFolder)
{
    // The value is copied at once, since the setenv calls below may make the pointer from getenv
    // invalid. From then on the pointer just tells whether the variable was set.
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string keepData = savedData ? savedData : "";
    const char* savedHome = std::getenv("HOME");
    const std::string keepHome = savedHome ? savedHome : "";

    ::setenv("HOME", "/home/tester", 1);
    ::setenv("XDG_DATA_HOME", "/data/xdg", 1);
    EXPECT_EQ(DefaultDataFolder(), "/data/xdg/winvyn");
    ::setenv("XDG_DATA_HOME", "relatief", 1);
    // The XDG rules allow absolute paths alone, so a relative one is ignored and the folder below
    // HOME is used.
    EXPECT_EQ(DefaultDataFolder(), "/home/tester/.local/share/winvyn");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DefaultDataFolder(), "/home/tester/.local/share/winvyn");
    T_ProgramSettings settings;
    // Settings that name no data folder fall back on the default.
    EXPECT_EQ(DataFolder(settings), "/home/tester/.local/share/winvyn");
    settings.dataFolder = "/srv/winvyn";
    // A folder from the settings is used as it stands, without "winvyn" added to it.
    EXPECT_EQ(DataFolder(settings), "/srv/winvyn");

    // A variable that was not set is removed again rather than set to an empty text, so later
    // tests find the environment as it was. The checks above are EXPECTs, which do not leave the
    // test, so these lines are reached even when one fails.
    savedData ? ::setenv("XDG_DATA_HOME", keepData.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    savedHome ? ::setenv("HOME", keepHome.c_str(), 1) : ::unsetenv("HOME");
}
