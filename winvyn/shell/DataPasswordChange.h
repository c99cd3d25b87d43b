#pragma once

#include "kov/crypto/Encryption.h"
#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/model/ProgramSettings.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/shell/WinVynDB.h"

#include <string>
#include <vector>

// A change of the data password over everything that holds it: the location files and their
// good copies, enciphered under it, and the program database with its good copy, which store
// it sealed for this machine (AdapterSecret).
//
// A change is one unit by a journal in the program folder, naming the files and both passwords
// (sealed), written and synced before the first file changes and removed once the last one has:
// a journal found means a change that did not end, and Recover undoes it (every file back under
// the old password, the database holding the old one). One rule, whatever point the change was
// cut at. GUI thread only.
class TDataPasswordChange final
{
public:
    static constexpr const char* journalName = "DataPassword.journal";

    // Everything given must outlive the object; the cipher holds the program's default key,
    // which it holds again after every call.
    TDataPasswordChange(TWinVynDB& db, KovLibrary::TEncryption& cipher, const T_ProgramSettings& settings,
                        const TStrings& adapterNames, const TStrings& adapterMacs, TConfigurationFile& files);

    // Enciphers the files under the old password anew under the new one and stores the new one,
    // sealed for the adapter named, in the database, whose good copy is made anew from it. On a
    // failure (its path in failed) the files are put back under the old password as far as
    // they can be, and the journal stays while any is not, for the next start to finish.
    T_ReencipherResult Change(const std::vector<std::string>& paths, const std::string& oldPassword,
                              const std::string& newPassword, const std::string& adapterName);

    enum class T_Recovery
    {
        None,   // no change was left
        Undone, // a change left was undone
        Failed, // one was left and could not be undone (yet): the journal stays
    };
    // Undoes the change a journal names, and removes what writers killed meanwhile left beside
    // its files.
    T_Recovery Recover();

    std::string JournalPath() const;
    // Where a save of the database by Change or Recover kept the version it replaced, that
    // version not being good (TGoodCopy); empty when none was kept.
    const std::string& KeptAside() const { return m_keptAside; }
    // Whether the program folder holds a journal (what killed writers of one left goes).
    static bool Left(const std::string& programFolder);

private:
    struct T_Journal
    {
        std::string adapterName;
        std::string oldSealed;
        std::string newSealed;
        std::vector<std::string> paths;
    };

    bool WriteJournal(const T_Journal& journal);
    bool ReadJournal(T_Journal& journal);
    bool RemoveJournal();
    // Stores the sealed password in the database and makes its good copy anew, forgetting the
    // versions that held another one.
    bool StorePassword(const std::string& adapterName, const std::string& sealed);
    // The password sealed under the adapter's key, or unsealed; empty when it cannot be.
    std::string Seal(const std::string& adapterName, const std::string& password);
    std::string Unseal(const std::string& adapterName, const std::string& sealed);

    TWinVynDB& m_db;
    KovLibrary::TEncryption& m_cipher;
    const T_ProgramSettings& m_settings;
    const TStrings& m_adapterNames;
    const TStrings& m_adapterMacs;
    TConfigurationFile& m_files;
    std::string m_keptAside;
};
