#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

// Mode of a GE wireless interface.
using E_GeDgpMode = std::uint8_t;

// The rows under "GE_DEVICE".
extern const KovLibrary::_xmlFnc GeDeviceElementTable[];

// The record of a GE module; it reports the name only.
class TVynGeDeviceData : public virtual TVynData
{
public:
    TVynGeDeviceData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    std::uint8_t SmokeSupervisionMinutes{0};
    std::uint8_t SmokeSupervisionHours{4};
    std::uint8_t ShortSupervisionMinutes{20};
    std::uint8_t ShortSupervisionHours{0};
    std::uint8_t LongSupervisionMinutes{0};
    std::uint8_t LongSupervisionHours{2};
    E_GeDgpMode Mode{0};
    bool Sensitivity{false};
};

// A GE wireless interface, referring to the modules it serves (DEVICES).
class TVynGeDevice : public TVynEntity, public TVynGeDeviceData
{
public:
    static constexpr const char* className = "TVynGeDevice";

    TVynGeDevice(std::uint32_t number, std::uint8_t type);
    ~TVynGeDevice() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    TVynGeDevice* Next() const { return dynamic_cast<TVynGeDevice*>(TVynEntity::Next()); }

    // The setter of GeDeviceElementTable (instance: the GE module); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
