/*
 * Keeps the system's settings and SIA report bits, moves them to and from XML, compares, copies
 * and prints them, and manages the timers that belong to a system. One field table drives most of
 * this, and a row may carry a condition on the record or the open location. The SIA bits depend on
 * the row order of SystemSiaElementTable, where the row index is the bit number for writer, lookup
 * and setter alike. The SMS settings live in an object the record owns and reaches through its
 * extension pointer. Construction enters the shared writer and creates the timers; destruction
 * undoes both.
 */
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

// The reported numbers after the PINs, in the order they are reported.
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

// The SIA rows hold one report bit each, at [8 * byte + bit].
constexpr unsigned siaBits = 8 * TVynSystemData::siaBytes;

// The written order of the bits (8 * byte + bit) after byte 4 bit 5: the newer generation's
// reports, and the older one's.
constexpr unsigned siaTailA[] = {40, 41, 38, 39, 42, 43, 44};
// This list has two uses: WriteSia writes these bits for panels outside ModelSetA, and
// ReadSystemSiaElement drops them for panels inside it.
constexpr unsigned siaTailOther[] = {45, 46, 47};
// Bits 0 to 37 are written for both generations in table order; byte 4 bit 5 is 8 * 4 + 5 = 37,
// the last of them.
constexpr unsigned siaCommonBits = 38;
// What a reader of the other generation drops: the remote-programming pair (bits 43 and 44)
// is read by both.
constexpr unsigned siaDroppedByOther[] = {38, 39, 40, 41, 42};

// The SIA report bit of an element token; -1 for none.
int SiaBitOf(std::uint16_t token)
{
    // The loop is bounded by siaBits and not by the end row, so the table must keep one row for
    // each report bit.
    for (unsigned n = 0; n < siaBits; ++n)
    {
        // The row index is the answer: XML_SIA_SYSTEM_BATTERY_TROUBLE stands in row 8, which is
        // byte 1 bit 0. Inserting or moving a row would shift the meaning of stored bits.
        if (SystemSiaElementTable[n].token == token)
            return static_cast<int>(n);
    }
    // SiaReportFor and ReadSystemSiaElement test the sign before they split the number into byte
    // and bit.
    return -1;
}

// False as well when no location is open, so the ATP fields are then neither written nor compared.
bool IsRange2SystemLocation()
{
    const TVynLocation* location = CurrentLocation();
    return location && location->IsRange2System();
}

// The SIA reports as one Bool per bit, the newer generation's last ones only for its panels.
void WriteSia(TXmlParser* parser, TBuffer* buffer, const TVynSystemData& record)
{
    // The bits are children of one SIA element, the same nesting by which SystemElementTable leads
    // a reader into SystemSiaElementTable.
    parser->BeginElement(buffer, XML_SIA, nullptr, false);
    // Writes an element for a report that is off as well as for one that is on. Bit 43, for
    // example, is taken from byte 5 bit 3.
    const auto writeBit = [&](unsigned n)
    {
        parser->AddElement(buffer, SystemSiaElementTable[n].token, TXmlPut::Bool,
                           record.SiaReport(n / 8, n % 8));
    };
    for (unsigned n = 0; n < siaCommonBits; ++n)
        writeBit(n);
    // The order in the array is the order in the XML, so the ModelSetA list must not be sorted: 40
    // and 41 come before 38 and 39. A ModelSetA panel gets 38 + 7 = 45 elements, another panel 38
    // + 3 = 41.
    for (unsigned n : LocationInModelSet(ModelSetA) ? std::span<const unsigned>(siaTailA)
                                                    : std::span<const unsigned>(siaTailOther))
        writeBit(n);
    parser->EndElement(buffer, XML_SIA);
}

// Compares the bits the open location does not write too: on a ModelSetA panel a difference in bit
// 45 alone makes two records unequal, although their SIA elements are the same.
bool SameSia(const TVynSystemData& a, const TVynSystemData& b)
{
    return std::memcmp(a.SiaReports, b.SiaReports, sizeof a.SiaReports) == 0;
}

// Replaces all the bytes instead of merging them, so bits that the open location would neither
// read nor write are carried along.
void CopySia(TVynSystemData& to, const TVynSystemData& from)
{
    std::memcpy(to.SiaReports, from.SiaReports, sizeof to.SiaReports);
}

// A record without SMS data gets no SMS element at all, not an empty one.
void WriteSms(TXmlParser* parser, TBuffer* buffer, const TVynSystemData& record)
{
    if (const TSmsSystemData* sms = record.SmsData())
        sms->WriteXml(parser, buffer);
}

// The ATP fields are written and compared only for a range-2 location; read and copied always.
bool WhenRange2System(const TVynSystemData&)
{
    // The condition ignores the record and asks the open location, so the same system can give
    // different XML after another location is opened.
    return IsRange2SystemLocation();
}

bool WhenDes3PasswordSet(const TVynSystemData& record)
{
    // An unset password leaves the element out instead of writing it empty.
    return !record.Des3Password.empty();
}

bool WhenModelSetA(const TVynSystemData&)
{
    return LocationInModelSet(ModelSetA);
}

using T_Custom = T_CustomField<TVynSystemData>;
// Shared by the secret texts of the field table: both PINs and the UPS community.
constexpr std::uint8_t pinForm = TEXT_BY_TEXT | TEXT_SECRET;
// Keeps the ATP rows out of EqualRecords. Whether they count depends on the open location, so
// IsEqual compares them itself; a new ATP field has to be added there as well.
constexpr std::uint8_t atpUses = FIELD_ALL | FIELD_NOT_COMPARED;

// The fields of the system, in the order they are written. The SIA reports and the
// SMS settings are read through tables of their own; the flash password is written only when
// set and the time-zone name only for ModelSetA panels, both read, compared and copied always.
constexpr T_SystemField fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_INST_PIN, 0x2, FixedText<&TVynSystemData::InstPin>(pinForm)},
    {XML_MASTER_PIN, 0x4, FixedText<&TVynSystemData::MasterPin>(pinForm)},
    {XML_LOCK, 0x8, &TVynSystemData::Lock},
    {XML_LOCK_TIME, 0x10, &TVynSystemData::LockTime},
    {XML_PRE_AUTO_ARM, 0x80, &TVynSystemData::PreAutoArm},
    {XML_NEXT_AUTO_ARM, 0x100, &TVynSystemData::NextAutoArm},
    {XML_DISP_DEL, 0x20, &TVynSystemData::DispDel},
    {XML_REP_DEL, 0x40, &TVynSystemData::RepDel},
    {XML_PAC_TX_DELAY, 0x200, &TVynSystemData::PacTxDelay},
    {XML_OPTIONS, 0x1, &TVynSystemData::Options},
    {XML_SECURITY, 0x800, &TVynSystemData::Security},
    {XML_MENU_LOGOUT_TIME, 0x400, &TVynSystemData::MenuLogoutTime},
    {XML_TIMEZONE, 0x1000, &TVynSystemData::Timezone},
    {XML_PPP_MSN_MASK, 0x40000, &TVynSystemData::PppMsnMask},
    {XML_PPP_CLIP_MASK, 0x80000, &TVynSystemData::PppClipMask},
    {XML_USER_PORT1_FUNCT, 0x100000, &TVynSystemData::UserPort1Funct},
    {XML_USER_PORT2_FUNCT, 0x200000, &TVynSystemData::UserPort2Funct},
    {XML_DST, 0x2000, T_BoolField<TVynSystemData>{&TVynSystemData::Dst}},
    {XML_TEST_HOURS, 0x4000, &TVynSystemData::TestHours},
    {XML_TEST_MINUTES, 0x8000, &TVynSystemData::TestMinutes},
    {XML_ATP_CLASS, 1 << 25, &TVynSystemData::AtpClass, atpUses, WhenRange2System},
    {XML_ATP_PERMANENT_PORT, 1 << 26, &TVynSystemData::AtpPermanentPort, atpUses, WhenRange2System},
    {XML_ATP_NON_PERMANENT_PORT, 1 << 27, &TVynSystemData::AtpNonPermanentPort, atpUses, WhenRange2System},
    {XML_SIA, 0x10000, T_Custom{WriteSia, nullptr, SameSia, CopySia}, FIELD_WRITTEN},
    {XML_PACS, 0x20000, T_ReferenceField{VYN_CLASS_PAC}},
    {XML_SMS, 0x400000, T_Custom{WriteSms, nullptr}, FIELD_WRITTEN},
    {XML_DES3_PASSWORD, 0x800000, T_StringField<TVynSystemData>{&TVynSystemData::Des3Password, true},
     FIELD_ALL, WhenDes3PasswordSet},
    {XML_TIMEZONE_NAME, 1 << 24, T_StringField<TVynSystemData>{&TVynSystemData::TimezoneName, false},
     FIELD_ALL, WhenModelSetA},
    {XML_USE_UPS, fieldAlways, &TVynSystemData::UseUps},
    {XML_UPS_IP, fieldAlways, IpAddress<&TVynSystemData::UpsIp>()},
    {XML_UPS_COM_STR, fieldAlways, FixedText<&TVynSystemData::UpsComStr>(pinForm)},
};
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

// The rows for SIA and SMS have no setter: they only lead into tables whose own rows do the
// storing. The PACs row has both a setter and sub-rows, since its references are handled by
// ReadSystemElement. A field that should be read back needs a row here besides its row in the
// field table.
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

// A new record does not start blank: its PINs and UPS community are the defaults of the program's
// settings. The SMS object is made in the initialiser list, so it exists by the time the body
// attaches it.
TVynSystemData::TVynSystemData() : m_sms(std::make_unique<TSmsSystemData>())
{
    const T_VynSettings& settings = VynSettings();
    SetInstPin(settings.defaultInstallerPin);
    SetMasterPin(settings.defaultMasterPin);
    SetUpsComStr(settings.defaultUpsCommunity);
    // The extension gets a plain pointer while m_sms keeps the ownership. SmsData depends on this
    // link, because it asks the extension and not m_sms.
    SetExtension(m_sms.get());
}

TVynSystemData::~TVynSystemData()
{
    // The body runs before m_sms frees the SMS object, so the extension is detached while its
    // target still exists and does not dangle during the rest of the destruction.
    SetExtension(nullptr);
}

TSmsSystemData* TVynSystemData::SmsData() const
{
    // Null when no extension is attached or when it is of another type, so callers have to test
    // the result, as WriteSms does.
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
    // The range tests come first and guard the array access; a position outside the array reads as
    // off. The shift binds tighter than the mask: for byte value 0x28 and bit 3, 0x28 >> 3 is 5,
    // and 5 & 1 is 1, so the report is on.
    return byte < siaBytes && bit < 8 && (SiaReports[byte] >> bit & 1) != 0;
}

bool TVynSystemData::SiaReportFor(std::uint16_t token) const
{
    const int bit = SiaBitOf(token);
    // A token that is no SIA report counts as off. XML_SIA_HOLDUP_ALARM is bit 37 and so reads
    // byte 4 bit 5.
    return bit >= 0 && SiaReport(static_cast<unsigned>(bit) / 8, static_cast<unsigned>(bit) % 8);
}

void TVynSystemData::SetSiaReport(unsigned byte, unsigned bit, bool on)
{
    // A position outside the array is ignored without a sign to the caller.
    if (byte >= siaBytes || bit >= 8)
        return;
    const auto value = static_cast<std::uint8_t>(1u << bit);
    // Changes one bit and keeps its seven neighbours: with bit 3 the value is 0x08, so on turns
    // 0x21 into 0x29 and off turns 0x29 back into 0x21. The arithmetic is done in int, hence the
    // cast back to a byte.
    SiaReports[byte] = static_cast<std::uint8_t>(on ? SiaReports[byte] | value : SiaReports[byte] & ~value);
}

bool TVynSystemData::IsEqual(const TVynData* other) const
{
    // Settles the table's fields first, including the SIA bytes, which it compares through
    // SameSia.
    if (!EqualRecords(*this, other, TSystemFields(fields)))
        return false;
    // The pointer is used below without a test, which relies on EqualRecords having already
    // refused null and records of another type.
    const auto* system = dynamic_cast<const TVynSystemData*>(other);
    // Two systems that differ only in AtpClass are equal in an ordinary location and unequal in a
    // range-2 one. A caller must therefore not keep the result across a change of location.
    return !IsRange2SystemLocation() ||
           (AtpClass == system->AtpClass && AtpPermanentPort == system->AtpPermanentPort &&
            AtpNonPermanentPort == system->AtpNonPermanentPort);
}

bool TVynSystemData::Assign(const TVynData* other)
{
    // A record copied onto itself keeps its buffers as they are.
    if (dynamic_cast<const TVynSystemData*>(other) == this)
        return TVynData::Assign(other);
    // From here on the two records are distinct, which the memcpy in CopySia requires.
    return AssignRecord(static_cast<TVynSystemData&>(*this), other, TSystemFields(fields));
}

void TVynSystemData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    // The same option or security bits are described by another text table for ModelSetA panels,
    // so the report depends on the open location as well as on the record.
    const bool setA = LocationInModelSet(ModelSetA);
    if (PrintLabel(text, mask, SystemLabels, 0x1))
        PrintBitTexts(text, Options, setA ? SystemOptionTextsA : SystemOptionTexts, -1);
    // Bit 0 of Options sets the PIN length for both PINs: Options 3 gives six digits, Options 2
    // gives four.
    const int digits = (Options & 1) != 0 ? 6 : 4;
    // The PINs are printed here through AppendSecret with their length, and for that reason are
    // absent from reportedFields.
    if (PrintLabel(text, mask, SystemLabels, 0x2))
        AppendSecret(text, digits, InstPin);
    if (PrintLabel(text, mask, SystemLabels, 0x4))
        AppendSecret(text, digits, MasterPin);
    // The report has its own list because its order differs from the XML's: here the 0x20 and 0x40
    // delays come before the automatic arming fields, in the XML they come after them.
    PrintFields(text, mask, SystemLabels, *this, TSystemFields(reportedFields));
    if (PrintLabel(text, mask, SystemLabels, 0x800))
        PrintBitTexts(text, Security, setA ? SystemSecurityTextsA : SystemSecurityTexts);
}

TVynSystem::TVynSystem(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_SYSTEM, type)
{
    // Comes before the early return below, so that the Leave in the destructor has its match even
    // for a system without timers.
    writer.Enter();
    TestHours = 0;
    // Sets the test to a minute from 0 to 14 in hour 0, taken from the clock at construction. If
    // the low byte of the seconds is 200, the minute is 200 % 15 = 5. Values read from XML later
    // replace both.
    TestMinutes = static_cast<std::uint8_t>((TClock::Current().Now().tv_sec & 0xFF) % 15);
    TTimerList* timers = TimerList();
    // Without a timer list no timers are made, and the timer members keep their initial values.
    if (!timers)
        return;
    // The queue is null when the observer is not a message queue, and the timers are then added
    // with that null.
    auto* queue = dynamic_cast<TMessageQueue*>(Observer());
    // Sets the owner before handing the timer back, so none of the timers can be started below
    // without one.
    const auto add = [&](const char* name)
    {
        TKovTimer* timer = timers->Add(name, queue);
        timer->SetOwner(this);
        return timer;
    };
    m_displayTroubleTimer = add("Display 220V Trouble Delay Timer");
    // This timer gets its period but is not started. The report and transmission delay timers get
    // neither a period nor a start in the constructor.
    m_displayTroubleTimer->Set(600);
    m_reportTroubleTimer = add("Report 220V Trouble Delay Timer");
    m_pacTxDelayTimer = add("Pac Tx Delay timer");
    m_startupTimer = add("Startup timer");
    m_testTimer = add("Programmed test timer");
    // The test and startup timers are the two that run from construction on; each gets its period
    // before its start.
    m_testTimer->Set(300);
    m_testTimer->Start(true);
    m_startupTimer->Set(600);
    m_startupTimer->Start(false);
}

TVynSystem::~TVynSystem()
{
    // The timers name this system as their owner, so they have to be gone before it is. They are
    // deleted through the list that created them.
    if (TTimerList* timers = TimerList())
    {
        for (TKovTimer* timer :
             {m_displayTroubleTimer, m_reportTroubleTimer, m_pacTxDelayTimer, m_startupTimer, m_testTimer})
            timers->Delete(timer);
    }
    // Stands outside the timer block because the constructor enters the writer whether or not
    // there is a timer list.
    writer.Leave();
}

void TVynSystem::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // Without a buffer or a parser the call does nothing.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TSystemFields(fields));
}

std::uint16_t TVynSystem::ReadSystemElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                            bool final)
{
    // SIA reports and SMS settings do not pass through here; the table rows for them name other
    // setters.
    return ReadFieldElement<TVynSystem>(instance, element, subBranch, final, TSystemFields(fields));
}

std::uint16_t TVynSystem::ReadSystemSiaElement(T_XmlInstance* instance, T_XmlElement* element, bool,
                                               bool final)
{
    // The instance is the system itself even inside the SIA element, so the bit can be stored
    // without a detour through the parent.
    auto* system = instance && element ? XmlInstanceAs<TVynSystem>(instance->instance) : nullptr;
    // Acts on the final call only, so a bit is set once for its element.
    if (!system || !final)
        return 0;
    const int bit = SiaBitOf(element->token);
    // A token without a row in the SIA table is skipped.
    if (bit < 0)
        return 0;
    // Which bits are dropped depends on the location open while reading, not on the panel that
    // produced the XML. XML_SIA_FAIL_TO_CLOSE, bit 42, is stored for a ModelSetA location and
    // ignored for another.
    const std::span<const unsigned> dropped = LocationInModelSet(ModelSetA)
                                                  ? std::span<const unsigned>(siaTailOther)
                                                  : std::span<const unsigned>(siaDroppedByOther);
    for (unsigned n : dropped)
    {
        // A dropped element leaves the bit as it was in the record; it does not clear it.
        if (n == static_cast<unsigned>(bit))
            return 0;
    }
    // An element without a usable Bool also leaves the bit alone. Bit 44 is stored in byte 5 bit
    // 4.
    if (const auto value = ElementBool(instance, element))
        system->SetSiaReport(static_cast<unsigned>(bit) / 8, static_cast<unsigned>(bit) % 8, *value);
    // Each path returns 0, so the caller cannot tell a stored report from an ignored one.
    return 0;
}
