#pragma once

#include "kov/device/agent/EventClient.h"
#include "kov/device/agent/EventManager.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/Timer.h"

#include "FakeRmsServer.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

inline const std::array<unsigned char, 32> testKey = {
    0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81,
    0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61, 0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

// A client that records the commands it is given; the result of command 10 is its configuration.
class TRecordingClient : public KovLibrary::TEventClient
{
public:
    struct T_Command
    {
        std::uint32_t number;
        std::string input;
    };

    TRecordingClient(const char* className, std::uint32_t index, bool acceptsCommands)
        : TBaseClass(className), TEventClient(index, acceptsCommands)
    {
        SetIndex(index);
    }
    ~TRecordingClient() override { StopCommand(); }

    void Diagnostics(KovLibrary::TBuffer* out) override
    {
        out->Printf("<DEVICE id=\"%u\">", Index());
        out->Printf("<STATE>1</STATE>");
        out->Printf("</DEVICE>");
    }
    bool ExecuteCommand(KovLibrary::TRmmCommand* command) override
    {
        std::lock_guard guard(m_lock);
        KovLibrary::TBuffer& input = command->InputData();
        m_commands.push_back(
            {command->Index(), std::string(reinterpret_cast<const char*>(input.Data()), input.Len())});
        if (command->Index() == KovLibrary::RMM_SEND_CONFIGURATION)
            command->ResultData().Append(configuration.data(),
                                         static_cast<std::uint32_t>(configuration.size()));
        return true;
    }
    std::vector<T_Command> Commands()
    {
        std::lock_guard guard(m_lock);
        return m_commands;
    }

    std::string configuration = "<CFG>panel</CFG>";

private:
    std::mutex m_lock;
    std::vector<T_Command> m_commands;
};

// The agent's settings for a server on loopback; the clock stands still unless moved on.
class EventAgentTest : public ::testing::Test
{
protected:
    void Configure(bool withKey, std::uint32_t maxStored = 1000)
    {
        KovLibrary::T_EventManagerSettings settings;
        settings.serverAddress = {127, 0, 0, 1};
        settings.serverPort = server.Port();
        if (withKey)
        {
            settings.key = testKey;
            settings.keyConfigured = true;
        }
        settings.maxStoredEvents = maxStored;
        KovLibrary::TEventManager::SetSettings(settings);
    }
    void SetUp() override { Configure(true); }
    // Moves the clock on until the list has made at least that many passes (one tick each).
    // A pass that has counted itself but not yet gone to sleep misses one move of the clock,
    // so the clock is moved again whenever no pass follows.
    void AdvanceTicks(KovLibrary::TTimerList& list, unsigned ticks)
    {
        const std::uint64_t target = list.Passes() + ticks;
        while (list.Passes() < target)
        {
            const std::uint64_t before = list.Passes();
            clock.Advance(list.ResolutionMs());
            for (int spin = 0; spin < 20000 && list.Passes() == before; ++spin)
                std::this_thread::yield();
        }
    }

    KovLibrary::TFakeClock clock{KovLibrary::T_TimeValue{1700000000, 0}, 1000};
    KovLibrary::TScopedClock installed{clock};
    TFakeRmsServer server{testKey};
};
