#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

// Report labels by mask bit.
extern const T_KeyedText TamperLabels[];

// The rows under "TAMPER".
extern const KovLibrary::_xmlFnc TamperElementTable[];

// The record of a tamper circuit on a module terminal.
class TVynTamperData : public virtual TVynData
{
public:
    TVynTamperData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    void Print(std::string& text, std::int32_t mask) const override;

    std::uint8_t TerminalNr{0};
    std::uint8_t CancelAlarmAtRestore{0}; // the alarm ends when the circuit is restored
};

// A tamper circuit. Its state's low four bits hold the tamper state, 5 meaning bypassed; bit 5
// remembers that the state before bypassing was 2, so that restoring gives it back.
class TVynTamper : public TVynEntity, public TVynTamperData
{
public:
    static constexpr const char* className = "TVynTamper";
    static constexpr std::uint8_t bypassed = 5;
    static constexpr std::uint8_t wasState2 = 32;

    TVynTamper(std::uint32_t number, std::uint8_t type);
    ~TVynTamper() override;

    using TVynEntity::Print;
    // BYPASS and CANCEL_ALARM_AT_RESTORE are written whatever the mask.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    std::uint8_t State() const override { return m_state; }
    void SetState(std::uint8_t state) { m_state = state; }
    std::optional<std::uint32_t> TerminalKey() const override { return TerminalNr; }
    // Restores the state from before bypassing when bypassed, then bypasses when bypass is set.
    void SetBypass(bool bypass);
    TVynTamper* Next() const { return dynamic_cast<TVynTamper*>(TVynEntity::Next()); }

    // The setter of TamperElementTable (instance: the tamper); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;

    std::uint8_t m_state{1};
};
