/*
 * Builds the dialer's own reports, line status and test, and gives its poll figures to the
 * console, the tagged status text and remote commands. A request for a report changes the dialer's
 * data under its lock and then posts to its queue, so the caller never sends by itself. A test
 * stays in m_test from its creation until its acknowledgement takes it out, which keeps one
 * pending at a time. The poll figures build up from one answered poll to the next until a remote
 * read clears them.
 */
#include "kov/console/Console.h"
#include "kov/device/alarm/PacDialer.h"
#include "kov/device/alarm/PacManager.h"
#include "kov/runtime/Convert.h"
#include "kov/runtime/DateTime.h"
#include "kov/runtime/Timer.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace KovLibrary
{
namespace
{
constexpr char endOfMessage = 0x14;

// Needs an existing timer. Whole days are dropped: 90000 seconds left prints as 01:00:00.
void AppendTime(TBuffer* out, const char* label, TKovTimer* timer)
{
    const T_TimeValue left = timer->TimeLeft();
    const auto seconds = static_cast<unsigned>(left.tv_sec);
    out->CatPrintf("%s: %02u:%02u:%02u\n", label, (seconds / 3600) % 24, (seconds / 60) % 60, seconds % 60);
}
} // namespace

void TPacDialer::SendLineTrouble(unsigned char path)
{
    SetLineStatus(path, true);
}

void TPacDialer::SendLineRestore(unsigned char path)
{
    SetLineStatus(path, false);
}

void TPacDialer::SetLineStatus(unsigned char path, bool trouble)
{
    {
        std::lock_guard guard(m_lock);
        if (m_cfg.lineStatusFormat == 0)
            return;
        // An unsent opposite report is dropped only when an equal one stands before it. With
        // "trouble" sent and "restore" waiting, a new trouble removes the restore and adds
        // nothing, as the receiver already has the trouble. With only "trouble" queued, a restore
        // is appended and both go out in order.
        bool seen = false;
        for (TLineStatus* record = FirstLineStatus(); record; record = record->Next())
        {
            if (record->path != path)
                continue;
            if ((record->trouble != 0) == trouble)
                seen = true;
            else if (seen && !record->sent)
            {
                // The opposite report still waiting cancels out; the earlier one stays.
                delete record;
                // Nothing new is left to send, and the loop must not step on from the deleted
                // record.
                return;
            }
        }
        Append(new TLineStatus(trouble ? 1 : 0, path));
    }
    // Posted after the lock is released; the dialer's own handler takes it from there.
    m_queue->PostMessageA(MSG_PAC_SEND_REQUEST, 0, nullptr, this);
}

// The account prints as hex digits, so 0x1234 reads 1234. With a four-digit code, a trouble on
// path 2 gives S000[#1234|NLT0082] in SIA and 5000 181234E35101082 in Contact ID.
char* TPacDialer::CreateLineStatusAlarm(TLineStatus* record)
{
    char* text = new char[25];
    const bool six = m_cfg.accountCodeSize == 6;
    // One digit only, to keep the text's length fixed: path 12 is reported as 2.
    const unsigned path = record->path % 10;
    int n;
    if (m_cfg.lineStatusFormat == 1)
        n = std::snprintf(text, 24, six ? "S000[#%06X|NL%c008%u]" : "S000[#%04X|NL%c008%u]",
                          six ? m_cfg.account & 0xFFFFFF : m_cfg.account & 0xFFFF,
                          record->trouble ? 'T' : 'R', path);
    else
        n = std::snprintf(text, 24, "5000 18%04X%c3510108%u", m_cfg.account & 0xFFFF,
                          record->trouble ? 'E' : 'R', path);
    // The longest text has 21 characters; the limit keeps the end mark and the final zero inside
    // the 25 bytes whatever the formats become.
    n = std::min(n, 23);
    text[n] = endOfMessage;
    text[n + 1] = 0;
    return text;
}

void TPacDialer::CreateTestMessage(TBaseClass* sender)
{
    std::lock_guard guard(m_lock);
    // A second request changes nothing: the first one's owner and queue time stay.
    if (m_test)
        return;
    m_test = std::make_unique<TTestMessage>();
    m_test->SetOwner(sender);
    gettimeofday(&m_test->times.queued, nullptr);
    const bool six = m_cfg.accountCodeSize == 6;
    const int n = std::snprintf(m_test->text, sizeof m_test->text - 1,
                                six ? "S000[#%06X|NTX%04u]" : "S000[#%04X|NTX%04u]",
                                six ? m_cfg.account & 0xFFFFFF : m_cfg.account & 0xFFFF, Index() % 10000);
    // Overwrites the terminating zero. The text still ends, because the array starts zeroed and
    // the mark goes no further than the last byte but one.
    m_test->text[std::min<int>(n, sizeof m_test->text - 2)] = endOfMessage;
}

void TPacDialer::Test(TBaseClass* sender)
{
    // Remembers whether this call made the test, so that a test already pending is not announced
    // again; the reset is posted in both cases.
    bool created = false;
    {
        std::lock_guard guard(m_lock);
        if (!m_test)
        {
            CreateTestMessage(sender);
            created = true;
        }
    }
    if (created)
        m_queue->PostMessageA(MSG_PAC_SEND_REQUEST, 0, nullptr, this);
    m_queue->PostMessageA(MSG_PAC_RESET, 0, nullptr, this);
}

void TPacDialer::TestAcknowledged()
{
    // Taken out first, so a repeated acknowledgement finds nothing and a new test can be created,
    // while the text and times live on until this method returns.
    std::unique_ptr<TTestMessage> test = std::move(m_test);
    if (!test)
        return;
    TBaseClass* owner = test->Owner();
    Print(2, "PAC%u Kissoff, sender = %s\n", Index(), owner ? owner->ClassName() : "None");
    gettimeofday(&test->times.acked, nullptr);
    if (m_manager)
        // The receiver has it: a store that cannot keep it raises that itself.
        static_cast<void>(m_manager->StoreAckedAlarm(this, test->text, m_currentRef, &test->times));
    // The data is the owner pointer itself, not the object. It is null when a remote command asked
    // for the test or ClearAlarmSender has dropped the owner.
    Notify(MSG_PAC_TEST_ACKED, m_currentRef, &owner, sizeof owner);
    RaiseEvent(807);
}

void TPacDialer::CalculatePollDelayStatistics()
{
    gettimeofday(&m_pollAcked, nullptr);
    const auto ms = [](const T_TimeValue& t) { return t.tv_sec * 1000 + t.tv_usec / 1000; };
    m_pollCurrent = static_cast<std::uint16_t>(ms(m_pollAcked) - ms(m_pollSent));
    // The first sample seeds the minimum too; starting from 0 it could never rise. After that the
    // average is weighted by the earlier samples: two with an average of 100 ms and a new one of
    // 160 give (200 + 160) / 3 = 120.
    if (m_pollCount == 0)
        m_pollAverage = m_pollMinimum = m_pollCurrent;
    else
        m_pollAverage = static_cast<std::uint16_t>(
            (m_pollCount * static_cast<std::uint32_t>(m_pollAverage) + m_pollCurrent) / (m_pollCount + 1u));
    ++m_pollCount;
    m_pollMaximum = std::max(m_pollMaximum, m_pollCurrent);
    m_pollMinimum = std::min(m_pollMinimum, m_pollCurrent);
}

bool TPacDialer::ValidAccountCode(const char* code)
{
    std::lock_guard guard(m_lock);
    // Until a list is known every code passes, even a null one.
    if (!m_accountListKnown)
        return true;
    if (!code || !*code)
        return false;
    const std::size_t length = std::strlen(code);
    // Whole items only: "12" is not in "1234,5678".
    for (const char* p = m_accountList; *p;)
    {
        while (*p && !std::isalnum(static_cast<unsigned char>(*p)))
            ++p;
        const char* start = p;
        while (*p && std::isalnum(static_cast<unsigned char>(*p)))
            ++p;
        // A separator at the end of the list leaves an empty item, which cannot match because the
        // code has at least one character.
        if (static_cast<std::size_t>(p - start) == length && std::strncmp(start, code, length) == 0)
            return true;
    }
    return false;
}

void TPacDialer::ClearAlarmSender(TBaseClass* sender)
{
    // Called before taking the dialer's lock, since the manager takes its own.
    if (m_manager)
        m_manager->ClearAlarmSender(this, sender);
    std::lock_guard guard(m_lock);
    // The test stays pending and is still sent; only its owner is forgotten.
    if (m_test && m_test->Owner() == sender)
        m_test->SetOwner(nullptr);
}

void TPacDialer::AddVopClient()
{
    T_VopInfo info;
    info.account = static_cast<std::uint32_t>(Bcd2Dec(m_cfg.account));
    info.backup = m_cfg.primary ? 0 : 1;
    std::memcpy(info.ip, m_cfg.ip, 4);
    info.pollInterval =
        static_cast<std::uint32_t>(PollIntervalSeconds(m_cfg.primary ? m_cfg.active : m_cfg.standby));
    info.connectionType = m_cfg.connectionType;
    // The old client goes before a new one is made. Without a server address none replaces it, so
    // users of VopClient() must expect null.
    m_vop.reset();
    unsigned char server[4]{};
    TVopClient::ServerAddress(server);
    if (server[0] | server[1] | server[2] | server[3])
        m_vop = std::make_unique<TVopClient>(&info);
}

void TPacDialer::Diagnostics(TBuffer* out)
{
    std::lock_guard guard(m_lock);
    out->Printf("<PAC id=\"%u\">", Index());
    out->Printf("<STATE>%u</STATE>", static_cast<unsigned>(m_state));
    // Also 1 while the not-reported flag is set, as it is in a newly built dialer.
    out->Printf("<FTC>%u</FTC>", Ftc() || FtcNotReported() ? 1u : 0u);
    out->Printf("<POLL_DELAY_CUR>%u</POLL_DELAY_CUR>", m_pollCurrent);
    out->Printf("<POLL_DELAY_AVG>%u</POLL_DELAY_AVG>", m_pollAverage);
    out->Printf("<POLL_DELAY_MIN>%u</POLL_DELAY_MIN>", m_pollMinimum);
    out->Printf("<POLL_DELAY_MAX>%u</POLL_DELAY_MAX>", m_pollMaximum);
    out->Printf("<POLL_DELAY_COUNT>%u</POLL_DELAY_COUNT>", m_pollCount);
    out->Printf("</PAC>");
}

bool TPacDialer::ExecuteCommand(TRmmCommand* command)
{
    switch (command->Index())
    {
    case RMM_TEST_RCT:
        Print(2, "Exec: TEST RCT\n");
        Test(nullptr);
        return true;
    case RMM_GET_POLL_DELAY:
    {
        Print(2, "Exec: GET POLL DELAY\n");
        char path[16], current[32], average[32], minimum[32], maximum[32];
        {
            std::lock_guard guard(m_lock);
            std::snprintf(current, sizeof current, "CURRENT: %u ms", m_pollCurrent);
            std::snprintf(average, sizeof average, "AVERAGE: %u ms", m_pollAverage);
            std::snprintf(minimum, sizeof minimum, "MIN: %u ms", m_pollMinimum);
            std::snprintf(maximum, sizeof maximum, "MAX: %u ms", m_pollMaximum);
            // Cleared under the same lock as the read, so no poll is lost between them. The zero
            // count makes the next poll seed the figures afresh.
            m_pollAverage = m_pollCurrent = m_pollMinimum = m_pollMaximum = m_pollCount = 0;
        }
        // Raised after the lock, as every event of the dialer.
        const std::uint32_t base = Index() * 4096u;
        // Each dialer has its own block of 4096 ids: for index 2 the base is 0x2000 and the
        // current delay gets 0x492030.
        const T_SnmpValue values[] = {PathValue(path, sizeof path),
                                      {0x490030u + base, current},
                                      {0x490029u + base, average},
                                      {0x490028u + base, minimum},
                                      {0x490027u + base, maximum}};
        Event(808, values, 5);
        return true;
    }
    default:
        // Not a command of the dialer; nothing was done.
        return false;
    }
}

void TPacDialer::ShowDiagnostics(TBuffer* out)
{
    // The console page calls this with its own lock held, so the order is page first, then dialer.
    std::lock_guard guard(m_lock);
    out->CatPrintf("Pac index         : %u\n", Index());
    out->CatPrintf("Connection type   : %u\n", m_cfg.connectionType);
    out->CatPrintf("Current state     : %u\n", static_cast<unsigned>(m_state));
    out->CatPrintf("Slowdown state    : %u\n", m_slowdownStep);
    out->CatPrintf("RetransmitCounter : %u\n", m_retransmitCounter);
    out->CatPrintf("Poll delay (avg)  : %u ms\n", m_pollAverage);
    out->CatPrintf("Poll delay (min)  : %u ms\n", m_pollMinimum);
    out->CatPrintf("Poll delay (max)  : %u ms\n", m_pollMaximum);
    AppendTime(out, "Alarm Ack         ", m_alarmAckTimer);
    AppendTime(out, "Poll Ack          ", m_pollAckTimer);
    AppendTime(out, "Next poll         ", m_pollTimer);
    AppendTime(out, "Slowdown          ", m_slowdownTimer);
}

} // namespace KovLibrary
