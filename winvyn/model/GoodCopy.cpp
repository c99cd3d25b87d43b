#include "winvyn/model/GoodCopy.h"

#include "kov/crypto/Sha256.h"
#include "kov/runtime/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace KovLibrary;
namespace fs = std::filesystem;

namespace
{
// The digests file holds a few lines; anything longer is not ours.
constexpr std::size_t maxDigests = 4096;
constexpr std::size_t digestLength = 64;

bool IsDigest(const std::string& text)
{
    return text.size() == digestLength &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The digests kept beside the file; exists tells whether the file of them is there.
std::vector<std::string> ReadDigests(const std::string& path, bool& exists)
{
    std::vector<unsigned char> bytes;
    bool missing = false;
    exists = TGoodCopy::ReadFile(TGoodCopy::DigestsOf(path), bytes, maxDigests, missing) || !missing;
    std::vector<std::string> digests;
    std::string line;
    for (const unsigned char byte : bytes)
    {
        if (byte != '\n')
        {
            line += static_cast<char>(byte);
            continue;
        }
        if (IsDigest(line))
            digests.push_back(line);
        line.clear();
    }
    return digests;
}

// Put in place whole or not at all: when they cannot be written, the digests there stay, and
// so does every version they vouch for.
bool WriteDigests(const std::string& path, const std::vector<std::string>& digests)
{
    std::string text;
    for (const std::string& digest : digests)
        if (!digest.empty() && text.find(digest) == std::string::npos)
            text += digest + "\n";
    TFileReplacement file(TGoodCopy::DigestsOf(path));
    return file.Write(text.data(), text.size()) && file.Commit();
}

std::string DigestOfFile(const std::string& path)
{
    std::vector<unsigned char> bytes;
    return TGoodCopy::ReadFile(path, bytes) ? TFileDigest::Of(bytes.data(), bytes.size()) : std::string();
}

// A name beside the path that a replacement of it takes for its own new file, so that one left
// by a process killed in between is removed as such.
std::string TemporaryName(const std::string& path, unsigned attempt)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    auto n =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) + attempt;
    std::string unique;
    for (int i = 0; i < 6; ++i, n /= 36)
        unique += letters[n % 36];
    return path + ".tmp-" + std::to_string(::getpid()) + "-" + unique;
}

// Gives the version at from the name to as well, with its times: the same file where the
// folder allows hard links and link is true (a version no longer at from), else a copy of its bytes.
[[nodiscard]] bool LinkOrCopy(const std::string& from, const std::string& to,
                              TGoodCopy::T_RenameFunction rename, bool link = true)
{
    if (!rename)
        rename = std::rename;
    for (unsigned attempt = 0; link && attempt < 8; ++attempt)
    {
        const std::string temporary = TemporaryName(to, attempt);
        if (::link(from.c_str(), temporary.c_str()) != 0)
        {
            if (errno == EEXIST)
                continue;
            break;
        }
        const bool renamed = rename(temporary.c_str(), to.c_str()) == 0;
        // A rename between two links to one file does nothing: to was that version already.
        struct stat left
        {
        };
        if (!renamed || ::lstat(temporary.c_str(), &left) == 0)
            ::unlink(temporary.c_str());
        return renamed;
    }
    std::vector<unsigned char> bytes;
    struct stat info
    {
    };
    if (::stat(from.c_str(), &info) != 0 || !TGoodCopy::ReadFile(from, bytes))
        return false;
    TFileReplacement file(to);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    return file.Write(bytes.data(), bytes.size()) && ::futimens(file.Handle(), times) == 0 &&
           file.Commit(rename);
}

std::string Stamp()
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}
} // namespace

TFileDigest::TFileDigest() : m_sha(std::make_unique<Sha256>())
{
    m_sha->Init();
}

TFileDigest::~TFileDigest() = default;

void TFileDigest::Update(const unsigned char* data, std::size_t length)
{
    m_sha->Update(data, static_cast<unsigned long>(length));
}

std::string TFileDigest::Text()
{
    m_sha->Final();
    char text[digestLength + 1];
    for (int i = 0; i < 8; ++i)
        std::snprintf(text + 8 * i, 9, "%08X", static_cast<unsigned>(m_sha->State()[i]));
    m_sha->Init();
    return std::string(text, digestLength);
}

std::string TFileDigest::Of(const unsigned char* data, std::size_t length)
{
    TFileDigest digest;
    digest.Update(data, length);
    return digest.Text();
}

T_KnownVersion T_KnownVersion::Of(const struct stat& info, std::string digest, bool good)
{
    T_KnownVersion known;
    known.device = info.st_dev;
    known.inode = info.st_ino;
    known.size = static_cast<std::uint64_t>(info.st_size);
    known.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    known.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    known.digest = std::move(digest);
    known.good = good;
    return known;
}

bool T_KnownVersion::Matches(const struct stat& info) const
{
    const T_KnownVersion now = Of(info, {}, false);
    return !digest.empty() && device == now.device && inode == now.inode && size == now.size &&
           modified == now.modified && changed == now.changed;
}

T_Provenance TGoodCopy::ProvenanceOf(const std::string& path, const std::string& digest)
{
    bool exists = false;
    const std::vector<std::string> digests = ReadDigests(path, exists);
    if (!exists)
        return T_Provenance::Unknown;
    return std::find(digests.begin(), digests.end(), digest) != digests.end() ? T_Provenance::Written
                                                                              : T_Provenance::Changed;
}

bool TGoodCopy::IsGood(const std::string& path, std::vector<unsigned char>& bytes, const T_IsGood& isGood)
{
    return IsGood(path, TFileDigest::Of(bytes.data(), bytes.size()), bytes, isGood);
}

bool TGoodCopy::IsGood(const std::string& path, const std::string& digest, std::vector<unsigned char>& bytes,
                       const T_IsGood& isGood)
{
    switch (ProvenanceOf(path, digest))
    {
    case T_Provenance::Written:
        return true;
    case T_Provenance::Changed:
        return false;
    case T_Provenance::Unknown:
        break;
    }
    return isGood && isGood(bytes);
}

TGoodCopy::T_Version TGoodCopy::ReadVersion(const std::string& path)
{
    T_Version version;
    struct stat info
    {
    };
    bool missing = false;
    if (ReadFile(path, version.bytes, maxFile, missing, &info))
        version.where =
            T_KnownVersion::Of(info, TFileDigest::Of(version.bytes.data(), version.bytes.size()), false);
    return version;
}

TGoodCopy::T_Replaced TGoodCopy::Replace(const std::string& path, const std::string& newDigest,
                                         const T_IsGood& isGood, const std::function<bool()>& commit,
                                         T_RenameFunction rename, T_KnownVersion* known, T_Version* readAhead,
                                         const std::function<bool()>& placed,
                                         const std::function<void(const std::string&)>& tellingAside)
{
    T_Replaced result;
    const std::string copy = CopyOf(path);
    TFileReplacement::RemoveStaleTemporaries(copy);
    struct stat info
    {
    };
    const bool hasPrevious = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    std::string previousDigest;
    bool previousGood = false;
    std::vector<unsigned char> bytes;
    // Vouched for only by its bytes as they are now: damage in place, or a rewrite that put the
    // times back, leaves where it lies as it was. What is known of the very place and bytes
    // spares only the format's judgement.
    if (hasPrevious && readAhead && readAhead->where.Matches(info))
    {
        previousDigest = readAhead->where.digest;
        bytes = std::move(readAhead->bytes);
    }
    else if (hasPrevious && ReadFile(path, bytes))
    {
        previousDigest = TFileDigest::Of(bytes.data(), bytes.size());
    }
    if (!previousDigest.empty())
        previousGood = known && known->Matches(info) && known->digest == previousDigest
                           ? known->good
                           : IsGood(path, previousDigest, bytes, isGood);
    // What is not good is never written over: it may hold the newest work.
    if (hasPrevious && !previousGood)
    {
        result.keptAside = KeepAside(path, tellingAside);
        if (result.keptAside.empty())
            return result;
    }
    // Digests this save makes for a file that is not in place yet go again with a save that fails.
    struct stat digestsInfo
    {
    };
    const bool hadDigests = ::stat(DigestsOf(path).c_str(), &digestsInfo) == 0;
    // A save that fails takes back the name it kept the version under while the version still
    // lies at the path: else every failed attempt would leave one more that nobody is told of.
    const auto failed = [&]
    {
        struct stat now
        {
        };
        if (!result.keptAside.empty() && ::stat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev &&
            now.st_ino == info.st_ino && ::unlink(result.keptAside.c_str()) == 0)
            result.keptAside.clear();
        if (!hasPrevious && !hadDigests)
            ::unlink(DigestsOf(path).c_str());
        return result;
    };
    const bool copyKept = previousGood && LinkOrCopy(path, copy, rename);
    struct stat copyInfo
    {
    };
    const bool hasCopy = copyKept || ::stat(copy.c_str(), &copyInfo) == 0;
    // The copy left in place is vouched for only when it was good already: one damaged or put
    // there outside stays judged by the rule.
    std::string copyDigest = copyKept ? previousDigest : std::string();
    if (!copyKept && hasCopy && ReadFile(copy, bytes))
    {
        const std::string digest = TFileDigest::Of(bytes.data(), bytes.size());
        if (IsGood(path, digest, bytes, isGood))
            copyDigest = digest;
    }
    // Known before the new version is in place, so that a crash after never leaves it unknown;
    // a good version not made the copy stays known until the new one has taken its place. A
    // version that cannot be made known is not put in place: it would be taken for a changed one.
    if (!WriteDigests(path,
                      {newDigest, copyDigest, previousGood && !copyKept ? previousDigest : std::string()}))
        return failed();
    result.committed = commit();
    if (!result.committed && placed && placed())
        result.committed = result.unsynced = true;
    if (!result.committed)
        return failed();
    // Bytes of its own: the file and its copy never share the blocks a damage may hit. Without
    // one the next save makes it; another file's copy left there is in none of the digests.
    if (!hasCopy && !LinkOrCopy(path, copy, rename, false))
        result.uncopied = true;
    if (known)
        *known =
            ::stat(path.c_str(), &info) == 0 ? T_KnownVersion::Of(info, newDigest, true) : T_KnownVersion{};
    return result;
}

bool TGoodCopy::SetAsideCopyOfAnother(const std::string& path, const T_KnownVersion* known,
                                      std::string& movedTo, T_RenameFunction rename,
                                      const std::function<void(const std::string&)>& telling)
{
    movedTo.clear();
    const std::string copy = CopyOf(path);
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT ||
        (::lstat(copy.c_str(), &info) != 0 && errno == ENOENT))
        return true;
    bool exists = false;
    const std::vector<std::string> digests = ReadDigests(path, exists);
    if (known && !known->digest.empty() &&
        std::find(digests.begin(), digests.end(), known->digest) != digests.end())
        return true;
    const std::string aside = AsideName(copy, "earlier");
    if (aside.empty())
        return false;
    if (telling)
        telling(aside);
    if ((rename ? rename : std::rename)(copy.c_str(), aside.c_str()) != 0)
        return false;
    movedTo = aside;
    return true;
}

std::string TGoodCopy::FileOf(const std::string& version)
{
    const std::string copy = CopyOf("");
    return version.ends_with(copy) ? version.substr(0, version.size() - copy.size()) : version;
}

std::string TGoodCopy::KeepAside(const std::string& path,
                                 const std::function<void(const std::string&)>& telling)
{
    // A name found free may be taken before the link: then another is looked for.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const std::string name = AsideName(path);
        if (name.empty())
            return {};
        if (telling)
            telling(name);
        if (::link(path.c_str(), name.c_str()) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        // No hard links in this folder: a copy.
        return LinkOrCopy(path, name, nullptr) ? name : std::string();
    }
    return {};
}

std::string TGoodCopy::AsideName(const std::string& path, const char* mark)
{
    const std::string stamp = Stamp();
    for (int n = 0; n < 100; ++n)
    {
        const std::string name = path + "." + mark + "-" + stamp + (n > 0 ? "-" + std::to_string(n) : "");
        // Not opened to see whether the name is taken: it may be a pipe.
        struct stat info
        {
        };
        if (::lstat(name.c_str(), &info) != 0 && errno == ENOENT)
            return name;
    }
    return {};
}

bool TGoodCopy::Expect(const std::string& path, const std::string& digest)
{
    bool exists = false;
    std::vector<std::string> digests = ReadDigests(path, exists);
    // Nothing kept beside: the format judges the new version as it did the old one.
    if (!exists)
        return true;
    digests.push_back(digest);
    return WriteDigests(path, digests);
}

bool TGoodCopy::Settle(const std::string& path)
{
    bool exists = false;
    const std::vector<std::string> digests = ReadDigests(path, exists);
    if (!exists)
        return true;
    std::vector<std::string> kept;
    for (const std::string& version : {path, CopyOf(path)})
    {
        const std::string digest = DigestOfFile(version);
        if (std::find(digests.begin(), digests.end(), digest) != digests.end())
            kept.push_back(digest);
    }
    return WriteDigests(path, kept);
}

bool TGoodCopy::MakeCopyAnew(const std::string& path, const T_IsGood& isGood)
{
    std::vector<unsigned char> bytes;
    if (!ReadFile(path, bytes))
        return false;
    const std::string digest = TFileDigest::Of(bytes.data(), bytes.size());
    if (!IsGood(path, digest, bytes, isGood))
        return false;
    // Known first: the copy made may be the only good version a crash leaves known.
    if (!Expect(path, digest))
        return false;
    if (!LinkOrCopy(path, CopyOf(path), nullptr, false))
        return false;
    return WriteDigests(path, {digest});
}

void TGoodCopy::RemoveStaleTemporaries(const std::string& path)
{
    for (const std::string& name : {path, CopyOf(path), DigestsOf(path)})
        TFileReplacement::RemoveStaleTemporaries(name);
}

void TGoodCopy::RemoveStaleTemporariesUnder(const std::string& folder)
{
    TFileReplacement::RemoveStaleTemporariesUnder(folder);
    std::error_code error;
    std::vector<std::string> digests;
    for (auto entry = fs::recursive_directory_iterator(folder, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
        if (const std::string name = entry->path().string(); name.ends_with(DigestsOf("")))
            digests.push_back(name);
    for (const std::string& name : digests)
    {
        const std::string path = name.substr(0, name.size() - DigestsOf("").size());
        struct stat info
        {
        };
        if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT &&
            ::lstat(CopyOf(path).c_str(), &info) != 0 && errno == ENOENT)
            ::unlink(name.c_str());
    }
}

std::vector<TGoodCopy::T_Unmoved> TGoodCopy::Remove(const std::string& path)
{
    for (const std::string& name : {DigestsOf(path), CopyOf(path), path})
        if (::unlink(name.c_str()) != 0 && errno != ENOENT)
            return {{name, errno}};
    return {};
}

std::vector<TGoodCopy::T_Unmoved> TGoodCopy::Rename(const std::string& from, const std::string& to)
{
    // A copy or digests under the new name are a lost file's: the name is taken.
    for (const std::string& name : {DigestsOf(to), CopyOf(to)})
    {
        struct stat info
        {
        };
        if (::lstat(name.c_str(), &info) == 0)
            return {{from, EEXIST}};
        if (errno != ENOENT)
            return {{from, errno}};
    }
    if (::rename(from.c_str(), to.c_str()) != 0)
        return {{from, errno}};
    std::vector<T_Unmoved> unmoved;
    for (const auto& [name, renamed] :
         {std::pair{CopyOf(from), CopyOf(to)}, {DigestsOf(from), DigestsOf(to)}})
        if (::rename(name.c_str(), renamed.c_str()) != 0 && errno != ENOENT)
            unmoved.push_back({name, errno});
    return unmoved;
}

bool TGoodCopy::ReadFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxBytes)
{
    bool missing = false;
    return ReadFile(path, bytes, maxBytes, missing);
}

bool TGoodCopy::ReadFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxBytes,
                         bool& missing, struct stat* where)
{
    bytes.clear();
    // Not blocking: a pipe in the file's place would hold the open until a writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    missing = fd < 0 && errno == ENOENT;
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    bool failed = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
                  static_cast<unsigned long long>(info.st_size) > maxBytes;
    if (!failed)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    unsigned char chunk[65536];
    while (!failed)
    {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            failed = n < 0;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        // A file that grows while it is read.
        failed = bytes.size() > maxBytes;
    }
    ::close(fd);
    if (failed)
        bytes.clear();
    else if (where)
        *where = info;
    return !failed;
}

std::string TGoodCopy::SavedAt(const std::string& path)
{
    struct stat info
    {
    };
    char text[32] = "?";
    if (::stat(path.c_str(), &info) == 0)
    {
        std::tm local{};
        if (::localtime_r(&info.st_mtime, &local))
            std::strftime(text, sizeof text, "%d-%m-%Y %H:%M", &local);
    }
    return text;
}
