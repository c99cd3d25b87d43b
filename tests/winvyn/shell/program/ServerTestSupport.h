#pragma once

// What the remote control server's tests share: a scripted remote manager on a loopback
// socket, the model's view of the main window, and a main window with its server form.

#include "ProgramTestSupport.h"

#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/shell/MainFMLink.h"
#include "winvyn/shell/ServerForm.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The remote manager: a plain TCP client from a source address of its choice.
class TRmsPeer
{
public:
    TRmsPeer(std::uint16_t port, const char* source = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
        connected = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                    ::connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }
    ~TRmsPeer() { Close(); }
    TRmsPeer(const TRmsPeer&) = delete;
    TRmsPeer& operator=(const TRmsPeer&) = delete;

    bool Send(const std::string& text)
    {
        std::size_t at = 0;
        while (at < text.size())
        {
            const ssize_t sent = ::send(m_fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            at += std::size_t(sent);
        }
        return true;
    }
    // Sends what the socket takes of the text now (never blocks); false once it is closed.
    bool Offer(const std::string& text)
    {
        const ssize_t sent = ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return sent >= 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    // The server has closed the connection (never blocks).
    bool ClosedByServer()
    {
        char byte;
        const ssize_t got = ::recv(m_fd, &byte, 1, MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool connected{false};

private:
    int m_fd{-1};
};

// The model's questions about the open location answered by the main window.
class TMainShell final : public TVynShell
{
public:
    explicit TMainShell(TMainFM*& main) : m_main(main) { SetVynShell(this); }
    ~TMainShell() override { SetVynShell(nullptr); }
    TMainShell(const TMainShell&) = delete;
    TMainShell& operator=(const TMainShell&) = delete;

    TVynLocation* CurrentLocation() const override { return m_main ? m_main->CurrentLocation() : nullptr; }
    bool Connected() const override { return m_main && m_main->Connected(); }
    int MessageDlg(const char* text, T_MsgDlgType, T_MsgDlgButtons buttons) override
    {
        PromptButtons::CheckOffered(text ? text : "", buttons);
        return PromptButtons::Decline(buttons);
    }
    void PostToAllForms(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
    std::string EntityDisplayText(const TVynEntity* entity, bool numbered) const override
    {
        return entity->DisplayName(numbered);
    }

private:
    TMainFM*& m_main;
};

class TServerTest : public TProgramTest
{
protected:
    ~TServerTest() override
    {
        server.reset();
        main.reset();
        window = nullptr;
    }

    // The main window with the real link client (for the hand-over's answer handlers) or the
    // fake, and its server form with the settings on a free loopback port.
    void StartServer(bool realLink, bool showConsole = false, T_ServerSettings settings = {})
    {
        if (realLink)
            makeLink = [](TMainFM& owner, KovLibrary::TMessageQueue* queue,
                          const KovLibrary::T_EncryptionKey& key,
                          const T_LinkSettings& settings) -> std::unique_ptr<TMainLink>
            { return std::make_unique<TMainFMLink>(owner, queue, key, settings); };
        main = MakeMain();
        window = main.get();
        main->SetShowServerConsole(showConsole);
        settings.bindAddress = "127.0.0.1";
        settings.port = 0;
        server = std::make_unique<TServerForm>(*main, settings);
        ASSERT_TRUE(server->Listening());
    }

    // A remote manager that the server has taken in.
    std::unique_ptr<TRmsPeer> Connect()
    {
        const std::size_t before = server->AdmittedPeers();
        auto peer = std::make_unique<TRmsPeer>(server->Port());
        EXPECT_TRUE(peer->connected);
        // The server has taken this connection, not only an earlier one.
        EXPECT_TRUE(RunEventsUntil([&] { return server->AdmittedPeers() > before; }));
        EXPECT_TRUE(server->RmsConnected());
        return peer;
    }

    // Sends the text and handles events until the server has parsed all of it.
    void Send(TRmsPeer& peer, const std::string& text)
    {
        const std::uint64_t until = server->BytesFed() + text.size();
        ASSERT_TRUE(peer.Send(text));
        ASSERT_TRUE(RunEventsUntil([&] { return server->BytesFed() >= until; }, 20000));
    }

    std::unique_ptr<TMainFM> main;
    TMainFM* window{nullptr};
    TMainShell shell{window};
    std::unique_ptr<TServerForm> server;
};
