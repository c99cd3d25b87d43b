#pragma once

// The link client against a raw loopback peer, on a clock the test drives.

#include "tests/winvyn/link/LinkTestSupport.h"

#include "kov/runtime/Clock.h"

#include <gtest/gtest.h>

namespace LinkTest
{

class LinkClient : public testing::Test
{
protected:
    // The window drops what the client handed it and has not parsed yet, as the main window
    // keeps one client for good and the next client here must not read the last one's text.
    void DropClient()
    {
        window.client = nullptr;
        client.reset();
        Platform::ProcessMessages();
    }

    ~LinkClient() override { DropClient(); }

    void Connect(bool enciphered)
    {
        settings.encipheredPort = peer->port;
        settings.plainPort = peer->port;
        client = std::make_unique<TVynXmlClient>(&queue, &window, LinkKey(), settings);
        window.client = client.get();
        window.configuration = &db;
        ASSERT_TRUE(client->OpenLink("127.0.0.1", enciphered));
        ASSERT_TRUE(peer->Accept());
        ASSERT_TRUE(window.Pump([&] { return client->IsConnected(); }));
        this->enciphered = enciphered;
    }

    // What the peer reads for one request: the plain text up to its last end tag.
    std::string Request(const std::function<void()>& send, const std::string& end)
    {
        send();
        std::string text = peer->ReadUntil(end);
        return text;
    }

    // Moves the fake clock on a tick at a time until the condition holds (or count ticks
    // have passed when there is none). A tick counts when the link's timer list has made a
    // pass for it; a pass that the clock outran is made up by the next tick.
    void Ticks(std::uint32_t count, const std::function<bool()>& until = {})
    {
        KovLibrary::TTimerList* timers = TVynXmlClient::TimerList();
        const auto end = std::chrono::steady_clock::now() + patience;
        for (std::uint32_t i = 0; until ? !until() : i < count; ++i)
        {
            ASSERT_LT(std::chrono::steady_clock::now(), end);
            const std::uint64_t passes = timers->Passes();
            clock.Advance(TVynXmlClient::timerResolutionMs);
            const auto step = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            while (timers->Passes() == passes && std::chrono::steady_clock::now() < step)
            {
                Platform::WaitMessage(1);
                Platform::ProcessMessages();
            }
        }
    }

    // The peer's answer, handed over and parsed on this thread.
    void Answer(const std::string& text)
    {
        const std::size_t before = window.received.size();
        peer->Send(enciphered ? Encipher(text) : text);
        ASSERT_TRUE(window.Pump([&] { return window.received.find(text, before) != std::string::npos; }));
        Platform::ProcessMessages();
    }

    // What Connect gives the client, the ports aside.
    T_LinkSettings settings;
    KovLibrary::TFakeClock clock;
    KovLibrary::TScopedClock scopedClock{clock};
    TMainQueue queue;
    TFakeMainWindow window;
    TVynDB db;
    std::unique_ptr<TRawPeer> peer = std::make_unique<TRawPeer>();
    std::unique_ptr<TVynXmlClient> client;
    bool enciphered{false};
};

} // namespace LinkTest
