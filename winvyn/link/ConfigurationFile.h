#pragma once

#include "kov/crypto/Encryption.h"
#include "kov/runtime/Buffer.h"
#include "kov/runtime/Mutex.h"
#include "kov/runtime/XmlParser.h"
#include "winvyn/link/FileStream.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/model/VynShell.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The text at the start of a signed configuration file: 74 characters and the NUL. A reader
// recognises only files written with this very text.
inline constexpr char configurationSignature[] =
    "WinVyn configuration file, Kovmark. What follows is enciphered with a key.";
inline constexpr std::size_t signatureLength = 75;
static_assert(sizeof configurationSignature == signatureLength);
// Where the enciphered signature and the document of a signed file start.
inline constexpr std::size_t encipheredSignatureOffset = signatureLength;
inline constexpr std::size_t signedDocumentOffset = 2 * signatureLength;

// What a configuration file carries of its site besides the configuration.
struct T_SiteData
{
    std::string key;
    std::array<std::string, 8> msn;
    std::array<std::string, 8> clip;
};

// What the file operations need of the main window: its prompts, the data password, the
// program's key records and the site data of a location. GUI thread only.
class TConfigurationFileHost
{
public:
    virtual ~TConfigurationFileHost() = default;

    // A message box; the modal result of the button pressed (MR_YES ...).
    virtual int MessageDlg(const std::string& text, T_MsgDlgType type, T_MsgDlgButtons buttons) = 0;
    // The password dialog; false when cancelled. value holds the start text and the answer.
    virtual bool PasswordQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    virtual std::string DataPassword() const = 0;
    virtual void SetDataPassword(const std::string& password) = 0;
    // The key record of a file enciphered with the text; the empty text gives the default
    // record, the one the link's cipher holds between file operations.
    virtual void KeyRecord(std::string_view text, KovLibrary::T_EncryptionKey& key) const = 0;
    virtual T_SiteData SiteData(const TVynLocation& location) const = 0;
    // A file was written: the open configuration is no longer modified.
    virtual void ConfigurationSaved() {}
    // A file was read: the progress window closes after that many timer ticks.
    virtual void SetProgressCountdown(int ticks) { (void)ticks; }
};

namespace KovLibrary
{
class TFileReplacement;
}

// How reading a configuration file ended.
enum class T_ConfigurationRead
{
    Read,
    Cancelled,  // the user gave up on the password
    Unreadable, // missing, or could not be read
    Damaged,    // not whole cipher blocks, or the document is not one whole document
};

// How enciphering files anew under another password ended.
struct T_ReencipherResult
{
    // Now under the new password (after a failure: only those that could not be put back).
    std::vector<std::string> reenciphered;
    // Not under the old password (unsigned, or signed under another): left as they were.
    std::vector<std::string> skipped;
    // The file that could not be read, written or put in place (or the folder whose renames
    // could not be made lasting); empty when none.
    std::string failed;
    // Under the old password after a failure while putting the files in place: those put back
    // under it, then those written but not put in place, the failed one first.
    std::vector<std::string> unchanged;
};

// The configuration files of a location, written and read with the link client's cipher and
// parser: a signature in plain, the same signature enciphered under the file key, then the
// configuration document enciphered in 8-byte blocks. The cipher holds the default key except
// inside an operation, which holds the lock (the link client's) while the cipher carries the
// file key or the parser reads a file; never across a dialog.
class TConfigurationFile
{
public:
    // Everything given must outlive the object; the parser reads with the link's answer
    // grammar and writes with the program's keywords.
    TConfigurationFile(KovLibrary::TEncryption& cipher, KovLibrary::TXmlParser& parser,
                       KovLibrary::TMutex& lock, TConfigurationFileHost& host,
                       KovLibrary::TConsole* console = nullptr)
        : m_cipher(cipher), m_parser(parser), m_lock(lock), m_host(host), m_console(console)
    {
    }

    // Writes the location's configuration to a new file beside the path, syncs it and puts
    // it in place of the old one, which stays as it was on any failure (reported to the user).
    // The old one becomes the good copy beside it when it is good (TGoodCopy::Replace); when it
    // is not, it is kept aside and the user told where. A file put in place whose folder could
    // not be synced is told as such and gives false: not on the disk for certain.
    [[nodiscard]] bool SaveConfigurationFile(const std::string& path, const TVynLocation* location,
                                             bool encrypt, const std::string& password);
    // The document; a null location writes nothing. Ends with the default key installed.
    [[nodiscard]] bool WriteConfiguration(TFileStream& stream, const TVynLocation* location, bool encrypt);
    void WriteKindList(TFileStream& stream, const TVynLocation& location, std::uint8_t kind, bool list,
                       bool encrypt);
    // Every kind of the kind order, then the MSN and CLIP lists.
    void WriteKindLists(TFileStream& stream, const TVynLocation& location, bool encrypt);
    // Eight numbered elements of the texts (MSN or CLIP), empty elements for empty texts.
    void WriteNumberList(TFileStream& stream, std::uint16_t element, const std::array<std::string, 8>& texts,
                         bool encrypt);
    // Writes the buffer out block by block, each padded with zeros to whole cipher blocks and
    // enciphered when asked, and empties it.
    void FlushBuffer(KovLibrary::TBuffer& buffer, TFileStream& stream, bool encrypt);

    // Reads the file into the parser: true when a document was read. A signed file is read
    // under the data password, or another one the user gives (asked for until it matches or
    // the user gives up); an unsigned file under the default key. A file that is not good
    // (damaged, a part of it unreadable, or not the bytes the program saved there) is said to
    // be so and its good copy offered: Yes reads the copy (asking for its password when it is
    // under another one), No reads what there is of the file, and nothing when it is not whole.
    // Without a copy a file that is not whole reaches no handler. LastRead is of the file read
    // last.
    bool LoadConfigurationFile(const std::string& path, const std::string& locationKey, bool decrypt);
    T_ConfigurationRead LastRead() const { return m_lastRead; }
    // Of the last document read: parts no element could take (elements of unknown names, text
    // beside elements), left out. A file with any is read, and the user told.
    std::size_t UnreadableParts() const { return m_unreadableParts; }
    // Of those, elements of plain names this version does not know (a later version's).
    std::size_t UnknownParts() const { return m_unknownParts; }
    // Reads the document from the offset under the key the cipher holds (the caller holds the
    // lock).
    T_ConfigurationRead ReadConfigurationStream(TFileStream& stream, std::size_t offset, bool decrypt);

    // Enciphers every signed file of the list that opens under the old password anew under the
    // new one. All are written whole, synced and closed beside their old files first; only then
    // are they put in place, one after the other. A failure while writing leaves every file as
    // it was (under the old password); one while putting them in place stops there and puts
    // the files put in place so far back under the old password, so that all are under it
    // unless that fails too.
    //
    // beforePutInPlace, when given, is called once every file is written, before the first is
    // put in place, with the paths of those to be; a path it returns (what failed) ends it
    // there as a failure while writing.
    using T_BeforePutInPlace = std::function<std::string(const std::vector<std::string>& written)>;
    [[nodiscard]] T_ReencipherResult ReencipherFiles(const std::vector<std::string>& paths,
                                                     const std::string& oldPassword,
                                                     const std::string& newPassword,
                                                     const T_BeforePutInPlace& beforePutInPlace = {});
    // The signature enciphered as a file signed under the password carries it. Files under one
    // password carry the same, so it tells which a file is under without the password.
    std::string SignatureUnder(const std::string& password);
    // The enciphered signature of the signed file at the path; empty when it is not one or
    // cannot be read.
    static std::string SignatureOf(const std::string& path);

    // Counted writes of the next saves fail from that one on; 0 never. For tests.
    void SetWriteFault(std::size_t failAt) { m_failAt = failAt; }
    // What puts a written file in place; std::rename unless a test sets another.
    void SetRename(int (*rename)(const char* from, const char* to)) { m_rename = rename; }

    // Longest document read; a longer file is taken as damaged.
    static constexpr std::size_t maxDocument = 256u * 1024 * 1024;

private:
    class TDecipherRuns;
    // A file read whole and judged, not yet given to the parser.
    struct T_Document
    {
        std::vector<unsigned char> bytes; // the file; the document deciphered in place
        std::size_t offset{0};            // where the document starts
        std::string password;             // that opened a signed file
        T_KnownVersion version;           // where the file lay and its digest
        T_Provenance provenance{T_Provenance::Unknown};
        std::size_t damagedParts{0};
        std::size_t unknownParts{0};
        // Bytes the program wrote are parsed as they are deciphered: the runs still going, which
        // keep the file key in the cipher and the lock held until they end. Their parts are
        // counted once they have.
        std::shared_ptr<TDecipherRuns> deciphering;
    };
    enum class T_Signature
    {
        Matches,
        Damaged, // some of its blocks match: the password is right, the signature damaged
        Other,   // under another password
    };

    // Reads and judges the file (path, or the copy of the file at main) into the document, not
    // the parser: true when it is whole; missing tells a file that is not there. A password
    // other than the data password and declined is not offered as the data password.
    bool ReadFile(const std::string& path, const std::string& main, bool decrypt, bool& missing,
                  T_Document& document, const std::string& firstPassword, const std::string& declined);
    // Whether the document (deciphered) is one whole document; counts its parts no element takes.
    // With digest given, it is set to the digest of the bytes as read when they are deciphered
    // (left as it was otherwise: the bytes are then still as read), and the document's
    // provenance is taken from the digests kept beside main: bytes the program wrote there are
    // whole without a second parse, and are left deciphering for the parser (their parts are
    // still counted: a later version may have written them).
    T_ConfigurationRead JudgeDocument(T_Document& document, bool decrypt, std::string* digest,
                                      const std::string& main = {});
    // Hands the document to the parser and tells the user of parts it left out.
    void Parse(T_Document& document, const std::string& path);
    // Whether the copy of the file at path may be offered: good, or under a password not yet given.
    bool CopyOffered(const std::string& path, const std::string& password);
    // Whether the bytes of a file are a whole document with no damaged part under the password
    // (signed) or the default key (unsigned); deciphers them in place.
    bool ReadsWhole(std::vector<unsigned char>& bytes, const std::string& password);
    // Whether the enciphered signature of the file matches under the password's file key.
    bool SignatureMatches(TFileStream& stream, const std::string& password);
    T_Signature CheckSignature(const unsigned char* enciphered, const std::string& password);
    // Asks for passwords until one opens the file (the enciphered signature); false when the
    // user gives up or the signature is damaged under the data password (damaged set).
    bool AskFilePassword(const unsigned char* enciphered, std::string& password, bool& damaged);
    void OfferAsDataPassword(const std::string& password);
    // The file under the new password in a replacement beside it; null when it is not under the
    // old password (skipped set) or on a failure.
    std::unique_ptr<KovLibrary::TFileReplacement> Reencipher(const std::string& path,
                                                             const std::string& oldPassword,
                                                             const std::string& newPassword, bool& skipped);
    // Enciphers the files of the result put in place under the new password back under the
    // old one, moving them to the unchanged ones.
    void RollBack(T_ReencipherResult& result, const std::string& oldPassword, const std::string& newPassword);
    // Keys the cipher with the text's record (the default one for the empty text).
    void InstallKey(std::string_view text);

    KovLibrary::TEncryption& m_cipher;
    KovLibrary::TXmlParser& m_parser;
    KovLibrary::TMutex& m_lock;
    TConfigurationFileHost& m_host;
    KovLibrary::TBuffer m_fileBuffer{128};
    T_ConfigurationRead m_lastRead{T_ConfigurationRead::Read};
    std::size_t m_unreadableParts{0};
    std::size_t m_unknownParts{0};
    // What the program knows of the files it read or wrote, by path.
    std::map<std::string, T_KnownVersion> m_known;
    std::size_t m_failAt{0};
    int (*m_rename)(const char*, const char*){nullptr};
    KovLibrary::TConsole* m_console;
};

// Whether the text is one whole configuration document (LOCATION opened and closed, every
// tag matched), read with the program's keywords and no handlers.
bool IsWholeConfigurationDocument(const unsigned char* data, std::size_t length);
