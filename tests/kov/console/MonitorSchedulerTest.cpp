/*
 * Checks that a scheduler client can be deleted from inside a handler that its scheduler is
 * running. The test posts one message to the client's queue, the handler deletes the message's
 * owner and raises a flag, and the test waits until the flag is up and the scheduler count is back
 * where it began.
 */
#include "kov/console/MonitorScheduler.h"
#include "kov/runtime/Message.h"
#include "kov/runtime/MessageQueue.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace KovLibrary;

namespace
{
std::atomic<bool> deleted{false};

// A menu client that goes from a handler of the monitor's own scheduler, as a client whose
// terminal closed does.
class TLeavingClient final : public TMonitorScheduler
{
public:
    TLeavingClient() : TBaseClass("TLeavingClient")
    {
        m_queue = Scheduler()->AddMessageQueue(&Handler);
        m_queue->SetOwner(this);
    }
    ~TLeavingClient() override { Scheduler()->DeleteMessageQueue(m_queue); }

    void Leave() { m_queue->PostMessageA(1, 0, nullptr, 0, nullptr); }

private:
    static void Handler(TMessage* message)
    {
        // The flag goes up only after the destructor, with its DeleteMessageQueue call, has
        // returned.
        delete dynamic_cast<TLeavingClient*>(message->Owner());
        deleted = true;
    }

    TMessageQueue* m_queue{nullptr};
};
} // namespace

TEST(MonitorScheduler, TheLastClientGoingFromItsOwnHandlerLeavesTheSchedulerToEndAfterwards)
{
    const std::uint32_t before = TMessageScheduler::statics.instances();
    (new TLeavingClient)->Leave();
    TestSupport::WaitUntil([&] { return deleted && TMessageScheduler::statics.instances() == before; });
    EXPECT_TRUE(deleted);
    EXPECT_EQ(TMessageScheduler::statics.instances(), before);
    EXPECT_EQ(TMonitorScheduler::Scheduler(), nullptr);
}
