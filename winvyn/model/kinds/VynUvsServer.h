#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/VynServerAddress.h"

#include <cstdint>

// The rows under "UVS_SERVER".
extern const KovLibrary::_xmlFnc UvsServerElementTable[];

// The video server the panel reports to.
class TVynUvsServerData : public TVynServerAddress
{
public:
    TVynUvsServerData() : TVynServerAddress(5566) {}

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
};

// The UVS server. It has no "NAME" in XML, no list element and no report lines of its own.
class TVynUvsServer : public TVynEntity, public TVynUvsServerData
{
public:
    static constexpr const char* className = "TVynUvsServer";

    TVynUvsServer(std::uint32_t number, std::uint8_t type);
    ~TVynUvsServer() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of UvsServerElementTable (instance: the server); returns 0. A "PORTNR"
    // without a number sets the port to 0.
    static std::uint16_t ReadUvsServerElement(KovLibrary::T_XmlInstance* instance,
                                              KovLibrary::T_XmlElement* element, bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
