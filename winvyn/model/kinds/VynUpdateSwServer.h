#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/VynServerAddress.h"

#include <cstdint>

// The rows under "UPDATE_SW_SERVER".
extern const KovLibrary::_xmlFnc UpdateSwServerElementTable[];

// The server the panel fetches its software updates from.
class TVynUpdateSwServerData : public TVynServerAddress
{
public:
    TVynUpdateSwServerData() : TVynServerAddress(69) {}

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
};

// The update server. It has no "NAME" in XML and no report lines of its own.
class TVynUpdateSwServer : public TVynEntity, public TVynUpdateSwServerData
{
public:
    static constexpr const char* className = "TVynUpdateSwServer";

    TVynUpdateSwServer(std::uint32_t number, std::uint8_t type);
    ~TVynUpdateSwServer() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of UpdateSwServerElementTable (instance: the server); returns 0. A "PORTNR"
    // without a number leaves the port.
    static std::uint16_t ReadUpdateSwServerElement(KovLibrary::T_XmlInstance* instance,
                                                   KovLibrary::T_XmlElement* element, bool subBranch,
                                                   bool final);

private:
    static TVynClassParser writer;
};
