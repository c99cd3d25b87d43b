#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>
#include <optional>
#include <string>

// Report labels by mask bit (the report's own bits, not all the writer's).
extern const T_KeyedText PacLabels[];
// Interface types (ended by key -1) and modes (key 2 "Backup", every other value "Primair").
extern const T_KeyedText PacInterfaceTexts[];
extern const T_KeyedText PacModeTexts[];

// The text of a connection type in the table that fits the open location (PacConnectionTypeTexts), searched
// up to its end row; empty when none.
const char* PacConnectionTypeText(std::uint8_t type);

// The rows under "PAC".
extern const KovLibrary::_xmlFnc PacElementTable[];

// Interfaces a connection goes out on (T_AlarmInterfaceType).
enum T_AlarmInterfaceType : std::uint8_t
{
    ALARM_INTERFACE_NONE = 0,
    ALARM_INTERFACE_ETHERNET = 1,
    ALARM_INTERFACE_GPRS = 2,
    ALARM_INTERFACE_MOBITEX = 3,
    ALARM_INTERFACE_PSTN = 4,
    ALARM_INTERFACE_B_NOTIFIED = 5,
};

// One connection to an alarm receiving centre: how it is reached, the account it reports
// under, primary or backup, polling, ISDN and PSTN parameters.
class TVynPacData : public virtual TVynData
{
public:
    static constexpr std::size_t dialNumberLength = 15;

    TVynPacData() = default;

    // Nui compares by content, absent equal to empty; Interface only for a range-2 location.
    bool IsEqual(const TVynData* other) const override;
    // Copies every field, Interface included.
    bool Assign(const TVynData* other) override;
    void Print(std::string& text, std::int32_t mask) const override;

    std::optional<std::string> Nui; // the centre's address ("Pac address"); absent when unset
    std::uint8_t Ip[4]{};
    std::uint32_t Account{0}; // six hexadecimal digits
    std::uint8_t AccountRange{0};
    std::uint8_t Type{9}; // connection type: 9 "Niet gebruikt" on ModelSetA panels
    std::uint8_t Mode{0}; // 0 primary, 2 backup
    std::uint8_t Guard{0};
    std::uint8_t PollAck{0};
    std::uint8_t Attempts{3};
    std::uint8_t DeactivePollType{2}; // 0 seconds, 1 minutes, 2 hours, 3 days
    std::uint8_t DeactivePollTime{24};
    std::uint8_t ActivePollType{1};
    std::uint8_t ActivePollTime{15};
    std::uint8_t Des{0};
    std::uint8_t StatusToOtherPac{0}; // bit k: the (k + 1)-th other PAC by number
    std::uint8_t Options{3};          // 1 SIA with text, 2 SIA poll message, 0x80 GPRS
    std::uint8_t Tei{3};
    std::uint8_t Cug{1};
    std::uint8_t Ltc{1};
    std::uint8_t Htc{8};
    std::uint8_t ReverseCharging{0};
    std::uint8_t MsnSelection{0}; // bit n: MSN n + 1
    std::uint32_t ManNr{0};
    std::string DialNumber;
    std::uint8_t DialRetryDelay{0};
    std::uint8_t DialRetryNumber{0};
    std::uint8_t Interface{ALARM_INTERFACE_NONE};
};

// A connection to an alarm receiving centre; its first module reference is the module that
// carries it.
class TVynPac : public TVynEntity, public TVynPacData
{
public:
    static constexpr const char* className = "TVynPac";

    TVynPac(std::uint32_t number, std::uint8_t type);
    ~TVynPac() override;

    using TVynEntity::Print;
    // Type() is the identity's type byte; the connection type is the record's.
    using TVynClass::Type;
    std::uint8_t ConnectionType() const { return TVynPacData::Type; }
    // "NUI" whenever it is set, whatever the mask; "INTERFACE" only for a range-2 location.
    // AccountRange, PollAck and ReverseCharging are not written.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    TVynPac* Next() const { return dynamic_cast<TVynPac*>(TVynEntity::Next()); }

    // The setter of PacElementTable (instance: the PAC); returns 0. "DEVICE_ID" makes the
    // module of that number in the PAC's configuration its module, in place of the one it had;
    // a number no module has changes nothing.
    static std::uint16_t ReadPacElement(KovLibrary::T_XmlInstance* instance,
                                        KovLibrary::T_XmlElement* element, bool subBranch, bool final);

private:
    void ReadDeviceId(std::uint32_t number);

    static TVynClassParser writer;
};
