// alarmsoak: the alarm store killed at random moments, round after round, and checked after
// each restart: every alarm queued and not acknowledged is queued exactly once, in order, no
// acknowledged one comes back and the reference counter never goes back. Kept out of the
// tests: it runs for as long as it is asked to (see soak.sh).
//
//   alarmsoak <folder> <rounds> [seed] [faults]
//
// With faults (per thousand steps), that many steps run with their writes (write, pwrite,
// ftruncate) or their syncs refused with ENOSPC or EIO, as a full or failing disk refuses them.
//
// Prints one line of figures at the end; exits 1 when any alarm was lost or duplicated.

#include "kov/device/alarm/PacAlarmDB.h"
#include "tests/kov/runtime/SyscallRefusal.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
constexpr unsigned short path = 1;
constexpr unsigned short backup = 2;
constexpr std::size_t most = 4096;

// What a child got done, shared with the parent: an alarm is queued once its AddAlarm
// returned and acknowledged once its AckAlarm did; the one in between may go either way.
struct T_Progress
{
    std::uint16_t nextRef;
    std::uint16_t added[most];
    std::uint32_t addedCount;
    std::uint16_t adding;
    std::uint16_t acked[most];
    std::uint32_t ackedCount;
    std::uint16_t acking;
    // Acknowledged while the store raised that it could not keep something (in a step whose
    // writes were refused): the alarm may come back.
    std::uint16_t unsure[most];
    std::uint32_t unsureCount;
    std::uint32_t faults;
    std::uint32_t events;
};

T_AlarmEntry Alarm(std::uint16_t ref)
{
    T_AlarmEntry record;
    record.StampBoth();
    record.account = 1;
    record.ref = ref;
    record.SetText(("alarm " + std::to_string(ref)).c_str());
    return record;
}

// One child's life: opens the store, then queues, hands on (to the path's own dialer or its
// backup, back and forth), puts back and acknowledges at random until it is killed.
[[noreturn]] void Live(const char** files, T_Progress& progress, unsigned seed, unsigned faults)
{
    std::mt19937 random(seed);
    TPacAlarmDB db(files, 50);
    db.SetEventHandler([&](T_FlashAlarmEvent, const std::string&) { ++progress.events; });
    // Reports from the backup fill the flash, so that partitions recycle often.
    for (std::uint32_t step = 0;; ++step)
    {
        const unsigned what = random() % 10;
        const bool faulty = random() % 1000 < faults;
        const auto run = [&]
        {
            TPacAlarm* head = db.GetPendingAlarm(path);
            if (what < 4)
            {
                const std::uint16_t ref = progress.nextRef;
                progress.adding = ref;
                T_AlarmEntry record = Alarm(ref);
                if (db.AddAlarm(path, &record, true))
                {
                    progress.added[progress.addedCount++ % most] = ref;
                    progress.nextRef = TPacAlarmDB::NextRef(ref);
                }
                progress.adding = 0;
            }
            else if (what < 6 && head)
            {
                // To either dialer, one already sending it included (a backup, then its primary
                // again once its FTC clears).
                const unsigned short dialer = random() % 2 ? path : backup;
                head->status = TPacAlarm::transmitting;
                T_AlarmEntry copy = head->entry;
                copy.account = dialer == backup ? 0x2222 : 1;
                db.TransmittingAlarm(path, dialer, &copy);
            }
            else if (what < 8 && head && head->status == TPacAlarm::transmitting)
            {
                const std::uint16_t ref = head->entry.ref;
                progress.acking = ref;
                // The events raised under the store's lock reach the handler before it returns.
                const std::uint32_t eventsBefore = progress.events;
                std::unique_ptr<TPacAlarm> acked(db.AckAlarm(path, random() % 2 ? path : backup, ref));
                if (acked)
                    (progress.events != eventsBefore ? progress.unsure[progress.unsureCount++ % most]
                                                     : progress.acked[progress.ackedCount++ % most]) = ref;
                progress.acking = 0;
            }
            else if (what < 9 && head && head->status == TPacAlarm::transmitting)
                db.RemoveTransmittingAlarm(path, random() % 2 ? path : backup);
            else
                for (int i = 0; i < 40; ++i)
                    db.StoreAckedAlarm(backup, "report", 1, nullptr, static_cast<unsigned short>(30000 + i));
        };
        if (!faulty)
        {
            run();
            continue;
        }
        ++progress.faults;
        const int error = random() % 2 ? ENOSPC : EIO;
        if (random() % 2)
            WithRefusedSyscalls({SYS_write, SYS_pwrite64, SYS_ftruncate}, error, run);
        else
            WithRefusedSyscalls({SYS_fsync, SYS_fdatasync}, error, run);
    }
}

struct T_Figures
{
    unsigned rounds{0};
    unsigned kills{0};
    unsigned long recovered{0};
    unsigned long lost{0};
    unsigned long duplicated{0};
    unsigned long acknowledgedBack{0};
    // Back after an acknowledgement that a refused write kept off the disk (raised).
    unsigned long unsureBack{0};
    unsigned long outOfOrder{0};
    unsigned long counterBack{0};
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <folder> <rounds> [seed] [faults]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const unsigned rounds = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    std::mt19937 random(argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1u);
    const unsigned faults = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 0u;
    std::filesystem::create_directories(folder);
    TPacAlarmDB::SetDataRoot(folder);
    const std::string a = folder + "/flashA", b = folder + "/flashB";
    const char* files[2] = {a.c_str(), b.c_str()};
    auto* progress = static_cast<T_Progress*>(
        ::mmap(nullptr, sizeof(T_Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    *progress = T_Progress{};
    progress->nextRef = 1;
    // What must be queued, in order, across the rounds.
    std::vector<std::uint16_t> queued;
    T_Figures figures;
    for (unsigned round = 0; round < rounds; ++round)
    {
        progress->addedCount = progress->ackedCount = progress->unsureCount = 0;
        progress->adding = progress->acking = 0;
        const pid_t child = ::fork();
        if (child == 0)
            Live(files, *progress, static_cast<unsigned>(random()), faults);
        ::usleep(static_cast<useconds_t>(random() % 60000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ++figures.kills;
        ++figures.rounds;
        for (std::uint32_t i = 0; i < progress->addedCount; ++i)
            queued.push_back(progress->added[i]);
        std::set<std::uint16_t> acked(progress->acked, progress->acked + progress->ackedCount);
        const std::set<std::uint16_t> unsure(progress->unsure, progress->unsure + progress->unsureCount);
        acked.insert(unsure.begin(), unsure.end());
        queued.erase(
            std::remove_if(queued.begin(), queued.end(), [&](std::uint16_t r) { return acked.count(r); }),
            queued.end());
        std::set<std::uint16_t> may;
        if (progress->adding)
            may.insert(progress->adding);
        if (progress->acking)
            may.insert(progress->acking);
        may.insert(unsure.begin(), unsure.end());

        TPacAlarmDB db(files, 50);
        std::vector<std::uint16_t> found;
        if (TPacAlarmList* list = db.List(path))
            for (TPacAlarm* alarm = list->GetFirst(); alarm; alarm = alarm->Next())
                found.push_back(alarm->entry.ref);
        std::set<std::uint16_t> seen;
        for (std::uint16_t ref : found)
            if (!seen.insert(ref).second)
                ++figures.duplicated;
        std::set<std::uint16_t> must(queued.begin(), queued.end());
        must.erase(progress->acking);
        for (std::uint16_t ref : must)
            if (seen.count(ref))
                ++figures.recovered;
            else
                ++figures.lost;
        for (std::uint16_t ref : seen)
            if (!must.count(ref) && !may.count(ref))
                ++figures.acknowledgedBack;
            else if (unsure.count(ref))
                ++figures.unsureBack;
        // In queue order: as they were counted out.
        for (std::size_t i = 1; i < found.size(); ++i)
            if (static_cast<std::uint16_t>(found[i] - found[i - 1]) >= 0x8000)
                ++figures.outOfOrder;
        const std::uint16_t counter = db.CurrentRef(path);
        if (static_cast<std::uint16_t>(counter - progress->nextRef) >= 0x8000)
            ++figures.counterBack;
        // The next round goes on from what the store holds now.
        queued = found;
        progress->nextRef = TPacAlarmDB::LaterRef(progress->nextRef, counter);
    }
    std::printf("rounds %u, kills %u, alarms recovered %lu, lost %lu, duplicated %lu, acknowledged back %lu, "
                "out of order %lu, counter back %lu; steps with refused writes %u, events raised %u, back "
                "after an acknowledgement not kept %lu\n",
                figures.rounds, figures.kills, figures.recovered, figures.lost, figures.duplicated,
                figures.acknowledgedBack, figures.outOfOrder, figures.counterBack, progress->faults,
                progress->events, figures.unsureBack);
    return figures.lost + figures.duplicated + figures.acknowledgedBack + figures.outOfOrder +
                       figures.counterBack >
                   0
               ? 1
               : 0;
}
