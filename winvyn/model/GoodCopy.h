#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct stat;

namespace KovLibrary
{
class Sha256;
}

// The digest by which the program knows the bytes of a version it wrote: SHA-256 as 64 hex digits.
class TFileDigest final
{
public:
    TFileDigest();
    ~TFileDigest();
    TFileDigest(const TFileDigest&) = delete;
    TFileDigest& operator=(const TFileDigest&) = delete;

    void Update(const unsigned char* data, std::size_t length);
    // The digest of everything given since the start; starts afresh.
    std::string Text();

    static std::string Of(const unsigned char* data, std::size_t length);

private:
    std::unique_ptr<KovLibrary::Sha256> m_sha;
};

// What the program knows of the version at a path that it last read or wrote there: where it
// lay and the digest of its bytes, and whether it was good. Only a version of those very bytes
// (its digest taken again) is that one; where it lies spares only judging it again.
struct T_KnownVersion
{
    std::uint64_t device{0};
    std::uint64_t inode{0};
    std::uint64_t size{0};
    std::int64_t modified{0}; // nanoseconds
    std::int64_t changed{0};  // of the inode, nanoseconds: no tool puts it back
    std::string digest;       // empty: nothing known
    bool good{false};

    static T_KnownVersion Of(const struct stat& info, std::string digest, bool good);
    bool Matches(const struct stat& info) const;
};

// Whether bytes read from a file or its copy are a version the program put there.
enum class T_Provenance
{
    Written, // their digest is kept beside the file
    Changed, // digests are kept beside it, and theirs is none of them: damaged, or changed outside
    Unknown, // nothing kept beside (an older program's file, one copied in): only the format judges
};

// The good copy kept beside a file of the user's ("<file>.bak"): the version a save replaced
// while it was good, with that version's own times. Good is a version the program wrote there
// (its digest is kept beside, "<file>.sum", listing the file's and the copy's) or, where nothing
// is kept beside, one the format check takes. A version that is not good never takes the copy's
// place; a save over it keeps it aside as "<file>.unreadable-<time>". GUI thread only.
class TGoodCopy final
{
public:
    // The format's check of the bytes of a version; it may change them (decipher in place).
    using T_IsGood = std::function<bool(std::vector<unsigned char>& bytes)>;
    using T_RenameFunction = int (*)(const char* from, const char* to);

    // Longest version looked at; a longer one is taken as not good.
    static constexpr std::size_t maxFile = 256u * 1024 * 1024;

    static std::string CopyOf(const std::string& path) { return path + ".bak"; }
    // The file whose copy the version at the path is, or the path itself: whose digests it has.
    static std::string FileOf(const std::string& version);
    // The digests of the versions at the path and at its copy.
    static std::string DigestsOf(const std::string& path) { return path + ".sum"; }

    // Of bytes read from the file at path, or from its copy.
    static T_Provenance ProvenanceOf(const std::string& path, const std::string& digest);
    // Whether a version read from the file at path, or from its copy, is good (see the class).
    static bool IsGood(const std::string& path, std::vector<unsigned char>& bytes, const T_IsGood& isGood);
    // The same, of bytes whose digest is taken already.
    static bool IsGood(const std::string& path, const std::string& digest, std::vector<unsigned char>& bytes,
                       const T_IsGood& isGood);

    // A version read whole: its bytes, their digest and where it lay (no digest when it could
    // not be read).
    struct T_Version
    {
        T_KnownVersion where;
        std::vector<unsigned char> bytes;
    };
    // The version at the path, for a save to read while it writes the new one.
    static T_Version ReadVersion(const std::string& path);

    struct T_Replaced
    {
        bool committed{false};
        // Committed, but the file's folder could not be synced: in place until a crash.
        bool unsynced{false};
        // Committed without a copy where there was none: the next save makes it.
        bool uncopied{false};
        // Where the version replaced was kept aside, not being good; empty when it was good. Not
        // committed, only when the version no longer lies at the path (then it is only there).
        std::string keptAside;
    };
    // Puts a new version (bytes of that digest) in place through commit (committed when it did)
    // and keeps the copy: the version replaced when it is good, else the copy stays (known as
    // good only when it was) and the version replaced is kept aside first (a save that cannot
    // keep it does not commit); the new one when there was no copy. A good version replaced
    // stays known as written until the new one is in place; a new one whose digest cannot be
    // kept beside is not committed. The version replaced is read and its digest taken; known,
    // what the program knows of the version at the path, spares judging it again when it is
    // of the same place and digest, and is made the new one's. readAhead, the version read
    // from the path during this save, is taken for it while it still lies there unchanged.
    // placed, when given, tells whether a commit that failed put the new version in place all
    // the same (its folder not synced): that is committed, and unsynced.
    [[nodiscard]] static T_Replaced Replace(const std::string& path, const std::string& newDigest,
                                            const T_IsGood& isGood, const std::function<bool()>& commit,
                                            T_RenameFunction rename = nullptr,
                                            T_KnownVersion* known = nullptr, T_Version* readAhead = nullptr,
                                            const std::function<bool()>& placed = {},
                                            const std::function<void(const std::string&)>& tellingAside = {});

    // Keeps the version at the path beside it under AsideName, with its times; the name, empty
    // when it could not be kept.
    // telling, when given, is handed the name before the version is kept under it: a stop in
    // between leaves no name untold.
    [[nodiscard]] static std::string KeepAside(const std::string& path,
                                               const std::function<void(const std::string&)>& telling = {});
    // A name beside the path that nothing has yet, to keep a version that is not good under:
    // "<path>.<mark>-<yyyymmdd-hhmmss>", a number added when that is taken.
    static std::string AsideName(const std::string& path, const char* mark = "unreadable");
    // A copy whose file is gone is that file's: a new file of the name is never to be offered
    // it. Before such a file is saved, the copy is moved aside (movedTo names where) unless
    // known, what the program last knew of the file at the path, is a version the digests list:
    // then it is the same file, lost, and the copy stays its own. False when it could not be
    // moved; nothing to do (a file there, no copy) is true with movedTo empty. telling, when
    // given, is handed the name before the copy moves: a stop in between leaves no name untold.
    [[nodiscard]] static bool
    SetAsideCopyOfAnother(const std::string& path, const T_KnownVersion* known, std::string& movedTo,
                          T_RenameFunction rename = nullptr,
                          const std::function<void(const std::string&)>& telling = {});

    // For versions put at the path or its copy by other means than Replace (a good version
    // enciphered anew under another password): Expect each one's digest before it is put in
    // place, so that a crash in between leaves it known; Settle once all are, to forget the
    // versions replaced.
    [[nodiscard]] static bool Expect(const std::string& path, const std::string& digest);
    [[nodiscard]] static bool Settle(const std::string& path);
    // Makes the copy anew from the version at the path when that is good, and forgets every
    // other version: what a copy under an old password must give way to. False when it is not
    // good or the copy could not be made (the copy then stays as it was).
    [[nodiscard]] static bool MakeCopyAnew(const std::string& path, const T_IsGood& isGood);

    // Removes what saves of the file killed in the middle left beside it, its copy and its digests.
    static void RemoveStaleTemporaries(const std::string& path);
    // What a start does before it reads anything under the folder: removes what killed writers
    // left anywhere under it, and the digests of files that are gone with their copies (what
    // a first save killed before its file was in place leaves).
    static void RemoveStaleTemporariesUnder(const std::string& folder);

    // A file and its companions (copy, digests) go together. What was not removed or renamed:
    // each name with its reason (errno), in the order tried; empty when all were.
    struct T_Unmoved
    {
        std::string path;
        int error{0};
    };
    // Removes the file with its digests and its copy, the file last: one stopped in between
    // leaves the file with less beside it, never companions of no file. The file stays when
    // any of them could not be removed.
    [[nodiscard]] static std::vector<T_Unmoved> Remove(const std::string& path);
    // Renames the file, then its copy and digests, to a name none of them has: a copy or digests
    // under the new name (a lost file's) take the name as a file would (EEXIST). Nothing is
    // renamed when the file could not be (the first name given back is then the file's own).
    [[nodiscard]] static std::vector<T_Unmoved> Rename(const std::string& from, const std::string& to);

    // The whole regular file of at most maxBytes; false when it is missing or cannot be read.
    static bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes,
                         std::size_t maxBytes = maxFile);
    // The same; missing tells a file that is not there (a link to nothing counts as missing),
    // where, when given, where the file read lay.
    static bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxBytes,
                         bool& missing, struct stat* where = nullptr);
    // When the file was last written, as "dd-mm-yyyy hh:mm" of local time; "?" when unknown. Of
    // the copy: when its content was saved.
    static std::string SavedAt(const std::string& path);
};
