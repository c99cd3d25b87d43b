#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

// The rows under "MOBITEX".
extern const KovLibrary::_xmlFnc MobitexElementTable[];

// How the panel's Mobitex transmitter is used: 0 not at all; the system dialog offers an
// internal and an external modem.
class TVynMobitexData : public virtual TVynData
{
public:
    TVynMobitexData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    std::uint8_t UseMobitex{0};
};

// The Mobitex path. It has no "NAME" in XML and no report lines of its own.
class TVynMobitex : public TVynEntity, public TVynMobitexData
{
public:
    static constexpr const char* className = "TVynMobitex";

    TVynMobitex(std::uint32_t number, std::uint8_t type);
    ~TVynMobitex() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    TVynMobitex* Next() const { return dynamic_cast<TVynMobitex*>(TVynEntity::Next()); }

    // The setter of MobitexElementTable (instance: the Mobitex entity); returns 0.
    static std::uint16_t ReadMobitexElement(KovLibrary::T_XmlInstance* instance,
                                            KovLibrary::T_XmlElement* element, bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
