#include "winvyn/model/kinds/VynGprs.h"

#include "kov/runtime/XmlGet.h"
#include "kov/runtime/XmlPut.h"
#include "winvyn/model/kinds/KindFields.h"

#include <cstring>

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

// The writer needs no rows: the configuration's grammar reads through the table above.
constinit TVynClassParser TVynGprs::writer{nullptr};

void TVynGprsData::SetApn(const char* apn)
{
    SetFixedText(Apn, apn);
}

void TVynGprsData::SetPppUserName(const char* name)
{
    SetFixedText(PppUserName, name);
}

void TVynGprsData::SetPppPassword(const char* password)
{
    SetFixedText(PppPassword, password);
}

void TVynGprsData::SetPinCode(const char* pin)
{
    SetFixedText(PinCode, pin);
}

bool TVynGprsData::IsEqual(const TVynData* other) const
{
    const auto* gprs = dynamic_cast<const TVynGprsData*>(other);
    return gprs && TVynData::IsEqual(other) && std::memcmp(Apn, gprs->Apn, sizeof Apn) == 0 &&
           std::memcmp(PppUserName, gprs->PppUserName, sizeof PppUserName) == 0 &&
           std::memcmp(PppPassword, gprs->PppPassword, sizeof PppPassword) == 0 &&
           std::memcmp(PinCode, gprs->PinCode, sizeof PinCode) == 0 &&
           std::memcmp(PingServer1, gprs->PingServer1, sizeof PingServer1) == 0 &&
           std::memcmp(PingServer2, gprs->PingServer2, sizeof PingServer2) == 0 &&
           PingInterval == gprs->PingInterval && PingReplyTimeout == gprs->PingReplyTimeout &&
           PingNrOfRetries == gprs->PingNrOfRetries && OperatorKind == gprs->OperatorKind &&
           OperatorCountry == gprs->OperatorCountry && OperatorIndex == gprs->OperatorIndex &&
           OperatorIdManual == gprs->OperatorIdManual;
}

bool TVynGprsData::Assign(const TVynData* other)
{
    const auto* gprs = dynamic_cast<const TVynGprsData*>(other);
    if (!gprs || !TVynData::Assign(other))
        return false;
    std::memcpy(Apn, gprs->Apn, sizeof Apn);
    std::memcpy(PppUserName, gprs->PppUserName, sizeof PppUserName);
    std::memcpy(PppPassword, gprs->PppPassword, sizeof PppPassword);
    std::memcpy(PinCode, gprs->PinCode, sizeof PinCode);
    std::memcpy(PingServer1, gprs->PingServer1, sizeof PingServer1);
    std::memcpy(PingServer2, gprs->PingServer2, sizeof PingServer2);
    PingInterval = gprs->PingInterval;
    PingReplyTimeout = gprs->PingReplyTimeout;
    PingNrOfRetries = gprs->PingNrOfRetries;
    OperatorKind = gprs->OperatorKind;
    OperatorCountry = gprs->OperatorCountry;
    OperatorIndex = gprs->OperatorIndex;
    OperatorIdManual = gprs->OperatorIdManual;
    return true;
}

TVynGprs::TVynGprs(std::uint32_t number, std::uint8_t type)
    : TBaseClass(className), TVynEntity(number, VYN_CLASS_GPRS, type)
{
    writer.Enter();
}

TVynGprs::~TVynGprs()
{
    writer.Leave();
}

void TVynGprs::WriteXml(TBuffer* buffer, std::int32_t) const
{
    TXmlParser* parser = writer.Parser();
    if (!buffer || !parser)
        return;
    parser->AddElement(buffer, XML_APN, TXmlPut::Text, Apn);
    parser->AddElement(buffer, XML_PPP_USER_NAME, TXmlPut::Text, PppUserName);
    parser->AddElement(buffer, XML_PPP_PASSWORD, WriteSecretText, PppPassword);
    parser->AddElement(buffer, XML_PIN_CODE, WriteSecretText, PinCode);
    parser->AddElement(buffer, XML_OPERATOR_KIND, TXmlPut::UnsignedDecimal, OperatorKind);
    parser->AddElement(buffer, XML_OPERATOR_COUNTRY, TXmlPut::UnsignedDecimal, OperatorCountry);
    parser->AddElement(buffer, XML_OPERATOR_INDEX, TXmlPut::UnsignedDecimal, OperatorIndex);
    parser->AddElement(buffer, XML_OPERATOR_ID_MANUAL, TXmlPut::UnsignedDecimal, OperatorIdManual);
    parser->AddElement(buffer, XML_PING_SERVER_1, TXmlPut::Ip, PingServer1);
    parser->AddElement(buffer, XML_PING_SERVER_2, TXmlPut::Ip, PingServer2);
    parser->AddElement(buffer, XML_PING_INTERVAL, TXmlPut::UnsignedDecimal, PingInterval);
    parser->AddElement(buffer, XML_PING_REPLY_TIMEOUT, TXmlPut::UnsignedDecimal, PingReplyTimeout);
    parser->AddElement(buffer, XML_PING_NR_OF_RETRIES, TXmlPut::UnsignedDecimal, PingNrOfRetries);
}

std::uint16_t TVynGprs::ReadGprsElement(T_XmlInstance* instance, T_XmlElement* element, bool, bool final)
{
    auto* gprs = instance && element ? XmlInstanceAs<TVynGprs>(instance->instance) : nullptr;
    if (!gprs || !final)
        return 0;
    switch (element->token)
    {
    case XML_APN:
    case XML_PPP_USER_NAME:
    case XML_PPP_PASSWORD:
    case XML_PIN_CODE:
    {
        const auto text = ElementText(instance, element);
        if (!text)
            break;
        if (element->token == XML_APN)
            gprs->SetApn(text.get());
        else if (element->token == XML_PPP_USER_NAME)
            gprs->SetPppUserName(text.get());
        else if (element->token == XML_PPP_PASSWORD)
            gprs->SetPppPassword(text.get());
        else
            gprs->SetPinCode(text.get());
        break;
    }
    case XML_PING_SERVER_1:
        ReadElementIp(instance, element, gprs->PingServer1);
        break;
    case XML_PING_SERVER_2:
        ReadElementIp(instance, element, gprs->PingServer2);
        break;
    default:
        if (const auto value = ElementNumber(instance, element))
        {
            switch (element->token)
            {
            case XML_PING_INTERVAL:
                gprs->PingInterval = static_cast<std::uint16_t>(*value);
                break;
            case XML_PING_REPLY_TIMEOUT:
                gprs->PingReplyTimeout = static_cast<std::uint8_t>(*value);
                break;
            case XML_PING_NR_OF_RETRIES:
                gprs->PingNrOfRetries = static_cast<std::uint8_t>(*value);
                break;
            case XML_OPERATOR_KIND:
                gprs->OperatorKind = static_cast<std::uint8_t>(*value);
                break;
            case XML_OPERATOR_COUNTRY:
                gprs->OperatorCountry = static_cast<std::uint8_t>(*value);
                break;
            case XML_OPERATOR_INDEX:
                gprs->OperatorIndex = static_cast<std::uint16_t>(*value);
                break;
            case XML_OPERATOR_ID_MANUAL:
                gprs->OperatorIdManual = *value;
                break;
            default:
                break;
            }
        }
        break;
    }
    return 0;
}
