#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstddef>
#include <cstdint>

// The rows under "GPRS".
extern const KovLibrary::_xmlFnc GprsElementTable[];

// The panel's GPRS transmitter: access point, PPP login, SIM PIN, the pings that supervise the
// path, and the mobile operator. The texts are kept NUL-padded, so records compare byte for
// byte.
class TVynGprsData : public virtual TVynData
{
public:
    static constexpr std::size_t textLength = 32;
    static constexpr std::size_t pinLength = 4;

    TVynGprsData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    // Keep the first textLength or pinLength characters and clear the rest; null empties.
    void SetApn(const char* apn);
    void SetPppUserName(const char* name);
    void SetPppPassword(const char* password);
    void SetPinCode(const char* pin);

    char Apn[textLength + 1]{};
    char PppUserName[textLength + 1]{};
    char PppPassword[textLength + 1]{};
    char PinCode[pinLength + 1]{}; // of the SIM card
    std::uint8_t PingServer1[4]{};
    std::uint8_t PingServer2[4]{};
    std::uint16_t PingInterval{30};   // minutes
    std::uint8_t PingReplyTimeout{5}; // seconds
    std::uint8_t PingNrOfRetries{1};
    std::uint8_t OperatorKind{0};    // how the operator is chosen
    std::uint8_t OperatorCountry{0}; // E_GprsCountry
    std::uint16_t OperatorIndex{0};  // in the country's operator table (FindGprsOperator)
    std::uint32_t OperatorIdManual{0};
};

// The GPRS path. It has no "NAME" in XML and no report lines of its own.
class TVynGprs : public TVynEntity, public TVynGprsData
{
public:
    static constexpr const char* className = "TVynGprs";

    TVynGprs(std::uint32_t number, std::uint8_t type);
    ~TVynGprs() override;

    using TVynEntity::Print;
    // Every element, whatever the mask.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    TVynGprs* Next() const { return dynamic_cast<TVynGprs*>(TVynEntity::Next()); }

    // The setter of GprsElementTable (instance: the GPRS entity); returns 0. Texts are cut
    // to their buffers.
    static std::uint16_t ReadGprsElement(KovLibrary::T_XmlInstance* instance,
                                         KovLibrary::T_XmlElement* element, bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
