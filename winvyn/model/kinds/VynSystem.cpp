#include "winvyn/model/kinds/VynSystem.h"

#include "kov/runtime/Clock.h"
#include "kov/runtime/Timer.h"
#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindFields.h"

#include <cstring>
#include <span>

using namespace KovLibrary;

namespace
{
using T_SystemField = T_KindField<TVynSystemData>;
using TSystemFields = std::span<const T_SystemField>;

// The 8-bit fields written before "OPTIONS", in the writer's order.
constexpr T_SystemField delayFields[] = {
    {XML_LOCK, 0x8, &TVynSystemData::Lock},
    {XML_LOCK_TIME, 0x10, &TVynSystemData::LockTime},
    {XML_PRE_AUTO_ARM, 0x80, &TVynSystemData::PreAutoArm},
    {XML_NEXT_AUTO_ARM, 0x100, &TVynSystemData::NextAutoArm},
    {XML_DISP_DEL, 0x20, &TVynSystemData::DispDel},
    {XML_REP_DEL, 0x40, &TVynSystemData::RepDel},
    {XML_PAC_TX_DELAY, 0x200, &TVynSystemData::PacTxDelay},
};

// The 8-bit fields written after "OPTIONS", in the writer's order.
constexpr T_SystemField accessFields[] = {
    {XML_SECURITY, 0x800, &TVynSystemData::Security},
    {XML_MENU_LOGOUT_TIME, 0x400, &TVynSystemData::MenuLogoutTime},
    {XML_TIMEZONE, 0x1000, &TVynSystemData::Timezone},
    {XML_PPP_MSN_MASK, 0x40000, &TVynSystemData::PppMsnMask},
    {XML_PPP_CLIP_MASK, 0x80000, &TVynSystemData::PppClipMask},
    {XML_USER_PORT1_FUNCT, 0x100000, &TVynSystemData::UserPort1Funct},
    {XML_USER_PORT2_FUNCT, 0x200000, &TVynSystemData::UserPort2Funct},
};

// The reported 8-bit fields, in the report's order.
constexpr T_SystemField reportedFields[] = {
    {XML_LOCK, 0x8, &TVynSystemData::Lock},
    {XML_LOCK_TIME, 0x10, &TVynSystemData::LockTime},
    {XML_DISP_DEL, 0x20, &TVynSystemData::DispDel},
    {XML_REP_DEL, 0x40, &TVynSystemData::RepDel},
    {XML_PRE_AUTO_ARM, 0x80, &TVynSystemData::PreAutoArm},
    {XML_NEXT_AUTO_ARM, 0x100, &TVynSystemData::NextAutoArm},
    {XML_PAC_TX_DELAY, 0x200, &TVynSystemData::PacTxDelay},
    {XML_MENU_LOGOUT_TIME, 0x400, &TVynSystemData::MenuLogoutTime},
};

// The other 8-bit fields, compared and copied with the rest ("DST" is read as a boolean).
constexpr T_SystemField otherFields[] = {
    {XML_NONE, 0x2000, &TVynSystemData::Dst},
    {XML_TEST_MINUTES, 0x8000, &TVynSystemData::TestMinutes},
    {XML_USE_UPS, 0, &TVynSystemData::UseUps},
};

constexpr TSystemFields allNumberFields[] = {delayFields, accessFields, otherFields};

// The SIA rows hold one report bit each, at [8 * byte + bit].
constexpr unsigned siaBits = 8 * TVynSystemData::siaBytes;

// The written order of the bits (8 * byte + bit) after byte 4 bit 5: the newer generation's
// reports, and the older one's.
constexpr unsigned siaTailA[] = {40, 41, 38, 39, 42, 43, 44};
constexpr unsigned siaTailOther[] = {45, 46, 47};
constexpr unsigned siaCommonBits = 38;
// What a reader of the other generation drops: the remote-programming pair (bits 43 and 44)
// is read by both.
constexpr unsigned siaDroppedByOther[] = {38, 39, 40, 41, 42};

// The SIA report bit of an element token; -1 for none.
int SiaBitOf(std::uint16_t token)
{
    for (unsigned n = 0; n < siaBits; ++n)
    {
        if (SystemSiaElementTable[n].token == token)
            return static_cast<int>(n);
    }
    return -1;
}

bool IsRange2SystemLocation()
{
    const TVynLocation* location = CurrentLocation();
    return location && location->IsRange2System();
}
} // namespace

// clang-format off
// One row per report bit, byte 0 bit 0 first.
constinit const _xmlFnc SystemSiaElementTable[] = {
    {XML_SIA_AC_TROUBLE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_AC_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_BELL_FAULT, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_BELL_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_OVERCURRENT_TROUBLE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_OVERCURRENT_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_POWER_SUPPLY_TROUBLE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_POWER_SUPPLY_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_SYSTEM_BATTERY_TROUBLE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_SYSTEM_BATTERY_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_EXPANSION_DEVICE_MISSING, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_EXPANSION_DEVICE_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_AUTOMATIC_CLOSING, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_AUTOMATIC_OPENING, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_CLOSING_EXTEND, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_FORCED_POINT, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_ALARM, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_ALARM_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_TAMPER, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_TAMPER_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_TROUBLE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_TROUBLE_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_BYPASS, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_UNBYPASS, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_VERIFIED, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_TEST, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_TAMPER_ALARM, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_TAMPER_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_TEST_START, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_TEST_END, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_TEST_FINISHED, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_LOCAL_PROGRAM, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_LOCAL_PROGRAMMING_ENDED, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_CLOSING_REPORT, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_OPENING_REPORT, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_FORCED_CLOSING, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_DISARM_FROM_ALARM, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_HOLDUP_ALARM, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_ARMED_ANTIMASK, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_ARMED_ANTIMASK_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_DISARMED_ANTIMASK, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_DISARMED_ANTIMASK_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_FAIL_TO_CLOSE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_REMOTE_PROGRAM, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_REMOTE_PROGRAMMING_ENDED, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_EXPANSION_TROUBLE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_ANTIMASK, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {XML_SIA_ZONE_ANTIMASK_RESTORE, TXmlGet::Bool, TVynSystem::ReadSystemSiaElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};

constinit const _xmlFnc SystemElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_INST_PIN, TXmlGet::Text, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_MASTER_PIN, TXmlGet::Text, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_LOCK, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_LOCK_TIME, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_PACS, nullptr, TVynSystem::ReadSystemElement, ReferenceRows, false},
    {XML_PRE_AUTO_ARM, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_NEXT_AUTO_ARM, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_DISP_DEL, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_REP_DEL, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_PAC_TX_DELAY, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_OPTIONS, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_SECURITY, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_MENU_LOGOUT_TIME, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_SIA, nullptr, nullptr, SystemSiaElementTable, false},
    {XML_TIMEZONE, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_PPP_MSN_MASK, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_PPP_CLIP_MASK, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_USER_PORT1_FUNCT, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_USER_PORT2_FUNCT, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_DST, TXmlGet::Bool, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_TEST_HOURS, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_TEST_MINUTES, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_ATP_CLASS, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_ATP_PERMANENT_PORT, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_ATP_NON_PERMANENT_PORT, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_SMS, nullptr, nullptr, SmsElementTable, false},
    {XML_DES3_PASSWORD, TXmlGet::Text, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_TIMEZONE_NAME, TXmlGet::Text, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_USE_UPS, TXmlGet::UnsignedDecimal, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_UPS_IP, TXmlGet::Ip, TVynSystem::ReadSystemElement, nullptr, false},
    {XML_UPS_COM_STR, TXmlGet::Text, TVynSystem::ReadSystemElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynSystem::writer{SystemElementTable};

TVynSystemData::TVynSystemData() : m_sms(std::make_unique<TSmsSystemData>())
{
    const T_VynSettings& settings = VynSettings();
    SetInstPin(settings.defaultInstallerPin);
    SetMasterPin(settings.defaultMasterPin);
    SetUpsComStr(settings.defaultUpsCommunity);
    SetExtension(m_sms.get());
}

TVynSystemData::~TVynSystemData()
{
    SetExtension(nullptr);
}

TSmsSystemData* TVynSystemData::SmsData() const
{
    return dynamic_cast<TSmsSystemData*>(Extension());
}

void TVynSystemData::SetInstPin(const char* pin)
{
    SetFixedText(InstPin, pin);
}

void TVynSystemData::SetMasterPin(const char* pin)
{
    SetFixedText(MasterPin, pin);
}

void TVynSystemData::SetUpsComStr(const char* community)
{
    SetFixedText(UpsComStr, community);
}

bool TVynSystemData::SiaReport(unsigned byte, unsigned bit) const
{
    return byte < siaBytes && bit < 8 && (SiaReports[byte] >> bit & 1) != 0;
}

bool TVynSystemData::SiaReportFor(std::uint16_t token) const
{
    const int bit = SiaBitOf(token);
    return bit >= 0 && SiaReport(static_cast<unsigned>(bit) / 8, static_cast<unsigned>(bit) % 8);
}

void TVynSystemData::SetSiaReport(unsigned byte, unsigned bit, bool on)
{
    if (byte >= siaBytes || bit >= 8)
        return;
    const auto value = static_cast<std::uint8_t>(1u << bit);
    SiaReports[byte] = static_cast<std::uint8_t>(on ? SiaReports[byte] | value : SiaReports[byte] & ~value);
}

bool TVynSystemData::IsEqual(const TVynData* other) const
{
    const auto* system = dynamic_cast<const TVynSystemData*>(other);
    if (!system || !TVynData::IsEqual(other))
        return false;
    for (TSystemFields fields : allNumberFields)
    {
        if (!SameFields(static_cast<const TVynSystemData&>(*this), *system, fields))
            return false;
    }
    if (IsRange2SystemLocation() &&
        (AtpClass != system->AtpClass || AtpPermanentPort != system->AtpPermanentPort ||
         AtpNonPermanentPort != system->AtpNonPermanentPort))
        return false;
    return Options == system->Options && std::strcmp(InstPin, system->InstPin) == 0 &&
           std::strcmp(MasterPin, system->MasterPin) == 0 && TimezoneName == system->TimezoneName &&
           std::memcmp(SiaReports, system->SiaReports, sizeof SiaReports) == 0 &&
           TestHours == system->TestHours && Des3Password == system->Des3Password &&
           std::memcmp(UpsIp, system->UpsIp, sizeof UpsIp) == 0 &&
           std::strcmp(UpsComStr, system->UpsComStr) == 0;
}

bool TVynSystemData::Assign(const TVynData* other)
{
    const auto* system = dynamic_cast<const TVynSystemData*>(other);
    if (!system || !TVynData::Assign(other))
        return false;
    if (system == this)
        return true;
    for (TSystemFields fields : allNumberFields)
        CopyFields(static_cast<TVynSystemData&>(*this), *system, fields);
    Options = system->Options;
    std::memcpy(InstPin, system->InstPin, sizeof InstPin);
    std::memcpy(MasterPin, system->MasterPin, sizeof MasterPin);
    TimezoneName = system->TimezoneName;
    std::memcpy(SiaReports, system->SiaReports, sizeof SiaReports);
    TestHours = system->TestHours;
    Des3Password = system->Des3Password;
    AtpClass = system->AtpClass;
    AtpPermanentPort = system->AtpPermanentPort;
    AtpNonPermanentPort = system->AtpNonPermanentPort;
    std::memcpy(UpsIp, system->UpsIp, sizeof UpsIp);
    std::memcpy(UpsComStr, system->UpsComStr, sizeof UpsComStr);
    return true;
}

void TVynSystemData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    const bool setA = LocationInModelSet(ModelSetA);
    if (PrintLabel(text, mask, SystemLabels, 0x1))
        PrintBitTexts(text, Options, setA ? SystemOptionTextsA : SystemOptionTexts, -1);
    const int digits = (Options & 1) != 0 ? 6 : 4;
    if (PrintLabel(text, mask, SystemLabels, 0x2))
        AppendSecret(text, digits, InstPin);
    if (PrintLabel(text, mask, SystemLabels, 0x4))
        AppendSecret(text, digits, MasterPin);
    PrintFields(text, mask, SystemLabels, *this, TSystemFields(reportedFields));
    if (PrintLabel(text, mask, SystemLabels, 0x800))
        PrintBitTexts(text, Security, setA ? SystemSecurityTextsA : SystemSecurityTexts);
}

TVynSystem::TVynSystem(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_SYSTEM, type)
{
    writer.Enter();
    TestHours = 0;
    TestMinutes = static_cast<std::uint8_t>((TClock::Current().Now().tv_sec & 0xFF) % 15);
    TTimerList* timers = TimerList();
    if (!timers)
        return;
    auto* queue = dynamic_cast<TMessageQueue*>(Observer());
    const auto add = [&](const char* name)
    {
        TKovTimer* timer = timers->Add(name, queue);
        timer->SetOwner(this);
        return timer;
    };
    m_displayTroubleTimer = add("Display 220V Trouble Delay Timer");
    m_displayTroubleTimer->Set(600);
    m_reportTroubleTimer = add("Report 220V Trouble Delay Timer");
    m_pacTxDelayTimer = add("Pac Tx Delay timer");
    m_startupTimer = add("Startup timer");
    m_testTimer = add("Programmed test timer");
    m_testTimer->Set(300);
    m_testTimer->Start(true);
    m_startupTimer->Set(600);
    m_startupTimer->Start(false);
}

TVynSystem::~TVynSystem()
{
    if (TTimerList* timers = TimerList())
    {
        for (TKovTimer* timer :
             {m_displayTroubleTimer, m_reportTroubleTimer, m_pacTxDelayTimer, m_startupTimer, m_testTimer})
            timers->Delete(timer);
    }
    writer.Leave();
}

void TVynSystem::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 0x2))
        parser->AddElement(buffer, XML_INST_PIN, WriteSecretText, InstPin);
    if (XmlFieldSelected(mask, 0x4))
        parser->AddElement(buffer, XML_MASTER_PIN, WriteSecretText, MasterPin);
    WriteFields(parser, buffer, mask, static_cast<const TVynSystemData&>(*this), TSystemFields(delayFields));
    if (XmlFieldSelected(mask, 0x1))
        parser->AddElement(buffer, XML_OPTIONS, TXmlPut::UnsignedDecimal, Options);
    WriteFields(parser, buffer, mask, static_cast<const TVynSystemData&>(*this), TSystemFields(accessFields));
    if (XmlFieldSelected(mask, 0x2000))
        parser->AddElement(buffer, XML_DST, TXmlPut::Bool, Dst != 0);
    if (XmlFieldSelected(mask, 0x4000))
        parser->AddElement(buffer, XML_TEST_HOURS, TXmlPut::UnsignedDecimal, TestHours);
    if (XmlFieldSelected(mask, 0x8000))
        parser->AddElement(buffer, XML_TEST_MINUTES, TXmlPut::UnsignedDecimal, TestMinutes);
    if (IsRange2SystemLocation())
    {
        if (XmlFieldSelected(mask, 1 << 25))
            parser->AddElement(buffer, XML_ATP_CLASS, TXmlPut::UnsignedDecimal, AtpClass);
        if (XmlFieldSelected(mask, 1 << 26))
            parser->AddElement(buffer, XML_ATP_PERMANENT_PORT, TXmlPut::UnsignedDecimal, AtpPermanentPort);
        if (XmlFieldSelected(mask, 1 << 27))
            parser->AddElement(buffer, XML_ATP_NON_PERMANENT_PORT, TXmlPut::UnsignedDecimal,
                               AtpNonPermanentPort);
    }
    if (XmlFieldSelected(mask, 0x10000))
        WriteSystemSia(parser, buffer);
    if (XmlFieldSelected(mask, 0x20000))
        WriteConnectionList(parser, buffer, this, VYN_CLASS_PAC);
    if (XmlFieldSelected(mask, 0x400000))
    {
        if (const TSmsSystemData* sms = SmsData())
            sms->WriteXml(parser, buffer);
    }
    if (XmlFieldSelected(mask, 0x800000) && !Des3Password.empty())
        parser->AddElement(buffer, XML_DES3_PASSWORD, WriteSecretText, Des3Password.c_str());
    if (XmlFieldSelected(mask, 1 << 24) && LocationInModelSet(ModelSetA))
        parser->AddElement(buffer, XML_TIMEZONE_NAME, TXmlPut::Text, TimezoneName.c_str());
    parser->AddElement(buffer, XML_USE_UPS, TXmlPut::UnsignedDecimal, UseUps);
    parser->AddElement(buffer, XML_UPS_IP, TXmlPut::Ip, UpsIp);
    parser->AddElement(buffer, XML_UPS_COM_STR, WriteSecretText, UpsComStr);
}

void TVynSystem::WriteSystemSia(TXmlParser* parser, TBuffer* buffer) const
{
    parser->BeginElement(buffer, XML_SIA, nullptr, false);
    const auto writeBit = [&](unsigned n)
    { parser->AddElement(buffer, SystemSiaElementTable[n].token, TXmlPut::Bool, SiaReport(n / 8, n % 8)); };
    for (unsigned n = 0; n < siaCommonBits; ++n)
        writeBit(n);
    for (unsigned n : LocationInModelSet(ModelSetA) ? std::span<const unsigned>(siaTailA)
                                                    : std::span<const unsigned>(siaTailOther))
        writeBit(n);
    parser->EndElement(buffer, XML_SIA);
}

std::uint16_t TVynSystem::ReadSystemElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                            bool final)
{
    auto* system = instance && element ? XmlInstanceAs<TVynSystem>(instance->instance) : nullptr;
    if (!system)
        return 0;
    if (element->token == XML_PACS)
    {
        ReadConnectionList(system, instance, VYN_CLASS_PAC, subBranch, final);
        return 0;
    }
    if (!final)
        return 0;
    for (TSystemFields fields : allNumberFields)
    {
        if (const T_SystemField* field = FindField(fields, element->token))
        {
            if (const auto value = ElementNumber(instance, element))
                field->Store(*system, *value);
            return 0;
        }
    }
    switch (element->token)
    {
    case XML_NAME:
    case XML_INST_PIN:
    case XML_MASTER_PIN:
    case XML_DES3_PASSWORD:
    case XML_TIMEZONE_NAME:
    case XML_UPS_COM_STR:
    {
        const auto text = ElementText(instance, element);
        if (!text)
            break;
        if (element->token == XML_NAME)
            system->SetName(text.get());
        else if (element->token == XML_INST_PIN)
            system->SetInstPin(text.get());
        else if (element->token == XML_MASTER_PIN)
            system->SetMasterPin(text.get());
        else if (element->token == XML_DES3_PASSWORD)
            system->Des3Password = text.get();
        else if (element->token == XML_TIMEZONE_NAME)
            system->TimezoneName = text.get();
        else
            system->SetUpsComStr(text.get());
        break;
    }
    case XML_DST:
        if (const auto value = ElementBool(instance, element))
            system->Dst = *value ? 1 : 0;
        break;
    case XML_UPS_IP:
        ReadElementIp(instance, element, system->UpsIp);
        break;
    default:
        if (const auto value = ElementNumber(instance, element))
        {
            switch (element->token)
            {
            case XML_OPTIONS:
                system->Options = *value;
                break;
            case XML_TEST_HOURS:
                system->TestHours = *value;
                break;
            case XML_ATP_CLASS:
                system->AtpClass = static_cast<std::uint8_t>(*value);
                break;
            case XML_ATP_PERMANENT_PORT:
                system->AtpPermanentPort = static_cast<std::uint16_t>(*value);
                break;
            case XML_ATP_NON_PERMANENT_PORT:
                system->AtpNonPermanentPort = static_cast<std::uint16_t>(*value);
                break;
            default:
                break;
            }
        }
        break;
    }
    return 0;
}

std::uint16_t TVynSystem::ReadSystemSiaElement(T_XmlInstance* instance, T_XmlElement* element, bool,
                                               bool final)
{
    auto* system = instance && element ? XmlInstanceAs<TVynSystem>(instance->instance) : nullptr;
    if (!system || !final)
        return 0;
    const int bit = SiaBitOf(element->token);
    if (bit < 0)
        return 0;
    const std::span<const unsigned> dropped = LocationInModelSet(ModelSetA)
                                                  ? std::span<const unsigned>(siaTailOther)
                                                  : std::span<const unsigned>(siaDroppedByOther);
    for (unsigned n : dropped)
    {
        if (n == static_cast<unsigned>(bit))
            return 0;
    }
    if (const auto value = ElementBool(instance, element))
        system->SetSiaReport(static_cast<unsigned>(bit) / 8, static_cast<unsigned>(bit) % 8, *value);
    return 0;
}
