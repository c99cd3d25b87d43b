/*
 * Connects a device object with the agent. Events go to the watcher first and then to the manager;
 * a command runs on its own thread and posts its result to the manager's queue. Teardown runs the
 * other way: leave the manager's list, end the command, then release the manager.
 */
#include "kov/device/agent/EventClient.h"

#include "kov/device/agent/EventManager.h"

#include <mutex>

namespace KovLibrary
{
namespace
{
// Held while the watcher runs, so a watcher must neither raise an event nor set another watcher on
// the same thread.
std::mutex watcherLock;
TEventClient::TEventWatcher watcher;
} // namespace

TRmmCommand::TRmmCommand(TEventClient* client, TMessageQueue* managerQueue)
    : TBaseClass(className), m_client(client), m_managerQueue(managerQueue)
{
    SetOwner(client);
}

TRmmCommand::~TRmmCommand()
{
    Finish();
}

void TRmmCommand::Finish()
{
    // The thread must end first: until then it can still post a result, which a withdrawal made
    // earlier would miss.
    Stop();
    if (m_managerQueue)
    {
        // A result being handled ends first; one still queued is withdrawn.
        TLockGuard run(m_managerQueue->RunLock());
        m_managerQueue->DeleteMessages(this);
    }
}

std::uint32_t TRmmCommand::Start(unsigned long number, const void* data, unsigned short length)
{
    // Checked before the buffers are cleared, because a running command still uses them.
    if (Running())
        return 0;
    SetIndex(static_cast<std::uint32_t>(number));
    m_input.Clear();
    m_result.Clear();
    if (data && length)
        m_input.Append(data, length);
    TThread::Start();
    return static_cast<std::uint32_t>(number);
}

void TRmmCommand::ExecuteThread()
{
    const bool result = m_client->ExecuteCommand(this);
    if (m_managerQueue)
        m_managerQueue->PostMessageA(messageResult, result ? 1 : 0, nullptr, 0, this);
    Cancel();
}

TEventClient::TEventClient(unsigned long number, bool acceptsCommands)
    : m_acceptsCommands(acceptsCommands), m_number(static_cast<std::uint32_t>(number))
{
    // Acquire comes first because the command needs the manager's queue. AddClient comes last,
    // since a listed client can be given a command at once.
    TEventManager* manager = TEventManager::Acquire();
    m_command = std::make_unique<TRmmCommand>(this, manager->Queue());
    manager->AddClient(this);
}

TEventClient::~TEventClient()
{
    StopCommand();
    // The command goes while the manager still exists, as its destructor uses the manager's queue;
    // Release may delete the manager.
    m_command.reset();
    TEventManager::Release();
}

void TEventClient::Event(KovLibrary::Event::T_EventNr number, const T_SnmpValue* values, unsigned short count)
{
    {
        std::lock_guard guard(watcherLock);
        if (watcher)
            watcher(this, number, values, count);
    }
    if (TEventManager* manager = TEventManager::Manager())
        manager->Event(this, number, values, count);
}

void TEventClient::SetEventWatcher(TEventWatcher newWatcher)
{
    std::lock_guard guard(watcherLock);
    watcher = std::move(newWatcher);
}

// May run twice, from a derived destructor and from this class's own.
void TEventClient::StopCommand()
{
    // Once out of the list the agent neither asks the client nor starts its command.
    if (TEventManager* manager = TEventManager::Manager())
        manager->RemoveClient(this);
    if (m_command)
        m_command->Finish();
}

void TEventClient::Diagnostics(TBuffer*) {}

bool TEventClient::ExecuteCommand(TRmmCommand*)
{
    return false;
}

} // namespace KovLibrary
