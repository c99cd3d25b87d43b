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

// The 8-bit fields that read a plain number, and the rest compared and copied with them.
constexpr T_PacField byteFields[] = {
    {XML_TYPE, 0, &TVynPacData::Type},
    {XML_MODE, 0, &TVynPacData::Mode},
    {XML_ATTEMPTS, 0, &TVynPacData::Attempts},
    {XML_ACTIVE_POLL_TIME, 0, &TVynPacData::ActivePollTime},
    {XML_DEACTIVE_POLL_TIME, 0, &TVynPacData::DeactivePollTime},
    {XML_OPTIONS, 0, &TVynPacData::Options},
    {XML_TEI, 0, &TVynPacData::Tei},
    {XML_CUG, 0, &TVynPacData::Cug},
    {XML_LTC, 0, &TVynPacData::Ltc},
    {XML_HTC, 0, &TVynPacData::Htc},
    {XML_GUARD, 0, &TVynPacData::Guard},
    {XML_DES, 0, &TVynPacData::Des},
    {XML_MSN_SELECTION, 0, &TVynPacData::MsnSelection},
    {XML_STATUS_TO_OTHER_PAC, 0, &TVynPacData::StatusToOtherPac},
    {XML_DIAL_RETRY_DELAY, 0, &TVynPacData::DialRetryDelay},
    {XML_DIAL_RETRY_NUMBER, 0, &TVynPacData::DialRetryNumber},
    {XML_ACTIVE_POLL_TYPE, 0, &TVynPacData::ActivePollType},
    {XML_DEACTIVE_POLL_TYPE, 0, &TVynPacData::DeactivePollType},
    {XML_NONE, 0, &TVynPacData::AccountRange},
    {XML_NONE, 0, &TVynPacData::PollAck},
    {XML_NONE, 0, &TVynPacData::ReverseCharging},
};

// The fields written as plain numbers from "TEI" to "ATTEMPTS", with their mask bits.
constexpr T_PacField isdnFields[] = {
    {XML_TEI, 0x8000, &TVynPacData::Tei},
    {XML_CUG, 0x10000, &TVynPacData::Cug},
    {XML_LTC, 0x20000, &TVynPacData::Ltc},
    {XML_HTC, 0x40000, &TVynPacData::Htc},
    {XML_GUARD, 0x400, &TVynPacData::Guard},
    {XML_DES, 0x2000, &TVynPacData::Des},
    {XML_MSN_SELECTION, 0x100000, &TVynPacData::MsnSelection},
    {XML_ATTEMPTS, 0x20, &TVynPacData::Attempts},
};

// The reported 8-bit fields after "Modus", in the report's order.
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

bool IsRange2PacLocation()
{
    const TVynLocation* location = CurrentLocation();
    return location && location->IsRange2Pac();
}

bool SameNui(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    return a.value_or("") == b.value_or("");
}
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

const char* PacConnectionTypeText(std::uint8_t type)
{
    // Key 0 is a real type, so the walk ends at the row without text, not at the first key 0.
    const T_KeyedText* table = PacConnectionTypeTexts();
    for (unsigned row = 0; row < maxKeyedTextRows && table[row].text; ++row)
    {
        if (table[row].key == type)
            return table[row].text;
    }
    return "";
}

bool TVynPacData::IsEqual(const TVynData* other) const
{
    const auto* pac = dynamic_cast<const TVynPacData*>(other);
    if (!pac || !TVynData::IsEqual(other))
        return false;
    if (!SameFields(static_cast<const TVynPacData&>(*this), *pac, TPacFields(byteFields)))
        return false;
    if (IsRange2PacLocation() && Interface != pac->Interface)
        return false;
    return SameNui(Nui, pac->Nui) && std::memcmp(Ip, pac->Ip, sizeof Ip) == 0 && Account == pac->Account &&
           ManNr == pac->ManNr && DialNumber == pac->DialNumber;
}

bool TVynPacData::Assign(const TVynData* other)
{
    const auto* pac = dynamic_cast<const TVynPacData*>(other);
    if (!pac || !TVynData::Assign(other))
        return false;
    CopyFields(static_cast<TVynPacData&>(*this), *pac, TPacFields(byteFields));
    Nui = pac->Nui;
    std::memcpy(Ip, pac->Ip, sizeof Ip);
    Account = pac->Account;
    ManNr = pac->ManNr;
    DialNumber = pac->DialNumber;
    Interface = pac->Interface;
    return true;
}

void TVynPacData::Print(std::string& text, std::int32_t mask) const
{
    TVynData::Print(text, mask);
    if (PrintLabel(text, mask, PacLabels, 0x200))
        AppendFormat(text, "%s", Nui ? Nui->c_str() : "");
    if (PrintLabel(text, mask, PacLabels, 0x1))
        AppendFormat(text, "%u.%u.%u.%u", Ip[0], Ip[1], Ip[2], Ip[3]);
    if (PrintLabel(text, mask, PacLabels, 0x2))
        AppendFormat(text, "%06X", Account);
    if (PrintLabel(text, mask, PacLabels, 0x4))
        AppendFormat(text, "%u", AccountRange);
    if (PrintLabel(text, mask, PacLabels, 0x8))
        AppendFormat(text, "%s", PacConnectionTypeText(Type));
    if (IsRange2PacLocation() && PrintLabel(text, mask, PacLabels, 0x400000))
    {
        const char* name = FindText(PacInterfaceTexts, Interface, -1);
        AppendFormat(text, "%s", name ? name : "");
    }
    if (PrintLabel(text, mask, PacLabels, 0x10))
        AppendFormat(text, "%s", FindText(PacModeTexts, Mode, 0));
    PrintFields(text, mask, PacLabels, *this, TPacFields(reportedFields));
    if (PrintLabel(text, mask, PacLabels, 0x200000))
        AppendFormat(text, "%u", ManNr);
}

TVynPac::TVynPac(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_PAC, type)
{
    writer.Enter();
}

TVynPac::~TVynPac()
{
    writer.Leave();
}

void TVynPac::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    if (XmlNameSelected(mask))
        parser->AddElement(buffer, XML_NAME, TXmlPut::Text, Name());
    if (XmlFieldSelected(mask, 0x2))
        parser->AddElement(buffer, XML_ACCOUNT, TXmlPut::Hex, Account);
    if (XmlFieldSelected(mask, 1 << 24))
        parser->AddElement(buffer, XML_DIAL_NUMBER, TXmlPut::Text, DialNumber.c_str());
    if (XmlFieldSelected(mask, 1 << 25))
        parser->AddElement(buffer, XML_DIAL_RETRY_DELAY, TXmlPut::UnsignedDecimal, DialRetryDelay);
    // The retry count has no bit of its own: it goes with the dial number and its delay.
    if (XmlFieldSelected(mask, 1 << 24 | 1 << 25))
        parser->AddElement(buffer, XML_DIAL_RETRY_NUMBER, TXmlPut::UnsignedDecimal, DialRetryNumber);
    if (XmlFieldSelected(mask, 1 << 27))
    {
        const TVynEntity* module = ConnectedEntity(VYN_CLASS_MODULE, 0);
        parser->AddElement(buffer, XML_DEVICE_ID, TXmlPut::UnsignedDecimal, module ? module->Index() : 0u);
    }
    if (XmlFieldSelected(mask, 0x8))
        parser->AddElement(buffer, XML_TYPE, TXmlPut::UnsignedDecimal, ConnectionType());
    if (XmlFieldSelected(mask, 0x10))
        parser->AddElement(buffer, XML_MODE, TXmlPut::UnsignedDecimal, Mode);
    if (Nui)
        parser->AddElement(buffer, XML_NUI, TXmlPut::Text, Nui->c_str());
    WriteFields(parser, buffer, mask, static_cast<const TVynPacData&>(*this), TPacFields(isdnFields));
    if (XmlFieldSelected(mask, 0x80))
    {
        parser->AddElement(buffer, XML_ACTIVE_POLL_TYPE, TXmlPut::UnsignedDecimal, ActivePollType);
        parser->AddElement(buffer, XML_ACTIVE_POLL_TIME, TXmlPut::UnsignedDecimal, ActivePollTime);
    }
    if (XmlFieldSelected(mask, 0x40))
    {
        parser->AddElement(buffer, XML_DEACTIVE_POLL_TYPE, TXmlPut::UnsignedDecimal, DeactivePollType);
        parser->AddElement(buffer, XML_DEACTIVE_POLL_TIME, TXmlPut::UnsignedDecimal, DeactivePollTime);
    }
    if (XmlFieldSelected(mask, 0x100))
        parser->AddElement(buffer, XML_OPTIONS, TXmlPut::UnsignedDecimal, Options);
    if (XmlFieldSelected(mask, 0x1))
        parser->AddElement(buffer, XML_IP, TXmlPut::Ip, Ip);
    if (XmlFieldSelected(mask, 0x800000))
        parser->AddElement(buffer, XML_STATUS_TO_OTHER_PAC, TXmlPut::UnsignedDecimal, StatusToOtherPac);
    if (XmlFieldSelected(mask, 0x200000))
        parser->AddElement(buffer, XML_MAN_NR, TXmlPut::UnsignedDecimal, ManNr);
    if (XmlFieldSelected(mask, 0x400000) && IsRange2PacLocation())
        parser->AddElement(buffer, XML_INTERFACE, TXmlPut::UnsignedDecimal, Interface);
}

std::uint16_t TVynPac::ReadPacElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* pac = instance && element ? XmlInstanceAs<TVynPac>(instance->instance) : nullptr;
    if (!pac || !final)
        return 0;
    switch (element->token)
    {
    case XML_NAME:
        if (const auto text = ElementText(instance, element))
            pac->SetName(text.get());
        return 0;
    case XML_NUI:
        if (const auto text = ElementText(instance, element))
            pac->Nui = text.get();
        else
            pac->Nui.reset();
        return 0;
    case XML_DIAL_NUMBER:
        if (const auto text = ElementText(instance, element))
            pac->DialNumber.assign(text.get(), strnlen(text.get(), dialNumberLength));
        return 0;
    case XML_IP:
        ReadElementIp(instance, element, pac->Ip);
        return 0;
    default:
        break;
    }
    const std::optional<std::uint32_t> value = ElementNumber(instance, element);
    if (!value)
        return 0;
    switch (element->token)
    {
    case XML_ACCOUNT:
        pac->Account = *value;
        return 0;
    case XML_MAN_NR:
        pac->ManNr = *value;
        return 0;
    case XML_INTERFACE:
        pac->Interface = static_cast<std::uint8_t>(*value);
        return 0;
    case XML_DEVICE_ID:
        pac->ReadDeviceId(*value);
        return 0;
    default:
        break;
    }
    if (const T_PacField* field = FindField(TPacFields(byteFields), element->token))
    {
        const bool pollType = field->token == XML_ACTIVE_POLL_TYPE || field->token == XML_DEACTIVE_POLL_TYPE;
        field->Store(*pac, pollType ? *value & 3 : *value);
    }
    return 0;
}

void TVynPac::ReadDeviceId(std::uint32_t number)
{
    TVynDB* configuration = Configuration();
    if (!configuration)
        return;
    TVynList* modules = configuration->GetOrCreateList(VYN_CLASS_MODULE);
    // Number 0 would find the first module.
    TVynEntity* module = number ? modules->Get(number) : nullptr;
    if (!module || ConnectedEntity(VYN_CLASS_MODULE, 0) == module)
        return;
    // A PAC has one carrying module: a new number moves it rather than adding a second one
    // that the writer would never name.
    ClearReferences(VYN_CLASS_MODULE);
    Connect(module);
}
