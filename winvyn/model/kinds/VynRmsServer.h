#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/VynServerAddress.h"

#include <cstddef>
#include <cstdint>

// The rows under "RMS_SERVER".
extern const KovLibrary::_xmlFnc RmsServerElementTable[];

// The remote management server the panel connects to, and the panel's id there. Texts are
// kept NUL-padded, so records compare byte for byte.
class TVynRmsServerData : public TVynServerAddress
{
public:
    static constexpr std::size_t hostnameLength = 128;
    static constexpr std::size_t rmsIdLength = 32;

    TVynRmsServerData() : TVynServerAddress(4433) {}

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    // Keep the first hostnameLength or rmsIdLength characters; null empties.
    void SetHostname(const char* hostname);
    void SetRmsId(const char* id);

    char Hostname[hostnameLength + 1]{};
    char RmsId[rmsIdLength + 1]{};
};

// The RMS server. It has no "NAME" in XML and no report lines of its own.
class TVynRmsServer : public TVynEntity, public TVynRmsServerData
{
public:
    static constexpr const char* className = "TVynRmsServer";

    TVynRmsServer(std::uint32_t number, std::uint8_t type);
    ~TVynRmsServer() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of RmsServerElementTable (instance: the server); returns 0. A "PORTNR"
    // without a number sets the port to 0.
    static std::uint16_t ReadRmsServerElement(KovLibrary::T_XmlInstance* instance,
                                              KovLibrary::T_XmlElement* element, bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
