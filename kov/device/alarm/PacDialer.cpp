/*
 * Runs one dialer's alarm and poll exchanges with its receiver as a state machine. Requests, timer
 * expiries and receiver replies arrive as messages on the dialer's own queue; Handle turns them
 * into events, and UpdatePacState sends the next message, waits, or falls back to retrying with
 * growing delays. One message is in flight at a time, and m_currentRef ties it to its
 * acknowledgement. The dialers share a timer list and a scheduler, made by the first dialer and
 * released by the last. State changes happen under m_lock, and events raised meanwhile are held
 * back until it is released.
 */
#include "kov/device/alarm/PacDialer.h"

#include "kov/console/Console.h"
#include "kov/device/alarm/PacDialerDiagnostics.h"
#include "kov/device/alarm/PacManager.h"
#include "kov/runtime/DateTime.h"
#include "kov/runtime/Timer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TPacDialer::className);
TMessageScheduler* pScheduler = nullptr;
TTimerList* pTimerList = nullptr;
TPacDialerDiagnostics* pPage = nullptr;
// Guards the dialer count together with making and releasing the timer list and scheduler, so a
// dialer being built cannot pick up objects that the last one is just deleting.
std::mutex sharedLock;
unsigned dialers = 0;

// One rung of the retry ladder that AdvanceSlowdown climbs while the receiver cannot be reached.
struct T_Slowdown
{
    // Timer ticks run at ten per second, as the poll timer's seconds times 10 shows: 600 is one
    // minute, 3000 five minutes.
    std::uint16_t ticks;
    // Number of delays spent on this rung; 0 means the ladder stays here for good. The last rung
    // must have 0, or the step index would run past the table.
    std::uint8_t attempts;
};
constexpr T_Slowdown slowdownTable[] = {{600, 5}, {3000, 0}};

T_TimeValue Now()
{
    T_TimeValue now;
    gettimeofday(&now, nullptr);
    return now;
}
} // namespace

// Null while no dialer exists.
TTimerList* TPacDialer::TimerList()
{
    return pTimerList;
}

TPacDialerDiagnostics* TPacDialer::Page()
{
    return pPage;
}

// Unit 1 counts minutes, 2 hours and 3 days; other units are taken as seconds. A value of 2 with
// unit 2 gives 7200.
unsigned long PollIntervalSeconds(const T_PollInterval& interval)
{
    switch (interval.unit)
    {
    case 1:
        return interval.value * 60ul;
    case 2:
        return interval.value * 3600ul;
    case 3:
        return interval.value * 24ul * 3600ul;
    default:
        return interval.value;
    }
}

TPacDialer::TPacDialer(unsigned long index, const unsigned char* mac, const T_PacCfg* cfg,
                       TPacManager* manager)
    : TBaseClass(className), TEventClient(index, false), m_cfg(*cfg), m_manager(manager)
{
    SetIndex(static_cast<std::uint32_t>(index));
    // pPage starts out null and is not assigned elsewhere here, so this call has to fill it in
    // before AddDialer uses it below.
    statics.EnterWithPage(pPage);
    {
        std::lock_guard guard(sharedLock);
        if (dialers++ == 0)
        {
            pTimerList = new TTimerList("TPacDialer", 100);
            pScheduler = new TMessageScheduler("TPacDialer");
        }
    }
    if (TConsole* console = statics.pConsole())
        console->AddInstance(this);
    if (mac)
        std::memcpy(m_mac, mac, 6);
    m_cfg.unused = backoffBound;
    // Must come before the poll timer is set: PollSeconds chooses between the active and standby
    // interval by this flag.
    if (m_cfg.primary)
        m_flags |= flagActive;
    m_ftcSetTime = Now();
    // The owner set on the queue is how the static MessageHandler finds its way back to this
    // object.
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
    m_slowdownTimer = pTimerList->Add("slowdown timer", m_queue);
    m_pollTimer = pTimerList->Add("Poll timer", m_queue);
    m_alarmAckTimer = pTimerList->Add("Alarm ack timer", m_queue);
    m_pollAckTimer = pTimerList->Add("Poll ack timer", m_queue);
    m_pongTimer = pTimerList->Add("Pong timer", m_queue);
    m_lineStatusTimer = pTimerList->Add("Line status timer", m_queue);
    m_account =
        std::make_unique<TAccount>(m_queue, static_cast<E_ConnectionType>(m_cfg.connectionType), m_mac);
    // Set only gives the period; the timers are started later by the state machine. The
    // acknowledgement waits are 300 ticks, or 30 seconds, and the pong wait is 100 ticks, or 10
    // seconds.
    m_slowdownTimer->Set(600);
    m_pollTimer->Set(static_cast<std::uint32_t>(PollSeconds() * 10));
    m_alarmAckTimer->Set(300);
    m_pollAckTimer->Set(300);
    m_pongTimer->Set(100);
    m_lineStatusTimer->Set(300);
    if (HasAccount() && HasAddress())
        AddVopClient();
    pPage->AddDialer(this);
}

// Teardown runs from the outside in: first no more messages, then the timers and the account that
// post to the queue, then the queue itself, and last the objects shared with other dialers.
TPacDialer::~TPacDialer()
{
    StopCommand();
    TMessageScheduler* scheduler = m_queue->Scheduler();
    scheduler->Disable(m_queue);
    {
        // Taking the run lock and dropping it at once waits for a handler that is still running.
        // Without this the timers could be deleted under it.
        TLockGuard run(m_queue->RunLock());
    }
    for (TKovTimer* timer :
         {m_slowdownTimer, m_pollTimer, m_alarmAckTimer, m_pollAckTimer, m_pongTimer, m_lineStatusTimer})
        pTimerList->Delete(timer);
    m_account.reset();
    scheduler->DeleteMessageQueue(m_queue);
    if (TConsole* console = statics.pConsole())
        console->DeleteInstance(this);
    pPage->RemoveDialer(this);
    m_vop.reset();
    TElementList::Clear();
    {
        std::lock_guard guard(sharedLock);
        // The exchange leaves both pointers null, so TimerList reports nothing and a dialer
        // created later builds a new pair.
        if (--dialers == 0)
        {
            delete std::exchange(pTimerList, nullptr);
            TMessageScheduler::Retire(std::exchange(pScheduler, nullptr));
        }
    }
    statics.LeaveWithPage(pPage);
}

void TPacDialer::Print(std::uint8_t level, const char* format, ...) const
{
    TConsole* console = statics.pConsole();
    if (!console)
        return;
    va_list args;
    va_start(args, format);
    console->VPrint(level, format, args);
    va_end(args);
}

T_SnmpValue TPacDialer::PathValue(char* text, std::size_t size) const
{
    std::snprintf(text, size, "PAC%u", Index());
    // Each dialer gets its own block of 4096 identifiers: index 2 gives 0x490000 + 0x2000 =
    // 0x492000. RaiseNow uses the same formula, and the two must stay in step.
    return T_SnmpValue{0x490000u + Index() * 4096u, text};
}

// Holds m_lock for a scope and delays events raised inside it. Guards nest, as when UpdatePacState
// calls SetFtc, and RaiseEvent locks once more within them, so m_lock has to be re-entrant.
class TPacDialer::TEventGuard
{
public:
    explicit TEventGuard(TPacDialer& dialer) : m_dialer(dialer)
    {
        m_dialer.m_lock.lock();
        ++m_dialer.m_eventHolds;
    }
    ~TEventGuard()
    {
        std::vector<T_HeldEvent> held;
        // Only the outermost guard takes the list. It is swapped out under the lock and raised
        // after unlocking, so event receivers run without this guard's hold on the lock and still
        // see the events in the order they were raised.
        if (--m_dialer.m_eventHolds == 0)
            held.swap(m_dialer.m_heldEvents);
        m_dialer.m_lock.unlock();
        for (const T_HeldEvent& event : held)
            m_dialer.RaiseNow(event.number, event.text);
    }
    TEventGuard(const TEventGuard&) = delete;
    TEventGuard& operator=(const TEventGuard&) = delete;

private:
    TPacDialer& m_dialer;
};

// Formats the text at once, cut to the size of the event buffer, because the arguments may be gone
// by the time a held event goes out. A null format gives the plain dialer name, such as PAC3.
void TPacDialer::RaiseEvent(std::int16_t number, const char* format, ...)
{
    T_HeldEvent event{number, {}};
    if (format)
    {
        va_list args;
        va_start(args, format);
        std::vsnprintf(event.text, sizeof event.text, format, args);
        va_end(args);
    }
    else
    {
        std::snprintf(event.text, sizeof event.text, "PAC%u", Index());
    }
    {
        std::lock_guard guard(m_lock);
        if (m_eventHolds > 0)
        {
            m_heldEvents.push_back(event);
            return;
        }
    }
    RaiseNow(event.number, event.text);
}

void TPacDialer::RaiseNow(std::int16_t number, const char* text)
{
    const T_SnmpValue value{0x490000u + Index() * 4096u, text};
    Event(number, &value, 1);
}

void TPacDialer::Notify(std::uint16_t id, std::uint32_t param, const void* data, std::uint16_t length)
{
    TSubject::Notify(id, param, data, length, false);
}

// An address of four zero bytes counts as not set.
bool TPacDialer::HasAddress() const
{
    return m_cfg.ip[0] | m_cfg.ip[1] | m_cfg.ip[2] | m_cfg.ip[3];
}

T_PacState TPacDialer::State() const
{
    std::lock_guard guard(m_lock);
    return static_cast<T_PacState>(m_state);
}

unsigned long TPacDialer::PollSeconds() const
{
    return PollIntervalSeconds(Active() ? m_cfg.active : m_cfg.standby);
}

TKovTimer* TPacDialer::Timer(const char* name) const
{
    for (TKovTimer* timer :
         {m_slowdownTimer, m_pollTimer, m_alarmAckTimer, m_pollAckTimer, m_pongTimer, m_lineStatusTimer})
        if (std::strcmp(timer->InstanceName(), name) == 0)
            return timer;
    return nullptr;
}

// Compares addresses only, so a sender that is not one of this dialer's timers is never
// dereferenced and simply yields null.
TKovTimer* TPacDialer::OwnTimer(const TBaseClass* sender) const
{
    for (TKovTimer* timer :
         {m_slowdownTimer, m_pollTimer, m_alarmAckTimer, m_pollAckTimer, m_pongTimer, m_lineStatusTimer})
        if (sender == timer)
            return timer;
    return nullptr;
}

void TPacDialer::Connect(const unsigned char* ip)
{
    Print(2, "Pac%u: Connect request\n", Index());
    {
        std::lock_guard guard(m_lock);
        // Sets an address only where there is none; SetReceiverIp is the call that replaces one.
        // The stored bytes are all zero at this point, so the comparison turns away 0.0.0.0.
        if (ip && !HasAddress() && std::memcmp(ip, m_cfg.ip, 4) != 0)
        {
            std::memcpy(m_cfg.ip, ip, 4);
            Print(2, "Pac%u: Set receiver ip: %u.%u.%u.%u\n", Index(), ip[0], ip[1], ip[2], ip[3]);
            if (HasAccount())
                RenewVopClient();
        }
    }
    // Posted even if the address was not taken. The prepoll is then decided in the queue's
    // handler, in order with the other events.
    m_queue->PostMessageA(MSG_PAC_PREPOLL_REQUEST, 0, nullptr, this);
}

void TPacDialer::SendAlarm()
{
    Print(2, "Pac%u: Alarm Data Request\n", Index());
    m_queue->PostMessageA(MSG_PAC_SEND_REQUEST, 0, nullptr, this);
}

// Hands the text to the manager, which SendNext later asks for pending alarms; nothing is sent
// from here. Returns 0 when there is no manager.
unsigned short TPacDialer::SendAlarm(const char* text, TBaseClass* sender, bool flash)
{
    return m_manager ? m_manager->QueueAlarm(this, text, m_cfg.account, flash, sender) : 0;
}

void TPacDialer::Reset()
{
    m_queue->PostMessageA(MSG_PAC_RESET, 0, nullptr, this);
}

// True means the poll period changed and a poll was made due at once. False covers both an already
// active dialer and equal intervals, such as 60 minutes against 1 hour, where the flag is still
// set but the timer is left alone.
bool TPacDialer::Activate()
{
    std::lock_guard guard(m_lock);
    if (Active())
        return false;
    m_flags |= flagActive;
    if (PollIntervalSeconds(m_cfg.active) == PollIntervalSeconds(m_cfg.standby))
        return false;
    m_pollTimer->Set(static_cast<std::uint32_t>(PollIntervalSeconds(m_cfg.active) * 10));
    m_pollTimer->Expire();
    return true;
}

// Counterpart of Activate with the same meaning of the result: false may still mean that the
// dialer has just gone to standby.
bool TPacDialer::Deactivate()
{
    std::lock_guard guard(m_lock);
    if (!Active())
        return false;
    m_flags &= static_cast<std::uint8_t>(~flagActive);
    if (PollIntervalSeconds(m_cfg.active) == PollIntervalSeconds(m_cfg.standby))
        return false;
    m_pollTimer->Set(static_cast<std::uint32_t>(PollIntervalSeconds(m_cfg.standby) * 10));
    m_pollTimer->Expire();
    return true;
}

bool TPacDialer::SetFtc(bool value)
{
    TEventGuard guard(*this);
    // A repeated value is normally ignored, but goes through once more while the not-reported flag
    // is set, which is cleared at the end.
    if (value == Ftc() && !FtcNotReported())
        return false;
    Print(1, "Pac%u: FTC %s\n", Index(), value ? "Set" : "Clear");
    const std::uint32_t before = Ftc() ? 1 : 0;
    if (value)
    {
        RaiseEvent(65);
        m_ftcSetTime = Now();
        // Sent before the flag changes, so an observer that asks for the state still sees the old
        // one; the parameter carries that old value too.
        Notify(MSG_PAC_FTC_SET, before);
        m_flags |= flagFtc;
    }
    else
    {
        RaiseEvent(66);
        Notify(MSG_PAC_FTC_CLEARED, before);
        if (m_vop)
        {
            // Reports the time at which the failure began, which is why m_ftcSetTime is recorded
            // only when the flag is being set.
            const T_VopAvailability availability{m_ftcSetTime};
            T_IpInfo peer;
            std::memcpy(peer.Address, m_cfg.ip, 4);
            m_vop->Availability(&availability, &peer, nullptr);
        }
        m_flags &= static_cast<std::uint8_t>(~flagFtc);
    }
    m_flags &= static_cast<std::uint8_t>(~flagFtcNotReported);
    return true;
}

void TPacDialer::SetReceiverIp(const unsigned char* ip)
{
    std::lock_guard guard(m_lock);
    if (!ip || !HasAddress() || std::memcmp(ip, m_cfg.ip, 4) == 0)
        return;
    Print(2, "Pac%u: Set receiver ip: %u.%u.%u.%u\n", Index(), ip[0], ip[1], ip[2], ip[3]);
    std::memcpy(m_cfg.ip, ip, 4);
    if (HasAccount())
        RenewVopClient();
}

// An account code can be set only while there is none; later calls are ignored. The client is
// renewed only if the address is known as well, since it needs both.
void TPacDialer::SetAccountCode(unsigned long code)
{
    std::lock_guard guard(m_lock);
    if (HasAccount() || code == m_cfg.account)
        return;
    Print(2, "Pac%u: Set account code: %06lX\n", Index(), code);
    m_cfg.account = static_cast<std::uint32_t>(code);
    if (HasAddress())
        RenewVopClient();
}

void TPacDialer::SetAccountCodeSize(unsigned char size)
{
    std::lock_guard guard(m_lock);
    Print(2, "Pac%u: Set account code size: %u\n", Index(), size);
    m_cfg.accountCodeSize = size;
}

void TPacDialer::CheckConnection()
{
    Print(3, "Pac%u: Check connection: ", Index());
    if (!Connected())
        RaiseEvent(800);
}

void TPacDialer::RenewVopClient()
{
    AddVopClient();
}

void TPacDialer::MessageHandler(TMessage* message)
{
    // A message whose owner is missing or of another type gives null here and is dropped.
    if (auto* self = dynamic_cast<TPacDialer*>(message->Owner()))
        self->Handle(message);
}

void TPacDialer::Handle(TMessage* message)
{
    const unsigned index = Index();
    switch (message->id)
    {
    case MSG_TIMER_EXPIRED:
    {
        auto* timer = message->sender;
        // An expiry posted before its timer was stopped or started again is stale: what it
        // timed is over (a kissoff at the edge of its time-out, a poll just answered).
        if (TKovTimer* own = OwnTimer(timer); !own || !own->IsCurrent(*message))
        {
            Print(2, "Pac%u: stale timer expiry ignored\n", index);
            break;
        }
        if (timer == m_alarmAckTimer)
        {
            Print(1, "Pac%u: ACK timeout\n", index);
            UpdatePacState(PAC_ALARM_ACK_TIMEOUT);
        }
        else if (timer == m_pollAckTimer)
        {
            Print(1, "Pac%u: poll ack timeout\n", index);
            UpdatePacState(PAC_POLL_ACK_TIMEOUT);
        }
        else if (timer == m_pollTimer)
        {
            Print(2, "Pac%u: poll timeout\n", index);
            CheckConnection();
            UpdatePacState(PAC_POLL_TIME);
        }
        else if (timer == m_slowdownTimer)
        {
            Print(2, "Pac%u: Slowdown timeout\n", index);
            CheckConnection();
            UpdatePacState(PAC_SLOWDOWN_OVER);
        }
        else if (timer == m_pongTimer)
        {
            Print(1, "Pac%u: Pong timeout\n", index);
            UpdatePacState(PAC_PONG_TIMEOUT);
        }
        else if (timer == m_lineStatusTimer)
        {
            Print(2, "Pac%u: Line status Delay timeout\n", index);
            CheckConnection();
            UpdatePacState(PAC_SEND);
        }
        break;
    }
    case MSG_ALARM_POLL_ACK:
        // Both kinds of acknowledgement share one message: with data it answers a prepoll and
        // carries the account list, without data it answers an ordinary poll.
        if (message->length > 0)
        {
            Print(2, "Pac%u: Prepoll ack\n", index);
            {
                std::lock_guard guard(m_lock);
                // Room is kept for the terminator, so a longer list is cut rather than overrunning
                // the buffer.
                const std::size_t n = std::min<std::size_t>(message->length, sizeof m_accountList - 1);
                std::memcpy(m_accountList, message->data.get(), n);
                m_accountList[n] = 0;
                m_accountList[strnlen(m_accountList, n)] = 0;
                m_accountListKnown = true;
            }
            Print(2, "Pac%u: accountList = %s\n", index, m_accountList);
            UpdatePacState(PAC_PREPOLL_ACK);
        }
        else
        {
            Print(2, "Pac%u: Poll ack\n", index);
            UpdatePacState(PAC_POLL_ACK);
        }
        break;
    case MSG_ALARM_KISSOFF:
        Print(2, "Pac%u: Kissoff indication (ref.%u)\n", index, message->param);
        // Only the acknowledgement of the message in flight counts: a late one of an earlier
        // message would mark the next alarm delivered.
        if (message->param != m_currentRef)
        {
            Print(1, "Pac%u: Kissoff of ref.%u ignored, waiting for ref.%u\n", index, message->param,
                  m_currentRef);
            ++m_ignoredAcks;
            break;
        }
        UpdatePacState(PAC_KISSOFF);
        break;
    case MSG_ALARM_CONNECTED:
        m_flags |= flagConnected;
        Print(2, "Pac%u: Connect\n", index);
        RaiseEvent(801);
        break;
    case MSG_ALARM_DISCONNECTED:
        m_flags &= static_cast<std::uint8_t>(~flagConnected);
        Print(1, "Pac%u: Disconnect indication %02X\n", index, message->param);
        // Goes first, so a failure event raised by the state change is out before event 803 gives
        // the cause.
        UpdatePacState(PAC_SESSION_ENDED);
        Notify(MSG_PAC_SESSION_ENDED, message->param);
        RaiseEvent(803, "PAC%u CAUSE = %02X", index, message->param);
        break;
    case MSG_ALARM_PONG:
        Print(2, "Pac%u: Pong indication [state = %u]\n", index, m_state);
        UpdatePacState(PAC_PONG);
        break;
    case MSG_ALARM_DATA_ACK:
        Print(2, "Pac%u: Data ack\n", index);
        UpdatePacState(PAC_DATA_ACK);
        break;
    case MSG_ALARM_COMMAND:
        Print(2, "Pac%u: Command indication (%04X)\n", index, message->param);
        // Kept in a member because the event itself carries no value. UpdatePacState passes it on
        // only in the idle state; in other states the command is dropped.
        m_commandValue = static_cast<std::uint16_t>(message->param);
        UpdatePacState(PAC_COMMAND);
        break;
    case MSG_PAC_PREPOLL_REQUEST:
        Print(2, "Pac%u: Send prepoll [state = %u]\n", index, m_state);
        CheckConnection();
        // Set before the event so the request survives a busy dialer: if it is not idle now, the
        // flag makes EndAfterAck send the prepoll once the current exchange is over.
        m_flags |= flagPrepoll;
        UpdatePacState(PAC_PREPOLL);
        break;
    case MSG_PAC_SEND_REQUEST:
        Print(2, "Pac%u: Send alarm [state = %u]\n", index, m_state);
        CheckConnection();
        UpdatePacState(PAC_SEND);
        break;
    case MSG_PAC_RESET:
        Print(2, "Pac%u: Reset [state = %u]\n", index, m_state);
        UpdatePacState(PAC_RESET);
        break;
    default:
        break;
    }
}

// Sends the poll with the interval the receiver should expect. Passing true forces the standby
// interval even on an active dialer. The caller sets the waiting state first.
void TPacDialer::Poll(bool standby)
{
    ++m_pollSeq;
    const unsigned long seconds = PollIntervalSeconds(standby || !Active() ? m_cfg.standby : m_cfg.active);
    m_account->SendPoll(m_cfg.account, m_cfg.accountCodeSize, m_cfg.ip, seconds, m_pollSeq, m_backup != 0);
    m_pollSent = Now();
    Notify(MSG_PAC_POLL_SENT, 1);
}

void TPacDialer::Prepoll()
{
    ++m_pollSeq;
    m_state = PAC_WAIT_PREPOLL_ACK;
    // A prepoll goes out with account 0, so it works before the dialer has an account code.
    m_account->SendPoll(0, 6, m_cfg.ip, PollSeconds(), m_pollSeq, m_backup != 0);
    m_pollSent = Now();
    Notify(MSG_PAC_POLL_SENT, 0);
    m_flags &= static_cast<std::uint8_t>(~flagPrepoll);
}

// Sends at most one message and returns whether it did. The order is the priority: a test first,
// then alarms from the manager, then line status reports.
bool TPacDialer::SendNext(bool lineStatusAllowed)
{
    // Each message is waited for before it leaves, as the poll is: a watcher must not see the
    // dialer idle with a message in flight.
    if (m_test && TakeReportRef())
    {
        m_test->times.sent = Now();
        m_state = PAC_WAIT_TEST_ACK;
        m_account->SendAlarm(m_cfg.account, m_cfg.ip, m_test->text, m_currentRef);
        return true;
    }
    if (m_manager)
        if (T_AlarmEntry* alarm = m_manager->GetPendingAlarm(this))
        {
            m_currentRef = alarm->ref;
            Print(2, "Pac%u: Send Alarm\n", Index());
            m_state = PAC_WAIT_ALARM_ACK;
            m_account->SendAlarm(alarm->account, m_cfg.ip, alarm->text, alarm->ref);
            // The entry belongs to this function once fetched, so the reference is copied before
            // it is deleted.
            const unsigned short ref = alarm->ref;
            delete alarm;
            Notify(MSG_PAC_ALARM_SENT, ref);
            return true;
        }
    TLineStatus* record = FirstLineStatus();
    if (record && lineStatusAllowed && TakeReportRef())
    {
        Print(2, "Pac%u: Send line %s Pac%u\n", Index(), record->trouble ? "Trouble" : "Restore",
              record->path);
        char* text = CreateLineStatusAlarm(record);
        m_state = PAC_WAIT_LINE_ACK;
        m_account->SendAlarm(m_cfg.account, m_cfg.ip, text, m_currentRef);
        Notify(MSG_PAC_LINE_STATUS_SENT, record->trouble);
        delete[] text;
        // The record is kept after sending, because the kissoff branch builds the text from it
        // again for storing and only then deletes it.
        record->sent = 1;
        return true;
    }
    return false;
}

// Gets the reference that the kissoff must match. A manager that returns 0 has none to give, and
// the message then stays unsent; without a manager the old reference is kept.
bool TPacDialer::TakeReportRef()
{
    if (!m_manager)
        return true;
    const unsigned short ref = m_manager->GetCurrentAlarmRef(this);
    if (ref == 0)
        return false;
    m_currentRef = ref;
    return true;
}

// Ends the exchange and goes idle. For the AL2 and DM1 connection types there is no disconnect and
// no event 802.
void TPacDialer::Closing()
{
    if (m_cfg.connectionType != CONNECTION_AL2 && m_cfg.connectionType != CONNECTION_DM1)
    {
        m_account->Disconnect();
        RaiseEvent(802, "PAC%u CAUSE = NORMAL", Index());
    }
    m_state = PAC_IDLE;
}

// Uses the open session for whatever is still waiting: another message, a requested prepoll, or a
// poll that has come due. Only when none of these is left does it close.
void TPacDialer::EndAfterAck()
{
    if (SendNext(true))
        return;
    if (!(m_flags & flagPrepoll))
    {
        if (m_pollTimer->Expired())
        {
            m_state = PAC_WAIT_POLL_ACK;
            Poll(false);
        }
        else
            Closing();
    }
    else if (HasAddress())
        Prepoll();
    else
        Closing();
}

void TPacDialer::StartBackoff()
{
    m_slowdownStep = 0;
    m_retransmitCounter = 0;
    // Gives 50 up to backoffBound - 1 ticks, so at least 5 seconds; backoffBound must be above 50.
    // The random part keeps dialers that lost the receiver together from all coming back at the
    // same moment.
    const std::uint32_t ticks = TAlarmXmlParser::Random() % (backoffBound - 50) + 50;
    m_slowdownTimer->Set(ticks);
    m_slowdownTimer->Start(false);
    m_state = PAC_SLOWDOWN;
}

void TPacDialer::AdvanceSlowdown()
{
    const T_Slowdown& step = slowdownTable[m_slowdownStep];
    // Each step runs its attempts in full before the next one takes over.
    if (step.attempts != 0 && ++m_retransmitCounter > step.attempts)
    {
        ++m_slowdownStep;
        m_retransmitCounter = 0;
    }
    m_slowdownTimer->Set(slowdownTable[m_slowdownStep].ticks);
    m_slowdownTimer->Start(false);
    m_state = PAC_SLOWDOWN;
}

void TPacDialer::StopExchangeTimers()
{
    // Left running, one would time out the exchange of the next session, which began since.
    m_alarmAckTimer->Stop();
    m_pollAckTimer->Stop();
    m_pongTimer->Stop();
}

// Gives up on a session whose acknowledgement did not come: closes it, reports the failure and
// starts the ladder from its bottom.
void TPacDialer::TimeoutWithFtc(bool alarm)
{
    StopExchangeTimers();
    m_account->Disconnect();
    RaiseEvent(802, alarm ? "PAC%u CAUSE = TIMEOUT ALARM ACK" : "PAC%u CAUSE = TIMEOUT POLL ACK", Index());
    Notify(MSG_PAC_ACK_TIMEOUT, alarm ? 1 : 0);
    SetFtc(true);
    StartBackoff();
}

// The single place where events move the state. The guard holds the lock for the whole step, so
// the address, account and intervals cannot change halfway through the setters.
void TPacDialer::UpdatePacState(T_PacEvent event)
{
    TEventGuard guard(*this);
    Print(3, "Pac%u: Event %u in state %u\n", Index(), event, m_state);
    if (event == PAC_RESET && !m_test)
        m_pollTimer->Expire();
    // Handled ahead of the switch because a session can end in any state. A failure already known
    // climbs the ladder further; a new one is reported and starts it.
    if (event == PAC_SESSION_ENDED)
    {
        StopExchangeTimers();
        if (Ftc())
            AdvanceSlowdown();
        else
        {
            SetFtc(true);
            StartBackoff();
        }
        // No regular polls while the receiver is out of reach; the acknowledged reconnect poll
        // starts this timer again.
        m_pollTimer->Stop();
        return;
    }
    switch (m_state)
    {
    case PAC_IDLE:
        if (event == PAC_SEND && HasAccount() && HasAddress())
            SendNext(!m_lineStatusTimer->Running());
        else if (event == PAC_PREPOLL && HasAddress())
            Prepoll();
        else if (event == PAC_POLL_TIME && HasAccount() && HasAddress())
        {
            // Waiting before the poll leaves: the answer can come back before Poll returns, and a
            // watcher must not see the dialer idle with its poll in flight.
            m_state = PAC_WAIT_POLL_ACK;
            Poll(false);
        }
        else if (event == PAC_COMMAND)
        {
            Print(2, "Pac%u: Command\n", Index());
            Notify(MSG_PAC_COMMAND, m_commandValue);
        }
        break;
    case PAC_WAIT_ALARM_ACK:
    case PAC_WAIT_TEST_ACK:
    case PAC_WAIT_LINE_ACK:
        if (event == PAC_DATA_ACK)
            m_alarmAckTimer->Start(false);
        else if (event == PAC_KISSOFF)
        {
            m_alarmAckTimer->Stop();
            // The state tells which kind of message was in flight, so it has to be read before
            // EndAfterAck changes it.
            if (m_state == PAC_WAIT_TEST_ACK)
                TestAcknowledged();
            else if (m_state == PAC_WAIT_ALARM_ACK)
            {
                if (m_manager)
                    m_manager->AlarmAcked(this);
            }
            else if (TLineStatus* record = FirstLineStatus())
            {
                char* text = CreateLineStatusAlarm(record);
                if (m_manager)
                    // The receiver has it: a store that cannot keep it raises that itself.
                    static_cast<void>(m_manager->StoreAckedAlarm(this, text, m_currentRef, nullptr));
                delete[] text;
                Notify(MSG_PAC_LINE_STATUS_ACKED, record->trouble);
                delete record;
            }
            SetFtc(false);
            Print(2, "Pac%u: Ack\n", Index());
            EndAfterAck();
        }
        else if (event == PAC_ALARM_ACK_TIMEOUT)
            TimeoutWithFtc(true);
        break;
    case PAC_WAIT_POLL_ACK:
    case PAC_WAIT_PREPOLL_ACK:
        if (event == PAC_DATA_ACK)
            m_pollAckTimer->Start(false);
        else if (event == PAC_POLL_ACK || event == PAC_PREPOLL_ACK)
        {
            m_pollAckTimer->Stop();
            Notify(MSG_PAC_POLL_ACKED, event == PAC_PREPOLL_ACK ? 1 : 0);
            SetFtc(false);
            CalculatePollDelayStatistics();
            // Only an ordinary poll starts a new period. This must precede EndAfterAck, which
            // would find the timer expired and poll again straight away.
            if (m_state == PAC_WAIT_POLL_ACK)
            {
                m_pollTimer->Set(static_cast<std::uint32_t>(PollSeconds() * 10));
                m_pollTimer->Start(false);
            }
            if (HasAccount())
                EndAfterAck();
            else
                Closing();
        }
        else if (event == PAC_POLL_ACK_TIMEOUT)
            TimeoutWithFtc(false);
        break;
    case PAC_SLOWDOWN:
        if (event == PAC_SLOWDOWN_OVER)
        {
            // A ping probes the receiver first; the reconnect poll follows only if a pong comes
            // back within its time.
            m_account->SendPing(m_cfg.ip);
            m_pongTimer->Start(false);
            m_state = PAC_WAIT_PONG;
        }
        else if (event == PAC_RESET && HasAddress())
        {
            // A reset goes back to the first rung and ends the current delay early, so the next
            // ping does not have to wait out up to five minutes.
            m_slowdownStep = 0;
            m_retransmitCounter = 0;
            m_slowdownTimer->Expire();
        }
        break;
    case PAC_WAIT_PONG:
        if (event == PAC_PONG)
        {
            m_pongTimer->Stop();
            m_state = PAC_WAIT_RECONNECT_ACK;
            // The reconnect poll announces the standby interval; the regular period is set from
            // PollSeconds once it is acknowledged.
            Poll(true);
        }
        else if (event == PAC_PONG_TIMEOUT)
            AdvanceSlowdown();
        break;
    case PAC_WAIT_RECONNECT_ACK:
        if (event == PAC_DATA_ACK)
            m_pollAckTimer->Start(false);
        else if (event == PAC_POLL_ACK)
        {
            m_pollAckTimer->Stop();
            Notify(MSG_PAC_POLL_ACKED, 0);
            SetFtc(false);
            m_pollTimer->Set(static_cast<std::uint32_t>(PollSeconds() * 10));
            m_pollTimer->Start(false);
            if (SendNext(true))
                break;
            // Unlike EndAfterAck, the poll timer is not looked at, as it was started just above.
            if (!(m_flags & flagPrepoll))
                Closing();
            else if (HasAddress())
                Prepoll();
            else
                Closing();
        }
        else if (event == PAC_POLL_ACK_TIMEOUT)
            AdvanceSlowdown();
        break;
    default:
        break;
    }
}

} // namespace KovLibrary
