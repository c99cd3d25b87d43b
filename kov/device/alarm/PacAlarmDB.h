#pragma once

#include "kov/device/alarm/AlarmHistoryWriter.h"
#include "kov/device/alarm/FlashAlarm.h"
#include "kov/runtime/ElementList.h"
#include "kov/runtime/Mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace KovLibrary
{

// One queued alarm; its owner is the object that raised it (the sender), or none.
class TPacAlarm : public TListElement
{
public:
    static constexpr const char* className = "TPacAlarm";
    static constexpr std::uint8_t pending = 0;
    static constexpr std::uint8_t transmitting = 2;

    TPacAlarm() : TBaseClass(className) {}
    TPacAlarm* Next() const { return static_cast<TPacAlarm*>(TListElement::Next()); }

    int flashSlot{-1};
    T_AlarmEntry entry;
    std::uint16_t path{0};
    std::uint8_t status{pending};
    // The dialer whose transmitting file holds its record, 0 for none.
    std::uint16_t dialer{0};
};

// The queue of one primary path (index = the path) and the history read at start-up.
class TPacAlarmList : public TElementList, public TListElement
{
public:
    static constexpr const char* className = "TPacAlarmList";

    TPacAlarmList(std::uint16_t path, std::uint8_t capacity);
    TPacAlarm* GetFirst() const { return static_cast<TPacAlarm*>(TElementList::GetFirst()); }
    TPacAlarmList* Next() const { return static_cast<TPacAlarmList*>(TListElement::Next()); }

    std::uint16_t nextRef{1};
    std::vector<T_AlarmEntry> history;
    std::uint32_t historyCount{0};
    bool historyWrapped{false};
};

// The alarms still to deliver, per primary path, and the history of the delivered ones:
// in memory, in three record files per path under the data root for the panel's other
// programs, and on flash. An alarm is on the disk from the moment AddAlarm returns until its
// acknowledgement is on the disk in the flash (or the history): in its synced pending record,
// or, where that record could not be written, in its synced flash copy (raised); where neither
// could take it, AddAlarm refuses it (raised). An alarm handed on keeps its pending record beside
// its transmitting one, and that record may outlive the acknowledgement: such stale records are
// taken out together (the file emptied in place when nothing queued is left in it, else
// replaced once StaleBound of them have gathered, or at a put-back or a stored report), never on
// an alarm's way. Every start reconciles the records with the flash and the histories by one
// rule (see ReadAlarms). The pending and transmitting files carry a check per record, so that
// a start takes only whole records; a history file stays a plain sequence of records.
// A record file (the user's alone) is appended to, emptied, or replaced whole by a synced copy;
// a history file is rewritten by the history writer shortly after its acknowledgement, so that
// the acknowledgement does not wait for that rename. One lock guards it all; the flash store's
// events reach the handler once it is let go.
//
// Bounded while a fault lasts, however long: a pending file that cannot be read or cleaned of its
// stale records is no longer appended to (its path's alarms rewrite it whole or live on their
// flash copies), so the proofs it may need are those noted when the fault began, and a history
// holds at most capacity × (1 + P + D) records, P the paths with queued alarms and D the dialers
// with histories, plus, while a partition is closed, one per entry the start found in the flash
// (2 × 569), and one per queued copy of an acknowledged alarm that the flash has not marked yet
// (no more than its entries: until it is, the history is the acknowledgement's proof), or that
// a rescue file left by the start holds (as many). The sets kept meanwhile are no larger, the
// marks the flash owes (MarksLeft: to the copies of acknowledged, refused and moved alarms) no
// more than its entries of each kind, and each call reads and rewrites no more.
class TPacAlarmDB : public TElementList, public TMutex
{
public:
    static constexpr const char* className = "TPacAlarmDB";

    // Two flash file names; reads the flash store.
    TPacAlarmDB(const char** flashFiles, unsigned char capacity);
    ~TPacAlarmDB() override;

    // The folder of the record files, "/var/log" unless set.
    static void SetDataRoot(const std::string& folder);
    static std::string DataRoot();
    static std::string PendingFile(unsigned path);
    static std::string TransmittingFile(unsigned path);
    static std::string HistoryFile(unsigned path);
    // The first reference of a counter that is not reserved yet (see ReserveRef).
    static std::string RefMarkFile(unsigned path);

    // Null when the path already holds capacity alarms, or when neither its pending record nor
    // its flash copy could be put on the disk (raised as AlarmNotStored).
    [[nodiscard]] TPacAlarm* AddAlarm(unsigned short path, const char* text, unsigned long account,
                                      const unsigned char* ip, unsigned short ref, bool flash);
    [[nodiscard]] TPacAlarm* AddAlarm(unsigned short path, T_AlarmEntry* entry, bool flash);
    TPacAlarm* GetPendingAlarm(unsigned short path);
    // The queued alarm of the record handed to the dialer: its transmitting record is added,
    // unless the dialer has it already (a retry). An alarm another dialer had is taken from it
    // (its record goes once the new one is synced): an alarm has one transmitting record. False,
    // and raised, when the transmitting record could not be written: the pending record (or
    // the flash copy) still holds the alarm.
    [[nodiscard]] bool TransmittingAlarm(unsigned short path, unsigned short dialer, T_AlarmEntry* record);
    // The head of the queue put back, when the dialer (or none known) was sending it. A pending
    // file that cannot be read or rewritten is left as it is (raised), and so is the
    // transmitting file then; false for that, or for a path with no queue.
    [[nodiscard]] bool RemoveTransmittingAlarm(unsigned short path, unsigned short dialer);
    // The alarm taken out of the queue (the caller deletes it), or null. Its transmitting record
    // goes, whichever dialer holds it.
    [[nodiscard]] TPacAlarm* AckAlarm(unsigned short path, unsigned short dialer, unsigned short ref);
    // A report acknowledged without a queued alarm: false when its history record did not reach
    // the disk (the flash entry keeps its reference counted).
    [[nodiscard]] bool StoreAckedAlarm(unsigned short dialer, const char* text, unsigned long account,
                                       const unsigned char* ip, unsigned short ref);
    unsigned short CurrentRef(unsigned short path);
    // The one rule for references: on every path no reference is handed out twice, and its
    // counter never goes back to one that may have left, across restarts, with any path idle for
    // more than half the count, any file unread, and the mark damaged or unreadable.
    // - A reference is on the disk before it leaves: a report's in the counter's mark, which is
    //   moved refBlock references past it (one sync) unless the reserved block covers it; an
    //   alarm's in its own records too, so that an alarm is queued where the mark cannot follow.
    // - The mark is two checked copies written in turn: one damage or one failed write leaves the
    //   other, and a start that finds one copy damaged goes on a block past the other.
    // - A start takes each path's counter from what it knows: a whole mark holds every reference
    //   its counter reserved, and of the records only those the flash's span bounds may lie past
    //   it (a history may be of any age); without one, the newest record. A path with no record
    //   and no mark knows nothing, and a group's counter is its primary's, gone past what each
    //   backup knows (GroupRef).
    // - Where the start cannot know (a mark lost or unreadable, a record file or partition
    //   unread), the counter jumps refMargin references ahead, more than a full queue and both
    //   partitions hold, and that is raised.
    // - What the counter knows is read within refWindow (see there): jumps that add up never make
    //   an old reference read as a new one. Past a mark (or the newest record) the counter goes
    //   only as far as references run on from it, each within a jump (refMargin) of the one
    //   before: one farther ahead was carried behind by jumps, and chasing it would carry the
    //   counter as far again at every start. A queued alarm they carried far behind keeps its
    //   reference, which the counter passes should it come within the window ahead. Without a
    //   mark that reads, the start counts on from the newest of what it read: where that spreads
    //   over more than half the count, from the one stamped last and what runs on from it.
    // - While the mark cannot be read, alarms go on from there and reports wait; once it reads,
    //   the counter goes past it and whatever was handed out meanwhile, and a margin past it
    //   where a file the start could not read is still unread, as at a start that reads the mark
    //   and not that file.
    // - The one reference that may leave twice: where a start jumped and the mark could not take
    //   the references handed out after it (ReferenceNotReserved), the next start that cannot read
    //   the one file holding such an alarm (raised) jumps from the same records to the same
    //   reference (from fewer, to one before it that never left, and counts on to it). Holding the alarm back
    //   until the mark takes it would keep a real alarm from the centre for as long as the disk fails. Two
    //   queued alarms never stay under one reference: a joined one goes under a new one (the other may be on
    //   its way), and at a start that reads both, the one queued later (ReferenceShared). Its old copy
    //   and record stay its own, never another alarm, until they are out; the copy goes only once the
    //   alarm is on the disk under its new reference, and an acknowledgement under that one is its.
    // False, and raised, when the mark cannot be written or read, or when the reference may have
    // left already (see FreeRef).
    [[nodiscard]] bool ReserveRef(unsigned short path, unsigned short ref);
    // The reference the path may hand a report next, from `ref` on: `ref`, or the counter where
    // `ref` lies behind a mark read only after the start; 0 (raised) while the path's mark, there
    // at the start, cannot be read.
    unsigned short FreeRef(unsigned short path, unsigned short ref);
    // The reference the path's next alarm is queued under, counted on from `next` (0 for none
    // counted yet), reserved first where the mark can take it: never refused.
    unsigned short AlarmRef(unsigned short path, unsigned short next);
    // The reference of the path's next report, counted on from `next`, reserved on the disk
    // first; 0 while it cannot be.
    unsigned short ReportRef(unsigned short path, unsigned short next);
    // The counter `ref` of a group's primary path gone on past what another path of the group
    // shows (its backups' reports take their references from the primary's counter).
    unsigned short GroupRef(unsigned short primary, unsigned short ref, unsigned short path);
    static constexpr unsigned short refBlock = 64;
    static constexpr unsigned short refMargin = 2048;
    // How far ahead of what the counter knows a reference may lie and count as later: anything
    // else lies behind it. Jumps that add up carry a counter more than half the count past an
    // alarm still queued, and its reference would otherwise read as new. Eight jumps, or the
    // references of a mark that could not be written for as long.
    static constexpr unsigned short refWindow = 16384;
    // Whether ref lies ahead of anchor (or at it) within the window.
    static bool AheadWithin(unsigned short ref, unsigned short anchor);
    void Clear();
    // Rebuilds the queues at start: a path's queue is its whole pending records and its queued
    // flash entries (less those that differ from a record in one field, its damaged copies),
    // with the transmitting records of the alarms handed on that have a queued twin there (as
    // that twin), each once, in reference order, less those the flash, a partition set aside or
    // a history shows acknowledged by the path or a later one (its backup). A transmitting record
    // without a queued twin is dropped, its reference kept by a superseded flash entry; a queued
    // entry of a partition set aside is no twin (the partition made in its place took every
    // sound one). The pending files are then rewritten to the queue, every queued alarm the
    // flash does not show is written to it, the flash entries no alarm takes are dropped, the
    // partitions synced, and only then the transmitting files emptied and the rescue file
    // removed. A pending or transmitting file that cannot be read is raised and left as it is,
    // and then nothing is dropped, emptied or removed. The reference counters go past every
    // reference of the records, the flash and the partitions set aside.
    void ReadAlarms();
    // Returns once every history file holds the acknowledgements made before (a write that
    // failed is raised).
    void FlushHistory();
    // Every alarm of the sender loses it.
    void ClearSender(unsigned short path, const TBaseClass* sender);

    TPacAlarmList* List(unsigned short path) const { return static_cast<TPacAlarmList*>(Get(path)); }
    std::uint8_t Capacity() const { return m_capacity; }
    // The flash marks (acknowledged copies to supersede, refused ones to withdraw) still waiting
    // for the disk; never more than the flash's entries.
    std::size_t MarksLeft() const
    {
        return m_unsuperseded.size() + m_unwithdrawn.size() + m_movedFrom.size();
    }
    TFlashAlarm* Flash() const { return m_flash.get(); }
    // Where the flash store's events go (see TFlashAlarm::SetEventHandler): to the handler on
    // the thread that raised them, once the store's lock is let go, so that the handler may
    // take locks of its own or call the store.
    void SetEventHandler(T_FlashAlarmEventHandler handler);

    // References count 1 to 65535 and skip 0.
    static unsigned short NextRef(unsigned short ref);
    // The reference count references after ref.
    static unsigned short Ahead(unsigned short ref, unsigned count);
    // The later of two references, counted on across the wrap (they lie less than half the
    // count apart).
    static unsigned short LaterRef(unsigned short a, unsigned short b);
    // The reference counted first of references that may have wrapped: the one after the
    // widest gap between them.
    static unsigned short FirstRef(std::vector<unsigned short> refs);

    // A pending or transmitting file: a header, then each record followed by its CRC-32. A
    // file without the header is of the older kind (or a history file): plain records.
    struct T_RecordFile
    {
        bool found{false};
        bool checked{false};
        // The whole records, in order.
        std::vector<T_AlarmEntry> records;
        // Records whose check failed, and a record cut short at the end.
        std::size_t refused{0};
        // There, but it could not be opened or read to its end: the records are those read.
        bool unreadable{false};
    };
    // A file without the header but of the checked kind's length is read by its checks, unless
    // it is a history file.
    static T_RecordFile ReadRecordFile(const std::string& file, bool history = false);
    // The whole records of a pending or transmitting file of either kind; false when it cannot be
    // opened or read to its end.
    static bool ReadRecords(const std::string& file, std::vector<T_AlarmEntry>& records);
    // A history file: plain records, unreadable when it is there and cannot be read.
    static T_RecordFile ReadHistory(const std::string& file);
    // A pending or transmitting file written whole, with checks, through a synced copy.
    [[nodiscard]] static bool WriteRecords(const std::string& file, const std::vector<T_AlarmEntry>& records);
    // A history file written whole, plain, through a synced copy.
    [[nodiscard]] static bool WriteHistory(const std::string& file, const std::vector<T_AlarmEntry>& records);
    // One record added at the end in a single write, synced (with the folder when the file is
    // new) unless the caller has the alarm on the disk elsewhere; a file of the older kind, or
    // one that does not end on a whole record, is rewritten whole instead (left as it is when it
    // cannot be read).
    [[nodiscard]] static bool AppendRecord(const std::string& file, const T_AlarmEntry& record,
                                           bool sync = true);
    // An existing record file emptied in place.
    [[nodiscard]] static bool EmptyRecords(const std::string& file);

    // What tells one alarm from another of the same reference: its reference and queued time.
    using T_AlarmKey = std::tuple<std::uint16_t, std::uint32_t, std::uint32_t>;
    static T_AlarmKey KeyOf(const T_AlarmEntry& record)
    {
        return {record.ref, record.firstSeconds, record.firstMicroseconds};
    }

private:
    // The store's lock; the events raised under it go to the handler once it is let go.
    class TStoreLock
    {
    public:
        explicit TStoreLock(TPacAlarmDB& db);
        ~TStoreLock();
        TStoreLock(const TStoreLock&) = delete;
        TStoreLock& operator=(const TStoreLock&) = delete;

    private:
        TPacAlarmDB& m_db;
    };

    void Raised(T_FlashAlarmEvent event, const std::string& detail);
    // The steps of a start (see ReadAlarms), in order, on what it gathers.
    struct T_Start;
    void GatherFlash(T_Start& start);
    void GatherRecords(T_Start& start);
    void DecideQueues(T_Start& start);
    // A queued copy without a record that an acknowledgement shows under another reference
    // counts as acknowledged where that one is.
    static void AckedUnderAnother(T_Start& start, const T_AlarmEntry& copy);
    void WriteBack(T_Start& start);
    void SetCounters(T_Start& start);
    TPacAlarmList* FindOrCreate(unsigned short path);
    bool Queued(TPacAlarmList* list, const T_AlarmEntry& record) const;
    std::vector<T_AlarmEntry> QueueRecords(TPacAlarmList* list) const;
    // Writes the alarms without a flash copy to the flash and syncs it, with what was written
    // to it before; whether that sync succeeded.
    [[nodiscard]] bool Restore(const std::vector<TPacAlarm*>& alarms);
    // The dialer's history, newest first, read from its file the first time (and again while
    // it could not be, what it holds then joined to what was added meanwhile).
    std::vector<T_AlarmEntry>& History(unsigned short dialer);
    // Both histories' records, each once, newest first across the wrap.
    static std::vector<T_AlarmEntry> JoinHistories(std::vector<T_AlarmEntry> history,
                                                   const std::vector<T_AlarmEntry>& onDisk);
    // To the capacity, but for the acknowledgements a closed partition, stale pending records
    // that could not be taken out, queued copies the flash has not marked yet, or a rescue file
    // left may need.
    void CutHistory(std::vector<T_AlarmEntry>& history) const;
    // Whether the flash still owes the mark of the alarm's queued copy (m_unsuperseded).
    bool MarkOwed(const T_AlarmKey& key) const;
    // Stale pending records could not be taken out: the first time, the proofs they may need
    // are noted (see m_staleProofs).
    void StaleUnproven();
    void NoteStaleProofs();
    // Once every pending file reads and holds no stale record, no proof is needed for one.
    void ForgetStaleProofs();
    // Whether a flash entry not queued may be the only proof on the disk of an acknowledgement
    // that a stale record, or a queued copy a closed partition may hold, needs: a history that
    // should hold it has not been written; or it proves an alarm queued again by a start that
    // could not open its partition (m_lateProofs), one of a rescue file left (m_rescueProofs),
    // or one whose queued copy the flash has not marked yet (m_unsuperseded). The flash keeps it meanwhile
    // (within its bound), so that an acknowledgement the flash took never comes back.
    bool ProofNeeded(const T_AlarmEntry& record) const;
    // Writes the history now when `now`, else hands it to the history writer.
    [[nodiscard]] bool PrependHistory(unsigned short dialer, const T_AlarmEntry& record, bool now);
    // How many stale records (of alarms no longer queued) a pending file may gather before
    // they are taken out.
    std::size_t StaleBound() const;
    // Takes the records of alarms no longer queued out of `records`; how many.
    std::size_t TakeStale(TPacAlarmList* list, std::vector<T_AlarmEntry>& records) const;
    // The pending file made to hold the queue, and what an unread start may have missed.
    [[nodiscard]] bool WriteQueue(TPacAlarmList* list);
    // WriteQueue; where it fails (raised), the file is written whole at its next write.
    void RewriteQueue(TPacAlarmList* list);
    // The pending file without its stale records once there are `atLeast` of them; false when
    // that could not be written (raised) or the file read.
    [[nodiscard]] bool DropStale(TPacAlarmList* list, unsigned short path, std::size_t atLeast);
    // The rest of a record file after a record went out of it.
    [[nodiscard]] static bool RewriteRecords(const std::string& file,
                                             const std::vector<T_AlarmEntry>& records);
    // The record file without the alarm's records; true when it has none (or is not there).
    [[nodiscard]] static bool DropRecord(const std::string& file, const T_AlarmKey& key);
    // Each path's counter from what the start read: its mark, its records, what it could not read.
    void ReadRefMarks(T_Start& start);
    // A reference handed out since the start.
    void NoteOut(unsigned short path, unsigned short ref);
    // The reference, or the floor where it lies behind one.
    unsigned short Floored(unsigned short path, unsigned short ref) const;
    // A damaged mark, the counter going on at next.
    void RaiseMarkDamaged(unsigned short path, unsigned short next);
    // Whether the path's counter is known: its mark was read at the start, or reads now.
    bool MarkKnown(unsigned short path);
    // Whether a reference is at its path's floor or less than a block past it.
    static bool AtFloor(unsigned short ref, unsigned short floor);
    // Whether the reference may leave (raised when not), and the mark read late then passed.
    bool RefFree(unsigned short path, unsigned short ref);
    // The slots a recycle moved, and the proofs a rescue file it read needs.
    void ApplyMoves();
    // The alarms of a rescue file the flash read since the last call become m_rescueProofs.
    void NoteRescueRead();
    // A record file's write that failed is raised.
    void Written(bool written, const std::string& file);
    // History writes that failed since the last look are raised, and those behind written again.
    void NoteHistoryFailures();
    // Marks superseded the queued flash copies of acknowledged alarms, and withdraws those of
    // refused ones, that an earlier write could not; removes a rescue file left behind.
    void SupersedeLeft();
    // Marks each left again and keeps those the disk has not taken: a copy marked but not yet
    // synced, a mark that failed, or a record still out (where recordOut says so). One whose copy
    // the flash no longer holds is done with, unless a partition is closed (it may hold the
    // copy); past the flash's entries the oldest go, each raised as `given`, so that the list
    // never outgrows the flash however long a fault lasts. The flash and the history keep the
    // acknowledgements of those left (see ProofNeeded).
    void MarkLeft(std::vector<std::pair<unsigned short, T_AlarmEntry>>& left,
                  int (TFlashAlarm::*mark)(std::uint16_t, const T_AlarmEntry&, bool&),
                  T_FlashAlarmEvent given,
                  const std::function<bool(unsigned short, const T_AlarmEntry&)>& recordOut = {});
    // Reads again each pending file the start could not read: once one reads, the alarms only it
    // shows join their queue in reference order, but for those acknowledged or refused since.
    void JoinUnseenPending();
    // Opens again a partition the start could not open: once one opens, the alarms only it shows
    // join their queues alike, and its copies of those acknowledged since are marked so.
    void JoinReopened();
    // The entries of a partition that closed after the store had read it, now open again: it
    // holds no alarm to join; the copies of those that left the queue meanwhile are marked.
    void MarkSeen(const std::vector<TFlashAlarm::T_Found>& seen);
    // The queued alarms whose acknowledgement a partition opened late shows, into m_lateProofs.
    void NoteLateProofs(const std::vector<TFlashAlarm::T_Found>& found);
    // Once every file the start could not read has been: what it showed is forgotten.
    void ForgetStart();
    // Every alarm queued or refused now, by key.
    std::set<T_AlarmKey> KnownKeys() const;
    // A new alarm of the record, unless it is known (then added to known) or shown acknowledged.
    TPacAlarm* Joining(unsigned short path, const T_AlarmEntry& record, std::set<T_AlarmKey>& known);
    // Whether a queued copy a partition read late holds is a queued alarm's old or damaged copy
    // (left to go as a moved alarm's), or an alarm's acknowledged under another reference (left
    // to be marked); known then takes its key. flashAcked: the flash's acknowledged entries,
    // read the first time they are needed.
    bool OldCopy(const TFlashAlarm::T_Found& entry, std::set<T_AlarmKey>& known,
                 std::optional<std::vector<T_AlarmEntry>>& flashAcked);
    // The reference the path's counter hands out next: past the last out and its floor.
    unsigned short CounterNext(const TPacAlarmList* list) const;
    // A joined alarm whose reference a queued (or another joined) alarm holds goes under a new
    // one; the counter passes what a joined alarm holds.
    void Rereference(TPacAlarmList* list, const std::vector<TPacAlarm*>& joined);
    // The alarm under the next reference the counter hands out that no other holds, which the
    // counter passes; its old copy and record taken for it until they are out. Its old
    // reference; the caller raises the move.
    unsigned short NewReference(TPacAlarmList* list, TPacAlarm* alarm, std::set<unsigned short>& held);
    // Of queued alarms that share a reference the one queued first keeps it, the others go under
    // new ones, their records and copies written again (raised); on the paths whose files this
    // start read.
    void ApartShared();
    // Whether the old record of an alarm that went under a new reference is out of its pending
    // file (taken out now where it is there) and the alarm on the disk under its new one (a
    // record or a copy), or no longer queued: only then may its old copy go, which until then
    // holds it.
    [[nodiscard]] bool MovedOut(unsigned short path, const T_AlarmEntry& old);
    // The alarms joined into the list in reference order, behind those being sent.
    void Join(TPacAlarmList* list, const std::vector<TPacAlarm*>& joined);
    // Whether a proof known now shows the alarm acknowledged, by its path or one after it.
    bool ShownAcked(unsigned short path, const T_AlarmKey& key) const;

    std::uint8_t m_capacity;
    std::unique_ptr<TFlashAlarm> m_flash;
    std::map<unsigned short, std::vector<T_AlarmEntry>> m_histories;
    // Acknowledged alarms (their queued path and record) whose queued flash copy could not be
    // marked superseded yet.
    std::vector<std::pair<unsigned short, T_AlarmEntry>> m_unsuperseded;
    // Refused alarms whose queued flash copy could not be withdrawn yet.
    std::vector<std::pair<unsigned short, T_AlarmEntry>> m_unwithdrawn;
    // The old records of alarms that went under a new reference, whose copies and records go
    // once the alarm is on the disk under its new one (see MovedOut); with the key each went
    // under. Until then a file read later that holds them shows the moved alarm, never another.
    std::vector<std::pair<unsigned short, T_AlarmEntry>> m_movedFrom;
    std::map<std::pair<unsigned short, T_AlarmKey>, T_AlarmKey> m_movedTo;
    // Paths whose pending file misses an alarm that its flash copy holds, or holds stale records
    // that could not be taken out: written whole at the next alarm, never appended to.
    std::set<unsigned short> m_pendingBehind;
    std::uint64_t m_historyFailures{0};
    // Dialers whose history file is there but could not be read: it may be the last proof of
    // acknowledgements, so it is not written over until it reads.
    std::set<unsigned short> m_historiesUnread;
    // History writes held back for that, counted with the writer's failures.
    std::uint64_t m_historiesHeld{0};
    // Dialers whose history may have missed a write: written again at each call until it takes.
    std::set<unsigned short> m_historiesBehind;
    // A history write failed and the pending files may still hold stale records that its
    // acknowledgements should prove.
    bool m_staleUnproven{false};
    // Paths whose pending file the start could not read: a record there that no queued alarm
    // has may be an alarm that start missed, so only those acknowledged since go as stale.
    std::set<unsigned short> m_unseenPending;
    std::set<T_AlarmKey> m_ackedSinceStart;
    // Meanwhile, or while a partition is closed, what the start's flash and files showed
    // acknowledged, and on which paths.
    std::map<T_AlarmKey, std::set<unsigned short>> m_shownAcked;
    // The alarms whose queued flash copies may outlive the proof of their acknowledgement: with
    // a partition closed, those queued or shown acknowledged at the start (or once a file read
    // late); and those a start queued for want of a history that read late. No history drops
    // their acknowledgements meanwhile.
    std::set<T_AlarmKey> m_closedCopies;
    // While a pending file could not be read or its stale records taken out: the alarms whose
    // records it may hold (queued or shown acknowledged when that began, or appended to a file
    // the start could not read), whose acknowledgements no history drops meanwhile. New alarms
    // are not appended to such a file (see m_pendingBehind), so it does not grow with the fault.
    std::set<T_AlarmKey> m_staleProofs;
    // Alarms a start queued again for want of a partition that, once open, shows them
    // acknowledged: their proofs stay in the flash for the run, so that the next start that
    // reads it does not queue them again. At most the queues' capacity.
    std::set<T_AlarmKey> m_lateProofs;
    // The alarms of the rescue file the start found and left (it could not check it against
    // every file), or of one the flash saved or read late since: no history or flash drops their
    // acknowledgements while it is there. At most the flash's entries, or, where the start could
    // not read the file, the acknowledgements the histories held then.
    std::set<T_AlarmKey> m_rescueProofs;
    // Per counter, the first reference not reserved on the disk, where a whole mark shows it.
    std::map<unsigned short, unsigned short> m_refMarks;
    // Per counter whose mark reads, the copy its next write goes to and the newest generation.
    std::map<unsigned short, std::pair<int, std::uint16_t>> m_markCopies;
    // What a start read of each path's references: past the newest the flash's span bounds,
    // past the newest of all, and whether a file that may hold more was unread.
    struct T_Shown
    {
        std::optional<unsigned short> span;
        std::optional<unsigned short> all;
        bool unread{false};
        // The references themselves, for a counter that knows more than they do.
        std::vector<unsigned short> spanRefs;
        std::vector<unsigned short> allRefs;
    };
    std::map<unsigned short, T_Shown> m_shown;
    // Per path the newest reference handed out since the start.
    std::map<unsigned short, unsigned short> m_lastOut;
    // Paths whose mark was there at the start but could not be read: no report's reference
    // leaves until it reads. With the counter the start guessed.
    std::map<unsigned short, std::optional<unsigned short>> m_marksUnread;
    // Per path whose mark was read late, or whose refused alarm may still come back, the first
    // reference it may hand out, until one at or past it is: every one before it may have left.
    std::map<unsigned short, unsigned short> m_refFloors;
    // Per path the references alarms went under since the start when they moved (see
    // NewReference): no caller is handed one, but one it was handed before is still its own.
    std::map<unsigned short, std::set<unsigned short>> m_takenRefs;
    std::unique_ptr<TAlarmHistoryWriter> m_historyWriter;
    T_FlashAlarmEventHandler m_eventHandler;
    // Raised while the lock is held, in order.
    std::vector<std::pair<T_FlashAlarmEvent, std::string>> m_raised;
    std::atomic<std::thread::id> m_holder{};
    unsigned m_depth{0};
};

} // namespace KovLibrary
