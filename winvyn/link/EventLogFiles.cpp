#include "winvyn/link/EventLogFiles.h"

#include "kov/console/Console.h"
#include "kov/runtime/Clock.h"
#include "kov/runtime/DateTime.h"
#include "winvyn/link/LinkTexts.h"
#include "winvyn/link/WriteJournal.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynLogEntry.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace KovLibrary;

namespace
{
constexpr std::uint16_t erasedTag = 0xFFFF;
constexpr std::uint8_t localTimeFlag = 0x01;
constexpr std::size_t flagsOffset = 44;
constexpr std::size_t textOffset = 24;

void Put32(unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t Get32(const unsigned char* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

bool AllZero(const unsigned char* from, const unsigned char* to)
{
    return std::all_of(from, to, [](unsigned char byte) { return byte == 0; });
}

// Whether the record is as BuildLogRecord writes one: reserved bytes and unused flags 0, the
// text zero-padded. Noise behind a valid slot header fails it.
bool IsWholeRecord(const unsigned char* record, bool current)
{
    if (!AllZero(record + 9, record + 12) || !AllZero(record + 18, record + 20))
        return false;
    const unsigned char* text = record + textOffset;
    const unsigned char* textEnd = text + logTextLength;
    if (!AllZero(std::find(text, textEnd, 0), textEnd))
        return false;
    return !current || ((record[flagsOffset] & ~localTimeFlag) == 0 &&
                        AllZero(record + flagsOffset + 1, record + currentLogFiles.dataSize));
}

// Whether the newest record's number can follow the one before it. The order lets any rise
// pass, so a damaged number there would pass for the newest; but the panel numbers its
// entries one by one, and cannot have logged more than a burst and a steady rate allow in
// the time between the two records.
bool FollowsInTime(const unsigned char* before, const unsigned char* newest)
{
    constexpr std::uint64_t burst = 0x10000;
    constexpr std::uint64_t perSecond = 100;
    const std::uint32_t from = Get32(before + 4);
    const std::uint32_t to = Get32(newest + 4);
    const std::uint64_t seconds = to > from ? to - from : 0;
    return Get32(newest) - Get32(before) <= burst + perSecond * seconds;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Renames the file to the first free name of the suffix followed by 1, 2... (numbered) or by
// nothing, 2, 3...; the new name, empty when none was free or the rename failed.
std::string MoveAside(const std::string& path, const std::string& suffix, bool numbered)
{
    for (unsigned n = 1; n < 1000; ++n)
    {
        const std::string name = path + suffix + (numbered || n > 1 ? std::to_string(n) : "");
        struct stat taken
        {
        };
        if (::lstat(name.c_str(), &taken) == 0)
            continue;
        return ::rename(path.c_str(), name.c_str()) == 0 ? name : std::string();
    }
    return {};
}

enum class T_SlotHeader
{
    Erased,
    Valid,
    Retired,
    Noise,
};

T_SlotHeader ReadSlotHeader(TFlashEntry& file, int slot)
{
    unsigned char header[3];
    if (file.Read(header, 3, slot * (file.RecordLength() + 3), 0) != 3)
        return T_SlotHeader::Noise;
    const std::uint16_t tag = static_cast<std::uint16_t>(header[0] | header[1] << 8);
    if (tag == erasedTag && header[2] == 0xFF)
        return T_SlotHeader::Erased;
    if (tag != file.Tag())
        return T_SlotHeader::Noise;
    return header[2] == 0xFF ? T_SlotHeader::Valid
           : header[2] == 0  ? T_SlotHeader::Retired
                             : T_SlotHeader::Noise;
}
} // namespace

std::vector<TEventLogFiles::T_ReadRecord> TEventLogFiles::KeepInOrder(std::vector<T_ReadRecord> records,
                                                                      std::vector<T_ReadRecord>& damaged)
{
    // The longest run of rising numbers among the records, the rest set aside: one damaged
    // number is one record out of order, wherever it lies.
    const std::size_t n = records.size();
    std::vector<std::size_t> tails;        // tails[k]: the last record of the best run of length k + 1
    std::vector<std::size_t> before(n, n); // the record before each in its run
    const auto number = [&](std::size_t i) { return Get32(records[i].data.data()); };
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto at =
            std::lower_bound(tails.begin(), tails.end(), number(i),
                             [&](std::size_t t, std::uint32_t value) { return number(t) < value; });
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> kept(n, false);
    for (std::size_t i = tails.empty() ? n : tails.back(); i < n; i = before[i])
        kept[i] = true;
    std::vector<T_ReadRecord> inOrder;
    for (std::size_t i = 0; i < n; ++i)
        (kept[i] ? inOrder : damaged).push_back(std::move(records[i]));
    return inOrder;
}

void BuildLogRecord(const TVynEntity& entity, unsigned char* record, std::uint8_t size, TTimevalCache* times)
{
    std::memset(record, 0, size);
    const auto* entry = dynamic_cast<const TVynLogEntryData*>(&entity);
    Put32(record, entity.Index());
    if (!entry)
        return;
    const T_TimeValue time = times ? times->Timeval(entry->Datetime) : Timeval(entry->Datetime);
    Put32(record + 4, time.tv_sec < 0 ? 0 : static_cast<std::uint32_t>(time.tv_sec));
    record[8] = entry->Event;
    Put32(record + 12, entry->ActorNr);
    record[16] = entry->Actor;
    record[17] = entry->Victim;
    Put32(record + 20, entry->VictimNr);
    std::memcpy(record + textOffset, entry->Text.data(), std::min(entry->Text.size(), logTextLength));
    if (size > flagsOffset && entry->LocalTime)
        record[flagsOffset] = localTimeFlag;
}

TEventLogFiles::TEventLogFiles(TEventLogHost& host, std::string folder, TConsole* console)
    : m_host(host), m_folder(std::move(folder)), m_console(console)
{
}

TEventLogFiles::~TEventLogFiles() = default;

void TEventLogFiles::Print(const char* format, ...)
{
    if (!m_console)
        return;
    va_list args;
    va_start(args, format);
    m_console->VPrint(1, format, args);
    va_end(args);
}

bool TEventLogFiles::Exists(const char* name) const
{
    struct stat info
    {
    };
    return ::stat((m_folder + "/" + name).c_str(), &info) == 0;
}

bool TEventLogFiles::KeepForeignFile(const std::string& path, const T_LogFileSet& set, std::string& keptAs)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return true;
    // An empty file, as a making of the files stopped before their erase leaves, holds nothing.
    if (S_ISREG(info.st_mode) && info.st_size == 0)
        return true;
    bool ours = S_ISREG(info.st_mode) && static_cast<unsigned long>(info.st_size) == set.fileSize;
    if (ours)
    {
        unsigned char head[2]{};
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ours = fd >= 0 && ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
        if (fd >= 0)
            ::close(fd);
        const std::uint16_t tag = static_cast<std::uint16_t>(head[0] | head[1] << 8);
        ours = ours && (tag == erasedTag || tag == set.tag);
    }
    if (ours)
        return true;
    keptAs = MoveAside(path, ".kept", true);
    if (!keptAs.empty())
        return true;
    m_host.Tell("Het bestand " + path +
                " is geen gebeurtenissenbuffer van dit programma en wordt niet gebruikt.");
    return false;
}

std::unique_ptr<TFlashEntry> TEventLogFiles::OpenFile(const char* name, const T_LogFileSet& set)
{
    const std::string path = m_folder + "/" + name;
    std::string keptAs;
    if (!KeepForeignFile(path, set, keptAs))
        return nullptr;
    auto file = std::make_unique<TFlashEntry>(path.c_str(), set.tag, set.dataSize, set.fileSize);
    if (keptAs.empty())
        keptAs = file->KeptAs();
    else if (!file->IsOpen() || !IsRegularFile(keptAs) || file->TakeEntriesFrom(keptAs) == 0)
    {
        // Nothing of the set in it: another program's file.
        Print("Log buffer %s is not of this program: kept as %s\n", path.c_str(), keptAs.c_str());
        m_host.Tell("Het bestand " + path +
                    " is geen gebeurtenissenbuffer van dit programma; het is bewaard als " + keptAs + ".");
        keptAs.clear();
    }
    if (!keptAs.empty())
    {
        Print("Log buffer %s is damaged: kept as %s\n", path.c_str(), keptAs.c_str());
        char text[1024];
        std::snprintf(text, sizeof text, LinkText(LT_LOG_FILE_KEPT), path.c_str(), keptAs.c_str());
        m_host.Tell(text);
    }
    if (!file->IsOpen())
        return nullptr;
    return file;
}

bool TEventLogFiles::IsOpenFor(bool current) const
{
    return m_logBuffer1 && m_logBuffer2 && m_openFolder == m_folder && m_openCurrent == current;
}

void TEventLogFiles::OpenLogBuffers(bool current)
{
    m_logBuffer1.reset();
    m_logBuffer2.reset();
    m_leftToJournal = false;
    m_inFiles.clear();
    const T_LogFileSet& set = Set(current);
    // Before the files are looked at: a change stopped half-way may look like damage.
    if (!TWriteJournal::Recover(m_folder + "/" + set.journal))
        Print("Log buffers in %s are held by another program\n", m_folder.c_str());
    m_logBuffer1 = OpenFile(set.name1, set);
    m_logBuffer2 = OpenFile(set.name2, set);
    m_openFolder = m_folder;
    m_openCurrent = current;
    m_damageToTell = true;
}

void TEventLogFiles::CloseLogBuffers()
{
    m_leftToJournal = false;
    m_lastLogNumber = 0;
    m_inFiles.clear();
    m_logBuffer1.reset();
    m_logBuffer2.reset();
}

void TEventLogFiles::EraseFiles()
{
    m_lastLogNumber = 0;
    m_inFiles.clear();
    for (TFlashEntry* file : {m_logBuffer1.get(), m_logBuffer2.get()})
    {
        if (file)
            file->Erase();
    }
}

bool TEventLogFiles::EraseLogBuffers()
{
    return Resume() && ChangeAsOneUnit(m_openCurrent, [this] { EraseFiles(); });
}

bool TEventLogFiles::Resume()
{
    if (!m_leftToJournal)
        return true;
    // Another location's files are opened anew as ever.
    if (m_openFolder != m_folder)
    {
        m_leftToJournal = false;
        return true;
    }
    if (!TWriteJournal::Recover(m_folder + "/" + Set(m_openCurrent).journal))
        return false;
    m_leftToJournal = false;
    OpenLogBuffers(m_openCurrent);
    // Taken as written: what the files hold now. Their damage is told when they are read.
    std::vector<T_ReadRecord> damaged;
    for (const T_ReadRecord& record : ReadSet(m_logBuffer1.get(), m_logBuffer2.get(), m_openCurrent, damaged))
    {
        const std::uint32_t number = Get32(record.data.data());
        m_lastLogNumber = std::max(m_lastLogNumber, number);
        m_inFiles.insert(number);
    }
    return m_logBuffer1 && m_logBuffer2;
}

bool TEventLogFiles::ChangeAsOneUnit(bool current, const std::function<void()>& change)
{
    const T_LogFileSet& set = Set(current);
    const std::pair<TFlashEntry*, const char*> files[] = {{m_logBuffer1.get(), set.name1},
                                                          {m_logBuffer2.get(), set.name2}};
    const std::uint32_t lastBefore = m_lastLogNumber;
    std::unordered_set<std::uint32_t> inFilesBefore = m_inFiles;
    for (const auto& [file, name] : files)
    {
        if (file)
            file->BeginWrites();
    }
    change();
    std::vector<TWriteJournal::T_Write> writes;
    for (const auto& [file, name] : files)
    {
        if (file && !file->PendingBytes().empty())
            writes.push_back({name, file->PendingOffset(), file->PendingBytes()});
    }
    TWriteJournal journal(m_folder + "/" + set.journal);
    if (!writes.empty() && !journal.Begin(writes))
    {
        Print("Logbuffer not written: no journal\n");
        for (const auto& [file, name] : files)
        {
            if (file)
                file->DiscardWrites();
        }
        m_lastLogNumber = lastBefore;
        m_inFiles = std::move(inFilesBefore);
        return false;
    }
    bool written = true;
    for (const auto& [file, name] : files)
    {
        if (file)
            written = (file->PendingBytes().empty() ? file->EndWrites() : file->Sync()) && written;
    }
    if (written)
    {
        // A journal left behind only makes the same writes again.
        (void)journal.End();
        return true;
    }
    // Left to the journal, which the next opening makes whole; nothing more goes to the
    // files before that.
    Print("Logbuffer not written: left to the journal\n");
    CloseLogBuffers();
    m_leftToJournal = true;
    return false;
}

std::vector<TEventLogFiles::T_ReadRecord> TEventLogFiles::ReadRecords(TFlashEntry* file, bool current,
                                                                      std::vector<T_ReadRecord>& damaged)
{
    std::vector<T_ReadRecord> records;
    if (!file)
        return records;
    const std::uint8_t size = Set(current).dataSize;
    std::vector<bool> walked(static_cast<std::size_t>(std::max(file->MaxEntries(), 0)), false);
    int last = -1;
    for (int n = file->FirstEntry(); n >= 0; n = file->NextEntry())
    {
        walked[static_cast<std::size_t>(n)] = true;
        last = n;
        T_ReadRecord record{file, n, std::vector<unsigned char>(file->CurrEntry(), file->CurrEntry() + size)};
        (IsWholeRecord(record.data.data(), current) ? records : damaged).push_back(std::move(record));
    }
    // The walk passes over every slot without a valid record up to the first erased one after
    // the last record. Retired slots are the rolling buffer's own; a header of noise is damage.
    for (int slot = 0; slot < file->MaxEntries(); ++slot)
    {
        if (walked[static_cast<std::size_t>(slot)])
            continue;
        const T_SlotHeader header = ReadSlotHeader(*file, slot);
        if (header == T_SlotHeader::Erased && slot > last)
            break;
        if (header == T_SlotHeader::Noise)
            damaged.push_back({file, slot, {}});
    }
    return records;
}

std::vector<TEventLogFiles::T_ReadRecord> TEventLogFiles::ReadSet(TFlashEntry* oneFile, TFlashEntry* twoFile,
                                                                  bool current,
                                                                  std::vector<T_ReadRecord>& damaged)
{
    // Each file is written in number order, and so are the two together, the older one first;
    // records that break the order carry a damaged number. Set aside, they neither show nor
    // hold back what is written after them.
    std::vector<T_ReadRecord> one = KeepInOrder(ReadRecords(oneFile, current, damaged), damaged);
    std::vector<T_ReadRecord> two = KeepInOrder(ReadRecords(twoFile, current, damaged), damaged);
    if (!one.empty() && !two.empty() && Get32(two.front().data.data()) < Get32(one.front().data.data()))
        std::swap(one, two);
    one.insert(one.end(), std::make_move_iterator(two.begin()), std::make_move_iterator(two.end()));
    std::vector<T_ReadRecord> records = KeepInOrder(std::move(one), damaged);
    if (records.size() >= 2 &&
        !FollowsInTime(records[records.size() - 2].data.data(), records.back().data.data()))
    {
        damaged.push_back(std::move(records.back()));
        records.pop_back();
    }
    return records;
}

void TEventLogFiles::TellDamaged(std::size_t count)
{
    // Left in the files: a record that another version wrote must not be lost by reading.
    // Writing the files anew drops them, and new records retire them in turn.
    Print("%zu damaged log records set aside\n", count);
    char text[512];
    std::snprintf(text, sizeof text, LinkText(LT_LOG_RECORDS_DAMAGED), m_folder.c_str(),
                  static_cast<unsigned>(count));
    m_host.Tell(text);
}

std::uint32_t TEventLogFiles::LoadLogBuffers(bool current)
{
    // Read again into a new configuration without opening again: what an opening finds is
    // told once.
    if (!IsOpenFor(current))
        OpenLogBuffers(current);
    m_lastLogNumber = 0;
    m_inFiles.clear();
    std::vector<T_ReadRecord> damaged;
    const std::vector<T_ReadRecord> records =
        ReadSet(m_logBuffer1.get(), m_logBuffer2.get(), current, damaged);
    for (const T_ReadRecord& record : records)
        StoreLogEntry(record.data.data(), current);
    if (m_damageToTell && !damaged.empty())
        TellDamaged(damaged.size());
    m_damageToTell = false;
    if (current && (Exists(m_old.name1) || Exists(m_old.name2)))
        ConvertOldFiles();
    return static_cast<std::uint32_t>(records.size());
}

void TEventLogFiles::ConvertOldFiles()
{
    // Retired only once the current set holds their records: a conversion stopped before
    // that is made again at the next opening, the records it wrote already being there.
    std::vector<std::pair<const char*, std::unique_ptr<TFlashEntry>>> old;
    for (const char* name : {m_old.name1, m_old.name2})
    {
        if (Exists(name))
            old.emplace_back(name, OpenFile(name, m_old));
    }
    old.resize(2);
    std::vector<T_ReadRecord> damaged;
    for (const T_ReadRecord& record : ReadSet(old[0].second.get(), old[1].second.get(), false, damaged))
    {
        if (!m_inFiles.contains(Get32(record.data.data())))
            StoreLogEntry(record.data.data(), false);
    }
    if (!damaged.empty())
        TellDamaged(damaged.size());
    std::vector<std::string> read;
    for (auto& [name, file] : old)
    {
        if (file)
            read.push_back(m_folder + "/" + name);
        // Closed before they are renamed.
        file.reset();
    }
    if (!ConvertLogBuffers())
        return;
    for (const std::string& path : read)
    {
        const std::string retired = MoveAside(path, retiredLogFileSuffix, false);
        if (retired.empty())
            Print("Log buffer %s converted but not retired\n", path.c_str());
    }
}

bool TEventLogFiles::ConvertLogBuffers()
{
    if (!IsOpenFor(true))
        OpenLogBuffers(true);
    const TVynList* entries = m_host.LogEntries();
    if (!m_logBuffer1 || !m_logBuffer2)
        return false;
    return ChangeAsOneUnit(true,
                           [&]
                           {
                               EraseFiles();
                               if (entries)
                                   AddNewRecords(*entries, true);
                           });
}

void TEventLogFiles::StoreLogEntry(const unsigned char* record, bool current)
{
    const std::uint32_t number = Get32(record);
    TVynEntity* entity = m_host.GetOrCreateEntity(VYN_CLASS_LOGENTRY, 0, number);
    auto* entry = dynamic_cast<TVynLogEntryData*>(entity);
    if (!entry)
    {
        // A new entity that is not a log entry is ours to free.
        if (entity && !entity->ClassList())
            delete entity;
        return;
    }
    entry->Datetime = DateTime(T_TimeValue{Get32(record + 4), 0});
    entry->Event = record[8];
    entry->ActorNr = Get32(record + 12);
    entry->Actor = static_cast<T_VynClass>(record[16]);
    entry->Victim = static_cast<T_VynClass>(record[17]);
    entry->VictimNr = Get32(record + 20);
    const auto* text = reinterpret_cast<const char*>(record + textOffset);
    entry->Text.assign(text, strnlen(text, logTextLength));
    if (current)
        entry->LocalTime = (record[flagsOffset] & localTimeFlag) != 0;
    entity->SetSynced(1);
    m_host.CommitEntity(entity);
    m_lastLogNumber = std::max(m_lastLogNumber, number);
    m_inFiles.insert(number);
}

void TEventLogFiles::AddRecord(const unsigned char* record, std::uint8_t size)
{
    TFlashEntry* one = m_logBuffer1.get();
    TFlashEntry* two = m_logBuffer2.get();
    const auto addTo = [&](TFlashEntry* file, TFlashEntry* other, int fileNumber, int otherNumber)
    {
        const int slot = file->AddEntry(record, size);
        Print("Logentry %d written in logBuffer%d\n", slot, fileNumber);
        const int oldest = other->FirstEntry();
        if (oldest >= 0)
        {
            // A write that fails also fails the set's next sync, which says the record is not kept.
            if (other->Invalidate(oldest))
                Print("Invalidate Entry %d in logbuffer%d\n", oldest, otherNumber);
            else
                Print("Cannot invalidate Entry %d in logbuffer%d\n", oldest, otherNumber);
        }
        if (file->MaxEntries() == slot + 1)
        {
            other->Erase();
            Print("Erase logbuffer%d\n", otherNumber);
        }
    };
    if (one->EntriesLeft() > 0)
    {
        addTo(one, two, 1, 2);
    }
    else if (two->EntriesLeft() > 0)
    {
        addTo(two, one, 2, 1);
    }
    else
    {
        one->Erase();
        two->Erase();
        Print("Erase logbuffer1 and logbuffer2\n");
        Print("Logentry %d written in logBuffer1\n", one->AddEntry(record, size));
    }
}

bool TEventLogFiles::HeldBack(const TVynList& entries) const
{
    // Numbers within those the files hold that the files have not got: entries that came
    // after the files were read. Older ones the panel still had are not missed.
    bool seenStored = false;
    for (const TVynEntity* entity = entries.First(); entity && entity->Index() <= m_lastLogNumber;
         entity = entity->Next())
    {
        if (m_inFiles.contains(entity->Index()))
            seenStored = true;
        else if (seenStored)
            return true;
    }
    return false;
}

bool TEventLogFiles::SaveLogBuffers(bool current)
{
    Print("Save logbuffer, last written entry = %u\n", m_lastLogNumber);
    const TVynList* entries = m_host.LogEntries();
    bool saved = false;
    if (entries && Resume() && m_logBuffer1 && m_logBuffer2)
    {
        // Every record and erase goes into the one unit written at the end, so that a stop
        // before it leaves the stored history.
        saved = ChangeAsOneUnit(current, [&] { AddNewRecords(*entries, current); });
        if (!saved)
            Print("Logbuffer not written\n");
    }
    Print("Logbuffer saved, last written entry = %u\n", m_lastLogNumber);
    return saved;
}

bool TEventLogFiles::Unsaved() const
{
    const TVynList* entries = m_host.LogEntries();
    if (!entries)
        return false;
    for (const TVynEntity* entity = entries->First(); entity; entity = entity->Next())
        if (entity->Index() > m_lastLogNumber)
            return true;
    return HeldBack(*entries);
}

void TEventLogFiles::AddNewRecords(const TVynList& entries, bool current)
{
    if (HeldBack(entries))
    {
        // Appending only above the last number would leave them out for good (a damaged
        // number that passed for the newest does that): the files are written anew in
        // number order.
        Print("Log entries below the last written entry: logbuffer written anew\n");
        EraseFiles();
    }
    const std::uint8_t size = Set(current).dataSize;
    unsigned char record[256];
    TTimevalCache times;
    for (const TVynEntity* entity = entries.First(); entity; entity = entity->Next())
    {
        if (entity->Index() <= m_lastLogNumber)
            continue;
        BuildLogRecord(*entity, record, size, &times);
        m_lastLogNumber = entity->Index();
        AddRecord(record, size);
        m_inFiles.insert(entity->Index());
    }
}
