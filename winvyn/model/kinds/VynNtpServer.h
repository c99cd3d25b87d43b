#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/VynServerAddress.h"

#include <cstdint>
#include <string>

// The rows under "NTP_SERVER".
extern const KovLibrary::_xmlFnc NtpServerElementTable[];

// The time server the panel sets its clock from, by address or by domain name.
class TVynNtpServerData : public TVynServerAddress
{
public:
    TVynNtpServerData() : TVynServerAddress(123) {}

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    std::string DomainName; // used instead of the address when set
};

// The NTP server. It has no "NAME" in XML and no report lines of its own.
class TVynNtpServer : public TVynEntity, public TVynNtpServerData
{
public:
    static constexpr const char* className = "TVynNtpServer";

    TVynNtpServer(std::uint32_t number, std::uint8_t type);
    ~TVynNtpServer() override;

    using TVynEntity::Print;
    // The port has no bit of its own: it goes with either of the other two elements.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of NtpServerElementTable (instance: the server); returns 0. A "PORTNR"
    // without a number leaves the port.
    static std::uint16_t ReadNtpServerElement(KovLibrary::T_XmlInstance* instance,
                                              KovLibrary::T_XmlElement* element, bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
