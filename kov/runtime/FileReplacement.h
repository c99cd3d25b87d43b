#pragma once

#include <cstddef>
#include <string>

namespace KovLibrary
{

// A new file written beside the one it replaces and put in its place only when it is whole:
// written, synced, renamed over the old one and the folder synced. A crash or a full disk
// never loses the old file. Not locked: one thread at a time.
//
// The new file is named "<file>.tmp-<pid>-XXXXXX" after the writing process and held locked
// while it is written, so that the next replacement of the file can tell what a killed
// writer left behind and remove it.
class TFileReplacement
{
public:
    // What puts the written file in place; std::rename unless a test sets another.
    using T_RenameFunction = int (*)(const char* from, const char* to);

    // Removes what writers of the path that are gone left, then creates the new file (0600)
    // beside the path; see IsOpen.
    explicit TFileReplacement(std::string path);
    // Removes the new file unless it was committed.
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The new file's descriptor, -1 when it could not be created; it stays the object's.
    int Handle() const { return m_fd; }
    // Writes everything, retrying short writes; false on an error or when not open.
    [[nodiscard]] bool Write(const void* data, std::size_t length);
    // Syncs and closes the new file, which waits for Commit; false on a failure, which removes
    // it. Many replacements can so be written before any is put in place without holding a
    // descriptor each. Once closed the new file is no longer locked: until it is committed,
    // a replacement of the same path made in this process takes it for a left one.
    [[nodiscard]] bool Close();
    // Syncs and closes the new file (unless Close did), renames it over the path and, with
    // syncFolder, syncs the folder; false on any failure. One before the rename leaves the old
    // file as it was and removes the new one; a failed sync of the folder leaves the new one in
    // place, where a crash may yet undo it.
    [[nodiscard]] bool Commit(T_RenameFunction rename = nullptr, bool syncFolder = true);
    // Whether Commit put the new file in place, its folder synced or not: a commit that failed
    // only at the folder's sync has replaced the old file all the same.
    bool Placed() const { return m_placed; }

    // What writing a whole file in one replacement came to.
    enum class T_Written
    {
        Not,      // the old file (or none) stays as it was
        Unsynced, // the new file is in place, but its folder's sync failed: a crash may undo it
        Done,
    };
    // The bytes put in place of the path in one replacement.
    [[nodiscard]] static T_Written WriteFile(const std::string& path, const void* data, std::size_t length,
                                             T_RenameFunction rename = nullptr);

    // Removes the new files of the path that a replacement left when its process ended
    // before it did (killed, power lost): those of a process that is gone, and those of
    // this process that no replacement holds. Only our own regular files named as above;
    // never the file itself. The count removed.
    static std::size_t RemoveStaleTemporaries(const std::string& path);
    // The same for every file in the folder and the folders under it: what a start removes.
    static std::size_t RemoveStaleTemporariesUnder(const std::string& folder);
    // Makes the folder and its missing parents, each one made private to the user (0700);
    // true when the folder is there.
    [[nodiscard]] static bool MakeFolders(const std::string& folder);
    // Writes everything to the descriptor, retrying short and interrupted writes.
    [[nodiscard]] static bool WriteAll(int fd, const void* data, std::size_t length);
    // Reads at the offset until length bytes or the end, retrying short and interrupted reads:
    // how many, or -1 on an error (left in errno).
    static long ReadAt(int fd, void* data, std::size_t length, std::size_t offset);
    // The folder part of a path ("." for a bare name).
    static std::string FolderOf(const std::string& path);
    // Syncs the folder, so that the renames made in it reach the disk.
    [[nodiscard]] static bool SyncFolder(const std::string& folder);

private:
    std::string m_path;
    std::string m_temporary;
    int m_fd{-1};
    // Closed and waiting to be committed.
    bool m_closed{false};
    bool m_placed{false};
};

} // namespace KovLibrary
