#pragma once

#include "kov/runtime/DateTime.h"
#include "kov/runtime/Flash.h"
#include "winvyn/model/VynClass.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace KovLibrary
{
class TConsole;
}
class TVynEntity;
class TVynList;

// What the event-log files need of the main window and its open configuration. GUI thread.
class TEventLogHost
{
public:
    virtual ~TEventLogHost() = default;

    // The open configuration's log entries; null when it has none.
    virtual TVynList* LogEntries() const = 0;
    // The stored entity of that class and number, or a new one not yet stored, or null.
    virtual TVynEntity* GetOrCreateEntity(T_VynClass cls, std::uint8_t type, std::uint32_t number) = 0;
    // Stores the entity into the open configuration (it may already be there).
    virtual void CommitEntity(TVynEntity* entity) = 0;
    // Tells the user something (a message box).
    virtual void Tell(const std::string& text) = 0;
};

// One pair of rolling record files, and the journal that makes a change of both one unit.
struct T_LogFileSet
{
    const char* name1;
    const char* name2;
    std::uint16_t tag;
    std::uint8_t dataSize;
    unsigned long fileSize;
    const char* journal;
};

inline constexpr T_LogFileSet currentLogFiles{
    "logBuffer1_new.bin", "logBuffer2_new.bin", 21524, 56, 0x30000, "logBuffers_new.journal"};
// The older pair, read once to be converted, then retired under these names plus a suffix.
inline constexpr T_LogFileSet oldLogFiles{"logBuffer1.bin", "logBuffer2.bin",    21523, 44,
                                          0x20000,          "logBuffers.journal"};
inline constexpr const char* retiredLogFileSuffix = ".converted";
inline constexpr std::size_t logTextLength = 20;

// The panel's event log kept on the PC: two record files in the location's folder used as one
// rolling buffer, each new record retiring the oldest of the other file, so that together they
// hold about one file's worth of the newest entries. A save or an erase changes both files as
// one unit (see TWriteJournal): a stop anywhere leaves the log as it was before or after it.
// A file of another size or whose first record is damaged or of another kind is not ours to
// erase: it is moved aside under a new name, the records of the set that still read in it are
// taken, and the user told. GUI thread only.
class TEventLogFiles
{
public:
    // Files are opened in the folder; both must outlive the object.
    explicit TEventLogFiles(TEventLogHost& host, std::string folder = ".",
                            KovLibrary::TConsole* console = nullptr);
    ~TEventLogFiles();
    TEventLogFiles(const TEventLogFiles&) = delete;
    TEventLogFiles& operator=(const TEventLogFiles&) = delete;

    void SetFolder(const std::string& folder) { m_folder = folder; }
    // Sizes of the files of a set; the sets' own unless a test asks for tiny ones.
    void SetFileSize(bool current, unsigned long size) { (current ? m_current : m_old).fileSize = size; }

    // Closes open files and opens the current set (true) or the old one, first making whole
    // a change of the set that was stopped half-way.
    void OpenLogBuffers(bool current);
    void CloseLogBuffers();
    // Empties both files of the open set; false when they were not changed.
    [[nodiscard]] bool EraseLogBuffers();
    // A change that failed after its journal was in place: the next opening finishes it.
    bool LeftToJournal() const { return m_leftToJournal; }
    // Reads both files into log entries, opening them unless they are open already; the records
    // read from the set. Records that are not whole, break the number order or rise too far for
    // the newest, and slots whose header is noise, are set aside and the user told, once for
    // an opening; the files keep them. Old files beside the current set are converted into it
    // and then retired (renamed with retiredLogFileSuffix), so that they are read only once.
    std::uint32_t LoadLogBuffers(bool current);
    // Writes every log entry into the current set, from scratch; false when it was not changed.
    [[nodiscard]] bool ConvertLogBuffers();
    // Appends the log entries numbered above the last number written; when entries the files
    // have not got lie between numbers they have, writes the files anew with every entry.
    // False when the files were not changed (then nothing is taken as written).
    [[nodiscard]] bool SaveLogBuffers(bool current);
    // Whether the open configuration holds log entries that the files have not taken.
    bool Unsaved() const;
    // One record into a log entry of the open configuration.
    void StoreLogEntry(const unsigned char* record, bool current);

    KovLibrary::TFlashEntry* LogBuffer1() const { return m_logBuffer1.get(); }
    KovLibrary::TFlashEntry* LogBuffer2() const { return m_logBuffer2.get(); }
    std::uint32_t LastLogNumber() const { return m_lastLogNumber; }

private:
    const T_LogFileSet& Set(bool current) const { return current ? m_current : m_old; }
    bool IsOpenFor(bool current) const;
    std::unique_ptr<KovLibrary::TFlashEntry> OpenFile(const char* name, const T_LogFileSet& set);
    // Moves a file that is not of the set out of the way, to keptAs; true when the name is free now.
    [[nodiscard]] bool KeepForeignFile(const std::string& path, const T_LogFileSet& set, std::string& keptAs);
    // A record read from a slot of a file.
    struct T_ReadRecord
    {
        KovLibrary::TFlashEntry* file;
        int slot;
        std::vector<unsigned char> data;
    };
    // The valid records of the file in slot order; those not whole go to damaged.
    std::vector<T_ReadRecord> ReadRecords(KovLibrary::TFlashEntry* file, bool current,
                                          std::vector<T_ReadRecord>& damaged);
    // The records whose numbers rise in their order; the others go to damaged.
    static std::vector<T_ReadRecord> KeepInOrder(std::vector<T_ReadRecord> records,
                                                 std::vector<T_ReadRecord>& damaged);
    // The records of both files of a set that read, oldest first; the others go to damaged.
    std::vector<T_ReadRecord> ReadSet(KovLibrary::TFlashEntry* one, KovLibrary::TFlashEntry* two,
                                      bool current, std::vector<T_ReadRecord>& damaged);
    void TellDamaged(std::size_t count);
    // Reads the old files that are there into log entries, writes the current set anew with
    // every entry and retires the old files read.
    void ConvertOldFiles();
    // Makes the change in the open files and writes it to both as one unit; when it cannot
    // be written the files and what is taken as written stay as they were. False then. A unit
    // begun that the files did not take is left to its journal, and the files closed.
    bool ChangeAsOneUnit(bool current, const std::function<void()>& change);
    // After a unit left to its journal: makes it whole and opens the files again, taking what
    // they hold as written; false while the journal cannot be made whole.
    bool Resume();
    // Empties the open files' copies and forgets what they held.
    void EraseFiles();
    // Adds the entries above the last number written to the copies, or all of them anew.
    void AddNewRecords(const TVynList& entries, bool current);
    // Adds the record to one file and retires the oldest record of the other.
    void AddRecord(const unsigned char* record, std::uint8_t size);
    bool Exists(const char* name) const;
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    TEventLogHost& m_host;
    std::string m_folder;
    KovLibrary::TConsole* m_console;
    T_LogFileSet m_current{currentLogFiles};
    T_LogFileSet m_old{oldLogFiles};
    std::unique_ptr<KovLibrary::TFlashEntry> m_logBuffer1;
    std::unique_ptr<KovLibrary::TFlashEntry> m_logBuffer2;
    // Whether the list holds entries the files have not got, numbered between ones they have.
    bool HeldBack(const TVynList& entries) const;

    std::uint32_t m_lastLogNumber{0};
    // The numbers of the records read from or written to the open files.
    std::unordered_set<std::uint32_t> m_inFiles;
    // The folder and set the files were opened for; whether their damage is still to be told.
    std::string m_openFolder;
    bool m_openCurrent{true};
    bool m_damageToTell{false};
    // The files were closed on a unit left to its journal.
    bool m_leftToJournal{false};
};

// The record of a log entry: 56 bytes for the current set, 44 for the old one. Times go
// through the cache when one is given (many records in a row).
void BuildLogRecord(const TVynEntity& entry, unsigned char* record, std::uint8_t size,
                    KovLibrary::TTimevalCache* times = nullptr);
