#pragma once

#include "kov/device/alarm/FlashAlarm.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KovLibrary
{

// Rewrites the history files away from the acknowledgement: a rewrite through a renamed copy
// makes most file systems write the copy out first, which can take milliseconds on a busy
// disk. Each file gets the latest contents posted for it, whole, through the same renamed
// copy, so a reader still sees an old or a new history and never a part of one. Its thread
// begins with the first posting.
class TAlarmHistoryWriter
{
public:
    using T_Records = std::vector<T_AlarmEntry>;
    // Writes a file whole; false when it stays as it was.
    using T_Write = bool (*)(const std::string& file, const T_Records& records);

    explicit TAlarmHistoryWriter(T_Write write);
    ~TAlarmHistoryWriter();
    TAlarmHistoryWriter(const TAlarmHistoryWriter&) = delete;
    TAlarmHistoryWriter& operator=(const TAlarmHistoryWriter&) = delete;

    // The file is to hold these records; an earlier posting for it not yet written is replaced.
    void Post(const std::string& file, T_Records records);
    // Writes the records now, in place of anything posted for the file; the write's result.
    [[nodiscard]] bool WriteNow(const std::string& file, const T_Records& records);
    // Returns once everything posted before is written (or has failed).
    void Flush();
    // Forgets whatever is posted and not yet written.
    void Discard();
    // Writes that failed since the start.
    std::uint64_t Failures() const;

private:
    void Run();

    T_Write m_write;
    // Held while a file is written, so that a later WriteNow never ends under an older posting.
    std::mutex m_files;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::map<std::string, T_Records> m_posted;
    bool m_writing{false};
    std::uint64_t m_failures{0};
    bool m_stop{false};
    std::thread m_thread;
};

} // namespace KovLibrary
