#include "winvyn/shell/DataPasswordChange.h"

#include "kov/runtime/Buffer.h"
#include "kov/runtime/Convert.h"
#include "kov/runtime/FileReplacement.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/shell/AdapterSecret.h"
#include "winvyn/shell/EncryptedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
// The first line of a journal; a file without one of them is not one. The first version named
// the files only, every one to be put back, and carried nothing to find damage by.
constexpr std::string_view journalHeading = "WinVyn data password change 2";
constexpr std::string_view firstJournalHeading = "WinVyn data password change 1";
// Marks a file the change puts under the new password, or one it passes over.
constexpr char changedMark = '+';
constexpr char passedMark = '-';
// Starts the last line: the digest of every line before it.
constexpr char digestMark = '=';

// One line a field: a line break or backslash in a path is escaped.
std::string Escaped(const std::string& text)
{
    std::string line;
    for (const char c : text)
    {
        if (c == '\\' || c == '\n')
            line += '\\';
        line += c == '\n' ? 'n' : c;
    }
    return line + '\n';
}

// The next line, unescaped; false at the end of the text (or of its last whole line).
bool NextLine(const std::string& text, std::size_t& from, std::string& line)
{
    line.clear();
    for (std::size_t i = from; i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            from = i + 1;
            return true;
        }
        if (text[i] == '\\' && i + 1 < text.size())
            line += text[++i] == 'n' ? '\n' : text[i];
        else
            line += text[i];
    }
    return false;
}

std::string Hex(const std::string& bytes)
{
    const std::unique_ptr<char[]> text(
        CharToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    return text ? std::string(text.get()) : std::string();
}

std::string DigestOf(std::string_view text)
{
    return TFileDigest::Of(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Gone for good: nothing is left there to put back. Any other failure to look is not.
bool Gone(const std::string& path)
{
    return ::access(path.c_str(), F_OK) != 0 && errno == ENOENT;
}
} // namespace

TDataPasswordChange::TDataPasswordChange(TWinVynDB& db, TEncryption& cipher,
                                         const T_ProgramSettings& settings, const TStrings& adapterNames,
                                         const TStrings& adapterMacs, TConfigurationFile& files)
    : m_db(db), m_cipher(cipher), m_settings(settings), m_adapterNames(adapterNames),
      m_adapterMacs(adapterMacs), m_files(files)
{
}

std::string TDataPasswordChange::JournalPath() const
{
    return m_db.ProgramFolder() + "/" + journalName;
}

bool TDataPasswordChange::Left(const std::string& programFolder)
{
    const std::string path = programFolder + "/" + journalName;
    TFileReplacement::RemoveStaleTemporaries(path);
    return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT;
}

T_ReencipherResult TDataPasswordChange::Change(const std::vector<std::string>& paths,
                                               const std::string& oldPassword, const std::string& newPassword,
                                               const std::string& adapterName)
{
    T_ReencipherResult result;
    // A change left by an earlier run is undone first: the journal names only one.
    if (const T_Recovery left = Recover(); left == T_Recovery::Failed || left == T_Recovery::Impossible)
    {
        result.failed = JournalPath();
        return result;
    }
    T_Journal journal{adapterName,
                      Seal(adapterName, oldPassword),
                      Seal(adapterName, newPassword),
                      Hex(m_files.SignatureUnder(oldPassword)),
                      Hex(m_files.SignatureUnder(newPassword)),
                      {}};
    for (const std::string& path : paths)
        journal.files.emplace_back(path, false);
    if (journal.oldSealed.empty() || journal.newSealed.empty() || !WriteJournal(journal))
    {
        result.failed = JournalPath();
        return result;
    }
    // Only the files written anew are to be put back: one passed over is under a password of
    // its own, which an undo must not take from it.
    const auto mark = [&](const std::vector<std::string>& written)
    {
        for (auto& [path, changed] : journal.files)
            changed = std::find(written.begin(), written.end(), path) != written.end();
        return WriteJournal(journal) ? std::string() : JournalPath();
    };
    result = m_files.ReencipherFiles(paths, oldPassword, newPassword, mark);
    if (!result.failed.empty())
    {
        // Put back whole: nothing is left to undo, and a journal that stays only makes the next
        // start find the files as they are. Else it stays for the next start.
        if (result.reenciphered.empty())
            m_journalLeft = !RemoveJournal();
        return result;
    }
    const std::string adapterBefore = m_db.adapterName;
    const std::string sealedBefore = m_db.dataPassword;
    if (StorePassword(adapterName, journal.newSealed))
    {
        // The database and the files agree: the change is done whatever becomes of its journal,
        // which the next start removes when it finds them so.
        m_journalLeft = !RemoveJournal();
        return result;
    }
    // The database could not take the new password: everything goes back under the old one.
    result.failed = m_db.ProgramFolder() + "/" + customersDbName;
    m_db.adapterName = adapterBefore;
    m_db.dataPassword = sealedBefore;
    if (Recover() == T_Recovery::Undone)
        result.reenciphered.clear();
    m_db.adapterName = adapterBefore;
    m_db.dataPassword = sealedBefore;
    return result;
}

TDataPasswordChange::T_Recovery TDataPasswordChange::Recover(const std::vector<std::string>& files)
{
    m_standing = {};
    m_journalLeft = false;
    if (!Left(m_db.ProgramFolder()))
        return T_Recovery::None;
    T_Journal journal;
    switch (ReadJournal(journal))
    {
    case T_FileRead::Read:
        break;
    case T_FileRead::Changed:
        return CannotUndo(nullptr, files);
    default:
        // Not to be read now is not damaged: the next start tries again.
        return T_Recovery::Failed;
    }
    // Of the files, their copies and the digests kept beside them.
    for (const auto& [file, changed] : journal.files)
        TGoodCopy::RemoveStaleTemporaries(TGoodCopy::FileOf(file));
    if (Finished(journal))
    {
        // Only the journal's removal did not last; the copy of the database may still be of
        // the version before. Finished once it is not: a journal that stays only makes the
        // next start find it finished again.
        if (!MakeProgramDatabaseCopyAnew(m_db.ProgramFolder(), m_cipher))
            return T_Recovery::Failed;
        m_journalLeft = !RemoveJournal();
        return T_Recovery::Finished;
    }
    const std::string oldPassword = Unseal(journal.adapterName, journal.oldSealed);
    const std::string newPassword = Unseal(journal.adapterName, journal.newSealed);
    if (oldPassword.empty() || newPassword.empty())
        return CannotUndo(&journal, files);
    // Those the change put under the new password go back; of them, one not put in place yet
    // is passed over as under the old one already, and one gone is done with.
    std::vector<std::string> back;
    for (const auto& [file, changed] : journal.files)
        if (changed && !Gone(file))
            back.push_back(file);
    if (!m_files.ReencipherFiles(back, newPassword, oldPassword).failed.empty())
        return T_Recovery::Failed;
    if (!StorePassword(journal.adapterName, journal.oldSealed))
        return T_Recovery::Failed;
    // Undone: a journal that stays only makes the next start find it undone already.
    m_journalLeft = !RemoveJournal();
    return T_Recovery::Undone;
}

bool TDataPasswordChange::Finished(const T_Journal& journal) const
{
    // A journal of the version before tells no signatures to know the files by.
    if (journal.newSignature.empty() || m_db.adapterName != journal.adapterName ||
        m_db.dataPassword != journal.newSealed)
        return false;
    for (const auto& [file, changed] : journal.files)
        if (changed && !Gone(file) && Hex(TConfigurationFile::SignatureOf(file)) != journal.newSignature)
            return false;
    return true;
}

TDataPasswordChange::T_Recovery TDataPasswordChange::CannotUndo(const T_Journal* journal,
                                                                const std::vector<std::string>& files)
{
    m_standing.journalDamaged = journal == nullptr;
    if (journal)
    {
        m_standing.adapterName = journal->adapterName;
        for (const auto& [file, changed] : journal->files)
        {
            if (Gone(file))
                continue;
            if (journal->oldSignature.empty())
            {
                m_standing.underEither.push_back(file);
                continue;
            }
            const std::string signature = Hex(TConfigurationFile::SignatureOf(file));
            if (signature == journal->oldSignature)
                m_standing.underOld.push_back(file);
            else if (signature == journal->newSignature)
                m_standing.underNew.push_back(file);
            else
                m_standing.underOther.push_back(file);
        }
    }
    else
    {
        // The password the database holds is the one the program opens them with.
        const std::string stored = Unseal(m_db.adapterName, m_db.dataPassword);
        const std::string storedSignature = stored.empty() ? std::string() : m_files.SignatureUnder(stored);
        for (const std::string& file : files)
        {
            TGoodCopy::RemoveStaleTemporaries(TGoodCopy::FileOf(file));
            if (Gone(file))
                continue;
            if (storedSignature.empty())
                m_standing.underEither.push_back(file);
            else if (TConfigurationFile::SignatureOf(file) == storedSignature)
                m_standing.underStored.push_back(file);
            else
                m_standing.underOther.push_back(file);
        }
    }
    // Kept, not removed: with its network card back, what it holds may still be of use. Told
    // either way: a journal that cannot be put aside is where it was, and its rename not synced
    // may only bring it back to be told again.
    const std::string path = JournalPath();
    m_standing.keptJournal = TGoodCopy::AsideName(path);
    if (m_standing.keptJournal.empty() || std::rename(path.c_str(), m_standing.keptJournal.c_str()) != 0)
    {
        m_standing.keptJournal = path;
        m_standing.journalStays = true;
    }
    else if (!TFileReplacement::SyncFolder(m_db.ProgramFolder()))
        m_journalLeft = true;
    return T_Recovery::Impossible;
}

bool TDataPasswordChange::WriteJournal(const T_Journal& journal)
{
    std::string text = Escaped(std::string(journalHeading)) + Escaped(journal.adapterName) +
                       Escaped(journal.oldSealed) + Escaped(journal.newSealed) +
                       Escaped(journal.oldSignature) + Escaped(journal.newSignature);
    for (const auto& [path, changed] : journal.files)
        text += (changed ? changedMark : passedMark) + Escaped(path);
    text += digestMark + DigestOf(text) + '\n';
    TBuffer buffer;
    buffer.Append(reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<std::uint32_t>(text.size()));
    // Synced and its folder synced before the first file changes.
    return WriteEncryptedFile(JournalPath(), buffer, m_cipher);
}

T_FileRead TDataPasswordChange::ReadJournal(T_Journal& journal)
{
    TBuffer buffer;
    if (const T_FileRead read = ReadEncryptedFile(JournalPath(), buffer, m_cipher); read != T_FileRead::Read)
        return read;
    return ParseJournal(buffer, journal) ? T_FileRead::Read : T_FileRead::Changed;
}

bool TDataPasswordChange::ParseJournal(TBuffer& buffer, T_Journal& journal)
{
    if (buffer.Count() != 1)
        return false;
    const TBufferData* block = buffer.First();
    const std::string text(reinterpret_cast<const char*>(block->Data()), block->Length());
    std::size_t from = 0;
    std::string heading;
    if (!NextLine(text, from, heading) || (heading != journalHeading && heading != firstJournalHeading) ||
        !NextLine(text, from, journal.adapterName) || !NextLine(text, from, journal.oldSealed) ||
        !NextLine(text, from, journal.newSealed) || journal.oldSealed.empty() || journal.newSealed.empty())
        return false;
    if (heading == firstJournalHeading)
    {
        // The blanks that fill the last cipher block follow the last line.
        for (std::string path; NextLine(text, from, path);)
            journal.files.emplace_back(path, true);
        return true;
    }
    if (!NextLine(text, from, journal.oldSignature) || !NextLine(text, from, journal.newSignature))
        return false;
    for (std::string line;;)
    {
        const std::size_t start = from;
        if (!NextLine(text, from, line) || line.empty())
            return false;
        if (line[0] == digestMark)
            return line.substr(1) == DigestOf(std::string_view(text).substr(0, start));
        if (line[0] != changedMark && line[0] != passedMark)
            return false;
        journal.files.emplace_back(line.substr(1), line[0] == changedMark);
    }
}

bool TDataPasswordChange::RemoveJournal()
{
    const std::string path = JournalPath();
    if (std::remove(path.c_str()) != 0 && errno != ENOENT)
        return false;
    return TFileReplacement::SyncFolder(m_db.ProgramFolder());
}

bool TDataPasswordChange::StorePassword(const std::string& adapterName, const std::string& sealed)
{
    m_db.adapterName = adapterName;
    m_db.dataPassword = sealed;
    std::string keptAside;
    const bool saved = SaveProgramDatabase(m_db, m_cipher, nullptr, &keptAside);
    if (m_keptAside.empty())
        m_keptAside = keptAside;
    return saved && MakeProgramDatabaseCopyAnew(m_db.ProgramFolder(), m_cipher);
}

std::string TDataPasswordChange::Seal(const std::string& adapterName, const std::string& password)
{
    const int adapter = FindAdapter(m_adapterNames, adapterName);
    if (adapter < 0)
        return {};
    return EncipherForAdapter(m_cipher, m_adapterMacs.Strings(adapter), password, m_settings);
}

std::string TDataPasswordChange::Unseal(const std::string& adapterName, const std::string& sealed)
{
    const int adapter = FindAdapter(m_adapterNames, adapterName);
    if (adapter < 0)
        return {};
    return DecipherForAdapter(m_cipher, m_adapterMacs.Strings(adapter), sealed, m_settings).value_or("");
}
