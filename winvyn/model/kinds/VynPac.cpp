/*
 * Keeps the settings of a PAC and moves them between the record, XML and a text report. The fields
 * table drives writing, comparing, copying and most of the reading; ReadPacElement deals with a
 * few elements itself before handing the rest to the table. The carrying module is held as a
 * connection between entities, so its number is looked up on writing and resolved to a module on
 * reading. Whether the interface takes part in writing, comparing and reporting depends on the
 * current location, so the same record can give different results for another one.
 */
#include "winvyn/model/kinds/VynPac.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/PanelModels.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/model/kinds/KindFields.h"

#include <cstring>
#include <span>

using namespace KovLibrary;

namespace
{
using T_PacField = T_KindField<TVynPacData>;
using TPacFields = std::span<const T_PacField>;

// Without a current location the answer is false, and the interface is then left out.
bool IsRange2PacLocation()
{
    const TVynLocation* location = CurrentLocation();
    return location && location->IsRange2Pac();
}

// The interface is written and compared only for a range-2 location; read and copied always.
bool WhenRange2Pac(const TVynPacData&)
{
    // The record is ignored: the parameter is there to fit the condition slot of a field row, and
    // the location alone decides.
    return IsRange2PacLocation();
}

// The carrying module; read by the PAC itself, which moves it.
void WriteModule(TXmlParser* parser, TBuffer* buffer, const TVynPacData& record)
{
    // The static_cast is not checked at run time, so the record must be the one inside a TVynPac,
    // as it is when WriteXml passes itself. Without a module 0 is written, which ReadDeviceId
    // takes as no change.
    const TVynEntity* module = static_cast<const TVynPac&>(record).ConnectedEntity(VYN_CLASS_MODULE, 0);
    parser->AddElement(buffer, XML_DEVICE_ID, TXmlPut::UnsignedDecimal, module ? module->Index() : 0u);
}

// Written whenever it is set, whatever the mask; compared by content, absent equal to empty.
void WriteNui(TXmlParser* parser, TBuffer* buffer, const TVynPacData& record)
{
    // A set but empty text still writes its element; an unset one leaves it out.
    if (record.Nui)
        parser->AddElement(buffer, XML_NUI, TXmlPut::Text, record.Nui->c_str());
}
void ReadNui(TVynPacData& record, T_XmlInstance* instance, T_XmlElement* element)
{
    // An element without text unsets the value, so a later write omits it.
    if (const auto text = ElementText(instance, element))
        record.Nui = text.get();
    else
        record.Nui.reset();
}
bool SameNui(const TVynPacData& a, const TVynPacData& b)
{
    return a.Nui.value_or("") == b.Nui.value_or("");
}
void CopyNui(TVynPacData& to, const TVynPacData& from)
{
    // Copies the optional itself, so unset stays unset. SameNui sees no difference between unset
    // and empty, but WriteNui does.
    to.Nui = from.Nui;
}

// The fields of a PAC, in the order they are written, then those only compared
// and copied.
constexpr T_PacField fields[] = {
    {XML_NAME, 0, T_NameField{}},
    {XML_ACCOUNT, 0x2, &TVynPacData::Account, FIELD_ALL | FIELD_HEX},
    {XML_DIAL_NUMBER, 1 << 24, T_StringField<TVynPacData>{&TVynPacData::DialNumber, false}},
    {XML_DIAL_RETRY_DELAY, 1 << 25, &TVynPacData::DialRetryDelay},
    // The retry count has no bit of its own: it goes with the dial number and its delay.
    {XML_DIAL_RETRY_NUMBER, 1 << 24 | 1 << 25, &TVynPacData::DialRetryNumber},
    {XML_DEVICE_ID, 1 << 27, T_CustomField<TVynPacData>{WriteModule, nullptr}, FIELD_WRITTEN},
    {XML_TYPE, 0x8, &TVynPacData::Type},
    {XML_MODE, 0x10, &TVynPacData::Mode},
    {XML_NUI, fieldAlways, T_CustomField<TVynPacData>{WriteNui, ReadNui, SameNui, CopyNui}},
    {XML_TEI, 0x8000, &TVynPacData::Tei},
    {XML_CUG, 0x10000, &TVynPacData::Cug},
    {XML_LTC, 0x20000, &TVynPacData::Ltc},
    {XML_HTC, 0x40000, &TVynPacData::Htc},
    {XML_GUARD, 0x400, &TVynPacData::Guard},
    {XML_DES, 0x2000, &TVynPacData::Des},
    {XML_MSN_SELECTION, 0x100000, &TVynPacData::MsnSelection},
    {XML_ATTEMPTS, 0x20, &TVynPacData::Attempts},
    {XML_ACTIVE_POLL_TYPE, 0x80, &TVynPacData::ActivePollType},
    {XML_ACTIVE_POLL_TIME, 0x80, &TVynPacData::ActivePollTime},
    {XML_DEACTIVE_POLL_TYPE, 0x40, &TVynPacData::DeactivePollType},
    {XML_DEACTIVE_POLL_TIME, 0x40, &TVynPacData::DeactivePollTime},
    {XML_OPTIONS, 0x100, &TVynPacData::Options},
    {XML_IP, 0x1, IpAddress<&TVynPacData::Ip>()},
    {XML_STATUS_TO_OTHER_PAC, 0x800000, &TVynPacData::StatusToOtherPac},
    {XML_MAN_NR, 0x200000, &TVynPacData::ManNr},
    {XML_INTERFACE, 0x400000, &TVynPacData::Interface, FIELD_ALL | FIELD_NOT_COMPARED, WhenRange2Pac},
    {XML_NONE, 0, &TVynPacData::AccountRange},
    {XML_NONE, 0, &TVynPacData::PollAck},
    {XML_NONE, 0, &TVynPacData::ReverseCharging},
};

// The reported numbers after "Modus", in the order they are reported, under the
// report's own bits.
constexpr T_PacField reportedFields[] = {
    {XML_GUARD, 0x400, &TVynPacData::Guard},
    {XML_NONE, 0x1000, &TVynPacData::PollAck},
    {XML_ATTEMPTS, 0x20, &TVynPacData::Attempts},
    {XML_DEACTIVE_POLL_TIME, 0x40, &TVynPacData::DeactivePollTime},
    {XML_ACTIVE_POLL_TIME, 0x80, &TVynPacData::ActivePollTime},
    {XML_STATUS_TO_OTHER_PAC, 0x4000, &TVynPacData::StatusToOtherPac},
    {XML_OPTIONS, 0x100, &TVynPacData::Options},
    {XML_TEI, 0x8000, &TVynPacData::Tei},
    {XML_CUG, 0x10000, &TVynPacData::Cug},
    {XML_LTC, 0x20000, &TVynPacData::Ltc},
    {XML_HTC, 0x40000, &TVynPacData::Htc},
    {XML_NONE, 0x80000, &TVynPacData::ReverseCharging},
};
} // namespace

// clang-format off
constinit const _xmlFnc PacElementTable[] = {
    {XML_NAME, TXmlGet::Text, TVynPac::ReadPacElement, nullptr, false},
    {XML_ACCOUNT, TXmlGet::Hex, TVynPac::ReadPacElement, nullptr, false},
    {XML_TYPE, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_MODE, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_IP, TXmlGet::Ip, TVynPac::ReadPacElement, nullptr, false},
    {XML_ATTEMPTS, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_ACTIVE_POLL_TYPE, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_ACTIVE_POLL_TIME, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_DEACTIVE_POLL_TYPE, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_DEACTIVE_POLL_TIME, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_OPTIONS, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_NUI, TXmlGet::Text, TVynPac::ReadPacElement, nullptr, false},
    {XML_TEI, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_CUG, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_LTC, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_HTC, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_GUARD, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_DES, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_ATTEMPTS, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_MSN_SELECTION, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_STATUS_TO_OTHER_PAC, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_INTERFACE, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_MAN_NR, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_DIAL_NUMBER, TXmlGet::Text, TVynPac::ReadPacElement, nullptr, false},
    {XML_DIAL_RETRY_DELAY, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_DIAL_RETRY_NUMBER, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {XML_DEVICE_ID, TXmlGet::UnsignedDecimal, TVynPac::ReadPacElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

constinit TVynClassParser TVynPac::writer{PacElementTable};

// The result is never null, so Print can hand it straight to a "%s" format; a type without a row
// gives an empty string.
const char* PacConnectionTypeText(std::uint8_t type)
{
    // Key 0 is a real type, so the walk ends at the row without text, not at the first key 0.
    const T_KeyedText* table = PacConnectionTypeTexts();
    // The row limit ends the walk even if no row without text is met.
    for (unsigned row = 0; row < maxKeyedTextRows && table[row].text; ++row)
    {
        if (table[row].key == type)
            return table[row].text;
    }
    return "";
}

bool TVynPacData::IsEqual(const TVynData* other) const
{
    // The table skips the interface through FIELD_NOT_COMPARED, which leaves it to the last line.
    // This comparison must come first, because the cast below is dereferenced on the strength of
    // its success.
    if (!EqualRecords(*this, other, TPacFields(fields)))
        return false;
    // Two records that differ in the interface alone are equal at an ordinary location and unequal
    // at a range-2 one.
    return !IsRange2PacLocation() || Interface == dynamic_cast<const TVynPacData*>(other)->Interface;
}

bool TVynPacData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynPacData&>(*this), other, TPacFields(fields));
}

void TVynPacData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, PacLabels, 0x200))
        AppendFormat(text, "%s", Nui ? Nui->c_str() : "");
    if (PrintLabel(text, mask, PacLabels, 0x1))
        AppendFormat(text, "%u.%u.%u.%u", Ip[0], Ip[1], Ip[2], Ip[3]);
    // The account is hexadecimal in the XML as well. It is padded to six digits here: 0x1A2B
    // prints as "001A2B".
    if (PrintLabel(text, mask, PacLabels, 0x2))
        AppendFormat(text, "%06X", Account);
    if (PrintLabel(text, mask, PacLabels, 0x4))
        AppendFormat(text, "%u", AccountRange);
    if (PrintLabel(text, mask, PacLabels, 0x8))
        AppendFormat(text, "%s", PacConnectionTypeText(Type));
    // The location is tested first, so that PrintLabel is not called, and adds no label, where the
    // interface does not apply.
    if (IsRange2PacLocation() && PrintLabel(text, mask, PacLabels, 0x400000))
    {
        // An interface without a row shows its label with nothing after it.
        const char* name = FindText(PacInterfaceTexts, Interface, -1);
        AppendFormat(text, "%s", name ? name : "");
    }
    if (PrintLabel(text, mask, PacLabels, 0x10))
        AppendFormat(text, "%s", FindText(PacModeTexts, Mode, 0));
    // The report has its own bits, so a mask made for XML does not fit here: StatusToOtherPac is
    // 0x4000 in the report but 0x800000 in the fields table.
    PrintFields(text, mask, PacLabels, *this, TPacFields(reportedFields));
    if (PrintLabel(text, mask, PacLabels, 0x200000))
        AppendFormat(text, "%u", ManNr);
}

TVynPac::TVynPac(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_PAC, type)
{
    // The static writer is shared by all PACs; the destructor's Leave must match this call one for
    // one.
    writer.Enter();
}

TVynPac::~TVynPac()
{
    writer.Leave();
}

void TVynPac::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // Without a buffer, or while the writer has no parser, nothing is written and the caller is
    // not told.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TPacFields(fields));
}

std::uint16_t TVynPac::ReadPacElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                      bool final)
{
    auto* pac = instance && element ? XmlInstanceAs<TVynPac>(instance->instance) : nullptr;
    // Values are taken on the call marked final; other calls for the same element return without
    // touching the PAC.
    if (!pac || !final)
        return 0;
    switch (element->token)
    {
    // The copy stops at the terminator or at dialNumberLength characters, whichever comes first,
    // so a longer number is cut. An element without text keeps the old number, unlike ReadNui,
    // which clears its value.
    case XML_DIAL_NUMBER:
        if (const auto text = ElementText(instance, element))
            pac->DialNumber.assign(text.get(), strnlen(text.get(), dialNumberLength));
        return 0;
    // Handled here because the table row for this element is marked FIELD_WRITTEN and has no
    // reader.
    case XML_DEVICE_ID:
        if (const auto number = ElementNumber(instance, element))
            pac->ReadDeviceId(*number);
        return 0;
    // The mask drops higher bits instead of rejecting the value, so 6 is stored as 2 and 5 as 1.
    // One branch serves both poll types, and the token picks the member.
    case XML_ACTIVE_POLL_TYPE:
    case XML_DEACTIVE_POLL_TYPE:
        // Two bits: seconds, minutes, hours or days.
        if (const auto value = ElementNumber(instance, element))
            (element->token == XML_ACTIVE_POLL_TYPE ? pac->ActivePollType : pac->DeactivePollType) =
                static_cast<std::uint8_t>(*value & 3);
        return 0;
    default:
        // The remaining elements are stored as their rows in the fields table describe.
        return ReadFieldElement<TVynPac>(instance, element, subBranch, final, TPacFields(fields));
    }
}

void TVynPac::ReadDeviceId(std::uint32_t number)
{
    TVynDB* configuration = Configuration();
    if (!configuration)
        return;
    // The number is resolved at once and not remembered, so the modules must be in the list before
    // the PAC is read; a number not found there is dropped.
    TVynList* modules = configuration->GetOrCreateList(VYN_CLASS_MODULE);
    // Number 0 would find the first module.
    TVynEntity* module = number ? modules->Get(number) : nullptr;
    // An unknown module leaves the present connection alone, and the module already connected is
    // not cleared and connected again. With module 3 connected, reading 0 or 3 changes nothing,
    // while reading 5 moves the PAC if module 5 exists.
    if (!module || ConnectedEntity(VYN_CLASS_MODULE, 0) == module)
        return;
    // A PAC has one carrying module: a new number moves it rather than adding a second one
    // that the writer would never name.
    ClearReferences(VYN_CLASS_MODULE);
    // This has to follow the clearing, which would otherwise remove the new connection as well.
    Connect(module);
}
