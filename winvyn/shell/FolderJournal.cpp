/*
 * Keeps a folder change and a database change together through a small file holding two paths.
 * Begin writes it before the folder is touched, and End deletes it once the parent folders are
 * synced. When a stop leaves it behind, Recover reads it at the next start, asks Names which path
 * the database knows, and finishes or undoes the change. The database must therefore be loaded
 * before Recover runs.
 */
#include "winvyn/shell/FolderJournal.h"

#include "kov/runtime/FileReplacement.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/WinVynDB.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

using KovLibrary::TFileReplacement;
namespace fs = std::filesystem;

namespace
{
// A journal larger than two paths is none of ours.
constexpr std::size_t largestJournal = 16384;

// Only folders the program keeps: below its data folder, without "." or "..".
bool IsDataPath(const std::string& programFolder, const std::string& path)
{
    // The trailing slash keeps a sibling such as "DataOld" out, and the size test refuses the data
    // folder itself, which a removal would otherwise delete whole.
    const std::string data = programFolder + "/Data/";
    if (!path.starts_with(data) || path.size() == data.size())
        return false;
    for (const auto& part : fs::path(path.substr(data.size())))
        if (part == "." || part == "..")
            return false;
    return true;
}

bool Exists(const std::string& path)
{
    std::error_code error;
    // The status of the link itself is read, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(path, error));
}
} // namespace

bool TFolderJournal::Begin(const std::string& from, const std::string& to)
{
    m_from = from;
    m_to = to;
    // Each path ends in a null character, so a removal is the path followed by two of them.
    // Recover needs both terminators to tell a whole journal from a cut one.
    std::string text = from;
    text += '\0';
    text += to;
    text += '\0';
    TFileReplacement journal(m_programFolder + "/" + fileName);
    m_begun = journal.Write(text.data(), text.size()) && journal.Commit();
    return m_begun;
}

void TFolderJournal::End()
{
    if (!m_begun)
        return;
    // Cleared before the syncs, so a second End does nothing even when this one returns early and
    // leaves the file.
    m_begun = false;
    // A rename or removal reaches the disk with its folder's sync; the journal goes only after.
    for (const std::string& path : {m_from, m_to})
        if (!path.empty() && !TFileReplacement::SyncFolder(TFileReplacement::FolderOf(path)))
            return;
    const std::string path = m_programFolder + "/" + fileName;
    if (::unlink(path.c_str()) == 0)
        static_cast<void>(TFileReplacement::SyncFolder(m_programFolder));
}

bool TFolderJournal::Names(const std::string& programFolder, const TWinVynDB& db, const std::string& folder)
{
    for (const TLocationDB* group = db.Groups().First(); group; group = group->Next())
    {
        const std::string groupFolder = programFolder + "/Data/" + group->Name();
        if (groupFolder == folder)
            return true;
        for (const TLocation* location = group->First(); location; location = location->Next())
            if (groupFolder + "/" + location->Name() == folder)
                return true;
    }
    return false;
}

bool TFolderJournal::Recover(const std::string& programFolder, const TWinVynDB& db)
{
    const std::string path = programFolder + "/" + fileName;
    TFileReplacement::RemoveStaleTemporaries(path);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return true;
    std::string text(largestJournal, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    file.close();
    const std::size_t end = text.find('\0');
    const std::string from = text.substr(0, end);
    // Without a second terminator the count runs past the end and substr takes the rest. The text
    // is then one character short of both lengths plus 2, and the test below refuses it.
    const std::string to =
        end == std::string::npos ? std::string() : text.substr(end + 1, text.find('\0', end + 1) - end - 1);
    bool placed = true;
    std::error_code error;
    // Only a whole journal is put in place (by a rename): any other is no change of ours.
    if (end != std::string::npos && text.size() == from.size() + to.size() + 2 &&
        IsDataPath(programFolder, from) && (to.empty() || IsDataPath(programFolder, to)))
    {
        if (to.empty())
        {
            // A removal the database did not take keeps the folder; one it took is finished.
            if (!Names(programFolder, db, from))
            {
                fs::remove_all(from, error);
                placed = !error;
            }
        }
        else
        {
            // The move counts as done only when the database names the new path and no longer the
            // old one; when it names both or neither, the folder belongs at the old path.
            const bool moved = Names(programFolder, db, to) && !Names(programFolder, db, from);
            const std::string& wanted = moved ? to : from;
            const std::string& other = moved ? from : to;
            // Renames only when the wanted path is free, so a folder already in place is left
            // alone and nothing is overwritten.
            if (!Exists(wanted) && Exists(other))
                fs::rename(other, wanted, error);
            placed = !error;
        }
        // The parents are synced before the journal is unlinked; otherwise a power loss could undo
        // the rename with no journal left to repeat it.
        for (const std::string& folder : {from, to})
            if (placed && !folder.empty())
                placed = TFileReplacement::SyncFolder(TFileReplacement::FolderOf(folder));
    }
    if (!placed)
        return false;
    // Also reached for a journal that was not whole, which is dropped without touching a folder. A
    // file that is already gone counts as removed.
    return (::unlink(path.c_str()) == 0 || errno == ENOENT) && TFileReplacement::SyncFolder(programFolder);
}
