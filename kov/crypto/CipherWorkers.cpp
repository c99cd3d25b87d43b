/*
 * Spreads in-place enciphering over worker threads that share one queue under one lock. Add
 * appends a run, and a worker, or a caller in WaitFor, claims it by advancing m_next and passes it
 * to Run. Run calls the cipher with the lock released, then moves m_done over the finished runs at
 * the front. CipherBlocks cuts one large range into runs and waits for them.
 */
#include "kov/crypto/CipherWorkers.h"

#include <algorithm>
#include <system_error>

namespace KovLibrary
{

TCipherWorkers::TCipherWorkers(TEncryption& cipher, bool encipher) : m_cipher(cipher), m_encipher(encipher)
{
    const unsigned hardware = std::thread::hardware_concurrency();
    // One core, or an unknown count reported as 0, gives no threads.
    const unsigned threads = hardware > 1 ? std::min(maxThreads, hardware) : 0;
    try
    {
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Work(); });
    }
    catch (const std::system_error&)
    {
        // Fewer threads, or none: the caller does the rest.
    }
}

TCipherWorkers::~TCipherWorkers()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

std::size_t TCipherWorkers::Add(unsigned char* data, std::size_t length)
{
    std::unique_lock guard(m_lock);
    const std::size_t index = m_runs.size();
    m_runs.push_back({data, length, false});
    if (m_threads.empty())
    {
        ++m_next;
        Run(guard, index);
        return index;
    }
    guard.unlock();
    m_work.notify_one();
    return index;
}

void TCipherWorkers::WaitFor(std::size_t count)
{
    std::unique_lock guard(m_lock);
    count = std::min(count, m_runs.size());
    while (m_done < count)
    {
        // Advancing m_next under the lock claims the run, so no other thread takes it once Run
        // unlocks.
        if (m_next < count)
            Run(guard, m_next++);
        else
            m_progress.wait(guard);
    }
}

std::size_t TCipherWorkers::Done()
{
    std::lock_guard guard(m_lock);
    return m_done;
}

void TCipherWorkers::Work()
{
    std::unique_lock guard(m_lock);
    for (;;)
    {
        m_work.wait(guard, [this] { return m_stopping || m_next < m_runs.size(); });
        // Tested before claiming, so stopping wins over runs still queued.
        if (m_stopping)
            return;
        Run(guard, m_next++);
    }
}

void TCipherWorkers::Run(std::unique_lock<std::mutex>& guard, std::size_t index)
{
    // Copied while locked, because Add may reallocate m_runs during the cipher call; the index
    // stays valid.
    unsigned char* data = m_runs[index].data;
    const std::size_t length = m_runs[index].length;
    guard.unlock();
    if (m_encipher)
        m_cipher.Encrypt(data, length);
    else
        m_cipher.Decrypt(data, length);
    guard.lock();
    m_runs[index].finished = true;
    const std::size_t before = m_done;
    // If runs 0 and 2 are finished, m_done stays at 1; when run 1 finishes it jumps to 3.
    while (m_done < m_runs.size() && m_runs[m_done].finished)
        ++m_done;
    if (m_done != before)
        m_progress.notify_all();
}

void CipherBlocks(TEncryption& cipher, unsigned char* data, std::size_t length, bool encipher)
{
    // Below this a thread costs more than it saves.
    constexpr std::size_t minimumRun = 64 * 1024;
    if (length < 2 * minimumRun)
    {
        if (encipher)
            cipher.Encrypt(data, length);
        else
            cipher.Decrypt(data, length);
        return;
    }
    const std::size_t block = cipher.BlockSize() ? cipher.BlockSize() : 1;
    // A few runs per thread, so that a thread slowed by others' work holds up no one for long.
    const std::size_t runs = std::min<std::size_t>(length / minimumRun, 4 * TCipherWorkers::maxThreads);
    // Rounded up to whole blocks so that no block is split: 1,000,000 bytes with 8-byte blocks
    // give 15 runs of 66,672, the last one 66,592.
    const std::size_t run = (length / runs + block - 1) / block * block;
    TCipherWorkers workers(cipher, encipher);
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < length; offset += run, ++count)
        workers.Add(data + offset, std::min(run, length - offset));
    workers.WaitFor(count);
}

} // namespace KovLibrary
