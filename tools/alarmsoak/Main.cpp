// alarmsoak: the alarm store killed at random moments, round after round, on a disk that fails
// calls at random, its start's and its recycles' included. Each round's start is checked against
// what the caller was told before: every alarm whose AddAlarm returned it and whose acknowledgement
// was not reported is queued exactly once, none acknowledged or refused is queued, no reference
// is carried by two queued alarms and the reference counter never goes back. Counted apart,
// each only where the store raised what explains it:
//  - an alarm missing at a start that said it could not read a file that may hold it (lost if
//    a later start that read its files misses it too);
//  - an acknowledged alarm queued again at a start that said it could not read a file that may
//    prove the acknowledgement (sent again if a later start that read them shows it too);
//  - an acknowledged or refused alarm queued again at the next start that read all its files,
//    where the store said that a restart before a later write would queue it (an
//    acknowledgement that no file took, a refusal whose record could not be taken out).
//  - the counter back to a reference an alarm left under, at a start that said it could not
//    read a file, where a run whose start said so too could not move the mark past that
//    reference (ReferenceNotReserved): the store's jump lands where the last one did, or before
//    it from fewer records, past every reference that left before that run.
// Kept out of the tests but for a short run: it runs for as long as it is asked to (see soak.sh).
//
//   alarmsoak <folder> <rounds> [seed] [failing steps, percent] [writes|names|reads] [trace]
//
// In a failing step (the start is one) each write, pwrite, ftruncate, fsync, fdatasync or rename
// of the store's files fails at even odds, with ENOSPC or EIO as a full or failing disk does;
// with names, every open (for reading too), unlink and link of them; with reads, every read of them as
// well. Each round's child is killed just before
// a call on the store's files, picked at random. With trace, the rounds and steps behind every
// new finding are printed.
//
// Prints one line of figures at the end; exits 1 on any finding.

#include "kov/device/alarm/PacAlarmDB.h"
#include "tools/alarmsoak/DiskFailures.h"
#include "tools/alarmsoak/Ledger.h"
#include "tools/alarmsoak/SoakRecord.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <unistd.h>

using namespace KovLibrary;
using namespace AlarmSoak;

namespace
{
constexpr unsigned short path = 1;
constexpr unsigned short backup = 2;
// A backup of the group that never reports: its counter shows no reference at all.
constexpr unsigned short idle = 3;

// ALARMSOAK_CAPACITY: alarms a path holds (50); ALARMSOAK_STEPS: steps a run lasts at most, the
// kill then ending it (none); ALARMSOAK_IDLE: the group has an idle backup path, whose counter
// joins the path's as a group's does; ALARMSOAK_FIRSTREF: the reference a store that shows none
// begins at (1), so that a short soak passes half the count; ALARMSOAK_TEAR: a kill that falls on
// a write of more than a sector comes in its midst, as a power loss would, half the time: the
// file takes whole sectors of its start, and nothing after it reaches the disk; ALARMSOAK_CLOSE:
// a run that reaches its last step closes the store as the program does at its end, the step's
// failures going on, instead of being killed (half the runs are spared the kill, the others may
// be killed before or in the close);
// ALARMSOAK_SHORT: a write that fails writes part of what it was asked first half the time, as a
// disk that fills in its midst does: the call returns fewer bytes, and the thread's next call
// on the store's files fails;
// ALARMSOAK_EVENTS: the store's events go to stderr, with their steps;
// ALARMSOAK_ANYTHREAD: the kill counts the calls of every thread, the history writer's included,
// not the child's own alone (their order may differ from one replay to the next).
struct T_Settings
{
    unsigned char capacity{50};
    std::uint32_t steps{0};
    bool idleBackup{false};
    std::uint16_t firstRef{1};
    bool tear{false};
    bool close{false};
    bool anyThread{false};
    bool shortWrites{false};
    bool events{false};
};

T_Settings SettingsFromEnvironment()
{
    T_Settings settings;
    if (const char* capacity = std::getenv("ALARMSOAK_CAPACITY"))
        settings.capacity =
            static_cast<unsigned char>(std::clamp(std::strtoul(capacity, nullptr, 10), 1ul, 255ul));
    if (const char* steps = std::getenv("ALARMSOAK_STEPS"))
        settings.steps = static_cast<std::uint32_t>(std::strtoul(steps, nullptr, 10));
    settings.idleBackup = std::getenv("ALARMSOAK_IDLE") != nullptr;
    settings.tear = std::getenv("ALARMSOAK_TEAR") != nullptr;
    settings.close = std::getenv("ALARMSOAK_CLOSE") != nullptr;
    settings.anyThread = std::getenv("ALARMSOAK_ANYTHREAD") != nullptr;
    settings.shortWrites = std::getenv("ALARMSOAK_SHORT") != nullptr;
    settings.events = std::getenv("ALARMSOAK_EVENTS") != nullptr;
    if (const char* first = std::getenv("ALARMSOAK_FIRSTREF"))
        settings.firstRef =
            static_cast<std::uint16_t>(std::clamp(std::strtoul(first, nullptr, 10), 1ul, 65535ul));
    return settings;
}

// Cuts the write the thread stopped at to whole sectors of its start, fewer than it asked for:
// the bytes it asked for and those it keeps, none for a call that is no write of more than one
// sector.
std::optional<std::pair<unsigned long long, unsigned long long>> Tear(pid_t tid, long call,
                                                                      std::mt19937& draw)
{
    constexpr unsigned long long sector = 512;
    user_regs_struct regs{};
    if ((call != SYS_write && call != SYS_pwrite64) || ::ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0)
        return std::nullopt;
    const unsigned long long asked = regs.rdx;
    const unsigned long long sectors = asked / sector;
    if (sectors < 2 || draw() % 2 != 0)
        return std::nullopt;
    regs.rdx = sector * (1 + draw() % (sectors - 1));
    if (::ptrace(PTRACE_SETREGS, tid, nullptr, &regs) != 0)
        return std::nullopt;
    return std::make_pair(asked, static_cast<unsigned long long>(regs.rdx));
}

// Cuts the write the thread stopped at to fewer bytes, at least one: whether it did.
bool Shorten(pid_t tid, long call, std::mt19937& draw)
{
    user_regs_struct regs{};
    if ((call != SYS_write && call != SYS_pwrite64) || ::ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0 ||
        regs.rdx < 2 || draw() % 2 != 0)
        return false;
    regs.rdx = 1 + draw() % (regs.rdx - 1);
    return ::ptrace(PTRACE_SETREGS, tid, nullptr, &regs) == 0;
}

T_AlarmEntry Alarm(std::uint32_t serial, std::uint16_t ref)
{
    T_AlarmEntry record;
    record.StampBoth();
    record.account = 1;
    record.ref = ref;
    record.SetText(("alarm " + std::to_string(serial)).c_str());
    return record;
}

void Log(T_Shared& shared, T_Step what, std::uint16_t dialer, std::uint32_t serial, std::uint16_t ref)
{
    shared.logged[shared.loggedCount++] = {
        shared.step, what, static_cast<std::uint8_t>(shared.failing.load()), dialer, serial, ref};
    // A full log ends the round as a kill would.
    if (shared.loggedCount == mostLogged)
        ::raise(SIGKILL);
}

// One child's life: starts the store (the start is a step), shows what it queued, then queues,
// hands on (to the path's own dialer or its backup, back and forth), puts back and acknowledges
// at random, and has its backup report, until it is killed. The soak judges the store by what
// the starts show, so the results of the other calls go unread.
[[noreturn]] void Live(const char** files, T_Shared& shared, unsigned seed, unsigned percent,
                       T_FailingCalls calls, const T_Settings& settings)
{
    if (!FollowMe(calls))
        ::_exit(3);
    std::mt19937 random(seed);
    const auto failing = [&]
    {
        shared.failing = random() % 100 < percent;
        shared.error = random() % 2 ? ENOSPC : EIO;
    };
    shared.step = 0;
    failing();
    bool unreserved = false;
    // Closed in a step of its own, which the handler below outlives.
    std::optional<TPacAlarmDB> store;
    TPacAlarmDB& db = store.emplace(files, settings.capacity);
    db.SetEventHandler(
        [&](T_FlashAlarmEvent event, const std::string& detail)
        {
            ++shared.events;
            if (settings.events)
                std::fprintf(stderr, "  step %u: event %d: %s\n", shared.step, static_cast<int>(event),
                             detail.c_str());
            if (event == T_FlashAlarmEvent::ReferenceNotReserved)
                unreserved = true;
            if ((event == T_FlashAlarmEvent::AcknowledgementNotStored && shared.acking) ||
                (event == T_FlashAlarmEvent::AlarmNotStored && shared.adding &&
                 detail.find("could not be taken out") != std::string::npos))
                shared.unkept = 1;
            // A closed partition may hold both; a history that cannot be read, proofs alone.
            if (shared.started)
                return;
            if (event == T_FlashAlarmEvent::PartitionNotOpened)
                shared.unseen = shared.unseenProof = 1;
            else if (event == T_FlashAlarmEvent::RecordsNotRead)
                (detail.find("acknowledgement") != std::string::npos ? shared.unseenProof : shared.unseen) =
                    1;
        });
    shared.failing = 0;
    if (TPacAlarmList* list = db.List(path))
        for (TPacAlarm* alarm = list->GetFirst(); alarm && shared.queuedCount < mostQueued;
             alarm = alarm->Next())
            shared.queued[shared.queuedCount++] = {SerialOf(alarm->entry), alarm->entry.ref};
    shared.counter = db.CurrentRef(path);
    // As a group's first dialer takes its counter gone past what its backups show.
    if (settings.idleBackup)
        shared.counter = db.GroupRef(path, shared.counter, idle);
    static_cast<void>(db.GetPendingAlarm(path));
    if (TPacAlarmList* list = db.List(path))
        for (TPacAlarm* alarm = list->GetFirst(); alarm && shared.nextCount < mostQueued;
             alarm = alarm->Next())
            shared.next[shared.nextCount++] = SerialOf(alarm->entry);
    shared.started = 1;
    // As the program does: the counter goes on from the store's.
    std::uint16_t nextRef = shared.counter ? shared.counter : 1;
    if (shared.lastOut == 0 && nextRef == 1)
        nextRef = settings.firstRef;
    for (shared.step = 1;; ++shared.step)
    {
        // A short run ends as a kill would, or closes: many starts, each on few steps.
        if (settings.steps > 0 && shared.step > settings.steps)
        {
            if (!settings.close)
                ::raise(SIGKILL);
            failing();
            store.reset();
            ::_exit(0);
        }
        const unsigned what = random() % 10;
        failing();
        shared.unkept = 0;
        TPacAlarm* head = db.GetPendingAlarm(path);
        if (what < 2)
        {
            // As the program does: never refused, past any reference that may have left; the
            // alarm's own records hold it where the mark cannot.
            unreserved = false;
            const std::uint16_t ref = db.AlarmRef(path, nextRef);
            const std::uint32_t serial = shared.nextSerial++;
            shared.addingRef = ref;
            shared.adding = serial;
            T_AlarmEntry record = Alarm(serial, ref);
            const bool queued = db.AddAlarm(path, &record, true) != nullptr;
            if (queued)
            {
                if (unreserved && !shared.unmarked)
                {
                    shared.unmarked = ref;
                    shared.markedOut = shared.lastOut;
                }
                shared.lastOut = ref;
                nextRef = TPacAlarmDB::NextRef(ref);
            }
            Log(shared,
                queued          ? T_Step::Added
                : shared.unkept ? T_Step::RefusedUnwithdrawn
                                : T_Step::Refused,
                path, serial, ref);
            shared.adding = 0;
        }
        else if (what < 4 && head)
        {
            // To either dialer, one already sending it included (a backup, then its primary
            // again once its FTC clears).
            const unsigned short dialer = random() % 2 ? path : backup;
            head->status = TPacAlarm::transmitting;
            T_AlarmEntry copy = head->entry;
            copy.account = dialer == backup ? 0x2222 : 1;
            (void)db.TransmittingAlarm(path, dialer, &copy);
            Log(shared, T_Step::HandedOn, dialer, SerialOf(head->entry), head->entry.ref);
        }
        else if (what < 7 && head && head->status == TPacAlarm::transmitting)
        {
            const unsigned short dialer = random() % 2 ? path : backup;
            const std::uint16_t ref = head->entry.ref;
            shared.acking = SerialOf(head->entry);
            const std::unique_ptr<TPacAlarm> acked(db.AckAlarm(path, dialer, ref));
            db.FlushHistory();
            if (acked)
                Log(shared, shared.unkept ? T_Step::AckedUnkept : T_Step::Acked, dialer,
                    SerialOf(acked->entry), ref);
            else
                Log(shared, T_Step::NotAcked, dialer, shared.acking, ref);
            shared.acking = 0;
        }
        else if (what < 8 && head && head->status == TPacAlarm::transmitting)
        {
            const unsigned short dialer = random() % 2 ? path : backup;
            Log(shared, T_Step::PutBack, dialer, SerialOf(head->entry), head->entry.ref);
            (void)db.RemoveTransmittingAlarm(path, dialer);
        }
        else if (what >= 8)
        {
            // The backup's reports fill the flash, so that partitions recycle often; each takes
            // its reference from the path's counter, on the disk before it leaves.
            const std::uint16_t first = db.ReportRef(path, nextRef);
            if (first == 0)
                continue;
            std::uint16_t ref = first;
            for (int i = 0; i < 40 && ref != 0; ++i, ref = db.ReportRef(path, nextRef))
            {
                shared.lastOut = ref;
                (void)db.StoreAckedAlarm(backup, "report", 1, nullptr, ref);
                db.FlushHistory();
                nextRef = TPacAlarmDB::NextRef(ref);
            }
            Log(shared, T_Step::Reports, backup, 0, first);
        }
        // The history writer's calls within the call that posted them (and each posting written
        // on its own), so that a seed runs the same calls.
        db.FlushHistory();
    }
}

// A failed call, for a trace.
struct T_Failure
{
    std::uint32_t step;
    long call;
    int error;
    std::string path;
};

// A round as it ran, for a trace.
struct T_Round
{
    unsigned number;
    std::vector<T_Logged> logged;
    std::vector<T_Failure> failures;
    std::vector<T_Queued> queued;
    bool started;
    std::uint16_t counter;
};

void Trace(const std::vector<T_Round>& rounds, const std::set<std::uint32_t>& suspects)
{
    // Also those the last rounds do not show, lost before them.
    std::printf("suspects:");
    for (const std::uint32_t serial : suspects)
        std::printf(" %u", serial);
    std::printf("\n");
    for (const T_Round& round : rounds)
    {
        std::printf("round %u: start %s, counter %u, queue", round.number,
                    round.started ? "checked" : "killed", round.counter);
        for (const T_Queued& queued : round.queued)
            std::printf(" %u#%u%s", queued.serial, queued.ref, suspects.count(queued.serial) ? "*" : "");
        std::printf("\n");
        std::size_t failure = 0;
        const auto failuresTo = [&](std::uint32_t step)
        {
            for (; failure < round.failures.size() && round.failures[failure].step <= step; ++failure)
                std::printf("    step %u: %s %s %s%s%s\n", round.failures[failure].step,
                            CallName(round.failures[failure].call), round.failures[failure].path.c_str(),
                            round.failures[failure].error ? "failed (" : "cut short",
                            round.failures[failure].error ? std::strerror(round.failures[failure].error) : "",
                            round.failures[failure].error ? ")" : "");
        };
        for (const T_Logged& logged : round.logged)
        {
            failuresTo(logged.step);
            std::printf("  step %u%s: %s %u#%u by %u%s\n", logged.step, logged.failing ? " (failing)" : "",
                        StepName(logged.what), logged.serial, logged.ref, logged.dialer,
                        suspects.count(logged.serial) ? " *" : "");
        }
        failuresTo(~0u);
    }
}
// Whether the file is one of those named, by the start of its name in the folder ("." names the
// folder itself).
bool Spared(const std::set<std::string>& names, const std::string& file, const std::string& folder)
{
    std::error_code error;
    if (std::filesystem::equivalent(file, folder, error))
        return names.count(".") > 0;
    const std::string name = std::filesystem::path(file).filename().string();
    for (const std::string& spared : names)
        if (spared != "." && name.compare(0, spared.size(), spared) == 0)
            return true;
    return false;
}

// The calls ALARMSOAK_FAIL names, by round and call.
std::optional<std::map<std::tuple<unsigned, unsigned, std::size_t>, int>> ChosenFailures()
{
    const char* list = std::getenv("ALARMSOAK_FAIL");
    if (!list)
        return std::nullopt;
    std::map<std::tuple<unsigned, unsigned, std::size_t>, int> chosen;
    // A long list comes in a file: "@file".
    std::ifstream file;
    std::istringstream given(list);
    if (list[0] == '@')
        file.open(list + 1);
    std::istream& words = list[0] == '@' ? static_cast<std::istream&>(file) : given;
    std::string word;
    while (words >> word)
    {
        unsigned round = 0, thread = 0;
        std::size_t call = 0;
        char error[8] = {};
        if (std::sscanf(word.c_str(), "%u:%u:%zu:%7s", &round, &thread, &call, error) == 4)
            chosen[{round, thread, call}] = std::strcmp(error, "EIO") == 0 ? EIO : ENOSPC;
    }
    return chosen;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(
            stderr,
            "usage: %s <folder> <rounds> [seed] [failing steps, percent] [writes|names|reads] [trace]\n",
            argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const unsigned rounds = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    std::mt19937 random(argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1u);
    const unsigned percent = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 0u;
    const T_FailingCalls calls = argc <= 5                            ? T_FailingCalls::Writes
                                 : std::strcmp(argv[5], "names") == 0 ? T_FailingCalls::WritesAndNames
                                 : std::strcmp(argv[5], "reads") == 0 ? T_FailingCalls::WritesNamesAndReads
                                                                      : T_FailingCalls::Writes;
    const bool trace = argc > 6 && std::strcmp(argv[6], "trace") == 0;
    const T_Settings settings = SettingsFromEnvironment();
    // To reduce a finding: ALARMSOAK_LIST=1 prints each failed call as round:thread:call:error
    // (the call counted in its round among its thread's on the store's files, thread 0 the
    // child's own), and ALARMSOAK_FAIL given
    // such a list, spaces between (or "@file" with it), fails those calls alone.
    const bool listed = std::getenv("ALARMSOAK_LIST") != nullptr;
    const std::optional<std::map<std::tuple<unsigned, unsigned, std::size_t>, int>> chosen = ChosenFailures();
    // ALARMSOAK_SPARE names files (by the start of their names in the folder, "." the folder
    // itself) whose calls never fail at random, to look past a finding known already; the other failures stay
    // as they were.
    std::set<std::string> spared;
    {
        std::istringstream names(std::getenv("ALARMSOAK_SPARE") ? std::getenv("ALARMSOAK_SPARE") : "");
        for (std::string name; names >> name;)
            spared.insert(name);
    }
    std::filesystem::create_directories(folder);
    TPacAlarmDB::SetDataRoot(folder);
    const std::string a = folder + "/flashA", b = folder + "/flashB";
    const char* files[2] = {a.c_str(), b.c_str()};
    auto* shared = static_cast<T_Shared*>(
        ::mmap(nullptr, sizeof(T_Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED)
        return 2;
    shared->nextSerial = 1;
    shared->lastOut = 0;
    TLedger ledger;
    // ALARMSOAK_SAID: a trace shows also the alarms queued again as the store said it may.
    if (std::getenv("ALARMSOAK_SAID"))
        ledger.TraceSaid();
    unsigned kills = 0, closes = 0, killedInStart = 0, torn = 0;
    unsigned long failedCalls = 0, steps = 0, events = 0;
    // The last rounds, for a trace.
    std::vector<T_Round> recent;
    // ALARMSOAK_KEEP: how many rounds a trace shows, the finding's the last.
    // ALARMSOAK_STOP: the soak stops at its first finding, the files that round's start read left
    // in "<folder>.before", those of the round before in "<folder>.earlier".
    const bool stop = std::getenv("ALARMSOAK_STOP") != nullptr;
    const std::size_t kept =
        std::getenv("ALARMSOAK_KEEP") ? std::strtoul(std::getenv("ALARMSOAK_KEEP"), nullptr, 10) : 4;
    for (unsigned round = 0; round < rounds; ++round)
    {
        shared->started = shared->queuedCount = shared->nextCount = shared->loggedCount = 0;
        shared->adding = shared->acking = 0;
        shared->failing = 0;
        shared->events = shared->unseen = shared->unseenProof = 0;
        shared->unmarked = 0;
        const unsigned seed = static_cast<unsigned>(random());
        // Now and then in the start, else somewhere in the steps after it.
        std::size_t killAt = 1 + (random() % 8 == 0 ? random() % 100 : random() % 3000);
        const auto failureSeed = static_cast<unsigned>(random());
        // Half the short runs that may close are not killed before they do.
        if (settings.close && settings.steps > 0 && random() % 2 == 0)
            killAt = std::numeric_limits<std::size_t>::max();
        // What the round's start is given, for a finding to be looked at again.
        if (stop)
        {
            std::filesystem::remove_all(folder + ".earlier");
            if (std::filesystem::exists(folder + ".before"))
                std::filesystem::rename(folder + ".before", folder + ".earlier");
            std::filesystem::copy(folder, folder + ".before", std::filesystem::copy_options::recursive);
        }
        std::map<pid_t, unsigned> threads;
        bool tearing = false;
        std::vector<std::size_t> counts;
        std::vector<std::mt19937> draws;
        std::size_t all = 0;
        // Threads whose last write was cut short: their next call fails.
        std::map<pid_t, int> cutShort;
        const pid_t child = ::fork();
        if (child < 0)
            return 2;
        if (child == 0)
            Live(files, *shared, seed, percent, calls, settings);
        T_Round ran{round, {}, {}, {}, false, 0};
        const T_Followed followed = Follow(
            child, folder,
            [&](pid_t tid, long call, const std::string& file)
            {
                // Counted and drawn per thread (the child's own first), so that the history
                // writer's calls meeting the others in another order change nothing.
                const unsigned thread = threads.emplace(tid, threads.size()).first->second;
                if (thread == counts.size())
                {
                    counts.push_back(0);
                    draws.emplace_back(failureSeed + thread);
                }
                const std::size_t at = ++counts[thread];
                ++all;
                // Whatever comes after a torn write, the power is gone.
                if (tearing)
                    return Kill;
                if (settings.anyThread ? all == killAt : thread == 0 && at == killAt)
                {
                    const auto cut = settings.tear ? Tear(tid, call, draws[thread]) : std::nullopt;
                    if (!cut)
                        return Kill;
                    tearing = true;
                    ++torn;
                    if (trace)
                        std::printf("round %u: %s %s torn, %llu of %llu bytes\n", round, CallName(call),
                                    file.c_str(), cut->second, cut->first);
                    return 0;
                }
                int error = 0;
                if (const auto cut = cutShort.find(tid); cut != cutShort.end())
                {
                    error = cut->second;
                    cutShort.erase(cut);
                }
                else if (chosen)
                {
                    if (const auto failing = chosen->find({round, thread, at}); failing != chosen->end())
                        error = failing->second;
                }
                else if (shared->failing && draws[thread]() % 2 == 0 && !Spared(spared, file, folder))
                    error = shared->error;
                if (!error)
                    return 0;
                if (settings.shortWrites && Shorten(tid, call, draws[thread]))
                {
                    cutShort[tid] = error;
                    ran.failures.push_back({shared->step, call, 0, file});
                    return 0;
                }
                ran.failures.push_back({shared->step, call, error, file});
                if (listed)
                    std::printf("failed %u:%u:%zu:%s\n", round, thread, at, error == EIO ? "EIO" : "ENOSPC");
                return error;
            });
        // Where the system allows no tracing there is nothing to soak: told apart, for ctest.
        if (round == 0 && (!followed.followed || followed.exitCode == 3))
        {
            std::fprintf(stderr, "alarmsoak: no tracing here\n");
            return 77;
        }
        const bool closed = settings.close && followed.exitCode == 0;
        if (!followed.followed || (followed.exitCode >= 0 && !closed))
        {
            std::fprintf(stderr, "alarmsoak: the child could not be followed (%d)\n", followed.exitCode);
            return 2;
        }
        ++(closed ? closes : kills);
        failedCalls += followed.failed;
        events += shared->events;
        if (shared->started)
            steps += shared->step;
        ran.started = shared->started != 0;
        ran.counter = shared->counter;
        ran.queued.assign(shared->queued, shared->queued + shared->queuedCount);
        ran.logged.assign(shared->logged, shared->logged + shared->loggedCount);
        recent.push_back(std::move(ran));
        if (recent.size() > kept)
            recent.erase(recent.begin());
        if (!shared->started)
            ++killedInStart;
        else if (ledger.Check(*shared) && trace)
        {
            std::printf("finding at round %u:\n", round);
            ledger.Print(kills, failedCalls, killedInStart, steps, events);
            Trace(recent, ledger.Suspects());
            if (stop)
                break;
        }
        ledger.Told(*shared);
    }
    ledger.Print(kills, failedCalls, killedInStart, steps, events);
    if (settings.tear)
        std::printf("writes torn by a kill in their midst: %u\n", torn);
    if (settings.close)
        std::printf("runs that closed the store: %u\n", closes);
    return ledger.Findings() > 0 ? 1 : 0;
}
