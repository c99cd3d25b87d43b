#pragma once

#include "kov/device/agent/EventClient.h"
#include "kov/device/alarm/Account.h"
#include "kov/device/alarm/VopClient.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/MessageQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KovLibrary
{

class TKovTimer;
class TTimerList;
class TPacManager;
class TPacDialerDiagnostics;

// {unit, value}: unit 1 minutes, 2 hours, 3 days, anything else seconds.
struct T_PollInterval
{
    std::uint8_t unit{0};
    std::uint8_t value{0};
};

// The configuration of one path, 28 bytes as the application hands it in.
struct T_PacCfg
{
    unsigned char ip[4]{};
    std::uint32_t account{0};
    std::uint16_t unused{0};
    T_PollInterval standby;
    T_PollInterval active;
    std::uint8_t accountCodeSize{6};
    std::uint8_t connectionType{0};
    // 0 none, 1 SIA, anything else Contact ID.
    std::uint8_t lineStatusFormat{0};
    std::uint8_t unused2{0};
    std::uint8_t overwrite{0};
    std::uint8_t primary{1};
    std::uint8_t unused3[8]{};
};
static_assert(sizeof(T_PacCfg) == 28);

unsigned long PollIntervalSeconds(const T_PollInterval& interval);

// Notifications of a dialer to its observers (sender: the dialer).
enum : std::uint16_t
{
    MSG_PAC_ACK_TIMEOUT = 320,
    MSG_PAC_FTC_SET = 321,
    MSG_PAC_FTC_CLEARED = 322,
    MSG_PAC_SESSION_ENDED = 324,
    MSG_PAC_PREPOLL_REQUEST = 325,
    MSG_PAC_SEND_REQUEST = 326,
    MSG_PAC_ALARM_SENT = 327,
    MSG_PAC_LINE_STATUS_SENT = 328,
    MSG_PAC_POLL_SENT = 329,
    MSG_PAC_TEST_ACKED = 330,
    MSG_PAC_LINE_STATUS_ACKED = 331,
    MSG_PAC_POLL_ACKED = 332,
    MSG_PAC_RESET = 334,
    MSG_PAC_COMMAND = 335,
};

enum T_PacEvent : std::uint8_t
{
    PAC_ALARM_ACK_TIMEOUT = 0,
    PAC_POLL_ACK_TIMEOUT = 1,
    PAC_SLOWDOWN_OVER = 2,
    PAC_PONG_TIMEOUT = 3,
    PAC_DATA_ACK = 4,
    PAC_KISSOFF = 5,
    PAC_POLL_ACK = 6,
    PAC_PREPOLL_ACK = 7,
    PAC_PONG = 8,
    PAC_SEND = 9,
    PAC_PREPOLL = 10,
    PAC_POLL_TIME = 11,
    PAC_RESET = 12,
    PAC_SESSION_ENDED = 13,
    PAC_COMMAND = 16,
};

enum T_PacState : std::int8_t
{
    PAC_IDLE = 1,
    PAC_WAIT_ALARM_ACK = 2,
    PAC_WAIT_LINE_ACK = 3,
    PAC_WAIT_POLL_ACK = 4,
    PAC_WAIT_PREPOLL_ACK = 5,
    PAC_WAIT_TEST_ACK = 6,
    PAC_SLOWDOWN = 7,
    PAC_WAIT_PONG = 8,
    PAC_WAIT_RECONNECT_ACK = 9,
};

// One queued line-status report about another path.
class TLineStatus : public TListElement
{
public:
    static constexpr const char* className = "TLineStatus";
    TLineStatus(std::uint8_t isTrouble, std::uint8_t ofPath)
        : TBaseClass(className), trouble(isTrouble), path(ofPath)
    {
    }
    TLineStatus* Next() const { return static_cast<TLineStatus*>(TListElement::Next()); }

    std::uint8_t trouble;
    std::uint8_t sent{0};
    std::uint8_t path;
};

// The pending test message; its owner is the object that asked for it.
class TTestMessage : public TBaseClass
{
public:
    static constexpr const char* className = "TTestMessage";
    TTestMessage() : TBaseClass(className) {}

    char text[80]{};
    T_VopRoundTripDelay times;
};

// One path to one receiving centre: polls it, sends the alarms the manager hands it, line
// status reports and test messages, waits for each acknowledgement, detects a failure to
// communicate (FTC), slows its retries down and reconnects. Runs on the "TPacDialer"
// scheduler; its timers are on the "TPacDialer" list (100 ms ticks). The operations that only
// post may be called from any thread; the others take the dialer's lock, which the state
// machine holds for each event.
class TPacDialer : public TElementList, public TListElement, public TEventClient, public TSubject
{
public:
    static constexpr const char* className = "TPacDialer";
    static constexpr std::uint16_t backoffBound = 550;

    TPacDialer(unsigned long index, const unsigned char* mac, const T_PacCfg* cfg,
               TPacManager* manager = nullptr);
    ~TPacDialer() override;
    TPacDialer(const TPacDialer&) = delete;
    TPacDialer& operator=(const TPacDialer&) = delete;

    void Connect(const unsigned char* ip);
    void SendAlarm();
    unsigned short SendAlarm(const char* text, TBaseClass* sender, bool flash);
    void Reset();
    bool Activate();
    bool Deactivate();
    bool SetFtc(bool value);
    void SetReceiverIp(const unsigned char* ip);
    void SetAccountCode(unsigned long code);
    void SetAccountCodeSize(unsigned char size);
    void CheckConnection();

    bool Ftc() const { return m_flags & flagFtc; }
    bool Active() const { return m_flags & flagActive; }
    bool Connected() const { return m_flags & flagConnected; }
    bool FtcNotReported() const { return m_flags & flagFtcNotReported; }
    unsigned char AccountCodeSize() const { return m_cfg.accountCodeSize; }
    bool Primary() const { return m_cfg.primary != 0; }
    const T_PacCfg& Config() const { return m_cfg; }
    // Under the dialer's lock: a reader on another thread sees the state between two events,
    // never half-way through one.
    T_PacState State() const;
    std::uint8_t SlowdownStep() const { return m_slowdownStep; }
    std::uint32_t RetransmitCounter() const { return m_retransmitCounter; }
    unsigned short CurrentAlarmRef() const { return m_currentRef; }
    unsigned short NextAlarmRef() const { return m_nextRef; }
    void SetNextAlarmRef(unsigned short ref) { m_nextRef = ref; }
    TAccount* Account() const { return m_account.get(); }
    // Acknowledgements that named another message than the one in flight.
    unsigned IgnoredAcks() const { return m_ignoredAcks; }
    TMessageQueue* Queue() const { return m_queue; }
    TVopClient* VopClient() const { return m_vop.get(); }
    T_VopRoundTripDelay& RoundTrip() { return m_roundTrip; }
    const char* AccountList() const { return m_accountList; }
    unsigned long PollSeconds() const;
    TKovTimer* Timer(const char* name) const;
    std::recursive_mutex& Lock() { return m_lock; }
    // The class timer list while any dialer exists.
    static TTimerList* TimerList();
    // The console page of all dialers while any dialer exists.
    static TPacDialerDiagnostics* Page();

    static void MessageHandler(TMessage* message);
    void UpdatePacState(T_PacEvent event);

    // Reports, diagnostics and remote commands.
    void Test(TBaseClass* sender);
    void SendLineTrouble(unsigned char path);
    void SendLineRestore(unsigned char path);
    // A new text (the caller frees it with delete[]).
    char* CreateLineStatusAlarm(TLineStatus* record);
    void CreateTestMessage(TBaseClass* sender);
    void CalculatePollDelayStatistics();
    bool ValidAccountCode(const char* code);
    void ClearAlarmSender(TBaseClass* sender);
    void AddVopClient();
    void Diagnostics(TBuffer* out) override;
    bool ExecuteCommand(TRmmCommand* command) override;
    void ShowDiagnostics(TBuffer* out);
    TTestMessage* PendingTest() const { return m_test.get(); }
    // The poll statistics, each read under the dialer's lock: its thread writes them as polls
    // are answered.
    std::uint16_t PollDelayAverage() const { return Guarded(m_pollAverage); }
    std::uint16_t PollDelayCurrent() const { return Guarded(m_pollCurrent); }
    std::uint16_t PollDelayMinimum() const { return Guarded(m_pollMinimum); }
    std::uint16_t PollDelayMaximum() const { return Guarded(m_pollMaximum); }
    std::uint16_t PollDelayCount() const { return Guarded(m_pollCount); }
    TLineStatus* FirstLineStatus() const { return static_cast<TLineStatus*>(TElementList::GetFirst()); }
    // "PAC%u" with its value id.
    T_SnmpValue PathValue(char* text, std::size_t size) const;

private:
    static constexpr std::uint8_t flagPrepoll = 1;
    static constexpr std::uint8_t flagFtc = 2;
    static constexpr std::uint8_t flagActive = 4;
    static constexpr std::uint8_t flagConnected = 8;
    static constexpr std::uint8_t flagFtcNotReported = 16;

    // The dialer's lock for an event of its state machine. Events raised under it are held
    // back until the outermost such hold lets go: the agent may be waiting for the lock to
    // ask the dialer for its status, and an event waits for the agent.
    class TEventGuard;
    struct T_HeldEvent
    {
        std::int16_t number;
        char text[64];
    };

    template <typename T> T Guarded(const T& field) const
    {
        std::lock_guard guard(m_lock);
        return field;
    }
    void Handle(TMessage* message);
    // The timer of this dialer that sent an expiry, or null.
    TKovTimer* OwnTimer(const TBaseClass* sender) const;
    void Print(std::uint8_t level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // Held back while a TEventGuard holds the lock.
    void RaiseEvent(std::int16_t number, const char* format = nullptr, ...)
        __attribute__((format(printf, 3, 4)));
    void RaiseNow(std::int16_t number, const char* text);
    void Notify(std::uint16_t id, std::uint32_t param, const void* data = nullptr, std::uint16_t length = 0);
    bool HasAddress() const;
    bool HasAccount() const { return m_cfg.account != 0; }
    void Poll(bool standby);
    void Prepoll();
    // Steps 1 to 3 of "send next"; false when there was nothing to send.
    bool SendNext(bool lineStatusAllowed);
    // The next reference for a report of the dialer's own (a test, a line status); false when
    // the manager could not reserve one, and the report waits for the next send.
    bool TakeReportRef();
    void EndAfterAck();
    void Closing();
    void TimeoutWithFtc(bool alarm);
    void StartBackoff();
    // The exchange in progress is over: its acknowledgement timers stop.
    void StopExchangeTimers();
    void AdvanceSlowdown();
    void TestAcknowledged();
    void RenewVopClient();
    void SetLineStatus(unsigned char path, bool trouble);

    char m_accountList[128]{};
    bool m_accountListKnown{false};
    std::unique_ptr<TVopClient> m_vop;
    T_VopRoundTripDelay m_roundTrip{};
    T_TimeValue m_ftcSetTime{};
    T_TimeValue m_pollSent{};
    T_TimeValue m_pollAcked{};
    std::uint16_t m_pollAverage{0}, m_pollCurrent{0}, m_pollMinimum{0}, m_pollMaximum{0}, m_pollCount{0};
    T_PacCfg m_cfg;
    std::unique_ptr<TAccount> m_account;
    std::int8_t m_state{PAC_IDLE};
    std::uint32_t m_retransmitCounter{0};
    unsigned short m_currentRef{1};
    unsigned short m_nextRef{1};
    unsigned short m_pollSeq{1};
    std::uint16_t m_commandValue{0};
    std::atomic<unsigned> m_ignoredAcks{0};
    std::uint8_t m_slowdownStep{0};
    std::unique_ptr<TTestMessage> m_test;
    std::atomic<std::uint8_t> m_flags{flagFtcNotReported};
    std::uint8_t m_backup{0};
    unsigned char m_mac[6]{};
    TMessageQueue* m_queue{nullptr};
    TKovTimer* m_slowdownTimer{nullptr};
    TKovTimer* m_pollTimer{nullptr};
    TKovTimer* m_alarmAckTimer{nullptr};
    TKovTimer* m_pollAckTimer{nullptr};
    TKovTimer* m_pongTimer{nullptr};
    TKovTimer* m_lineStatusTimer{nullptr};
    TPacManager* m_manager;
    mutable std::recursive_mutex m_lock;
    // Under m_lock.
    unsigned m_eventHolds{0};
    std::vector<T_HeldEvent> m_heldEvents;
};

} // namespace KovLibrary
