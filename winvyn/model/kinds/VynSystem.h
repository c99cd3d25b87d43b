#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/SmsSystemData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace KovLibrary
{
class TKovTimer;
} // namespace KovLibrary

// Report labels by mask bit; option texts (ended by key -1) and external-access texts (ended by
// key 0) by bit value, for ModelSetA panels and for the rest.
extern const T_KeyedText SystemLabels[];
extern const T_KeyedText SystemOptionTextsA[];
extern const T_KeyedText SystemOptionTexts[];
extern const T_KeyedText SystemSecurityTextsA[];
extern const T_KeyedText SystemSecurityTexts[];
// The time-zone name of a new system.
extern const char* const SystemDefaultTimezoneName;

// The rows under "SYSTEM": the record's fields, the PAC references, "SIA" and "SMS".
extern const KovLibrary::_xmlFnc SystemElementTable[];
extern const KovLibrary::_xmlFnc SystemSiaElementTable[];

// The panel-wide settings: options, installer and master PIN, keypad lock-out, mains-trouble
// and auto-arm delays, external access, time zone, the SIA reports sent to the receiving
// centres, the test transmission, PPP masks, user ports, the flash password, the alarm
// transmission path and the UPS. The PINs and the UPS community string of a new record come
// from the program's settings (VynSettings). The record owns its SMS settings.
class TVynSystemData : public virtual TVynData
{
public:
    static constexpr std::size_t pinLength = 6;
    static constexpr std::size_t communityLength = 32;
    static constexpr std::size_t siaBytes = 6;

    TVynSystemData();
    ~TVynSystemData() override;

    // The range-2 fields (AtpClass and the ATP ports) take part only when the open location
    // is a range-2 system.
    bool IsEqual(const TVynData* other) const override;
    // Copies every field, the ATP fields too whatever the location, so that a copy of a
    // configuration loses nothing.
    bool Assign(const TVynData* other) override;
    // Options, PINs (as many digits as Options bit 1 gives), delays, logout time and external
    // access; no other field is reported.
    void Print(std::string& text, std::int32_t mask) const override;

    // The extension; null when absent.
    TSmsSystemData* SmsData() const;

    // Keep the first pinLength or communityLength characters; null empties.
    void SetInstPin(const char* pin);
    void SetMasterPin(const char* pin);
    void SetUpsComStr(const char* community);
    // Bit `bit` (0 to 7) of SIA report byte `byte` (0 to 5).
    bool SiaReport(unsigned byte, unsigned bit) const;
    void SetSiaReport(unsigned byte, unsigned bit, bool on);
    // The report flag of a SIA child element (XML_SIA_...); false for any other token.
    bool SiaReportFor(std::uint16_t token) const;

    std::uint32_t Options{0x210041E}; // bit 1: PINs of six digits instead of four
    char InstPin[pinLength + 1]{};
    char MasterPin[pinLength + 1]{};
    std::uint8_t Lock{10};          // wrong codes that lock the keypads
    std::uint8_t LockTime{2};       // minutes
    std::uint8_t MenuLogoutTime{5}; // minutes
    std::uint8_t DispDel{0};        // seconds before a mains trouble is shown
    std::uint8_t RepDel{30};        // minutes before a mains trouble is reported
    std::uint8_t PreAutoArm{0};     // minutes
    std::uint8_t NextAutoArm{0};    // minutes
    std::uint8_t PacTxDelay{0};     // seconds
    std::uint8_t Security{47};      // external-access bits
    std::uint8_t Timezone{37};      // index in the system dialog's list
    std::string TimezoneName{SystemDefaultTimezoneName};
    std::uint8_t Dst{1};
    std::uint8_t SiaReports[siaBytes]{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::uint32_t TestHours{0};     // bit h: a test transmission in hour h
    std::uint8_t TestMinutes{0};    // minute of those hours
    std::uint8_t PppMsnMask{0};     // bit n: MSN entry n + 1 accepted for PPP
    std::uint8_t PppClipMask{0};    // bit n: CLIP entry n + 1 accepted for PPP
    std::uint8_t UserPort1Funct{0}; // 12: the GPRS modem is on the port
    std::uint8_t UserPort2Funct{0};
    std::string Des3Password; // the panel's flash password
    std::uint8_t AtpClass{9};
    std::uint16_t AtpPermanentPort{31000};
    std::uint16_t AtpNonPermanentPort{31001};
    std::uint8_t UpsIp[4]{};
    std::uint8_t UseUps{0}; // UPS model, 0 none
    char UpsComStr[communityLength + 1]{};

private:
    std::unique_ptr<TSmsSystemData> m_sms;
};

// The one system entity of a configuration. It keeps five timers in the entity timer list,
// reporting to the observer queue: the programmed test runs every 30 s and the start-up
// timer once after 60 s from construction; nothing in the model acts on their expiry.
class TVynSystem : public TVynEntity, public TVynSystemData
{
public:
    static constexpr const char* className = "TVynSystem";

    // The test minute is the low byte of the clock's seconds modulo 15.
    TVynSystem(std::uint32_t number, std::uint8_t type);
    ~TVynSystem() override;

    using TVynEntity::Print;
    // The range-2 ATP elements only for a range-2 location; "TIMEZONE_NAME" and the newer SIA
    // reports only for ModelSetA. "USE_UPS", "UPS_IP" and "UPS_COM_STR" whatever the mask.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    std::uint8_t State() const override { return m_state; }
    TVynSystem* Next() const { return dynamic_cast<TVynSystem*>(TVynEntity::Next()); }

    // The setters of SystemElementTable and of its "SIA" rows (instance: the system); they
    // return 0. The SIA reports of the other panel generation are dropped.
    static std::uint16_t ReadSystemElement(KovLibrary::T_XmlInstance* instance,
                                           KovLibrary::T_XmlElement* element, bool subBranch, bool final);
    static std::uint16_t ReadSystemSiaElement(KovLibrary::T_XmlInstance* instance,
                                              KovLibrary::T_XmlElement* element, bool subBranch, bool final);

private:
    static TVynClassParser writer;

    std::uint8_t m_state{0};
    KovLibrary::TKovTimer* m_displayTroubleTimer{nullptr};
    KovLibrary::TKovTimer* m_reportTroubleTimer{nullptr};
    KovLibrary::TKovTimer* m_pacTxDelayTimer{nullptr};
    KovLibrary::TKovTimer* m_startupTimer{nullptr};
    KovLibrary::TKovTimer* m_testTimer{nullptr};
};
