#pragma once

#include "kov/device/alarm/PacAlarmDB.h"
#include "kov/device/alarm/PacDialer.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/MessageQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace KovLibrary
{

// What the manager itself passes on to the application's queue (sender: the manager).
enum : std::uint16_t
{
    // The alarm buffer's store raised an event: param the T_FlashAlarmEvent, data its line
    // with the terminating zero.
    MSG_PAC_STORE_EVENT = 336,
};

// The application's entry to alarm reporting: the receiver dialers in index order, each
// primary followed by its backups, and the shared alarm buffer. It queues alarms for the
// primaries, hands each to the path that is to send it, rewrites account codes for the path,
// makes the other paths report a line trouble or restore when a path fails or recovers, and
// passes every notification of its dialers on to the application's queue, and every event of
// the alarm buffer's store (MSG_PAC_STORE_EVENT), those of its opening included.
class TPacManager : public TElementList
{
public:
    static constexpr const char* className = "TPacManager";

    TPacManager(TMessageQueue* application, const char** flashFiles, unsigned char capacity);
    ~TPacManager() override;
    TPacManager(const TPacManager&) = delete;
    TPacManager& operator=(const TPacManager&) = delete;

    // Null for a connection type above 5.
    TPacDialer* AddDialer(unsigned long index, const unsigned char* mac, const T_PacCfg* cfg);
    // Waits until no call of the manager that listed the dialer uses it any more.
    void DeleteDialer(TPacDialer* dialer);
    // DeleteDialer calls between their dialer's disconnection and its deletion: waiting while
    // the dialer is listed or the manager's handler runs.
    unsigned DeleteWaiters() const { return m_deleteWaiters; }
    void Connect(const unsigned char* ip);
    bool SendAlarm(const char* text, unsigned long account, TBaseClass* sender);
    unsigned short QueueAlarm(TPacDialer* dialer, const char* text, unsigned long account, bool flash,
                              TBaseClass* sender);
    // A new copy the caller deletes, or null.
    T_AlarmEntry* GetPendingAlarm(TPacDialer* dialer);
    bool AlarmAcked(TPacDialer* dialer);
    [[nodiscard]] bool StoreAckedAlarm(TPacDialer* dialer, const char* text, unsigned short ref,
                                       const T_VopRoundTripDelay* record);
    // The group's next reference for a report of the dialer's own; 0 when it cannot be reserved
    // on the disk first.
    unsigned short GetCurrentAlarmRef(TPacDialer* dialer);
    TPacDialer* CurrentPrimary(TPacDialer* dialer);
    TPacDialer* CurrentBackup(TPacDialer* dialer);
    // Rewrites the account field of an SIA, Contact ID or Fast Format text in place; the
    // text holds 80 bytes. False when it was left as it was.
    static bool OverwriteAccountCode(char* text, unsigned long code);
    void ClearAlarmBuffer();
    void ClearAlarmSender(TPacDialer* dialer, TBaseClass* sender);
    bool ValidAccountCode(const char* code);
    static void MessageHandler(TMessage* message);

    TPacDialer* GetFirst() const { return static_cast<TPacDialer*>(TElementList::GetFirst()); }
    TPacDialer* Dialer(unsigned long index) const { return static_cast<TPacDialer*>(Get(index)); }
    TMessageQueue* Queue() const { return m_queue; }
    static TPacAlarmDB* AlarmBuffer();

private:
    class TPinned;

    void Handle(TMessage* message);
    static TPacDialer* Next(TPacDialer* d) { return static_cast<TPacDialer*>(d->TListElement::Next()); }
    static TPacDialer* Prev(TPacDialer* d) { return static_cast<TPacDialer*>(d->TListElement::Prev()); }
    // The group's primary for the buffer: the dialer itself, or the primary before it.
    TPacDialer* GroupPrimary(TPacDialer* dialer);

    TMessageQueue* m_queue{nullptr};
    TMessageQueue* m_application;
    std::recursive_mutex m_lock;
    // Dialers listed under the lock by calls that use them after letting go of it.
    std::vector<TPacDialer*> m_pinned;
    std::condition_variable_any m_unpinned;
    std::atomic<unsigned> m_deleteWaiters{0};
};

} // namespace KovLibrary
