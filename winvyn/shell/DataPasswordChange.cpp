#include "winvyn/shell/DataPasswordChange.h"

#include "kov/runtime/Buffer.h"
#include "kov/runtime/FileReplacement.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/shell/AdapterSecret.h"
#include "winvyn/shell/EncryptedFile.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
// The first line of a journal; a file without it is not one.
constexpr std::string_view journalHeading = "WinVyn data password change 1";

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
    if (Recover() == T_Recovery::Failed)
    {
        result.failed = JournalPath();
        return result;
    }
    const T_Journal journal{adapterName, Seal(adapterName, oldPassword), Seal(adapterName, newPassword),
                            paths};
    if (journal.oldSealed.empty() || journal.newSealed.empty() || !WriteJournal(journal))
    {
        result.failed = JournalPath();
        return result;
    }
    result = m_files.ReencipherFiles(paths, oldPassword, newPassword);
    if (!result.failed.empty())
    {
        // Put back whole: nothing is left to undo. Else the journal stays for the next start.
        if (result.reenciphered.empty())
            RemoveJournal();
        return result;
    }
    const std::string adapterBefore = m_db.adapterName;
    const std::string sealedBefore = m_db.dataPassword;
    if (StorePassword(adapterName, journal.newSealed) && RemoveJournal())
        return result;
    // The database could not take the new password: everything goes back under the old one.
    result.failed = m_db.ProgramFolder() + "/" + customersDbName;
    if (Recover() != T_Recovery::Failed)
        result.reenciphered.clear();
    m_db.adapterName = adapterBefore;
    m_db.dataPassword = sealedBefore;
    return result;
}

TDataPasswordChange::T_Recovery TDataPasswordChange::Recover()
{
    if (!Left(m_db.ProgramFolder()))
        return T_Recovery::None;
    T_Journal journal;
    if (!ReadJournal(journal))
        return T_Recovery::Failed;
    const std::string oldPassword = Unseal(journal.adapterName, journal.oldSealed);
    const std::string newPassword = Unseal(journal.adapterName, journal.newSealed);
    if (oldPassword.empty() || newPassword.empty())
        return T_Recovery::Failed;
    // Of the files, their copies and the digests kept beside them.
    for (const std::string& file : journal.paths)
        TGoodCopy::RemoveStaleTemporaries(TGoodCopy::FileOf(file));
    // The files under the new password go back; those under the old one are passed over.
    if (!m_files.ReencipherFiles(journal.paths, newPassword, oldPassword).failed.empty())
        return T_Recovery::Failed;
    if (!StorePassword(journal.adapterName, journal.oldSealed) || !RemoveJournal())
        return T_Recovery::Failed;
    return T_Recovery::Undone;
}

bool TDataPasswordChange::WriteJournal(const T_Journal& journal)
{
    std::string text = Escaped(std::string(journalHeading)) + Escaped(journal.adapterName) +
                       Escaped(journal.oldSealed) + Escaped(journal.newSealed);
    for (const std::string& path : journal.paths)
        text += Escaped(path);
    TBuffer buffer;
    buffer.Append(reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<std::uint32_t>(text.size()));
    // Synced and its folder synced before the first file changes.
    return WriteEncryptedFile(JournalPath(), buffer, m_cipher);
}

bool TDataPasswordChange::ReadJournal(T_Journal& journal)
{
    TBuffer buffer;
    if (ReadEncryptedFile(JournalPath(), buffer, m_cipher) != T_FileRead::Read || buffer.Count() != 1)
        return false;
    const TBufferData* block = buffer.First();
    const std::string text(reinterpret_cast<const char*>(block->Data()), block->Length());
    std::size_t from = 0;
    std::string heading;
    if (!NextLine(text, from, heading) || heading != journalHeading ||
        !NextLine(text, from, journal.adapterName) || !NextLine(text, from, journal.oldSealed) ||
        !NextLine(text, from, journal.newSealed))
        return false;
    // The blanks that fill the last cipher block follow the last line.
    for (std::string path; NextLine(text, from, path);)
        journal.paths.push_back(path);
    return !journal.oldSealed.empty() && !journal.newSealed.empty();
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
