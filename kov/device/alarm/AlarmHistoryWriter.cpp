/*
 * Writes the latest records posted for each file on a background thread, while WriteNow writes on
 * the caller's own. Post replaces the file's entry in the map and wakes Run, which takes out one
 * entry at a time and writes it with m_lock released, so that posting doesn't wait for the disk.
 * Where both locks are needed, m_files comes before m_lock.
 */
#include "kov/device/alarm/AlarmHistoryWriter.h"

#include <utility>

namespace KovLibrary
{

TAlarmHistoryWriter::TAlarmHistoryWriter(T_Write write) : m_write(write) {}

TAlarmHistoryWriter::~TAlarmHistoryWriter()
{
    // Run returns only on an empty map, so the entries are waited for before m_stop is set.
    Flush();
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TAlarmHistoryWriter::Post(const std::string& file, T_Records records)
{
    {
        std::lock_guard guard(m_lock);
        m_posted[file] = std::move(records);
        // Begun with the first posting: a store that only starts and stops needs none.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
    }
    m_wake.notify_one();
}

bool TAlarmHistoryWriter::WriteNow(const std::string& file, const T_Records& records)
{
    std::lock_guard files(m_files);
    {
        std::lock_guard guard(m_lock);
        // An older posting must go, or Run would write it over these records later.
        if (m_posted.erase(file) > 0)
            m_done.notify_all();
    }
    const bool ok = m_write(file, records);
    if (!ok)
    {
        std::lock_guard guard(m_lock);
        ++m_failures;
    }
    return ok;
}

void TAlarmHistoryWriter::Flush()
{
    std::unique_lock guard(m_lock);
    // Run takes an entry out of the map before writing it, so an empty map alone doesn't mean the
    // write has ended.
    m_done.wait(guard, [&] { return m_posted.empty() && !m_writing; });
}

void TAlarmHistoryWriter::Discard()
{
    std::lock_guard files(m_files);
    std::lock_guard guard(m_lock);
    m_posted.clear();
    m_done.notify_all();
}

std::uint64_t TAlarmHistoryWriter::Failures() const
{
    std::lock_guard guard(m_lock);
    return m_failures;
}

void TAlarmHistoryWriter::Run()
{
    std::unique_lock guard(m_lock);
    for (;;)
    {
        m_wake.wait(guard, [&] { return m_stop || !m_posted.empty(); });
        if (m_posted.empty())
            return;
        // Released first to keep the order m_files, m_lock; waiting for m_files while holding
        // m_lock could deadlock with WriteNow or Discard.
        guard.unlock();
        std::unique_lock files(m_files);
        guard.lock();
        // WriteNow or Discard may have taken it meanwhile.
        if (m_posted.empty())
            continue;
        auto node = m_posted.extract(m_posted.begin());
        m_writing = true;
        guard.unlock();
        const bool ok = m_write(node.key(), node.mapped());
        files.unlock();
        guard.lock();
        if (!ok)
            ++m_failures;
        m_writing = false;
        m_done.notify_all();
    }
}

} // namespace KovLibrary
