#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The good copy kept beside a file of the user's ("<file>.bak"): the last version of the file
// that still read whole when a save replaced it, offered when the file itself no longer reads.
// A version that does not read (damaged on disk, or left by a save after a failed read) never
// takes the copy's place. GUI thread only.
class TGoodCopy final
{
public:
    // Whether the bytes of a version read whole; it may change them (decipher in place).
    using T_IsGood = std::function<bool(std::vector<unsigned char>& bytes)>;
    using T_RenameFunction = int (*)(const char* from, const char* to);

    // Longest version looked at; a longer one is taken as not good.
    static constexpr std::size_t maxFile = 256u * 1024 * 1024;

    static std::string CopyOf(const std::string& path) { return path + ".bak"; }

    // Puts a new version of the file in place through commit (true when it did) and keeps the
    // copy: the version replaced when it still reads whole, else, when there was no copy yet,
    // the new one. The copy failing to be written never fails the save.
    static bool Replace(const std::string& path, const T_IsGood& isGood, const std::function<bool()>& commit,
                        T_RenameFunction rename = nullptr);

    // The whole regular file of at most maxBytes; false when it is missing or cannot be read.
    static bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes,
                         std::size_t maxBytes = maxFile);
    // The same; missing tells a file that is not there (a link to nothing counts as missing).
    static bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxBytes,
                         bool& missing);
    // When the file was last written, as "dd-mm-yyyy hh:mm" of local time; "?" when unknown.
    static std::string SavedAt(const std::string& path);
};
