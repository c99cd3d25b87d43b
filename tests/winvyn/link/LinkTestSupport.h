#pragma once
// What the link's tests share: a main window stand-in on the test thread (the GUI thread),
// a recording main queue, a raw loopback peer, and panelsim as a child process.

#include "kov/crypto/Encryption.h"
#include "kov/runtime/Message.h"
#include "platform/win/WindowMessages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Patience.h"
#include "tests/winvyn/link/HeadlessEntities.h"
#include "tests/winvyn/model/PromptButtons.h"
#include "tools/panelsim/PanelConfiguration.h"
#include "winvyn/link/VynXmlClient.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/shell/ProgramKey.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace LinkTest
{
// How long a wait may see nothing move: a test that reaches it has hung, it never waits it
// out. A transfer that keeps moving is waited for however long a busy machine takes.
constexpr auto patience = TestSupport::patience;

// Takes steps until done holds; false only when the progress count stood still for patience.
inline bool WaitWhileMoving(const std::function<bool()>& done, const std::function<std::size_t()>& progress,
                            const std::function<void()>& step)
{
    std::size_t seen = progress();
    auto still = std::chrono::steady_clock::now() + patience;
    while (!done())
    {
        if (const std::size_t now = progress(); now != seen)
        {
            seen = now;
            still = std::chrono::steady_clock::now() + patience;
        }
        else if (std::chrono::steady_clock::now() > still)
            return false;
        step();
    }
    return true;
}

inline KovLibrary::T_EncryptionKey LinkKey()
{
    KovLibrary::T_EncryptionKey key;
    DefaultKeyRecord(key);
    return key;
}

// The main queue: every report of the client, in order, from whichever thread.
class TMainQueue : public KovLibrary::TObserver
{
public:
    struct T_Report
    {
        std::uint16_t id;
        std::uint32_t param;
        std::string data;
    };

    TMainQueue() : TBaseClass("TMainQueue") {}

    std::uint32_t PostMessageA(std::uint16_t id, std::uint32_t param, const KovLibrary::T_MessageData* data,
                               KovLibrary::TBaseClass*) override
    {
        std::lock_guard guard(m_lock);
        m_reports.push_back({id, param,
                             data && data->data
                                 ? std::string(reinterpret_cast<const char*>(data->data), data->length)
                                 : std::string()});
        ++m_counts[id];
        ++m_paramCounts[{id, param}];
        return static_cast<std::uint32_t>(m_reports.size());
    }
    using TObserver::PostMessageA;
    std::uint32_t DeleteMessages(const KovLibrary::TBaseClass*) override { return 0; }
    std::uint32_t FlushMessages(const KovLibrary::TBaseClass*) override { return 0; }

    std::vector<T_Report> Reports()
    {
        std::lock_guard guard(m_lock);
        return m_reports;
    }
    // Kept as counts: a bench pumps on them after every answer of a long upload.
    std::size_t Count(std::uint16_t id, std::optional<std::uint32_t> param = std::nullopt)
    {
        std::lock_guard guard(m_lock);
        if (param)
        {
            const auto found = m_paramCounts.find({id, *param});
            return found == m_paramCounts.end() ? 0 : found->second;
        }
        const auto found = m_counts.find(id);
        return found == m_counts.end() ? 0 : found->second;
    }
    // The ids in order, without the receive and send LEDs.
    std::vector<std::uint16_t> Ids()
    {
        std::lock_guard guard(m_lock);
        std::vector<std::uint16_t> ids;
        for (const T_Report& report : m_reports)
        {
            if (report.id != KovLibrary::MSG_SOCKET_DATA && report.id != MSG_LINK_SENDING)
                ids.push_back(report.id);
        }
        return ids;
    }
    std::vector<T_Report> Reports(std::uint16_t id)
    {
        std::lock_guard guard(m_lock);
        std::vector<T_Report> found;
        for (const T_Report& report : m_reports)
        {
            if (report.id == id)
                found.push_back(report);
        }
        return found;
    }
    // Reports so far: what a wait counts as moving.
    std::size_t Total()
    {
        std::lock_guard guard(m_lock);
        return m_reports.size();
    }
    void Clear()
    {
        std::lock_guard guard(m_lock);
        m_reports.clear();
        m_counts.clear();
        m_paramCounts.clear();
    }

private:
    std::mutex m_lock;
    std::vector<T_Report> m_reports;
    std::map<std::uint16_t, std::size_t> m_counts;
    std::map<std::pair<std::uint16_t, std::uint32_t>, std::size_t> m_paramCounts;
};

// The main window and its open location, on the test thread. Received text is parsed when
// the test pumps the thread's window messages.
class TFakeMainWindow : public TVynLinkHost,
                        public TVynShell,
                        public TVynLocation,
                        public Platform::TWindowProc
{
public:
    TFakeMainWindow()
    {
        m_window = Platform::CreateWindowHandle(this);
        SetVynShell(this);
    }
    ~TFakeMainWindow() override
    {
        SetVynShell(nullptr);
        Platform::DestroyWindowHandle(m_window);
    }
    TFakeMainWindow(const TFakeMainWindow&) = delete;
    TFakeMainWindow& operator=(const TFakeMainWindow&) = delete;

    // TWindowProc
    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM wParam,
                              Platform::LPARAM lParam) override
    {
        if (message == WM_XML_RECEIVED)
        {
            const std::unique_ptr<char[]> text(reinterpret_cast<char*>(lParam));
            received.append(text.get(), wParam);
            ++textsParsed;
            if (client)
                client->AnalyseReceived(text.get(), static_cast<std::uint32_t>(wParam));
        }
        else if (message == WM_PANEL_LOGGED_IN)
        {
            ++loggedIn;
            if (onLoggedIn)
                onLoggedIn();
        }
        return 0;
    }

    // Handles the thread's window messages until the condition holds; false when neither the
    // texts received nor the progress count moved for patience.
    bool Pump(const std::function<bool()>& condition)
    {
        return WaitWhileMoving(
            condition, [this] { return static_cast<std::size_t>(textsParsed) + (progress ? progress() : 0); },
            []
            {
                Platform::WaitMessage(5);
                Platform::ProcessMessages();
            });
    }

    // TVynLinkHost
    Platform::HWND MainWindow() const override { return m_window; }
    Platform::HWND ActiveForm() const override { return activeForm; }
    Platform::HWND PopupWindow() const override { return popup; }
    // The open location is the window's thread's: the main window reads it from the location
    // and the program database, which that thread may close at any moment.
    std::string MacAddress() const override { return LocationRead(mac); }
    bool IsRmsLocation() const override { return LocationRead(rms); }
    std::string RmsUser() const override { return LocationRead(std::string("rms-user")); }
    std::string RmsPassword() const override { return LocationRead(std::string("rms-secret")); }
    std::string Msn(unsigned index) const override { return index < 8 ? msn[index] : std::string(); }
    void SetMsn(unsigned index, const std::string& text) override
    {
        if (index < 8)
            msn[index] = text;
    }
    std::string Clip(unsigned index) const override { return index < 8 ? clip[index] : std::string(); }
    void SetClip(unsigned index, const std::string& text) override
    {
        if (index < 8)
            clip[index] = text;
    }
    TVynEntity* GetOrCreateEntity(T_VynClass cls, std::uint8_t type, std::uint32_t number) override
    {
        return HeadlessEntities::GetOrCreateEntity(configuration, cls, type, number);
    }
    void CommitEntity(TVynEntity* entity) override
    {
        ++commits;
        HeadlessEntities::CommitEntity(configuration, entity);
    }
    void RemoveEntity(T_VynClass cls, std::uint32_t number) override
    {
        HeadlessEntities::RemoveEntity(configuration, cls, number);
    }
    void AddUnsupportedEntity(const char* name) override { unsupportedNames.emplace_back(name ? name : ""); }
    void ReportUnsupportedEntities() override { ++unsupportedReports; }
    void SetLastQueriedKind(std::uint8_t kind) override { lastQueriedKind = kind; }

    // TVynShell
    TVynLocation* CurrentLocation() const override
    {
        return locationOpen ? const_cast<TFakeMainWindow*>(this) : nullptr;
    }
    bool Connected() const override { return client && client->IsConnected(); }
    int MessageDlg(const char* text, T_MsgDlgType, T_MsgDlgButtons buttons) override
    {
        PromptButtons::CheckOffered(text ? text : "", buttons);
        return PromptButtons::Decline(buttons);
    }
    void PostToAllForms(std::uint32_t message, std::uintptr_t wParam, std::intptr_t) override
    {
        formPosts.push_back({message, wParam});
    }
    std::string EntityDisplayText(const TVynEntity* entity, bool numbered) const override
    {
        return entity->DisplayName(numbered);
    }

    // TVynLocation
    std::int16_t ProductCode() const override { return productCode; }
    T_FirmwareVersion FirmwareVersion() const override { return firmware; }
    std::uint32_t VersionRange() const override { return versionRange; }
    TVynDB* Configuration() const override { return configuration; }
    bool IsEntitySupported(const TVynEntity* entity) const override
    {
        return entity && (!unsupported || !unsupported(entity));
    }
    int MaxPacCount() const override { return 8; }

    TVynXmlClient* client{nullptr};
    Platform::HWND activeForm{nullptr};
    Platform::HWND popup{nullptr};
    TVynDB* configuration{nullptr};
    bool locationOpen{true};
    std::int16_t productCode{55};
    T_FirmwareVersion firmware{2, 0x41};
    std::uint32_t versionRange{1};
    std::string mac{"00:11:22:33:44:55"};
    bool rms{false};
    std::array<std::string, 8> msn;
    std::array<std::string, 8> clip;
    std::function<bool(const TVynEntity*)> unsupported;
    std::function<void()> onLoggedIn;
    // What else a wait counts as moving (the peer's progress), beside the texts received.
    std::function<std::size_t()> progress;
    std::string received;
    int textsParsed{0};
    int loggedIn{0};
    int commits{0};
    int unsupportedReports{0};
    std::uint8_t lastQueriedKind{0};
    std::vector<std::string> unsupportedNames;
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> formPosts;
    // Reads of the open location from a thread other than the window's.
    mutable std::atomic<int> locationReadsElsewhere{0};

private:
    template <typename T> T LocationRead(const T& value) const
    {
        if (std::this_thread::get_id() != m_thread)
        {
            ++locationReadsElsewhere;
            return T{};
        }
        return value;
    }

    std::thread::id m_thread{std::this_thread::get_id()};
    Platform::HWND m_window{nullptr};
};

// A form that records the window messages it gets.
class TRecordingForm : public Platform::TWindowProc
{
public:
    struct T_Got
    {
        Platform::UINT message;
        Platform::WPARAM wParam;
        Platform::LPARAM lParam;
        bool operator==(const T_Got&) const = default;
    };
    TRecordingForm() : handle(Platform::CreateWindowHandle(this)) {}
    ~TRecordingForm() override { Platform::DestroyWindowHandle(handle); }
    TRecordingForm(const TRecordingForm&) = delete;
    TRecordingForm& operator=(const TRecordingForm&) = delete;
    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM wParam,
                              Platform::LPARAM lParam) override
    {
        got.push_back({message, wParam, lParam});
        return 0;
    }
    Platform::HWND handle;
    std::vector<T_Got> got;
};

// A plain loopback peer: listens on a free port, accepts one link and reads and writes it.
class TRawPeer
{
public:
    TRawPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~TRawPeer()
    {
        if (m_link >= 0)
            ::close(m_link);
        ::close(m_listener);
    }
    TRawPeer(const TRawPeer&) = delete;
    TRawPeer& operator=(const TRawPeer&) = delete;

    bool Accept()
    {
        pollfd watched{m_listener, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) != 1)
            return false;
        m_link = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_link >= 0;
    }
    void Send(const std::string& bytes) { ::send(m_link, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads until the text holds at least count bytes; what was read.
    std::string ReadAtLeast(std::size_t count)
    {
        ReadWhile([&] { return m_read.size() < count; });
        std::string text = m_read.substr(0, std::min(count, m_read.size()));
        m_read.erase(0, text.size());
        return text;
    }
    // Reads until the text contains the marker; everything up to and with it, or nothing.
    std::string ReadUntil(const std::string& marker)
    {
        ReadWhile([&] { return m_read.find(marker) == std::string::npos; });
        const std::size_t found = m_read.find(marker);
        if (found == std::string::npos)
            return {};
        std::string text = m_read.substr(0, found + marker.size());
        m_read.erase(0, text.size());
        return text;
    }
    void CloseLink()
    {
        ::close(m_link);
        m_link = -1;
    }

    // Its end of the accepted link; -1 without one.
    int Handle() const { return m_link; }

    std::uint16_t port{0};

private:
    // Reads while the condition holds, the link is open and bytes came within patience.
    void ReadWhile(const std::function<bool()>& more)
    {
        bool open = true;
        WaitWhileMoving([&] { return !open || !more(); }, [this] { return m_read.size(); },
                        [&]
                        {
                            pollfd watched{m_link, POLLIN, 0};
                            if (::poll(&watched, 1, 50) != 1)
                                return;
                            char bytes[4096];
                            const ssize_t n = ::recv(m_link, bytes, sizeof bytes, 0);
                            if (n <= 0)
                                open = false;
                            else
                                m_read.append(bytes, static_cast<std::size_t>(n));
                        });
    }

    int m_listener{-1};
    int m_link{-1};
    std::string m_read;
};

// Text enciphered as the link enciphers a block: zero-padded to whole blocks.
inline std::string Encipher(std::string text)
{
    const KovLibrary::T_EncryptionKey key = LinkKey();
    const std::unique_ptr<KovLibrary::TEncryption> cipher(KovLibrary::TEncryption::Create(&key));
    text.resize((text.size() + 7) / 8 * 8, '\0');
    cipher->Encrypt(reinterpret_cast<unsigned char*>(text.data()), text.size());
    return text;
}

inline std::string Decipher(std::string bytes)
{
    const KovLibrary::T_EncryptionKey key = LinkKey();
    const std::unique_ptr<KovLibrary::TEncryption> cipher(KovLibrary::TEncryption::Create(&key));
    cipher->Decrypt(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size() - bytes.size() % 8);
    return bytes;
}

// panelsim as a child process on free loopback ports, with its event lines collected.
class TPanelProcess : public TChildProcess
{
public:
    explicit TPanelProcess(std::vector<std::string> arguments)
        : TChildProcess(PANELSIM_PATH, WithFreePorts(std::move(arguments)))
    {
        const std::string first =
            WaitLine([](const std::string& line) { return line.rfind("listening ", 0) == 0; });
        std::sscanf(first.c_str(), "listening %hu %hu", &encipheredPort, &plainPort);
    }
    ~TPanelProcess() override
    {
        const int status = Finish();
        // A crash or a sanitizer report in the panel fails the test, not only the panel.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "panelsim ended with status " << status;
    }
    TPanelProcess(const TPanelProcess&) = delete;
    TPanelProcess& operator=(const TPanelProcess&) = delete;
    // The first line from the start on that matches; empty when panelsim ended or wrote no
    // line for patience.
    std::string WaitLine(const std::function<bool(const std::string&)>& match)
    {
        std::unique_lock lock(m_lock);
        std::string found;
        std::size_t looked = m_consumed;
        const auto matched = [&]
        {
            for (; looked < m_lines.size(); ++looked)
            {
                if (match(m_lines[looked]))
                {
                    found = m_lines[looked];
                    m_consumed = looked + 1;
                    return true;
                }
            }
            return false;
        };
        while (!matched() && !m_ended)
        {
            const std::size_t seen = m_lines.size();
            if (!m_changed.wait_for(lock, patience, [&] { return m_lines.size() != seen || m_ended; }))
                break;
        }
        return found;
    }
    std::string WaitLine(const std::string& prefix)
    {
        return WaitLine([&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
    // Waits for a line equal to the given one; false after patience.
    bool AwaitLine(const std::string& line)
    {
        return WaitLine([&](const std::string& seen) { return seen == line; }) == line;
    }
    // Whether a line so far starts with the prefix; does not wait.
    bool HasLine(const std::string& prefix)
    {
        std::lock_guard guard(m_lock);
        for (const std::string& line : m_lines)
        {
            if (line.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    // Lines so far: what a wait on a transfer counts as moving.
    std::size_t LineCount()
    {
        std::lock_guard guard(m_lock);
        return m_lines.size();
    }

    std::uint16_t encipheredPort{0};
    std::uint16_t plainPort{0};

private:
    // The live state stands still unless a test asks it to move: what a test counts (events,
    // answers) then comes only from what the test does.
    static std::vector<std::string> WithFreePorts(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--enc-port", "0", "--plain-port", "0", "--live-period", "0"});
        return arguments;
    }
};
} // namespace LinkTest
