#pragma once
// Temporary folders and whole-file reads and writes, shared by every test binary (one
// definition each, so two helpers of the same name can never stand for each other).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

// A fresh folder under the temporary folder, removed with what it holds. Open to everyone when
// asked, for peers that drop their privileges (a TFTP server).
class TTempFolder
{
public:
    explicit TTempFolder(bool openToEveryone = false)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kovtest.XXXXXX").string();
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
        if (openToEveryone && !m_path.empty())
            ::chmod(m_path.c_str(), 0777);
    }
    ~TTempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }

private:
    std::string m_path;
};

// Writes the whole file; readable by everyone, as a peer of another user may need to read it.
inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ::chmod(path.c_str(), 0666);
}

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
