/*
 * Checks the two kinds of TMutex: one made with true lets the thread that holds it lock again, one
 * made with false refuses even its holder. Other threads are probed with TryLock and joined before
 * the result is read, so the plain bool needs no guard.
 */
#include "kov/runtime/Mutex.h"

#include <gtest/gtest.h>

#include <thread>

using namespace KovLibrary;

TEST(Mutex, SystemMutexIsReentrant)
{
    TMutex m(true);
    m.Lock();
    EXPECT_TRUE(m.TryLock());
    // Lock and TryLock each took a hold, so after this Unlock one is left and the other thread
    // must still be refused.
    m.Unlock();
    bool other = true;
    std::thread([&] { other = m.TryLock(); }).join();
    EXPECT_FALSE(other);
    m.Unlock();
    std::thread(
        [&]
        {
            other = m.TryLock();
            if (other)
                m.Unlock();
        })
        .join();
    EXPECT_TRUE(other);
}

TEST(Mutex, CriticalSectionRefusesReentry)
{
    TMutex m(false);
    EXPECT_TRUE(m.TryLock());
    EXPECT_FALSE(m.TryLock());
    bool other = true;
    std::thread([&] { other = m.TryLock(); }).join();
    EXPECT_FALSE(other);
    m.Unlock(); // held once: one unlock frees it
    std::thread(
        [&]
        {
            other = m.TryLock();
            if (other)
                m.Unlock();
        })
        .join();
    EXPECT_TRUE(other);
}

TEST(Mutex, CriticalSectionLockWaitsForTheHolder)
{
    TMutex m(false);
    int counter = 0;
    auto work = [&]
    {
        for (int i = 0; i < 200; ++i)
        {
            m.Lock();
            ++counter;
            m.Unlock();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // The counter is a plain int, so 2 x 200 increments add up to 400 only if no two of them
    // overlap.
    EXPECT_EQ(counter, 400);
}
