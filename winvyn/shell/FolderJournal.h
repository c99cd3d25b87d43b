#pragma once

#include <string>

class TWinVynDB;

// A folder's move or removal that goes with a change of the program database (a group or a
// location renamed or deleted), written ahead beside the database so that a stop between the
// two never leaves them apart. The database decides: Recover, at every start, puts the folder
// where the database on the disk names it (moved back or on, removed when nothing names it)
// and the journal goes. Folders are given as paths under the program folder's "Data".
class TFolderJournal
{
public:
    static constexpr const char* fileName = "Customers.db.folder";

    explicit TFolderJournal(std::string programFolder) : m_programFolder(std::move(programFolder)) {}

    // Puts the journal on the disk before the folder is touched; to empty: a removal. False,
    // with no journal, when it could not be written: nothing may then be begun.
    [[nodiscard]] bool Begin(const std::string& from, const std::string& to);
    // The folder stands where the database names it: its parents are synced and the journal
    // goes (nothing when Begin did not put it there). One that stays (a failed sync or unlink) is resolved by
    // the next start as above.
    void End();

    // Makes a change the journal left whole by what the database holds. False when the folder
    // could not be put in its place; the journal then stays for the next start.
    [[nodiscard]] static bool Recover(const std::string& programFolder, const TWinVynDB& db);
    // Whether a group or a location of the database has the folder (a path under "Data").
    static bool Names(const std::string& programFolder, const TWinVynDB& db, const std::string& folder);

private:
    std::string m_programFolder;
    std::string m_from;
    std::string m_to;
    bool m_begun{false};
};
