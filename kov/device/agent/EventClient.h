#pragma once

#include "kov/runtime/Buffer.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Thread.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace KovLibrary
{

class TEventClient;

namespace Event
{
using T_EventNr = std::int16_t;
}

// One value of an event: an SNMP-style id and its text (not copied).
struct T_SnmpValue
{
    std::uint32_t id;
    const char* text;
};

// Numbers of the remote commands the agent hands to its clients.
enum : std::uint32_t
{
    RMM_PROGRAM = 1,
    RMM_RESET = 2,
    RMM_SET_BOOT_MODE = 3,
    RMM_TEST_RCT = 4,
    RMM_TEST_LEDS = 5,
    RMM_UPDATE_KERNEL = 6,
    RMM_UPDATE_APPLICATION = 7,
    RMM_GET_POLL_DELAY = 9,
    RMM_SEND_CONFIGURATION = 10,
};

// One remote command of a client, run on a thread of its own so that a long command (an
// update) does not hold up the agent. Its number is its index. When the client is done the
// result goes to the manager's queue as message 601 (param true or false, sender the command).
class TRmmCommand : public TThread
{
public:
    static constexpr const char* className = "TRmmCommand";
    static constexpr std::uint16_t messageResult = 601;

    TRmmCommand(TEventClient* client, TMessageQueue* managerQueue);
    ~TRmmCommand() override;

    // 0, nothing done, while the previous command still runs; else the number. The data is
    // copied into the input buffer.
    std::uint32_t Start(unsigned long number, const void* data, unsigned short length);
    void ExecuteThread() override;
    // Waits for the command to end and for its result to be handled, or withdraws a result
    // still queued: afterwards neither reaches the client.
    void Finish();

    TEventClient* Client() const { return m_client; }
    TBuffer& InputData() { return m_input; }
    TBuffer& ResultData() { return m_result; }

private:
    TEventClient* m_client;
    TMessageQueue* m_managerQueue;
    TBuffer m_input{128};
    TBuffer m_result{128};
};

// The part of a device object that raises events for the remote-management agent and runs its
// remote commands. Its class name (that of the object it is part of) selects the events that
// are reported. The first client creates the process-wide TEventManager, the last deletes it.
class TEventClient : public virtual TBaseClass
{
public:
    TEventClient(unsigned long number, bool acceptsCommands);
    ~TEventClient() override;
    TEventClient(const TEventClient&) = delete;
    TEventClient& operator=(const TEventClient&) = delete;

    // Raises an event; called on the client's own thread. The values are copied at once.
    void Event(KovLibrary::Event::T_EventNr number, const T_SnmpValue* values, unsigned short count);
    // Sees every event raised, before the agent's class filter, on the raising thread; for the
    // tests and tools. An empty watcher ends it.
    using TEventWatcher = std::function<void(TEventClient* client, KovLibrary::Event::T_EventNr number,
                                             const T_SnmpValue* values, unsigned short count)>;
    static void SetEventWatcher(TEventWatcher watcher);
    // Appends the client's status XML; nothing here.
    virtual void Diagnostics(TBuffer* out);
    // Runs the command of the command's number with its input data, filling its result data;
    // true when the command was this client's. False here.
    virtual bool ExecuteCommand(TRmmCommand* command);

    // Leaves the agent: waits for a request or command being handled for the client and for
    // its command's result, after which the agent neither calls the client nor starts its
    // command. A class that overrides Diagnostics or ExecuteCommand calls it first thing in its
    // destructor, so nothing of the agent reaches a half-destroyed object.
    void StopCommand();

    bool AcceptsCommands() const { return m_acceptsCommands; }
    std::uint32_t ClientNumber() const { return m_number; }
    TRmmCommand* Command() const { return m_command.get(); }

private:
    bool m_acceptsCommands;
    std::uint32_t m_number;
    std::unique_ptr<TRmmCommand> m_command;
};

} // namespace KovLibrary
