/*
 * Stands in for the main window in the event-log tests, backed by an in-memory database. Entries
 * come in through get-or-create followed by commit, or straight into the database through
 * AddLogEntry. Tests then compare the stored numbers with a Range and look at what was committed
 * and told.
 */
#pragma once
// What the tests of the event-log files share: a main window's part in them, log entries.

#include "winvyn/link/EventLogFiles.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynList.h"
#include "winvyn/model/kinds/VynLogEntry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace EventLogTest
{
// The open configuration's log entries; what the user was told.
class TLogHost final : public TEventLogHost
{
public:
    TVynList* LogEntries() const override { return db->GetList(VYN_CLASS_LOGENTRY); }
    TVynEntity* GetOrCreateEntity(T_VynClass cls, std::uint8_t type, std::uint32_t number) override
    {
        // Number 0 never matches a stored entity, so it yields a new one each time.
        if (TVynEntity* entity = db->FindEntity(cls, number); entity && number != 0)
            return entity;
        return TVynEntity::Create(cls, type, number);
    }
    void CommitEntity(TVynEntity* entity) override
    {
        // Noted before the add, since a refused entity is deleted below; refused numbers are
        // therefore recorded too.
        committed.push_back(entity->Index());
        // An entity already in a list stays as it is.
        if (!entity->ClassList() && !db->GetOrCreateList(entity->Kind())->Add(entity))
            delete entity;
    }
    void Tell(const std::string& text) override { told.push_back(text); }

    // A new, empty configuration, as when a location opens.
    void Reopen()
    {
        db = std::make_unique<TVynDB>();
        // Messages in told survive a reopen.
        committed.clear();
    }

    std::vector<std::uint32_t> Numbers() const
    {
        std::vector<std::uint32_t> numbers;
        // Without a log list the result is empty.
        if (const TVynList* list = LogEntries())
        {
            for (const TVynEntity* e = list->First(); e; e = e->Next())
                numbers.push_back(e->Index());
        }
        return numbers;
    }

    std::unique_ptr<TVynDB> db = std::make_unique<TVynDB>();
    std::vector<std::uint32_t> committed;
    std::vector<std::string> told;
};

inline TVynLogEntry* AddLogEntry(TVynDB& db, std::uint32_t number)
{
    auto* entry = static_cast<TVynLogEntry*>(TVynEntity::Create(VYN_CLASS_LOGENTRY, 0, number));
    // Values derive from the number: 130 gives 10 here, event 2, actor 390 and victim 70130,
    // beyond 16 bits.
    entry->Datetime = {2026, 3, 14, 9, 26, static_cast<std::uint8_t>(number % 60), 0};
    entry->Event = static_cast<T_VynEvent>(number % 128);
    entry->Actor = VYN_CLASS_USER;
    entry->ActorNr = number * 3;
    entry->Victim = VYN_CLASS_AREA;
    entry->VictimNr = 70000 + number;
    entry->Text = "Gebeurtenis " + std::to_string(number);
    db.GetOrCreateList(VYN_CLASS_LOGENTRY)->Add(entry);
    return entry;
}

// Both ends are included: 3 to 5 gives 3, 4, 5; from above to gives nothing.
inline std::vector<std::uint32_t> Range(std::uint32_t from, std::uint32_t to)
{
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t n = from; n <= to; ++n)
        numbers.push_back(n);
    return numbers;
}

} // namespace EventLogTest
