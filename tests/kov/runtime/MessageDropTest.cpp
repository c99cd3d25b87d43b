#include "kov/runtime/MessageQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <vector>

using namespace KovLibrary;

namespace
{
// A message that looks, as it goes, whether its queue's list is still locked: a message may
// keep its sender alive, and a sender's destructor may wait for a thread that posts there.
class TProbe : public TMessage
{
public:
    TProbe(TMessageQueue* queue, TBaseClass* sender, std::vector<bool>& free)
        : TBaseClass(className), TMessage(1, 0, nullptr, sender), m_queue(queue), m_free(free)
    {
    }
    ~TProbe() override
    {
        // Asked from another thread: the lock is recursive.
        const bool free = std::async(std::launch::async,
                                     [this]
                                     {
                                         const bool taken = m_queue->TryLock();
                                         if (taken)
                                             m_queue->Unlock();
                                         return taken;
                                     })
                              .get();
        m_free.push_back(free);
    }

private:
    TMessageQueue* m_queue;
    std::vector<bool>& m_free;
};

void Ignore(TMessage*) {}

struct T_DropCase
{
    const char* name;
    std::function<void(TMessageScheduler&, TMessageQueue*, TBaseClass*)> drop;
};
} // namespace

TEST(MessageDrop, MessagesThatAreDroppedGoAfterTheQueueIsUnlocked)
{
    const T_DropCase cases[] = {
        {"deleted by sender",
         [](TMessageScheduler&, TMessageQueue* q, TBaseClass* s) { q->DeleteMessages(s); }},
        {"cleared", [](TMessageScheduler&, TMessageQueue* q, TBaseClass*) { q->Clear(); }},
        {"disabled",
         [](TMessageScheduler& scheduler, TMessageQueue* q, TBaseClass*) { scheduler.Disable(q); }},
    };
    TMessageScheduler scheduler("drops");
    TBaseClass sender("sender");
    for (const T_DropCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TMessageQueue* queue = scheduler.AddMessageQueue(&Ignore);
        std::vector<bool> free;
        {
            // Held, so that the scheduler delivers none of them meanwhile.
            TLockGuard run(queue->RunLock());
            for (int i = 0; i < 3; ++i)
                queue->AppendMessage(new TProbe(queue, &sender, free));
            c.drop(scheduler, queue, &sender);
        }
        EXPECT_EQ(free, std::vector<bool>(3, true));
        EXPECT_EQ(queue->Pending(), 0u);
        scheduler.DeleteMessageQueue(queue);
    }
}
