#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>
#include <string>

// The rows under "ETH".
extern const KovLibrary::_xmlFnc EthElementTable[];

// One Ethernet interface of the panel: number 1 the WAN side, number 2 the LAN side with the
// DHCP server pool (DhcpServerModels); the 802.1X settings apply to Ieee8021xModels.
class TVynEthData : public virtual TVynData
{
public:
    TVynEthData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    std::uint8_t Ip[4]{};
    std::uint8_t Subnet[4]{};
    std::uint8_t DefaultGateway[4]{};
    std::uint8_t Eth1DhcpPoolStart[4]{};
    std::uint8_t Eth1DhcpPoolEnd[4]{};
    std::uint8_t Dhcp{1};
    std::uint8_t Use8021x{0};
    std::string Cfg8021; // the 802.1X supplicant configuration, keys included
};

// An Ethernet path. It has no "NAME" in XML and no report lines of its own.
class TVynEth : public TVynEntity, public TVynEthData
{
public:
    static constexpr const char* className = "TVynEth";

    TVynEth(std::uint32_t number, std::uint8_t type);
    ~TVynEth() override;

    using TVynEntity::Print;
    // "DHCP" carries the field for ModelSetA panels and false for the rest, which take no
    // DHCP from this setting.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    TVynEth* Next() const { return dynamic_cast<TVynEth*>(TVynEntity::Next()); }

    // The setter of EthElementTable (instance: the interface); returns 0.
    static std::uint16_t ReadEthElement(KovLibrary::T_XmlInstance* instance,
                                        KovLibrary::T_XmlElement* element, bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
