#pragma once

#include "kov/crypto/Encryption.h"
#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/model/ProgramSettings.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/WinVynDB.h"

#include <string>
#include <utility>
#include <vector>

// A change of the data password over everything that holds it: the location files and their
// good copies, enciphered under it, and the program database with its good copy, which store
// it sealed for this machine (AdapterSecret).
//
// A change is one unit by a journal in the program folder, naming the files, whether the change
// puts each under the new password, and both passwords (sealed for the network card the change
// was made with). It is written and synced before the first file changes, marked once the files
// are written beside their old ones and before the first is put in place, and removed once the
// last one is: a journal found means a change that did not end, and Recover undoes it (the
// files it changed back under the old password, the database holding the old one). One rule,
// whatever point the change was cut at. GUI thread only.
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
    // they can be, and the journal stays while any is not, for the next start to finish. A
    // change left that cannot be undone is not (the journal's path in failed). Done once the
    // database and its copy hold the new password: a journal whose removal then fails or may
    // not last is JournalLeft, for the next start to remove.
    [[nodiscard]] T_ReencipherResult Change(const std::vector<std::string>& paths,
                                            const std::string& oldPassword, const std::string& newPassword,
                                            const std::string& adapterName);

    enum class T_Recovery
    {
        None,     // no change was left
        Undone,   // a change left was undone
        Finished, // one was left done but for its journal's removal, which is made now
        Failed,   // one was left and could not be undone yet (a file or the database could not be
                  // written): the journal stays for the next start
        // One was left that cannot be undone here: its journal cannot be read, or the network
        // card its passwords are sealed for is not in this machine. Its journal is kept aside,
        // so that it blocks no new change and is told once; Standing says where the files are.
        Impossible,
    };
    // Undoes the change a journal names, and removes what writers killed meanwhile left beside
    // its files. files: every configuration file, for a journal that cannot name them. A change
    // whose database and files hold its new password is Finished instead. Undone, Finished or
    // Impossible with a journal whose removal or rename aside may not last: JournalLeft.
    [[nodiscard]] T_Recovery Recover(const std::vector<std::string>& files = {});
    // After Change or Recover: the journal's removal or rename aside failed, or its folder was
    // not synced after it; the next start finds the change as it was left and says so again.
    bool JournalLeft() const { return m_journalLeft; }

    // Why a change left cannot be undone, and where its files stand, after Impossible. Files
    // gone are left out.
    struct T_Standing
    {
        bool journalDamaged{false}; // else the adapter is absent
        bool journalStays{false};   // it could not be put aside: keptJournal is where it is
        std::string adapterName;    // the journal's
        std::string keptJournal;    // where the journal is kept
        std::vector<std::string> underOld;
        std::vector<std::string> underNew;
        // Under the old password or the new one: a journal of an earlier version does not tell.
        std::vector<std::string> underEither;
        // A damaged journal: under the data password the database holds, or not.
        std::vector<std::string> underStored;
        // Under none of those, or not signed.
        std::vector<std::string> underOther;
    };
    const T_Standing& Standing() const { return m_standing; }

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
        // The signature as files under each password carry it (hex), to tell which a file is
        // under without the passwords; empty in a journal of an earlier version.
        std::string oldSignature;
        std::string newSignature;
        // Each file, and whether the change puts it under the new password. A journal of an
        // earlier version does not tell: every file may have been.
        std::vector<std::pair<std::string, bool>> files;
    };

    [[nodiscard]] bool WriteJournal(const T_Journal& journal);
    // Read, Changed (damaged: not one whole journal), or why it could not be read.
    T_FileRead ReadJournal(T_Journal& journal);
    static bool ParseJournal(KovLibrary::TBuffer& buffer, T_Journal& journal);
    [[nodiscard]] bool RemoveJournal();
    // Where the files stand, the journal kept aside where it can be: Impossible.
    T_Recovery CannotUndo(const T_Journal* journal, const std::vector<std::string>& files);
    // Whether the database holds the journal's new password and every file it changed is under it.
    bool Finished(const T_Journal& journal) const;
    // Stores the sealed password in the database and makes its good copy anew, forgetting the
    // versions that held another one.
    [[nodiscard]] bool StorePassword(const std::string& adapterName, const std::string& sealed);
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
    T_Standing m_standing;
    bool m_journalLeft{false};
};
