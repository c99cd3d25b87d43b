/*
 * Keeps the settings of the GPRS path and converts them to and from XML. Callers fill the texts
 * through the setters, and parsed elements come in through GprsElementTable and ReadGprsElement.
 * Comparison, copying, reading and writing share one list of field rows. That list sets the
 * written order, with the operator before the pings, whereas the element table has the pings
 * first. The static writer serves the output side and is entered and left with each object's
 * lifetime.
 */
#include "winvyn/model/kinds/VynGprs.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

using namespace KovLibrary;

// clang-format off
constinit const _xmlFnc GprsElementTable[] = {
    {XML_APN, TXmlGet::Text, TVynGprs::ReadGprsElement, nullptr, false},
    {XML_PPP_USER_NAME, TXmlGet::Text, TVynGprs::ReadGprsElement, nullptr, false},
    {XML_PPP_PASSWORD, TXmlGet::Text, TVynGprs::ReadGprsElement, nullptr, false},
    {XML_PIN_CODE, TXmlGet::Text, TVynGprs::ReadGprsElement, nullptr, false},
    {XML_PING_SERVER_1, TXmlGet::Ip, TVynGprs::ReadGprsElement, nullptr, false},
    {XML_PING_SERVER_2, TXmlGet::Ip, TVynGprs::ReadGprsElement, nullptr, false},
    {XML_PING_INTERVAL, TXmlGet::UnsignedDecimal, TVynGprs::ReadGprsElement, nullptr, false},
    {XML_PING_REPLY_TIMEOUT, TXmlGet::UnsignedDecimal, TVynGprs::ReadGprsElement, nullptr, false},
    {XML_PING_NR_OF_RETRIES, TXmlGet::UnsignedDecimal, TVynGprs::ReadGprsElement, nullptr, false},
    {XML_OPERATOR_KIND, TXmlGet::UnsignedDecimal, TVynGprs::ReadGprsElement, nullptr, false},
    {XML_OPERATOR_COUNTRY, TXmlGet::UnsignedDecimal, TVynGprs::ReadGprsElement, nullptr, false},
    {XML_OPERATOR_INDEX, TXmlGet::UnsignedDecimal, TVynGprs::ReadGprsElement, nullptr, false},
    {XML_OPERATOR_ID_MANUAL, TXmlGet::UnsignedDecimal, TVynGprs::ReadGprsElement, nullptr, false},
    {0, nullptr, nullptr, nullptr, false},
};
// clang-format on

namespace
{
using T_Field = T_KindField<TVynGprsData>;
using TFields = std::span<const T_Field>;

// Every element is written whatever the mask.
constexpr T_Field fields[] = {
    {XML_APN, fieldAlways, FixedText<&TVynGprsData::Apn>()},
    {XML_PPP_USER_NAME, fieldAlways, FixedText<&TVynGprsData::PppUserName>()},
    {XML_PPP_PASSWORD, fieldAlways, FixedText<&TVynGprsData::PppPassword>(TEXT_SECRET)},
    {XML_PIN_CODE, fieldAlways, FixedText<&TVynGprsData::PinCode>(TEXT_SECRET)},
    {XML_OPERATOR_KIND, fieldAlways, &TVynGprsData::OperatorKind},
    {XML_OPERATOR_COUNTRY, fieldAlways, &TVynGprsData::OperatorCountry},
    {XML_OPERATOR_INDEX, fieldAlways, &TVynGprsData::OperatorIndex},
    {XML_OPERATOR_ID_MANUAL, fieldAlways, &TVynGprsData::OperatorIdManual},
    {XML_PING_SERVER_1, fieldAlways, IpAddress<&TVynGprsData::PingServer1>()},
    {XML_PING_SERVER_2, fieldAlways, IpAddress<&TVynGprsData::PingServer2>()},
    {XML_PING_INTERVAL, fieldAlways, &TVynGprsData::PingInterval},
    {XML_PING_REPLY_TIMEOUT, fieldAlways, &TVynGprsData::PingReplyTimeout},
    {XML_PING_NR_OF_RETRIES, fieldAlways, &TVynGprsData::PingNrOfRetries},
};
} // namespace

// The writer needs no rows: the configuration's grammar reads through the table above.
constinit TVynClassParser TVynGprs::writer{nullptr};

// The array itself is passed, not a pointer and a length. Apn has 33 bytes, 32 for characters and
// one for the closing NUL.
void TVynGprsData::SetApn(const char* apn)
{
    SetFixedText(Apn, apn);
}

void TVynGprsData::SetPppUserName(const char* name)
{
    // Clearing the tail matters when a shorter name replaces a longer one: leftover bytes after
    // the NUL would make two records with the same visible text compare as different.
    SetFixedText(PppUserName, name);
}

void TVynGprsData::SetPppPassword(const char* password)
{
    // The field rows of this text and of the PIN carry TEXT_SECRET, which the access point and
    // user name rows do not; keep the flag if a row is rewritten.
    SetFixedText(PppPassword, password);
}

// The buffer has 5 bytes, so "12345" is kept as "1234" with its NUL. The digits are not checked.
void TVynGprsData::SetPinCode(const char* pin)
{
    SetFixedText(PinCode, pin);
}

bool TVynGprsData::IsEqual(const TVynData* other) const
{
    // The texts are compared over their whole buffers, which works only while every change to them
    // keeps the NUL padding; change them through the setters rather than by writing into the
    // arrays.
    return EqualRecords(*this, other, TFields(fields));
}

bool TVynGprsData::Assign(const TVynData* other)
{
    return AssignRecord(static_cast<TVynGprsData&>(*this), other, TFields(fields));
}

// As the most derived class, TVynGprs initialises the virtual base TBaseClass itself, and the
// class code VYN_CLASS_GPRS is fixed here, so callers choose only number and type.
TVynGprs::TVynGprs(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_GPRS, type)
{
    writer.Enter();
}

TVynGprs::~TVynGprs()
{
    // Balances the Enter made in the constructor.
    writer.Leave();
}

void TVynGprs::WriteXml(TBuffer* buffer, std::int32_t mask) const
{
    // The mask is passed on but narrows nothing, since the rows are all marked fieldAlways. A null
    // buffer or a missing parser still means no output.
    if (TXmlParser* parser = writer.Parser(); buffer && parser)
        WriteFields(parser, buffer, mask, *this, TFields(fields));
}

std::uint16_t TVynGprs::ReadGprsElement(T_XmlInstance* instance, T_XmlElement* element, bool subBranch,
                                        bool final)
{
    return ReadFieldElement<TVynGprs>(instance, element, subBranch, final, TFields(fields));
}
