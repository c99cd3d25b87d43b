#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KovLibrary
{
class TKovTimer;
} // namespace KovLibrary

// Report labels by mask bit; option texts by bit value, for ModelSetA panels and for the rest.
extern const T_KeyedText AreaLabels[];
extern const T_KeyedText AreaOptionTextsA[];
extern const T_KeyedText AreaOptionTexts[];

// The rows under "AREA": the record's fields, the PAC references and the diagnostics status.
extern const KovLibrary::_xmlFnc AreaElementTable[];

// The record of an area: delays, siren and double-detection times, transmission limits per
// alarm category, options, and the newer panels' idle auto-arm settings. Times and limits
// are kept as the panel counts them.
class TVynAreaData : public virtual TVynData
{
public:
    TVynAreaData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    void Print(std::string& text, std::int32_t mask) const override;

    std::uint32_t Options{106};
    std::uint8_t ExitTime{90};
    std::uint8_t Entry1Time{20};
    std::uint8_t Entry2Time{30};
    std::uint8_t Entry3Time{45};
    std::uint8_t SirenTime{6};
    std::uint8_t DdtTime{0};
    std::uint8_t LimitAlarm{3};
    std::uint8_t LimitTamper{3};
    std::uint8_t LimitTrouble{3};
    std::uint8_t LimitDisarmedAntimask{3};
    std::uint8_t LimitArmedAntimask{3};
    std::uint8_t AreaIdleAutoArmTime1{0};
    std::uint8_t AreaIdleAutoArmTime2{0};
    std::uint8_t AreaIdleAutoArmPreAlertTime{0};
    std::uint32_t Account{0}; // shown and written in hexadecimal
    std::uint32_t InactivityTime{1};
};

// One line of an area's status: a text and the value kept with it.
struct T_StatusEntry
{
    std::string text;
    std::uint32_t object{0};
    bool operator==(const T_StatusEntry&) const = default;
};

// What the panel's diagnostics said of an area; the diagnostics window reads and clears it.
struct T_AreaStatus
{
    std::uint8_t StatusValid{0}; // the last diagnostics answer about the area had no error
    std::uint8_t CanArmAway{0};
    std::uint8_t CanArmStay{0};
    std::vector<T_StatusEntry> OpenZones; // the zone's name; class << 16 | number
    std::vector<T_StatusEntry> Troubles;  // the sender's name; the trouble type
};

// An area: armed and disarmed as a whole, reporting to the PACs it refers to. Its three
// timers sit in the entity timer list and report to the observer queue; nothing starts them.
class TVynArea : public TVynEntity, public TVynAreaData
{
public:
    static constexpr const char* className = "TVynArea";

    TVynArea(std::uint32_t number, std::uint8_t type);
    ~TVynArea() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    // The low four bits hold the area state number; the model never interprets it.
    std::uint8_t State() const override { return m_state; }
    void SetState(std::uint8_t state) { m_state = state; }
    T_AreaStatus& Status() { return m_status; }
    const T_AreaStatus& Status() const { return m_status; }
    TVynArea* Next() const { return dynamic_cast<TVynArea*>(TVynEntity::Next()); }

    // The setters of the area's rows (instance: the area); they return 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);
    static std::uint16_t ReadOpenZoneName(KovLibrary::T_XmlInstance* instance,
                                          KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t ReadTroubleType(KovLibrary::T_XmlInstance* instance,
                                         KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t ReadTroubleSender(KovLibrary::T_XmlInstance* instance,
                                           KovLibrary::T_XmlElement* element, bool subBranch, bool final);

private:
    // An "OPEN_ZONE" with children adds its entry at its start.
    void BeginOpenZone(KovLibrary::T_XmlInstance* instance, const KovLibrary::T_XmlElement* element);

    static TVynClassParser writer;

    T_AreaStatus m_status;
    std::uint8_t m_state{1};
    // The open zone being read had no usable id: it has no entry to name.
    bool m_zoneSkipped{false};
    KovLibrary::TKovTimer* m_walkTestTimer{nullptr};
    KovLibrary::TKovTimer* m_sirenTimer{nullptr};
    KovLibrary::TKovTimer* m_autoArmTimer{nullptr};
};
