#include "kov/net/Listener.h"
#include "kov/net/IcmpSocket.h"
#include "kov/net/SocketListener.h"
#include "kov/net/UdpSocket.h"

#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <vector>

using namespace KovLibrary;
using namespace std::chrono_literals;

namespace
{
// One end of a socket pair, watched as a plain descriptor; it records what the engine calls.
class TPairEnd : public TFileDescriptor
{
public:
    TPairEnd() : TBaseClass("TPairEnd")
    {
        int ends[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
        SetHandle(ends[0]);
        peer = ends[1];
    }
    ~TPairEnd() override
    {
        ::close(Handle());
        ::close(peer);
    }
    bool ExecuteRead() override
    {
        Note('r');
        char byte;
        if (drain)
            while (::recv(Handle(), &byte, 1, MSG_DONTWAIT) == 1)
            {
            }
        return readResult;
    }
    bool ExecuteWrite() override
    {
        Note('w');
        return true;
    }
    bool ExecuteException() override
    {
        Note('e');
        return true;
    }
    void Close() override
    {
        Note('c');
        if (TListenThread* thread = ListenThread())
            thread->Delete(this);
    }
    // A handle the system refuses every operation on, in place of the socket.
    void Invalidate()
    {
        ::close(Handle());
        SetHandle(1 << 20);
    }
    std::string Calls()
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

    int peer;
    bool readResult{true};
    bool drain{true};

private:
    void Note(char c)
    {
        std::lock_guard guard(m_lock);
        m_calls += c;
    }
    std::mutex m_lock;
    std::string m_calls;
};

// A pair end whose thread may sleep until it is readable.
class TWaitingEnd : public TPairEnd
{
public:
    short WaitEvents() override { return POLLIN; }
};

// The threads of this process blocked in epoll_wait without a time-out, for as many events
// as a listen thread takes; -1 when the system does not show them.
int ThreadsWaitingUnbounded()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int shown = 0;
    int waiting = 0;
    while (dirent* task = ::readdir(tasks))
    {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + task->d_name + "/syscall");
        long number = -1;
        std::string fd, events, count, timeout;
        if (!(in >> number))
            continue;
        ++shown;
        in >> fd >> events >> count >> timeout;
        // epoll_wait and epoll_pwait: the count and the time-out come third and fourth.
        // The time-out -1 as the int it is, or widened.
        waiting += (number == SYS_epoll_wait || number == SYS_epoll_pwait) && count == "0x8" &&
                   (timeout == "0xffffffff" || timeout == "0xffffffffffffffff");
    }
    ::closedir(tasks);
    return shown ? waiting : -1;
}

bool Eventually(const std::function<bool()>& condition, int ms = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}
} // namespace

TEST(Listener, SixtyFifthDescriptorStartsASecondThreadThatStaysWhenEmptied)
{
    TListener listener;
    std::vector<std::unique_ptr<TPairEnd>> ends;
    for (int i = 0; i < 65; ++i)
    {
        ends.push_back(std::make_unique<TPairEnd>());
        ASSERT_TRUE(listener.Add(ends.back().get()));
    }
    ASSERT_EQ(listener.Threads(), 2u);
    EXPECT_EQ(listener.First()->Count(), 64u);
    EXPECT_EQ(listener.First()->Next()->Count(), 1u);
    EXPECT_FALSE(listener.First()->Add(ends.back().get()) && listener.First()->Count() > 64);
    EXPECT_EQ(listener.First()->Count(), 64u);

    // The last one leaves the second thread empty; the thread stays and idles.
    EXPECT_EQ(listener.Delete(ends.back().get()), 0u);
    EXPECT_EQ(listener.Delete(ends.front().get()), 63u);
    EXPECT_EQ(listener.Delete(ends.front().get()), 0u); // no longer watched
    EXPECT_EQ(listener.Threads(), 2u);
    // A freed place in the first thread is taken before the second.
    ASSERT_TRUE(listener.Add(ends.front().get()));
    EXPECT_EQ(listener.First()->Count(), 64u);
    for (auto& end : ends)
        listener.Delete(end.get());
    EXPECT_EQ(listener.Threads(), 2u);
}

TEST(ListenThread, ARefusedDescriptorIsLeftAsItWas)
{
    TListenThread thread;
    std::vector<std::unique_ptr<TPairEnd>> ends;
    for (std::uint32_t i = 0; i < TListenThread::maxDescriptors; ++i)
    {
        ends.push_back(std::make_unique<TPairEnd>());
        ASSERT_TRUE(thread.Add(ends.back().get()));
    }
    // Full: the 65th keeps its blocking handle and its id.
    TPairEnd extra;
    EXPECT_FALSE(thread.Add(&extra));
    EXPECT_EQ(::fcntl(extra.Handle(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(extra.Index(), 0u);
    EXPECT_EQ(extra.ListenThread(), nullptr);
    for (auto& end : ends)
        EXPECT_TRUE(thread.Delete(end.get()));

    // A handle that cannot be made non-blocking is not watched.
    TPairEnd broken;
    broken.Invalidate();
    EXPECT_FALSE(thread.Add(&broken));
    EXPECT_EQ(thread.Count(), 0u);
    EXPECT_EQ(broken.ListenThread(), nullptr);
}

TEST(Listener, AddsFromManyThreadsNeverOverfillAThread)
{
    TListener listener;
    std::vector<std::unique_ptr<TPairEnd>> ends(200);
    for (auto& end : ends)
        end = std::make_unique<TPairEnd>();
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t)
        adders.emplace_back(
            [&, t]
            {
                for (std::size_t i = static_cast<std::size_t>(t); i < ends.size(); i += 4)
                    listener.Add(ends[i].get());
            });
    for (auto& a : adders)
        a.join();
    std::uint32_t total = 0;
    for (TListenThread* thread = listener.First(); thread; thread = thread->Next())
    {
        EXPECT_LE(thread->Count(), 64u);
        total += thread->Count();
    }
    EXPECT_EQ(total, 200u);
    EXPECT_EQ(listener.Threads(), 4u);
    for (auto& end : ends)
        listener.Delete(end.get());
}

TEST(ListenThread, HighestHandleFollowsRemovalsAndDuplicatesAreListedOnce)
{
    TListenThread thread;
    TPairEnd a, b, c;
    ASSERT_TRUE(thread.Add(&a));
    ASSERT_TRUE(thread.Add(&b));
    ASSERT_TRUE(thread.Add(&c));
    ASSERT_TRUE(thread.Add(&b)); // a second time: still one reference, one handle
    EXPECT_EQ(thread.Count(), 3u);
    EXPECT_TRUE(thread.Lists(b.Handle()));
    EXPECT_EQ(b.Index(), static_cast<std::uint32_t>(b.Handle()));

    std::vector<TPairEnd*> byHandle{&a, &b, &c};
    std::sort(byHandle.begin(), byHandle.end(), [](auto* x, auto* y) { return x->Handle() < y->Handle(); });
    EXPECT_EQ(thread.Highest(), static_cast<std::uint32_t>(byHandle[2]->Handle()));
    EXPECT_TRUE(thread.Delete(byHandle[2]));
    EXPECT_EQ(thread.Highest(), static_cast<std::uint32_t>(byHandle[1]->Handle()));
    EXPECT_FALSE(thread.Delete(byHandle[2]));
    EXPECT_TRUE(thread.Delete(byHandle[0]));
    EXPECT_EQ(thread.Highest(), static_cast<std::uint32_t>(byHandle[1]->Handle()));
    EXPECT_TRUE(thread.Delete(byHandle[1]));
    EXPECT_EQ(thread.Highest(), 0u);
    EXPECT_FALSE(thread.Lists(b.Handle()));
}

TEST(ListenThread, WatchedHandlesAreNonBlockingAndBlockingAgainAfterwards)
{
    TListenThread thread;
    TPairEnd a;
    ASSERT_TRUE(thread.Add(&a));
    EXPECT_NE(::fcntl(a.Handle(), F_GETFL) & O_NONBLOCK, 0);
    ASSERT_TRUE(thread.Delete(&a));
    EXPECT_EQ(::fcntl(a.Handle(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(ListenThread, AFalseReadClosesInTheSamePassWithoutWriteOrException)
{
    TListenThread thread;
    TPairEnd a;
    a.readResult = false;
    a.drain = false;
    ASSERT_TRUE(thread.Add(&a));
    ASSERT_TRUE(Eventually([&] { return a.Calls().find('w') != std::string::npos; })); // writable, idle
    ASSERT_EQ(::send(a.peer, "x", 1, 0), 1);
    ASSERT_TRUE(Eventually([&] { return a.Calls().find('c') != std::string::npos; }));
    const std::string calls = a.Calls();
    EXPECT_EQ(calls.substr(calls.find('r')), "rc");
    EXPECT_EQ(thread.Count(), 0u);
}

TEST(ListenThread, ReadsAreServedBeforeWritesAndRepeatedWhileDataKeepsComing)
{
    TListenThread thread;
    TPairEnd a;
    ASSERT_TRUE(thread.Add(&a));
    ASSERT_TRUE(Eventually([&] { return !a.Calls().empty(); }));
    ASSERT_EQ(::send(a.peer, "x", 1, 0), 1);
    ASSERT_TRUE(Eventually([&] { return a.Calls().find('r') != std::string::npos; }));
    // Once the cycle that read has ended, its passes are all recorded.
    thread.Lock();
    const std::string calls = a.Calls();
    thread.Unlock();
    // The pass that read goes on to the write; a second pass follows the read.
    EXPECT_EQ(calls.substr(calls.find('r'), 3), "rww");
    EXPECT_TRUE(thread.Delete(&a));
}

TEST(ListenThread, ADescriptorThatStaysReadableIsReadAtMostFiveTimesACycle)
{
    TListenThread thread;
    TPairEnd a;
    a.drain = false; // the byte stays: readable on every pass
    ASSERT_EQ(::send(a.peer, "x", 1, 0), 1);
    ASSERT_TRUE(thread.Add(&a));
    ASSERT_TRUE(Eventually([&] { return a.Calls().find('r') != std::string::npos; }));
    thread.Lock();
    const std::uint64_t cycles = thread.Cycles();
    const std::string before = a.Calls();
    const std::size_t reads = std::count(before.begin(), before.end(), 'r');
    const auto start = std::chrono::steady_clock::now();
    thread.Unlock();
    ASSERT_TRUE(Eventually([&] { return thread.Cycles() >= cycles + 10; }));
    thread.Lock();
    const auto took = std::chrono::steady_clock::now() - start;
    const std::uint64_t moreCycles = thread.Cycles() - cycles;
    const std::string calls = a.Calls();
    const std::size_t moreReads = std::count(calls.begin(), calls.end(), 'r') - reads;
    thread.Unlock();
    EXPECT_EQ(moreReads, 5 * moreCycles);
    // Each cycle still pauses (10 ms): ten of them take a good part of 100 ms, not microseconds.
    EXPECT_GE(took, std::chrono::milliseconds(TListenThread::pauseMs) * 10 / 2);
    EXPECT_TRUE(thread.Delete(&a));
}

TEST(ListenThread, ADescriptorLeftToTheThreadsPaceKeepsItPausingBetweenCycles)
{
    TListenThread watching;
    TPairEnd a;
    ASSERT_TRUE(watching.Add(&a));
    const std::uint64_t before = watching.Cycles();
    const auto start = std::chrono::steady_clock::now();
    // Ten cycles at 10 ms each; a thread that did not pause would make them in microseconds.
    ASSERT_TRUE(Eventually([&] { return watching.Cycles() >= before + 10; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(TListenThread::pauseMs) * 10 / 2);
    EXPECT_TRUE(watching.Delete(&a));
}

TEST(ListenThread, AThreadWithEveryDescriptorWaitedForSleepsUnboundedAndWakesAtOnce)
{
    if (ThreadsWaitingUnbounded() < 0)
        GTEST_SKIP() << "the system shows no thread's system call";
    TListenThread thread;
    // Empty, then with a descriptor that waits for reading: asleep without a time-out.
    ASSERT_TRUE(Eventually([] { return ThreadsWaitingUnbounded() == 1; }));
    TWaitingEnd a;
    ASSERT_TRUE(thread.Add(&a));
    ASSERT_TRUE(Eventually([&] { return !a.Calls().empty() && ThreadsWaitingUnbounded() == 1; }));

    // Readiness wakes it.
    ASSERT_EQ(::send(a.peer, "x", 1, 0), 1);
    ASSERT_TRUE(Eventually([&] { return a.Calls().find('r') != std::string::npos; }));
    ASSERT_TRUE(Eventually([] { return ThreadsWaitingUnbounded() == 1; }));
    // A change of the set wakes it: the new descriptor is served (writable) at once.
    TWaitingEnd b;
    ASSERT_TRUE(thread.Add(&b));
    ASSERT_TRUE(Eventually([&] { return b.Calls().find('w') != std::string::npos; }));
    ASSERT_TRUE(Eventually([] { return ThreadsWaitingUnbounded() == 1; }));
    // Wake (what a queued send calls) ends the sleep.
    const std::uint64_t cycles = thread.Cycles();
    thread.Wake();
    ASSERT_TRUE(Eventually([&] { return thread.Cycles() > cycles; }));
    EXPECT_TRUE(thread.Delete(&a));
    EXPECT_TRUE(thread.Delete(&b));
}

TEST(ListenThread, DeleteWaitsForTheCycleInProgress)
{
    TListenThread thread;
    TPairEnd a;
    ASSERT_TRUE(thread.Add(&a));
    thread.Lock(); // a cycle "in progress"
    std::atomic<bool> deleted{false};
    std::thread remover(
        [&]
        {
            thread.Delete(&a);
            deleted = true;
        });
    // Inside Delete, it cannot be done while the cycle goes on.
    EXPECT_TRUE(Eventually([&] { return thread.Waiting() == 1; }));
    EXPECT_FALSE(deleted.load());
    // Adding does not wait for the cycle.
    TPairEnd b;
    EXPECT_TRUE(thread.Add(&b));
    thread.Unlock();
    remover.join();
    EXPECT_TRUE(deleted.load());
    EXPECT_TRUE(thread.Delete(&b));
}

TEST(SocketListener, LivesFromTheFirstSocketToTheLast)
{
    ASSERT_EQ(TBaseSocket::Listener(), nullptr);
    ASSERT_EQ(TBaseSocket::SocketCount(), 0u);
    for (int round = 0; round < 2; ++round)
    {
        auto first = std::make_unique<TUdpSocket>(nullptr, nullptr);
        ASSERT_NE(TBaseSocket::Listener(), nullptr);
        EXPECT_EQ(TBaseSocket::SocketCount(), 2u); // with the listener's ICMP socket
        ASSERT_NE(TBaseSocket::Listener()->IcmpSocket(), nullptr);
        ASSERT_TRUE(first->Open(nullptr, 0));
        auto second = std::make_unique<TUdpSocket>(nullptr, nullptr);
        EXPECT_EQ(TBaseSocket::SocketCount(), 3u);
        first.reset();
        EXPECT_NE(TBaseSocket::Listener(), nullptr);
        second.reset();
        EXPECT_EQ(TBaseSocket::Listener(), nullptr);
        EXPECT_EQ(TBaseSocket::SocketCount(), 0u);
    }
}
