#pragma once
// What the tests of the configuration and event-log files share: a scripted prompter, a
// temporary folder and file helpers.

#include "kov/crypto/Encryption.h"
#include "tests/winvyn/model/PromptButtons.h"
#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/shell/Location.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/ShellPrompter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace FileTest
{
// Answers questions and password prompts from a script, in order, and records what was asked.
// A prompt the script does not cover is a test failure and is answered with cancel.
class TScriptedPrompter final : public TShellPrompter
{
public:
    struct T_Answer
    {
        int result{MR_NONE};  // for MessageDlg
        bool accepted{false}; // for PasswordQuery
        std::string password;
    };

    void Answer(int result) { script.push_back({result, false, {}}); }
    void Password(const std::string& password) { script.push_back({MR_NONE, true, password}); }
    void Cancel() { script.push_back({MR_NONE, false, {}}); }

    int MessageDlg(const std::string& text, T_MsgDlgType, T_MsgDlgButtons buttons, int) override
    {
        asked.push_back("message: " + text);
        offered.push_back(buttons.Bits());
        PromptButtons::CheckOffered(text, buttons);
        if (onPrompt)
            onPrompt();
        if (script.empty())
        {
            ADD_FAILURE() << "unscripted message: " << text;
            return MR_CANCEL;
        }
        const T_Answer answer = script.front();
        script.pop_front();
        PromptButtons::CheckAnswer(text, buttons, answer.result);
        return answer.result;
    }
    bool InputQuery(const std::string& caption, const std::string&, std::string&) override
    {
        ADD_FAILURE() << "unexpected input query " << caption;
        return false;
    }
    bool PasswordQuery(const std::string& caption, const std::string& prompt, std::string& value) override
    {
        asked.push_back("password: " + caption + " / " + prompt + " [" + value + "]");
        if (onPrompt)
            onPrompt();
        if (script.empty())
        {
            ADD_FAILURE() << "unscripted password prompt: " << prompt;
            return false;
        }
        const T_Answer answer = script.front();
        script.pop_front();
        if (answer.accepted)
            value = answer.password;
        return answer.accepted;
    }
    int ExecModal(QDialog&) override { return 0; }

    std::deque<T_Answer> script;
    std::vector<std::string> asked;
    // The buttons of each message box, in order.
    std::vector<std::uint16_t> offered;
    // Runs at every prompt, before it is answered.
    std::function<void()> onPrompt;
};

// The main window as the file code sees it: prompts go to the scripted prompter, site data
// comes from the shell's location.
class TFileHost final : public TConfigurationFileHost
{
public:
    int MessageDlg(const std::string& text, T_MsgDlgType type, T_MsgDlgButtons buttons) override
    {
        return prompter.MessageDlg(text, type, buttons, MR_NONE);
    }
    bool PasswordQuery(const std::string& caption, const std::string& prompt, std::string& value) override
    {
        return prompter.PasswordQuery(caption, prompt, value);
    }
    std::string DataPassword() const override { return dataPassword; }
    void SetDataPassword(const std::string& password) override
    {
        dataPassword = password;
        ++passwordsSet;
    }
    void KeyRecord(std::string_view text, KovLibrary::T_EncryptionKey& key) const override
    {
        DeriveKeyRecord(key, text);
    }
    T_SiteData SiteData(const TVynLocation& location) const override
    {
        T_SiteData site;
        if (const auto* shellLocation = dynamic_cast<const TLocation*>(&location))
        {
            site.key = shellLocation->Key();
            for (unsigned i = 0; i < 8; ++i)
            {
                site.msn[i] = shellLocation->Msn(i);
                site.clip[i] = shellLocation->Clip(i);
            }
        }
        return site;
    }
    void ConfigurationSaved() override { ++saved; }
    void SetProgressCountdown(int ticks) override { countdown = ticks; }

    TScriptedPrompter prompter;
    std::string dataPassword;
    int passwordsSet{0};
    int saved{0};
    int countdown{0};
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempFolder
{
public:
    TTempFolder() : TTempFolder(std::filesystem::temp_directory_path().string()) {}
    // A fresh folder under that one.
    explicit TTempFolder(const std::string& base)
    {
        std::string pattern = (std::filesystem::path(base) / "winvyn-files-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    // Where a test that syncs a thousand files makes its folder: in memory where the system
    // has such a folder, since on a disk each sync takes milliseconds.
    static std::string MemoryBase()
    {
        std::error_code error;
        return std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
                   ? std::string("/dev/shm")
                   : std::filesystem::temp_directory_path().string();
    }
    ~TTempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string m_path;
};

inline std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 64-bit FNV-1a digest of the bytes: files whose bytes must not change are held to one.
inline std::uint64_t Digest(const std::vector<unsigned char>& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const unsigned char byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3u;
    return hash;
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::unique_ptr<KovLibrary::TEncryption> DefaultCipher()
{
    KovLibrary::T_EncryptionKey key;
    DefaultKeyRecord(key);
    return std::unique_ptr<KovLibrary::TEncryption>(KovLibrary::TEncryption::Create(&key));
}

// The cipher holds the default key: it enciphers a block as a fresh default cipher does.
inline bool HoldsDefaultKey(KovLibrary::TEncryption& cipher)
{
    unsigned char mine[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char theirs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    cipher.Encrypt(mine, 8);
    DefaultCipher()->Encrypt(theirs, 8);
    return std::equal(mine, mine + 8, theirs);
}

} // namespace FileTest
