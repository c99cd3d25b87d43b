#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

// The rows under "MBUS".
extern const KovLibrary::_xmlFnc DeviceElementTable[];

// The record of a module on the panel's module bus. The reported version is run-time
// information: it takes no part in comparing and copying.
class TVynDeviceData : public virtual TVynData
{
public:
    static constexpr std::size_t versionLength = 30;

    TVynDeviceData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    void Print(std::string& text, std::int32_t mask) const override;

    std::uint32_t Sn{0};
    std::uint8_t Type{1}; // module type, see DeviceTypeTexts
    std::uint8_t ConnectionType{1};
    std::uint8_t Ip[4]{127, 0, 0, 1}; // in written order
    std::uint8_t SupervisionTime{12}; // of a module of type 136
    std::uint8_t MaxChargeCurrent{3}; // power supplies
    std::uint8_t Grade{2};            // power supplies
    std::uint8_t Connected{0};        // the panel reported a version
    char Version[versionLength + 1]{};
    std::uint8_t VersionMajor{0};
    std::uint8_t VersionMinor{0};
};

// A module. It keeps an area list of its own from creation; the areas it reports are those
// of the entities on it (TVynElementList::Get).
class TVynDevice : public TVynEntity, public TVynDeviceData
{
public:
    static constexpr const char* className = "TVynDevice";

    TVynDevice(std::uint32_t number, std::uint8_t type);
    ~TVynDevice() override;

    using TVynEntity::Print;
    // The module writes none of its reference lists: the entities on it write DEVICE_ID.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    // Type() is the identity's type byte; the module type is the record's.
    using TVynClass::Type;
    std::uint8_t DeviceType() const { return TVynDeviceData::Type; }
    std::uint8_t State() const override { return m_state; }
    void SetState(std::uint8_t state) { m_state = state; }
    TVynDevice* Next() const { return dynamic_cast<TVynDevice*>(TVynEntity::Next()); }

    // The software version is at least major.minor.
    bool VersionAtLeast(std::uint8_t major, std::uint8_t minor) const;
    bool SupportsAntimask() const;
    // Stores the version text the panel reported ("NC": not connected; else "%02x.%02x")
    // and tells every form that the module changed. Null changes nothing.
    void ReadModuleVersion(const char* text);

    // The setter of DeviceElementTable (instance: the module); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;

    std::uint8_t m_state{3};
};
