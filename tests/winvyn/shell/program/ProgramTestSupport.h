#pragma once

// What the program's tests share: a prompter that answers from a script and keeps what it was
// shown, a fake link client, a fixed set of network adapters and a main window on a folder of
// its own.

#include "kov/runtime/Clock.h"
#include "tests/support/QtTestSupport.h"
#include "tests/winvyn/model/PromptButtons.h"
#include "winvyn/link/ConfigurationFile.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/shell/EncryptedFile.h"
#include "winvyn/shell/LoginForm.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ProgramKey.h"
#include "winvyn/shell/SmallWindows.h"

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Whether the version at the path (a file or its good copy) is one the program wrote there:
// its digest is kept beside the file, so no open takes it for changed outside the program.
inline bool WrittenByTheProgram(const std::string& version)
{
    std::vector<unsigned char> bytes;
    return TGoodCopy::ReadFile(version, bytes) &&
           TGoodCopy::ProvenanceOf(TGoodCopy::FileOf(version), TFileDigest::Of(bytes.data(), bytes.size())) ==
               T_Provenance::Written;
}

// Whether the file's enciphered signature opens under the password.
inline bool SignedUnder(const std::string& path, const std::string& password)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < signedDocumentOffset)
        return false;
    KovLibrary::T_EncryptionKey key{};
    DefaultKeyRecord(key);
    std::unique_ptr<KovLibrary::TEncryption> cipher(KovLibrary::TEncryption::Create(&key));
    InstallDerivedKey(*cipher, password);
    auto* signature = reinterpret_cast<unsigned char*>(bytes.data() + encipheredSignatureOffset);
    cipher->Decrypt(signature, signatureLength);
    return std::memcmp(signature, configurationSignature, signatureLength) == 0;
}

// A file dialog's script: the file chosen.
inline std::function<int(QDialog&)> ChooseFile(const std::string& path)
{
    return [path](QDialog& dialog)
    {
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(path));
        return int(QDialog::Accepted);
    };
}

class TScriptedPrompter final : public TShellPrompter
{
public:
    struct T_Shown
    {
        std::string text;
        T_MsgDlgType type;
        std::uint16_t buttons;
    };

    // Answers in order, each by a button the box offers.
    std::deque<int> messageAnswers;
    std::deque<std::optional<std::string>> inputs;
    std::deque<std::optional<std::string>> passwords;
    std::deque<std::function<int(QDialog&)>> modals;
    // Answers a question (a box with Yes or No) that the script leaves open.
    std::function<int(const std::string&)> answerQuestion;
    // Runs while a message box is "open".
    std::function<void(const std::string&)> whileOpen;

    std::vector<T_Shown> shown;
    std::vector<std::string> passwordPrompts;
    // The focused button of each box (MR_NONE: none), in order.
    std::vector<int> focused;

    int MessageDlg(const std::string& text, T_MsgDlgType type, T_MsgDlgButtons buttons,
                   int defaultResult) override
    {
        shown.push_back({text, type, buttons.Bits()});
        PromptButtons::CheckOffered(text, buttons);
        focused.push_back(defaultResult);
        if (whileOpen)
            whileOpen(text);
        if (messageAnswers.empty() && answerQuestion && ((buttons & MB_YES) || (buttons & MB_NO)))
            messageAnswers.push_back(answerQuestion(text));
        // Unscripted: OK, else the box closed, which is Cancel only where Cancel is offered.
        if (messageAnswers.empty())
            return (buttons & MB_OK) ? MR_OK : (buttons & MB_CANCEL) ? MR_CANCEL : MR_NONE;
        const int answer = messageAnswers.front();
        messageAnswers.pop_front();
        PromptButtons::CheckAnswer(text, buttons, answer);
        return answer;
    }
    bool InputQuery(const std::string&, const std::string&, std::string& value) override
    {
        return Take(inputs, value);
    }
    bool PasswordQuery(const std::string&, const std::string& prompt, std::string& value) override
    {
        passwordPrompts.push_back(prompt);
        return Take(passwords, value);
    }
    int ExecModal(QDialog& dialog) override
    {
        if (modals.empty())
            return QDialog::Rejected;
        auto script = std::move(modals.front());
        modals.pop_front();
        dialog.setResult(QDialog::Rejected);
        return script(dialog);
    }
    bool WasShown(const std::string& text) const
    {
        for (const T_Shown& entry : shown)
            if (entry.text == text)
                return true;
        return false;
    }

private:
    static bool Take(std::deque<std::optional<std::string>>& script, std::string& value)
    {
        if (script.empty())
            return false;
        std::optional<std::string> answer = std::move(script.front());
        script.pop_front();
        if (!answer)
            return false;
        value = *answer;
        return true;
    }
};

// The identification of a panel (product type and version it reports) against the open
// location, and what the main window does with it.
enum T_IdentificationOutcome
{
    ASK,   // passes, the password is asked and sent
    PASS,  // passes without a password: the download starts
    CLOSE, // refused with a text, the connection closed
};
struct T_IdentificationCase
{
    std::int16_t locationCode;
    std::uint32_t locationRange;
    std::uint32_t reported;
    std::uint8_t major;
    T_IdentificationOutcome outcome;
    const char* text;        // the box shown, if any
    std::int16_t storedCode; // the location's code after, as read back when saved
    std::uint32_t storedRange;
};
inline constexpr T_IdentificationCase identificationCases[] = {
    {9100, 0, 9100, 2, ASK, nullptr, 9100, 2},
    {9100, 0, 9100, 1, ASK, nullptr, 9100, 1},
    {9100, 1, 9100, 2, CLOSE, "Version mismatch, check location's version setting", 9100, 1},
    {9100, 0, 55, 2, CLOSE, "Ingesteld product komt niet overeen!", 9100, 0},
    {2630, 0, 44, 2, ASK, nullptr, 2630, 0},
    {2630, 2, 2630, 2, ASK, nullptr, 2630, 0},
    {2630, 0, 2640, 2, CLOSE, "Ingesteld product komt niet overeen!", 2630, 0},
    {PRODUCT_AUTO, 0, 9100, 2, ASK, nullptr, 9100, 2},
    {PRODUCT_AUTO, 0, 4242, 2, CLOSE, "Onbekent product type", PRODUCT_AUTO, 0},
    {9100, 0, 0, 2, PASS, "Geen product type verzonden.\r\nVeronderstelde product type: VYN 32",
     PRODUCT_ASSUMED_SET_A, 2},
    {2630, 0, 0, 2, PASS, "Geen product type verzonden.\r\nVeronderstelde product type: VYN Tavro",
     PRODUCT_ASSUMED, 0},
};

class TFakeLink final : public TMainLink
{
public:
    bool uploading{false};
    std::vector<std::string> passwordsSent;
    int downloads{0};
    int closes{0};
    int queriedKindsCleared{0};
    std::string parsed;

    bool IsUploading() const override { return uploading; }
    void SendPassword(const std::string& password) override { passwordsSent.push_back(password); }
    void StartDownload() override { ++downloads; }
    void ClearQueriedKinds() override { ++queriedKindsCleared; }
    void CloseConnection() override { ++closes; }
    void ParseData(const char* data, std::size_t length) override { parsed.append(data, length); }

    // Entity requests as "CREATE 6 12", "UPDATE 1 3", "REMOVE 3 1", "QUERY 7 4".
    std::vector<std::string> entityRequests;
    void SendRemove(std::uint8_t kind, std::uint32_t number) override
    {
        entityRequests.push_back("REMOVE " + std::to_string(kind) + " " + std::to_string(number));
    }
    // The transfer and live requests, one line each ("state 3 7 1": kind, number, value).
    std::vector<std::string> requests;
    bool suppressed{false};
    // Whether entity sends were suppressed at each request.
    std::vector<bool> suppressedAt;
    bool busy{false};
    void StartUpload() override { Request("upload"); }
    void SuppressEntitySends(bool suppress) override { suppressed = suppress; }
    void SendEntity(TVynEntity* entity, bool update) override;
    void SendNewState(const TVynEntity* entity, std::uint8_t value) override
    {
        Request("state " + Entity(entity) + " " + std::to_string(value));
    }
    void SendDiagnosedEntity(const TVynEntity* entity, std::uint8_t value) override
    {
        Request("diagnosed " + Entity(entity) + " " + std::to_string(value));
    }
    void SendForceExtDiagn(std::uint32_t value) override { Request("force " + std::to_string(value)); }
    void SendModuleTest(const std::string& text) override { Request("moduletest " + text); }
    void QueryDiagnostics(std::uint16_t token) override { Request("diagnostics " + std::to_string(token)); }
    void SendAreaState(std::uint32_t area, bool armed) override
    {
        Request("arm " + std::to_string(area) + " " + std::to_string(armed));
    }
    void SendNumberList(const std::string (&texts)[8], std::uint16_t token) override
    {
        std::string line = "numbers " + std::to_string(token);
        for (const std::string& text : texts)
            line += " " + text;
        Request(line);
    }
    void QueryRange(std::uint8_t kind, std::uint32_t id, std::uint32_t from, std::uint32_t count) override
    {
        entityRequests.push_back("QUERY " + std::to_string(kind) + " " + std::to_string(id));
        Request("range " + std::to_string(kind) + " " + std::to_string(id) + " " + std::to_string(from) +
                " " + std::to_string(count));
    }
    void ExtendBusyTimer(std::uint32_t ticks) override { Request("busy " + std::to_string(ticks)); }
    std::vector<std::pair<double, bool>> panelTimes;
    void SetPanelTime(double dateTime, bool utc) override { panelTimes.emplace_back(dateTime, utc); }
    bool IsBusy() override { return busy; }
    void LoadLogBuffers(bool current) override { Request(current ? "load logs" : "load old logs"); }
    bool EraseLogBuffers() override
    {
        Request("erase logs");
        return true;
    }

private:
    void Request(const std::string& line)
    {
        requests.push_back(line);
        suppressedAt.push_back(suppressed);
    }
    static std::string Entity(const TVynEntity* entity)
    {
        return entity ? std::to_string(entity->Kind()) + " " + std::to_string(entity->Index()) : "none";
    }
};

inline void TFakeLink::SendEntity(TVynEntity* entity, bool update)
{
    entityRequests.push_back(std::string(update ? "UPDATE " : "CREATE ") + std::to_string(entity->Kind()) +
                             " " + std::to_string(entity->Index()));
    Request(std::string(update ? "update " : "create ") + Entity(entity));
}

class TFakeAdapters final : public TAdapterSource
{
public:
    std::vector<T_NetworkAdapter> adapters{{"eth0", "192.168.1.10", "00:1A:2B:3C:4D:5E"}};
    std::vector<T_NetworkAdapter> Adapters() const override { return adapters; }
};

// A temporary program folder, removed at the end.
class TTempFolder
{
public:
    TTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "winvyn-program-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TTempFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

// Posted to the main queue from another thread, as the link's thread does; the queue's
// scheduler delivers it to the window.
inline void PostFromLinkThread(TMainFM& main, std::uint16_t id, std::uint32_t param,
                               const std::string& data = {})
{
    std::thread(
        [&]
        {
            const KovLibrary::T_MessageData block{reinterpret_cast<const unsigned char*>(data.data()),
                                                  std::uint16_t(data.size())};
            main.MainQueue()->PostMessageA(id, param, data.empty() ? nullptr : &block, nullptr);
        })
        .join();
}

// The 33-byte version record a panel reports with its identification.
inline std::string PanelVersion(std::uint8_t major, std::uint8_t minor, const char* text = "V 02.50")
{
    std::string record(33, '\0');
    record[0] = char(major);
    record[1] = char(minor);
    std::memcpy(record.data() + 2, text, std::strlen(text));
    return record;
}

// The connect dialog's script: the route's button (the network, or "BtnIsdn") pressed.
inline std::function<int(QDialog&)> ChooseRoute(const char* route = "BtnNetwork")
{
    return [route](QDialog& dialog)
    {
        dialog.findChild<QToolButton*>(route)->click();
        return dialog.result();
    };
}

// A printf format with one text argument, as the program fills its message texts.
inline std::string Formatted(const char* format, const std::string& argument)
{
    std::string text;
    TVynData::AppendFormat(text, format, argument.c_str());
    return text;
}

inline constexpr const char* firstPassword = "geheim";
inline constexpr unsigned testIterations = 1000;

class TProgramTest : public testing::Test
{
protected:
    // A main window on the folder; at a first start the script chooses firstPassword.
    std::unique_ptr<TMainFM> MakeMain(bool firstStart = true)
    {
        if (firstStart)
        {
            prompter.passwords.push_back(firstPassword);
            prompter.passwords.push_back(firstPassword);
        }
        T_MainOptions options;
        options.settings.dataFolder = folder.path;
        options.prompter = &prompter;
        options.adapters = &adapters;
        options.passwordIterations = testIterations;
        options.startTimer = false;
        options.link = linkSettings;
        if (adjustOptions)
            adjustOptions(options);
        options.connection = connectionOptions;
        options.createLink = [this](TMainFM& main, KovLibrary::TMessageQueue* queue,
                                    const KovLibrary::T_EncryptionKey& key,
                                    const T_LinkSettings& settings) -> std::unique_ptr<TMainLink>
        {
            if (makeLink)
                return makeLink(main, queue, key, settings);
            auto link = std::make_unique<TFakeLink>();
            this->link = link.get();
            return link;
        };
        auto main = std::make_unique<TMainFM>(options);
        main->SetStartupForms(&progress, &about, &login, &popup, nullptr);
        return main;
    }

    // The main windows made from now on get the real link client (in realLink).
    void UseRealLink()
    {
        makeLink = [this](TMainFM& main, KovLibrary::TMessageQueue* queue,
                          const KovLibrary::T_EncryptionKey& key,
                          const T_LinkSettings& settings) -> std::unique_ptr<TMainLink>
        {
            auto made = std::make_unique<TMainFMLink>(main, queue, key, settings);
            realLink = made.get();
            return made;
        };
    }

    // The database as a new start would read it.
    std::unique_ptr<TWinVynDB> ReadBack()
    {
        KovLibrary::T_EncryptionKey key{};
        DefaultKeyRecord(key);
        std::unique_ptr<KovLibrary::TEncryption> cipher(KovLibrary::TEncryption::Create(&key));
        std::unique_ptr<TWinVynDB> db;
        EXPECT_EQ(LoadProgramDatabase(folder.path, *cipher, db), T_FileRead::Read);
        return db;
    }

    // Logs in as the first user through the first tick, choosing the data password; forgets
    // what was shown meanwhile.
    void LogIn(TMainFM& main)
    {
        prompter.modals.push_back(TypeLogin("admin", firstPassword));
        prompter.passwords = {"data1", "data1"};
        main.TimerTimer();
        ASSERT_NE(main.CurrentUser(), nullptr);
        prompter.shown.clear();
        prompter.passwordPrompts.clear();
    }

    // What the identification left: the box shown (or none), the location's code and range,
    // and a model found by an automatic location saved.
    void ExpectIdentified(const T_IdentificationCase& c, const TLocation& location)
    {
        if (c.text)
            EXPECT_TRUE(prompter.WasShown(c.text));
        else
            EXPECT_TRUE(prompter.shown.empty());
        EXPECT_EQ(location.ProductCode(), c.storedCode);
        EXPECT_EQ(location.VersionRange(), c.storedRange);
        if (c.locationCode == PRODUCT_AUTO && c.outcome == ASK)
        {
            auto db = ReadBack();
            EXPECT_EQ(db->Groups().First()->First()->ProductCode(), c.storedCode)
                << "the found model is saved";
        }
    }

    // A login script: types name and password into the login window and presses Enter.
    static std::function<int(QDialog&)> TypeLogin(std::string name, std::string password)
    {
        return [name, password](QDialog& dialog)
        {
            auto& form = static_cast<TLoginForm&>(dialog);
            form.UsernameEdit()->setText(QString::fromStdString(name));
            form.PasswordEdit()->setText(QString::fromStdString(password));
            form.PasswordEditKeyDown(Qt::Key_Return);
            return dialog.result();
        };
    }

    TTempFolder folder;
    TScriptedPrompter prompter;
    TFakeAdapters adapters;
    TFakeLink* link{nullptr};
    TMainFMLink* realLink{nullptr};
    // Set before MakeMain: the link the main window gets instead of the fake.
    decltype(T_MainOptions::createLink) makeLink;
    // Set before MakeMain: changes the options the main window is made with.
    std::function<void(T_MainOptions&)> adjustOptions;
    T_LinkSettings linkSettings;
    // Closing does not wait for a link-down report unless a test asks: the fake link sends none.
    T_ConnectionOptions connectionOptions = []
    {
        T_ConnectionOptions options;
        options.closeWaitMs = 0;
        return options;
    }();
    TProgressBarFM progress;
    TAboutForm about;
    TLoginForm login{prompter};
    TPopupFm popup;
};
