#include "kov/crypto/CipherWorkers.h"

#include "CipherTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace KovLibrary;
using namespace CipherTest;

namespace
{
const Bytes keys = FromHex("0123456789abcdef23456789abcdef01456789abcdef0123");

// Lengths about the thresholds at which runs are split, whole blocks or not.
const std::size_t lengths[] = {0,
                               7,
                               8,
                               1000,
                               64 * 1024 - 3,
                               128 * 1024 - 8,
                               128 * 1024,
                               128 * 1024 + 5,
                               300 * 1024 + 1,
                               520 * 1024 + 13};

// Deciphers as the cipher does, except that the run starting at held waits until Release.
class THeldCipher final : public TEncryption
{
public:
    THeldCipher(TEncryption& cipher, const unsigned char* held)
        : TBaseClass("THeldCipher"), TEncryption(nullptr), m_cipher(cipher), m_held(held)
    {
    }
    unsigned long Encrypt(unsigned char* data, unsigned long length) override
    {
        return m_cipher.Encrypt(data, length);
    }
    unsigned long Decrypt(unsigned char* data, unsigned long length) override
    {
        if (data == m_held)
        {
            std::unique_lock guard(m_lock);
            m_reached = true;
            m_changed.notify_all();
            m_changed.wait(guard, [this] { return m_released; });
        }
        return m_cipher.Decrypt(data, length);
    }
    bool SetKey(const T_EncryptionKey*) override { return false; }
    std::uint8_t BlockSize() override { return m_cipher.BlockSize(); }

    void AwaitHeld()
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return m_reached; });
    }
    void Release()
    {
        std::lock_guard guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    TEncryption& m_cipher;
    const unsigned char* m_held;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached{false};
    bool m_released{false};
};
} // namespace

// Split over threads or not, every block comes out as the cipher gives it on one thread, and
// bytes past the last whole block stay as the cipher leaves them.
TEST(CipherWorkers, CipherBlocksEqualsOneThreadBothWays)
{
    std::mt19937_64 random(26);
    for (std::uint8_t type : {ENC_DES, ENC_3DES_2KEYS, ENC_3DES_3KEYS, ENC_AES})
    {
        CipherPtr cipher = Create(MakeKey(type, keys, 128));
        ASSERT_TRUE(cipher);
        for (std::size_t length : lengths)
        {
            const Bytes plain = RandomBytes(random, length);
            Bytes expected = plain;
            cipher->Encrypt(expected.data(), expected.size());
            Bytes split = plain;
            CipherBlocks(*cipher, split.data(), split.size(), true);
            EXPECT_TRUE(split == expected) << int{type} << " " << length;
            CipherBlocks(*cipher, split.data(), split.size(), false);
            EXPECT_TRUE(split == plain) << int{type} << " " << length;
        }
    }
}

// Runs of any length, added one by one, come out as the whole run on one thread would.
TEST(CipherWorkers, RunsAddedOneByOneMatchTheWhole)
{
    std::mt19937_64 random(62);
    CipherPtr cipher = Create(MakeKey(ENC_3DES_3KEYS, keys));
    const Bytes plain = RandomBytes(random, 700 * 1024);
    Bytes expected = plain;
    cipher->Decrypt(expected.data(), expected.size());
    Bytes data = plain;
    std::size_t runs = 0;
    {
        TCipherWorkers workers(*cipher, false);
        for (std::size_t at = 0; at < data.size(); ++runs)
        {
            const std::size_t n = std::min(data.size() - at, 8 * (1 + random() % 4096));
            EXPECT_EQ(runs, workers.Add(data.data() + at, n));
            at += n;
        }
        workers.WaitFor(runs);
        EXPECT_EQ(runs, workers.Done());
    }
    EXPECT_TRUE(data == expected);
}

// Done and WaitFor count only from the first run on: a run held up keeps the count below it
// however many later runs are finished, and waiting for the runs before it does not wait for it.
TEST(CipherWorkers, DoneCountsOnlyTheRunsFromTheFirst)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "no worker threads on one core";
    std::mt19937_64 random(7);
    CipherPtr des = Create(MakeKey(ENC_DES, keys));
    constexpr std::size_t run = 4096;
    constexpr std::size_t count = 40;
    constexpr std::size_t held = 3;
    const Bytes plain = RandomBytes(random, run * count);
    Bytes expected = plain;
    des->Decrypt(expected.data(), expected.size());
    Bytes data = plain;
    THeldCipher cipher(*des, data.data() + held * run);
    const auto same = [&](std::size_t index)
    {
        return std::equal(data.begin() + index * run, data.begin() + (index + 1) * run,
                          expected.begin() + index * run);
    };
    {
        TCipherWorkers workers(cipher, false);
        for (std::size_t i = 0; i < count; ++i)
            workers.Add(data.data() + i * run, run);
        cipher.AwaitHeld();
        workers.WaitFor(held);
        for (std::size_t i = 0; i < held; ++i)
            EXPECT_TRUE(same(i)) << i;
        EXPECT_EQ(held, workers.Done());
        cipher.Release();
        workers.WaitFor(count);
        EXPECT_EQ(count, workers.Done());
    }
    EXPECT_TRUE(data == expected);
}

// Destroyed with runs waiting, the object drops them and waits for those running: every run is
// either untouched or done whole, never left half done.
TEST(CipherWorkers, DestroyedEarlyLeavesEachRunWholeOrUntouched)
{
    std::mt19937_64 random(11);
    CipherPtr cipher = Create(MakeKey(ENC_3DES_2KEYS, keys));
    constexpr std::size_t run = 8192;
    constexpr std::size_t count = 64;
    const Bytes plain = RandomBytes(random, run * count);
    Bytes expected = plain;
    cipher->Encrypt(expected.data(), expected.size());
    Bytes data = plain;
    {
        TCipherWorkers workers(*cipher, true);
        for (std::size_t i = 0; i < count; ++i)
            workers.Add(data.data() + i * run, run);
        workers.WaitFor(1);
    }
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + run, expected.begin()));
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto from = static_cast<std::ptrdiff_t>(i * run);
        const bool done = std::equal(data.begin() + from, data.begin() + from + run, expected.begin() + from);
        const bool untouched =
            std::equal(data.begin() + from, data.begin() + from + run, plain.begin() + from);
        EXPECT_TRUE(done || untouched) << i;
    }
}
