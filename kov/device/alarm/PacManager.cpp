#include "kov/device/alarm/PacManager.h"

#include "kov/console/Console.h"
#include "kov/runtime/DateTime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KovLibrary
{
namespace
{
TClassStatics statics(TPacManager::className);
TMessageScheduler* pScheduler = nullptr;
TPacAlarmDB* pBuffer = nullptr;
// The managers whose applications hear the store's events. Taken inside the buffer's lock,
// under which the store raises them.
std::mutex listenersLock;
std::vector<TPacManager*> storeListeners;

void PassStoreEvent(T_FlashAlarmEvent event, const std::string& line)
{
    const T_MessageData data{reinterpret_cast<const unsigned char*>(line.c_str()),
                             static_cast<std::uint16_t>(line.size() + 1)};
    std::lock_guard guard(listenersLock);
    for (TPacManager* manager : storeListeners)
        manager->Queue()->PostMessageA(MSG_PAC_STORE_EVENT, static_cast<std::uint32_t>(event), &data,
                                       manager);
}

unsigned short NextRef(unsigned short ref)
{
    return TPacAlarmDB::NextRef(ref);
}
} // namespace

// Dialers a call lists under the manager's lock and uses after letting go of it, so that the
// dialers' own locks are never taken under the manager's: DeleteDialer waits until they are
// let go.
class TPacManager::TPinned
{
public:
    // Every dialer of the manager.
    explicit TPinned(TPacManager& manager) : m_manager(manager)
    {
        std::lock_guard guard(m_manager.m_lock);
        for (TPacDialer* d = m_manager.GetFirst(); d; d = Next(d))
            m_dialers.push_back(d);
        Pin();
    }
    // One dialer the caller found under the lock it still holds.
    TPinned(TPacManager& manager, TPacDialer* dialer) : m_manager(manager), m_dialers{dialer}
    {
        std::lock_guard guard(m_manager.m_lock);
        Pin();
    }
    ~TPinned()
    {
        {
            std::lock_guard guard(m_manager.m_lock);
            for (TPacDialer* dialer : m_dialers)
                m_manager.m_pinned.erase(
                    std::find(m_manager.m_pinned.begin(), m_manager.m_pinned.end(), dialer));
        }
        m_manager.m_unpinned.notify_all();
    }
    TPinned(const TPinned&) = delete;
    TPinned& operator=(const TPinned&) = delete;

    const std::vector<TPacDialer*>& Dialers() const { return m_dialers; }

private:
    void Pin() { m_manager.m_pinned.insert(m_manager.m_pinned.end(), m_dialers.begin(), m_dialers.end()); }

    TPacManager& m_manager;
    std::vector<TPacDialer*> m_dialers;
};

TPacManager::TPacManager(TMessageQueue* application, const char** flashFiles, unsigned char capacity)
    : TBaseClass(className), m_application(application)
{
    statics.Enter(
        [&]
        {
            pScheduler = new TMessageScheduler("TPacManager");
            pBuffer = new TPacAlarmDB(flashFiles, capacity);
        });
    m_queue = pScheduler->AddMessageQueue(&MessageHandler);
    m_queue->SetOwner(this);
    {
        std::lock_guard guard(listenersLock);
        storeListeners.push_back(this);
    }
    // Every manager sets the same handler: the events the store held since it opened go to the
    // first one's application.
    pBuffer->SetEventHandler(&PassStoreEvent);
}

TPacManager::~TPacManager()
{
    {
        std::lock_guard guard(listenersLock);
        storeListeners.erase(std::find(storeListeners.begin(), storeListeners.end(), this));
    }
    TMessageScheduler* scheduler = m_queue->Scheduler();
    scheduler->Disable(m_queue);
    {
        TLockGuard run(m_queue->RunLock());
    }
    // Deleted outside the lock: a dialer's handler may be waiting for it.
    std::vector<TPacDialer*> dialers;
    {
        std::lock_guard guard(m_lock);
        while (TPacDialer* dialer = GetFirst())
        {
            Disconnect(dialer);
            dialers.push_back(dialer);
        }
    }
    for (TPacDialer* dialer : dialers)
        delete dialer;
    scheduler->DeleteMessageQueue(m_queue);
    statics.Leave(
        []
        {
            delete std::exchange(pBuffer, nullptr);
            TMessageScheduler::Retire(std::exchange(pScheduler, nullptr));
        });
}

TPacAlarmDB* TPacManager::AlarmBuffer()
{
    return pBuffer;
}

TPacDialer* TPacManager::AddDialer(unsigned long index, const unsigned char* mac, const T_PacCfg* cfg)
{
    const unsigned type = cfg->connectionType;
    if (type <= 2)
        statics.Print(2, "Add AL%u Pac%lu\n", type, index);
    else if (type <= 4)
        statics.Print(2, "Add DM%u Pac%lu\n", type - 2, index);
    else if (type == 5)
        statics.Print(2, "Add GPRS Pac%lu\n", index);
    else
        return nullptr;
    auto* dialer = new TPacDialer(index, mac, cfg, this);
    std::lock_guard guard(m_lock);
    if (!Add(dialer))
    {
        delete dialer;
        return nullptr;
    }
    dialer->Attach(m_queue);
    TPacDialer* primary = dialer->Primary() ? dialer : CurrentPrimary(dialer);
    dialer->SetNextAlarmRef(pBuffer->CurrentRef(static_cast<unsigned short>(index)));
    if (primary && primary != dialer)
        primary->SetNextAlarmRef(pBuffer->GroupRef(static_cast<unsigned short>(primary->Index()),
                                                   primary->NextAlarmRef(),
                                                   static_cast<unsigned short>(index)));
    return dialer;
}

void TPacManager::DeleteDialer(TPacDialer* dialer)
{
    if (!dialer)
        return;
    const unsigned type = dialer->Config().connectionType;
    statics.Print(2, "Delete %s%u Pac%u\n",
                  type <= 2   ? "AL"
                  : type <= 4 ? "DM"
                              : "GPRS",
                  type <= 2 ? type : type - 2, dialer->Index());
    {
        std::unique_lock guard(m_lock);
        if (!Disconnect(dialer))
            return;
        ++m_deleteWaiters;
        m_unpinned.wait(guard, [&]
                        { return std::find(m_pinned.begin(), m_pinned.end(), dialer) == m_pinned.end(); });
    }
    // The handler may hold the dialer in a list of its own or as the sender it passes on: it
    // does not run while the dialer goes, and finds none of the dialer's messages after.
    // Taken while the dialer is whole: the way to its base reads the object.
    const TBaseClass* sender = dialer;
    // The application's handler runs without our lock: what it has not been handed yet goes
    // while the dialer is whole, and what the dialer posted while it went goes after.
    if (m_application)
        m_application->DeleteMessages(sender);
    TLockGuard run(m_queue->RunLock());
    --m_deleteWaiters;
    delete dialer;
    m_queue->DeleteMessages(sender);
    if (m_application)
        m_application->DeleteMessages(sender);
}

TPacDialer* TPacManager::CurrentPrimary(TPacDialer* dialer)
{
    std::lock_guard guard(m_lock);
    for (TPacDialer* d = dialer ? Prev(dialer) : nullptr; d; d = Prev(d))
        if (d->Primary())
            return d;
    return nullptr;
}

TPacDialer* TPacManager::CurrentBackup(TPacDialer* dialer)
{
    std::lock_guard guard(m_lock);
    for (TPacDialer* d = dialer ? Next(dialer) : nullptr; d; d = Next(d))
        if (!d->Primary() && !d->Ftc())
            return d;
    return nullptr;
}

void TPacManager::Connect(const unsigned char* ip)
{
    std::optional<TPinned> pinned;
    {
        std::lock_guard guard(m_lock);
        TPacDialer* dialer = GetFirst();
        if (dialer && dialer->Ftc())
        {
            dialer = CurrentBackup(dialer);
            ip = nullptr;
        }
        if (dialer)
            pinned.emplace(*this, dialer);
    }
    if (pinned)
        pinned->Dialers().front()->Connect(ip);
}

unsigned short TPacManager::QueueAlarm(TPacDialer* dialer, const char* text, unsigned long account,
                                       bool flash, TBaseClass* sender)
{
    std::optional<TPinned> wake;
    unsigned short ref = 0;
    {
        std::lock_guard guard(m_lock);
        if (!dialer || !dialer->Primary())
            return 0;
        // 0 means "not queued" to the caller.
        ref = pBuffer->AlarmRef(static_cast<unsigned short>(dialer->Index()), dialer->NextAlarmRef());
        if (!ref)
            return 0;
        TPacAlarm* alarm = pBuffer->AddAlarm(static_cast<unsigned short>(dialer->Index()), text, account,
                                             dialer->Config().ip, ref, flash);
        if (!alarm)
            return 0;
        alarm->SetOwner(sender);
        dialer->SetNextAlarmRef(NextRef(ref));
        if (TPacDialer* sending = dialer->Ftc() ? CurrentBackup(dialer) : dialer)
            wake.emplace(*this, sending);
    }
    if (wake)
        wake->Dialers().front()->SendAlarm();
    return ref;
}

bool TPacManager::SendAlarm(const char* text, unsigned long account, TBaseClass* sender)
{
    const TPinned dialers(*this);
    bool queued = false;
    for (TPacDialer* d : dialers.Dialers())
    {
        statics.Print(2, "PacManager: PAC%u SendAlarm\n", d->Index());
        queued = QueueAlarm(d, text, account, true, sender) != 0 || queued;
    }
    return queued;
}

unsigned short TPacManager::GetCurrentAlarmRef(TPacDialer* dialer)
{
    std::lock_guard guard(m_lock);
    TPacDialer* counter = dialer->Primary() ? dialer : CurrentPrimary(dialer);
    if (!counter)
        counter = dialer;
    // A report leaves no record of its own before its acknowledgement.
    const unsigned short ref =
        pBuffer->ReportRef(static_cast<unsigned short>(counter->Index()), counter->NextAlarmRef());
    if (!ref)
        return 0;
    counter->SetNextAlarmRef(NextRef(ref));
    return ref;
}

TPacDialer* TPacManager::GroupPrimary(TPacDialer* dialer)
{
    return dialer->Primary() ? dialer : CurrentPrimary(dialer);
}

T_AlarmEntry* TPacManager::GetPendingAlarm(TPacDialer* dialer)
{
    std::lock_guard guard(m_lock);
    TPacDialer* primary = GroupPrimary(dialer);
    if (!primary)
        return nullptr;
    // A backup sends only while its primary and every backup before it have failed.
    if (primary != dialer)
        for (TPacDialer* d = primary; d && d != dialer; d = Next(d))
            if (!d->Ftc())
                return nullptr;
    statics.Print(2, "Get pending alarm pacIndex %u...", primary->Index());
    TPacAlarm* alarm = pBuffer->GetPendingAlarm(static_cast<unsigned short>(primary->Index()));
    if (!alarm)
    {
        statics.Print(2, " None found\n");
        return nullptr;
    }
    alarm->status = TPacAlarm::transmitting;
    statics.Print(2, " new ref is %u\n", alarm->entry.ref);
    auto* copy = new T_AlarmEntry(alarm->entry);
    if (dialer->Config().overwrite)
    {
        copy->account = dialer->Config().account;
        OverwriteAccountCode(copy->text, dialer->Config().account);
    }
    std::memcpy(copy->ip, dialer->Config().ip, 4);
    // Sent all the same when its transmitting record fails (raised): the pending record still
    // queues it, and its acknowledgement finds it in the queue.
    static_cast<void>(pBuffer->TransmittingAlarm(static_cast<unsigned short>(primary->Index()),
                                                 static_cast<unsigned short>(dialer->Index()), copy));
    return copy;
}

bool TPacManager::AlarmAcked(TPacDialer* dialer)
{
    TPacAlarm* alarm = nullptr;
    {
        std::lock_guard guard(m_lock);
        TPacDialer* primary = GroupPrimary(dialer);
        if (!primary)
            return false;
        alarm = pBuffer->AckAlarm(static_cast<unsigned short>(primary->Index()),
                                  static_cast<unsigned short>(dialer->Index()), dialer->CurrentAlarmRef());
    }
    if (!alarm)
        return false;
    T_VopRoundTripDelay& trip = dialer->RoundTrip();
    trip.queued =
        T_TimeValue{alarm->entry.firstSeconds, static_cast<std::int32_t>(alarm->entry.firstMicroseconds)};
    trip.sent =
        T_TimeValue{alarm->entry.secondSeconds, static_cast<std::int32_t>(alarm->entry.secondMicroseconds)};
    gettimeofday(&trip.acked, nullptr);
    if (TVopClient* vop = dialer->VopClient())
        vop->TransmissionDelay(&trip, alarm->entry.ref, false);
    if (TBaseClass* sender = alarm->Owner())
    {
        statics.Print(2, "PAC%u Kissoff, sender = (%s)\n", dialer->Index(), sender->ClassName());
        if (m_application)
        {
            const T_MessageData data{reinterpret_cast<const unsigned char*>(&sender), sizeof sender};
            m_application->PostMessageA(MSG_PAC_TEST_ACKED, alarm->entry.ref, &data, dialer);
        }
    }
    delete alarm;
    return true;
}

bool TPacManager::StoreAckedAlarm(TPacDialer* dialer, const char* text, unsigned short ref,
                                  const T_VopRoundTripDelay* record)
{
    if (record)
        if (TVopClient* vop = dialer->VopClient())
            vop->TransmissionDelay(record, 1, false);
    // The store may join alarms a start could not read into a queue whose head the manager
    // is handing on: not while it does.
    std::lock_guard guard(m_lock);
    return pBuffer->StoreAckedAlarm(static_cast<unsigned short>(dialer->Index()), text,
                                    dialer->Config().account, dialer->Config().ip, ref);
}

bool TPacManager::OverwriteAccountCode(char* text, unsigned long code)
{
    statics.Print(2, "Overwrite ACCOUNT CODE in: %s\n", text);
    constexpr std::size_t size = T_AlarmEntry::textSize;
    const std::size_t length = strnlen(text, size);
    if (length >= size)
        return false;
    char digits[8];
    if (char* hash = static_cast<char*>(std::memchr(text, '#', length)))
    {
        char* field = hash + 1;
        char* bar =
            static_cast<char*>(std::memchr(field, '|', length - static_cast<std::size_t>(field - text)));
        if (!bar)
            return false;
        const auto width = static_cast<std::size_t>(bar - field);
        if (text[0] == 'S')
        {
            statics.Print(2, "Overwrite SIA account code : %06lX\n", code);
            if (width > 6)
                return false;
            const std::size_t grow = 6 - width;
            if (length + grow > size - 1)
                return false;
            std::memmove(bar + grow, bar, length - static_cast<std::size_t>(bar - text) + 1);
            std::snprintf(digits, sizeof digits, "%06lX", code & 0xFFFFFF);
            std::memcpy(field, digits, 6);
            return true;
        }
        statics.Print(2, "Overwrite CID/FF account code : %04lX\n", code & 0xFFFF);
        if (width != 4)
            return false;
        std::snprintf(digits, sizeof digits, "%04lX", code & 0xFFFF);
        std::memcpy(field, digits, 4);
        return true;
    }
    std::snprintf(digits, sizeof digits, "%04lX", code & 0xFFFF);
    // Both formats are checked for length first: a short text keeps its end.
    if (text[0] == '5' && length >= 11)
    {
        statics.Print(2, "Overwrite CID account code : %04lX\n", code & 0xFFFF);
        std::memcpy(text + 7, digits, 4);
        return true;
    }
    if (text[0] == '8' && length >= 8)
    {
        statics.Print(2, "Overwrite Fast Format account code : %04lX\n", code & 0xFFFF);
        std::memcpy(text + 4, digits, 4);
        return true;
    }
    return false;
}

void TPacManager::ClearAlarmBuffer()
{
    // The alarms go while no call of the manager has one in hand.
    std::lock_guard guard(m_lock);
    pBuffer->Clear();
}

void TPacManager::ClearAlarmSender(TPacDialer* dialer, TBaseClass* sender)
{
    // Not while QueueAlarm sets a new alarm's sender.
    std::lock_guard guard(m_lock);
    pBuffer->ClearSender(static_cast<unsigned short>(dialer->Index()), sender);
}

bool TPacManager::ValidAccountCode(const char* code)
{
    // Asked after the lock, as SendAlarm does: a dialer holds its own lock while it asks the
    // manager for its next alarm.
    const TPinned dialers(*this);
    for (TPacDialer* d : dialers.Dialers())
        if (d->ValidAccountCode(code))
            return true;
    return false;
}

void TPacManager::MessageHandler(TMessage* message)
{
    if (auto* self = dynamic_cast<TPacManager*>(message->Owner()))
        self->Handle(message);
}

void TPacManager::Handle(TMessage* message)
{
    auto* dialer = dynamic_cast<TPacDialer*>(message->sender);
    if (dialer && (message->id == MSG_PAC_FTC_SET || message->id == MSG_PAC_FTC_CLEARED))
    {
        const bool set = message->id == MSG_PAC_FTC_SET;
        const auto path = static_cast<unsigned char>(dialer->Index());
        // Collected under the lock, acted on after it: the dialers take their own locks.
        std::vector<TPacDialer*> before, after;
        TPacDialer* primary = nullptr;
        {
            std::lock_guard guard(m_lock);
            if (dialer->ListPtr() != this)
                return;
            if (!dialer->Primary())
                for (TPacDialer* d = Prev(dialer); d; d = Prev(d))
                {
                    before.push_back(d);
                    if (d->Primary())
                    {
                        primary = d;
                        break;
                    }
                }
            for (TPacDialer* d = Next(dialer); d && !d->Primary(); d = Next(d))
                after.push_back(d);
        }
        if (set)
        {
            for (TPacDialer* d : before)
                d->SendLineTrouble(path);
            // A pending file that cannot take the alarm back is raised and left as it is: the
            // alarm stays queued in memory and the next start reads it from its records.
            if (primary)
                static_cast<void>(
                    pBuffer->RemoveTransmittingAlarm(static_cast<unsigned short>(primary->Index()), path));
            else if (dialer->Primary())
                static_cast<void>(pBuffer->RemoveTransmittingAlarm(path, path));
            bool woken = false;
            for (TPacDialer* d : after)
            {
                if (!woken && !d->Ftc())
                {
                    d->SendAlarm();
                    d->Activate();
                    woken = true;
                }
                d->SendLineTrouble(path);
            }
        }
        else
        {
            for (TPacDialer* d : before)
                d->SendLineRestore(path);
            for (TPacDialer* d : after)
            {
                d->SendLineRestore(path);
                d->Deactivate();
            }
        }
    }
    if (m_application)
    {
        const T_MessageData data{message->data.get(), message->length};
        m_application->PostMessageA(message->id, message->param, message->length ? &data : nullptr,
                                    message->sender);
    }
}

} // namespace KovLibrary
