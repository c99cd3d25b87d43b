#pragma once
// What one link moved in a download or an upload, told in one line once it ends: the program
// announces neither end, so the panel's log would otherwise only show an upload's entities one
// by one and a download not at all. A download ends when the link falls quiet; an upload only
// with a request that no upload carries or with the link, since a slow program may pause in
// the middle of one.

#include <chrono>
#include <cstdint>
#include <string>

class TPanelTransfer
{
public:
    using T_Clock = std::chrono::steady_clock;
    // How long a link stays quiet before its download counts as ended.
    static constexpr std::chrono::milliseconds quiet{300};

    // A query of every entity of the system's kind: the first of a download.
    void DownloadStarted();
    // Entities sent in answer to a query of a whole kind.
    void Sent(std::uint32_t entities);
    // The system removed: the first of an upload.
    void UploadStarted();
    // A CREATE or UPDATE answered, applied or refused.
    void Stored(bool applied);
    bool Uploading() const { return m_kind == UPLOAD; }
    // The link made progress: anything it sent, in a download; a request read, in an upload.
    void Active(T_Clock::time_point now) { m_lastActive = now; }

    // Time left until a download under way has been quiet long enough; -1 without one.
    int MillisecondsToEnd(T_Clock::time_point now) const;
    // Time left until an upload under way has been quiet for the time-out; -1 without one.
    int MillisecondsToIdle(T_Clock::time_point now, std::chrono::milliseconds timeout) const;
    // The line of the transfer that ended (at once when the link closed); empty when none
    // did. The transfer is then over.
    std::string Ended(T_Clock::time_point now, bool closed = false);
    // A request that is no part of an upload arrived: the line of the upload under way, which
    // it ends; empty when none was.
    std::string UploadEnded();

private:
    enum E_Kind : std::uint8_t
    {
        NONE,
        DOWNLOAD,
        UPLOAD,
    };
    std::string Line() const;
    // Time left until a transfer of the kind under way has been quiet for the wait; -1 without one.
    int MillisecondsToQuiet(E_Kind kind, T_Clock::time_point now, std::chrono::milliseconds wait) const;

    E_Kind m_kind{NONE};
    std::uint32_t m_entities{0};
    std::uint32_t m_refused{0};
    T_Clock::time_point m_lastActive{};
};
