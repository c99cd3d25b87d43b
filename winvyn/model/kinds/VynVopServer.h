#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstddef>
#include <cstdint>

// The rows under "VOP_SERVER".
extern const KovLibrary::_xmlFnc VopServerElementTable[];

// The voice-over-path server and the panel's VSN there. The VSN is kept NUL-padded, so
// records compare byte for byte.
class TVynVopServerData : public virtual TVynData
{
public:
    static constexpr std::size_t vsnLength = 10;
    static constexpr std::uint16_t defaultPort = 32000;

    TVynVopServerData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    // Keeps the first vsnLength characters; null empties.
    void SetVopVsn(const char* vsn);

    std::uint8_t Ip[4]{};
    std::uint16_t VopPortNr{defaultPort}; // UDP
    char VopVsn[vsnLength + 1]{};
};

// The VoP server. It has no "NAME" in XML and no report lines of its own.
class TVynVopServer : public TVynEntity, public TVynVopServerData
{
public:
    static constexpr const char* className = "TVynVopServer";

    TVynVopServer(std::uint32_t number, std::uint8_t type);
    ~TVynVopServer() override;

    using TVynEntity::Print;
    // The port has no bit of its own: it goes with either of the other two elements.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of VopServerElementTable (instance: the server); returns 0. A "VOP_PORT_NR"
    // without a number restores the default port.
    static std::uint16_t ReadVopServerElement(KovLibrary::T_XmlInstance* instance,
                                              KovLibrary::T_XmlElement* element, bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
