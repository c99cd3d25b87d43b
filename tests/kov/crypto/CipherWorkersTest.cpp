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

// Equal runs of random bytes, what the cipher makes of them on one thread, and a copy to work on.
struct TRuns
{
    TRuns(TEncryption& cipher, bool encipher, std::size_t length, std::size_t count, unsigned seed)
        : run(length)
    {
        std::mt19937_64 random(seed);
        plain = expected = data = RandomBytes(random, length * count);
        if (encipher)
            cipher.Encrypt(expected.data(), expected.size());
        else
            cipher.Decrypt(expected.data(), expected.size());
    }
    bool Equal(std::size_t index, const Bytes& to) const
    {
        const auto from = static_cast<std::ptrdiff_t>(index * run);
        return std::equal(data.begin() + from, data.begin() + from + static_cast<std::ptrdiff_t>(run),
                          to.begin() + from);
    }
    unsigned char* At(std::size_t index) { return data.data() + index * run; }

    std::size_t run;
    Bytes plain, expected, data;
};

// Done and WaitFor count only from the first run on: a run held up keeps the count below it
// however many later runs are finished, and waiting for the runs before it does not wait for it.
TEST(CipherWorkers, DoneCountsOnlyTheRunsFromTheFirst)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "no worker threads on one core";
    CipherPtr des = Create(MakeKey(ENC_DES, keys));
    constexpr std::size_t count = 40;
    constexpr std::size_t held = 3;
    TRuns runs(*des, false, 4096, count, 7);
    THeldCipher cipher(*des, runs.At(held));
    {
        TCipherWorkers workers(cipher, false);
        for (std::size_t i = 0; i < count; ++i)
            workers.Add(runs.At(i), runs.run);
        cipher.AwaitHeld();
        workers.WaitFor(held);
        for (std::size_t i = 0; i < held; ++i)
            EXPECT_TRUE(runs.Equal(i, runs.expected)) << i;
        EXPECT_EQ(held, workers.Done());
        cipher.Release();
        workers.WaitFor(count);
        EXPECT_EQ(count, workers.Done());
    }
    EXPECT_TRUE(runs.data == runs.expected);
}

// Destroyed with runs waiting, the object drops them and waits for those running: every run is
// either untouched or done whole, never left half done.
TEST(CipherWorkers, DestroyedEarlyLeavesEachRunWholeOrUntouched)
{
    CipherPtr cipher = Create(MakeKey(ENC_3DES_2KEYS, keys));
    constexpr std::size_t count = 64;
    TRuns runs(*cipher, true, 8192, count, 11);
    {
        TCipherWorkers workers(*cipher, true);
        for (std::size_t i = 0; i < count; ++i)
            workers.Add(runs.At(i), runs.run);
        workers.WaitFor(1);
    }
    EXPECT_TRUE(runs.Equal(0, runs.expected));
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_TRUE(runs.Equal(i, runs.expected) || runs.Equal(i, runs.plain)) << i;
}
