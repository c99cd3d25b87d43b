#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

// The rows under "LED_TABLET".
extern const KovLibrary::_xmlFnc LedTabletElementTable[];

// The record of an LED indicator panel; it reports the name only.
class TVynLedTabletData : public virtual TVynData
{
public:
    TVynLedTabletData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    std::uint32_t ColorAmbActive{0xFF0000}; // ambient colour when active
};

// An LED tablet on modules (DEVICES). Its areas are read from AREAS but never written.
class TVynLedTablet : public TVynEntity, public TVynLedTabletData
{
public:
    static constexpr const char* className = "TVynLedTablet";

    TVynLedTablet(std::uint32_t number, std::uint8_t type);
    ~TVynLedTablet() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    TVynLedTablet* Next() const { return dynamic_cast<TVynLedTablet*>(TVynEntity::Next()); }

    // The setter of LedTabletElementTable (instance: the LED tablet); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
