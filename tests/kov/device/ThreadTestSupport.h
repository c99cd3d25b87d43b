#pragma once

// Helpers for tests that must catch a thread in the middle of something: a call that blocks,
// a delivery that is still running while its queue's owner goes.

#include "kov/runtime/Message.h"
#include "kov/runtime/MessageQueue.h"
#include "kov/runtime/Mutex.h"

#include "tests/support/Patience.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace TestSupport
{

// A call on a thread of its own. Blocked is true while that thread sleeps in the kernel (on a
// lock or a condition), which is how a test sees the call wait for something it holds.
template <typename R> class TBlockingCall
{
public:
    explicit TBlockingCall(std::function<R()> call)
        : m_result(std::async(std::launch::async,
                              [this, call = std::move(call)]
                              {
                                  m_thread = ::gettid();
                                  return call();
                              }))
    {
    }
    ~TBlockingCall()
    {
        if (m_result.valid())
            m_result.wait();
    }
    TBlockingCall(const TBlockingCall&) = delete;
    TBlockingCall& operator=(const TBlockingCall&) = delete;

    bool Done() const { return m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    bool Blocked() const
    {
        const pid_t thread = m_thread;
        if (thread == 0)
            return false;
        std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t name = line.rfind(')');
        return name != std::string::npos && name + 2 < line.size() &&
               (line[name + 2] == 'S' || line[name + 2] == 'D');
    }
    // Waits until the call has returned or is waiting; false when neither came.
    bool Settled()
    {
        return WaitUntil([&] { return Done() || Blocked(); });
    }
    R Get() { return m_result.get(); }

private:
    std::atomic<pid_t> m_thread{0};
    std::future<R> m_result;
};

// Plays the queue's scheduler in the middle of a delivery while another thread tears the
// queue's owner down: holds the run lock, waits until the teardown has disabled the queue and
// only then hands the message to the queue's handler. False when the queue was never disabled.
inline bool DeliverDuringTeardown(KovLibrary::TMessageQueue* queue, KovLibrary::TBaseClass* owner,
                                  std::unique_ptr<KovLibrary::TMessage> message,
                                  const std::function<void()>& teardown)
{
    std::future<void> gone;
    bool disabled = false;
    {
        KovLibrary::TLockGuard delivering(queue->RunLock());
        gone = std::async(std::launch::async, teardown);
        // A disabled queue refuses posts; the probes posted before are dropped with it.
        disabled = WaitUntil(
            [&] {
                return queue->PostMessageA(0, 0, static_cast<const KovLibrary::T_MessageData*>(nullptr),
                                           nullptr) == 0;
            });
        if (disabled)
        {
            message->SetOwner(owner);
            queue->HandleMessage(message.release());
        }
    }
    gone.get();
    return disabled;
}

} // namespace TestSupport
