#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/KindXml.h"

#include <cstdint>

// Zone type of an input.
using E_ZoneType = std::uint8_t;
// Wiring and end-of-line resistors of an input.
using T_InputMode = std::uint8_t;
// Input mode for the UVS video service.
using E_UvsInputMode = std::uint8_t;

// Report labels by mask bit; option texts by bit value, zone types (ended by key 0) and input
// modes (ended by key 65535), each for ModelSetA panels and for the rest.
extern const T_KeyedText InputLabels[];
extern const T_KeyedText InputOptionTextsA[];
extern const T_KeyedText InputOptionTexts[];
extern const T_KeyedText ZoneTypeTextsA[];
extern const T_KeyedText ZoneTypeTexts[];
extern const T_KeyedText InputModeTextsA[];
extern const T_KeyedText InputModeTexts[];

// The rows under "INPUT".
extern const KovLibrary::_xmlFnc InputElementTable[];

// The record of an input (a zone): its terminal, zone type, wiring, options and the SIA and
// UVS codes the panel reports for its events.
//
// The UVS codes and mode take part in IsEqual only for ModelSetA panels, where they are in
// use. Assign copies every field on every model, so that an edit or a copy keeps its codes.
class TVynInputData : public virtual TVynData
{
public:
    TVynInputData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    void Print(std::string& text, std::int32_t mask) const override;

    std::uint32_t Options{0};
    std::uint8_t TerminalNr{0};
    E_ZoneType Type{0};
    T_InputMode Config{3};
    T_SiaCodes SiaAlarm{SiaCodes("BA", "BR")};
    T_SiaCodes SiaTrouble{SiaCodes("BT", "BJ")};
    T_SiaCodes SiaTamper{SiaCodes("TA", "TR")};
    T_SiaCodes SiaBypass{SiaCodes("BB", "BU")};
    T_SiaCodes SiaDisarmedAntimask{SiaCodes("BT", "BJ")};
    T_SiaCodes SiaArmedAntimask{SiaCodes("BA", "BR")};
    std::uint16_t SiaZoneNr{0}; // the input's number at creation
    E_UvsInputMode UvsInputMode{0};
    T_SiaCodes UvsAlarm{SiaCodes("BA", "BR")};
    T_SiaCodes UvsTrouble{SiaCodes("BT", "BJ")};
    T_SiaCodes UvsTamper{SiaCodes("TA", "TR")};
    T_SiaCodes UvsBypass{SiaCodes("BB", "BU")};
    T_SiaCodes UvsDisarmedAntimask{SiaCodes("BT", "BJ")};
    T_SiaCodes UvsArmedAntimask{SiaCodes("BA", "BR")};
};

// An input; its identity's type tells the kind of terminal. It sits on a module (DEVICE_ID),
// serves areas and, on ModelSetA panels, may block keypads (BLOCKED_KEYPAD).
class TVynInput : public TVynEntity, public TVynInputData
{
public:
    static constexpr const char* className = "TVynInput";
    static constexpr std::uint8_t bypassedBit = 0x80;

    TVynInput(std::uint32_t number, std::uint8_t type);
    ~TVynInput() override;

    using TVynEntity::Print;
    // Type() is the identity's type byte; the zone type is the record's.
    using TVynClass::Type;
    E_ZoneType ZoneType() const { return TVynInputData::Type; }
    // BYPASS is written whatever the mask.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    // Bit 7: bypassed.
    std::uint8_t State() const override { return m_state; }
    void SetState(std::uint8_t state) { m_state = state; }
    std::optional<std::uint32_t> TerminalKey() const override { return TerminalNr; }
    TVynInput* Next() const { return dynamic_cast<TVynInput*>(TVynEntity::Next()); }

    // False for a terminal up to 2 of a type-4 input whose module's first GE module is in
    // mode 1 or 3: that terminal's zone type is fixed.
    bool HasZoneType() const;
    // False for the types 2, 4 and 5.
    bool HasZoneConfig() const;

    // The setter of InputElementTable (instance: the input); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;

    std::uint8_t m_state{3};
};
