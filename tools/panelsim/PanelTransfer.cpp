/*
 * Counts what the transfer under way on a link moves and gives its summary line once. Starting
 * either kind clears the counts, answers add to them only while the kind matches, and handing out
 * the line returns the state to NONE. Both waits run from the last Active call, which the start
 * methods do not make themselves.
 */
#include "tools/panelsim/PanelTransfer.h"

void TPanelTransfer::DownloadStarted()
{
    m_kind = DOWNLOAD;
    m_entities = 0;
    m_refused = 0;
}

void TPanelTransfer::Sent(std::uint32_t entities)
{
    if (m_kind == DOWNLOAD)
        m_entities += entities;
}

void TPanelTransfer::UploadStarted()
{
    m_kind = UPLOAD;
    m_entities = 0;
    m_refused = 0;
}

void TPanelTransfer::Stored(bool applied)
{
    if (m_kind != UPLOAD)
        return;
    if (applied)
        ++m_entities;
    else
        ++m_refused;
}

int TPanelTransfer::MillisecondsToEnd(T_Clock::time_point now) const
{
    return MillisecondsToQuiet(DOWNLOAD, now, quiet);
}

int TPanelTransfer::MillisecondsToIdle(T_Clock::time_point now, std::chrono::milliseconds timeout) const
{
    return MillisecondsToQuiet(UPLOAD, now, timeout);
}

int TPanelTransfer::MillisecondsToQuiet(E_Kind kind, T_Clock::time_point now,
                                        std::chrono::milliseconds wait) const
{
    if (m_kind != kind)
        return -1;
    // Quiet for 250 ms of a 300 ms wait leaves 50; past the wait it is 0, not negative, since -1
    // means no such transfer.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_lastActive + wait - now);
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string TPanelTransfer::Ended(T_Clock::time_point now, bool closed)
{
    if (m_kind == NONE || (!closed && (m_kind == UPLOAD || MillisecondsToEnd(now) > 0)))
        return {};
    // Built before the kind is reset, because Line words itself by m_kind.
    const std::string line = Line();
    m_kind = NONE;
    return line;
}

std::string TPanelTransfer::UploadEnded()
{
    if (m_kind != UPLOAD)
        return {};
    const std::string line = Line();
    m_kind = NONE;
    return line;
}

std::string TPanelTransfer::Line() const
{
    if (m_kind == DOWNLOAD)
        return "download sent " + std::to_string(m_entities) + " entities";
    return "upload ended: " + std::to_string(m_entities) + " entities stored, " + std::to_string(m_refused) +
           " refused";
}
