#pragma once

#include "kov/runtime/DateTime.h"
#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>
#include <string>

// A panel event number.
using T_VynEvent = std::uint8_t;

extern const T_KeyedText LogEntryLabels[];

// The rows under "LOGENTRY".
extern const KovLibrary::_xmlFnc LogEntryElementTable[];

// One line of the panel's event log: when, which event, who caused it, what it affected, and
// a free text of any length. Its name is neither written nor read.
class TVynLogEntryData : public virtual TVynData
{
public:
    TVynLogEntryData() = default;

    // The numbers of actor and victim and the text take no part.
    bool IsEqual(const TVynData* other) const override;
    // Copies every field, the text too.
    bool Assign(const TVynData* other) override;
    // A time that did not come as local time is shown an hour later in the panels' summer
    // time; the stored time stays as it is.
    void Print(std::string& text, std::int32_t mask) const override;

    KovLibrary::T_DateTime Datetime{};
    bool LocalTime{false}; // Datetime came as LOCAL_DATETIME
    T_VynEvent Event{0};
    T_VynClass Actor{VYN_CLASS_NONE};
    std::uint32_t ActorNr{0};
    T_VynClass Victim{VYN_CLASS_NONE};
    std::uint32_t VictimNr{0};
    std::string Text;
};

class TVynLogEntry : public TVynEntity, public TVynLogEntryData
{
public:
    static constexpr const char* className = "TVynLogEntry";

    TVynLogEntry(std::uint32_t number, std::uint8_t type);
    ~TVynLogEntry() override;

    using TVynEntity::Print;
    // DATETIME is the stored time, whether it is local or not.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    TVynLogEntry* Next() const { return dynamic_cast<TVynLogEntry*>(TVynEntity::Next()); }

    // The setter of LogEntryElementTable (instance: the log entry); returns 0. Once a
    // LOCAL_DATETIME was read, DATETIME no longer changes the time.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
