#pragma once
// What the tests of the configuration and event-log files share: a scripted prompter, a
// temporary folder, file helpers and a comparison of whole configurations.

#include "kov/crypto/Encryption.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynList.h"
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

    int MessageDlg(const std::string& text, T_MsgDlgType, std::uint16_t, int) override
    {
        asked.push_back("message: " + text);
        if (onPrompt)
            onPrompt();
        if (script.empty())
        {
            ADD_FAILURE() << "unscripted message: " << text;
            return MR_CANCEL;
        }
        const T_Answer answer = script.front();
        script.pop_front();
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
    // Runs at every prompt, before it is answered.
    std::function<void()> onPrompt;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempFolder
{
public:
    TTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "winvyn-files-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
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

// Every class list of one configuration equal, entity by entity and number by number, to the
// other's; differences are reported.
inline ::testing::AssertionResult SameConfiguration(const TVynDB& expected, const TVynDB& actual)
{
    std::size_t compared = 0;
    for (unsigned cls = 1; cls < 256; ++cls)
    {
        const TVynList* a = expected.GetList(static_cast<T_VynClass>(cls));
        const TVynList* b = actual.GetList(static_cast<T_VynClass>(cls));
        const std::size_t sizeA = a ? a->Size() : 0;
        const std::size_t sizeB = b ? b->Size() : 0;
        if (sizeA != sizeB)
            return ::testing::AssertionFailure()
                   << "class " << cls << ": " << sizeA << " entities expected, " << sizeB << " read";
        if (!a || !b)
            continue;
        for (const TVynEntity *x = a->First(), *y = b->First(); x && y; x = x->Next(), y = y->Next())
        {
            if (x->Index() != y->Index() || *x != *y)
                return ::testing::AssertionFailure()
                       << "class " << cls << " entity " << x->Index() << " differs";
            ++compared;
        }
    }
    return ::testing::AssertionSuccess() << compared << " entities equal";
}
} // namespace FileTest
