#pragma once

#include "kov/runtime/DateTime.h"
#include "kov/runtime/Flash.h"
#include "winvyn/model/VynClass.h"

#include <cstddef>
#include <cstdint>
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

// One pair of rolling record files.
struct T_LogFileSet
{
    const char* name1;
    const char* name2;
    std::uint16_t tag;
    std::uint8_t dataSize;
    unsigned long fileSize;
};

inline constexpr T_LogFileSet currentLogFiles{"logBuffer1_new.bin", "logBuffer2_new.bin", 21524, 56, 0x30000};
// The older pair, read once to be converted.
inline constexpr T_LogFileSet oldLogFiles{"logBuffer1.bin", "logBuffer2.bin", 21523, 44, 0x20000};
inline constexpr std::size_t logTextLength = 20;

// The panel's event log kept on the PC: two record files in the location's folder used as one
// rolling buffer, each new record retiring the oldest of the other file, so that together they
// hold about one file's worth of the newest entries. A file of another size or whose first
// record is of another kind is not ours to erase: it is moved aside under a new name and the
// user told; so is a damaged one, whose records that still read are taken. GUI thread only.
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

    // Closes open files and opens the current set (true) or the old one.
    void OpenLogBuffers(bool current);
    void CloseLogBuffers();
    void EraseLogBuffers();
    // Reads both files into log entries; the records read (0 after converting the old set).
    // Records that are not whole, break the number order or rise too far for the newest, and
    // slots whose header is noise, are set aside and the user told; the files keep them.
    std::uint32_t LoadLogBuffers(bool current);
    // Writes every log entry into the current set, from scratch.
    void ConvertLogBuffers();
    // Appends the log entries numbered above the last number written; when entries the files
    // have not got lie between numbers they have, writes the files anew with every entry.
    void SaveLogBuffers(bool current);
    // One record into a log entry of the open configuration.
    void StoreLogEntry(const unsigned char* record, bool current);

    KovLibrary::TFlashEntry* LogBuffer1() const { return m_logBuffer1.get(); }
    KovLibrary::TFlashEntry* LogBuffer2() const { return m_logBuffer2.get(); }
    std::uint32_t LastLogNumber() const { return m_lastLogNumber; }

private:
    const T_LogFileSet& Set(bool current) const { return current ? m_current : m_old; }
    std::unique_ptr<KovLibrary::TFlashEntry> OpenFile(const char* name, const T_LogFileSet& set);
    // Moves a file that is not of the set out of the way; true when the name is free now.
    bool KeepForeignFile(const std::string& path, const T_LogFileSet& set);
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
};

// The record of a log entry: 56 bytes for the current set, 44 for the old one. Times go
// through the cache when one is given (many records in a row).
void BuildLogRecord(const TVynEntity& entry, unsigned char* record, std::uint8_t size,
                    KovLibrary::TTimevalCache* times = nullptr);
