#pragma once

#include "kov/runtime/ElementList.h"
#include "kov/runtime/XmlParser.h"
#include "winvyn/model/ProductVersion.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/shell/Naw.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class TVynDB;
class TVynList;

// One panel site: its model and firmware, how it is reached, its contact record, the MSN and
// CLIP numbers of its ISDN line, and its configuration, which it owns. Its index is the
// location id within its group. Every question whether the panel supports something is
// answered here. GUI thread only.
class TLocation final : public KovLibrary::TListElement, public TVynLocation
{
public:
    static constexpr const char* className = "TLocation";
    static constexpr unsigned isdnNumbers = 8;

    explicit TLocation(std::uint32_t id = 0);
    ~TLocation() override;
    TLocation(const TLocation&) = delete;
    TLocation& operator=(const TLocation&) = delete;

    TLocation* Next() const { return static_cast<TLocation*>(TListElement::Next()); }

    // TVynLocation
    std::int16_t ProductCode() const override { return m_productCode; }
    T_FirmwareVersion FirmwareVersion() const override { return {m_version.major, m_version.minor}; }
    std::uint32_t VersionRange() const override { return m_versionRange; }
    TVynDB* Configuration() const override { return m_configuration.get(); }
    // Makes the given configuration the location's own (a new empty one for null) and hands
    // the one it had to the caller.
    std::unique_ptr<TVynDB> ReplaceConfiguration(std::unique_ptr<TVynDB> configuration);
    bool IsEntitySupported(const TVynEntity* entity) const override;
    int MaxPacCount() const override;

    void SetProduct(std::int16_t code) { m_productCode = code; }
    const T_VynProductVersion& Version() const { return m_version; }
    void SetVersion(const T_VynProductVersion& version) { m_version = version; }
    void SetVersionRange(std::uint32_t range) { m_versionRange = range; }

    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& IpAddress() const { return m_ip; }
    void SetIpAddress(const std::string& ip) { m_ip = ip; }
    const std::string& IsdnAddress() const { return m_isdn; }
    void SetIsdnAddress(const std::string& isdn) { m_isdn = isdn; }
    const std::string& MacAddress() const { return m_mac; }
    void SetMacAddress(const std::string& mac) { m_mac = mac; }
    bool IsRmsLocation() const { return m_rms; }
    void SetRmsLocation(bool rms) { m_rms = rms; }
    const std::string& Key() const { return m_key; }
    void SetKey(const std::string& key) { m_key = key; }
    const std::string& Text() const { return m_text; }
    void SetText(const std::string& text) { m_text = text; }
    // Entries 0 to 7; an index past them reads empty and changes nothing.
    const std::string& Msn(unsigned index) const;
    void SetMsn(unsigned index, const std::string& text);
    const std::string& Clip(unsigned index) const;
    void SetClip(unsigned index, const std::string& text);
    TNaw& Naw() { return m_naw; }
    const TNaw& Naw() const { return m_naw; }

    // Clears the strings, then adds each entity of the kind (instance name, entity as object),
    // only those the filter accepts when there is one.
    using T_EntityFilter = bool (*)(void* userData, const TVynEntity* entity);
    void ListEntitiesIf(TStrings& strings, T_VynClass kind, T_EntityFilter filter, void* userData) const;
    void ListEntities(TStrings& strings, T_VynClass kind) const
    {
        ListEntitiesIf(strings, kind, nullptr, nullptr);
    }

    // Makes this location a copy of the other's site data and configuration; the product code,
    // the version and the id stay this location's own. The other keeps its entities.
    void CopyFrom(const TLocation& source);

    // Appends the LOCATION element.
    void WriteXml(KovLibrary::TBuffer* buffer) const;

    // Version tests: only major and minor count.
    using TVynLocation::VersionReached;
    bool VersionReached(const T_VynProductVersion& version) const
    {
        return TVynLocation::VersionReached(version.major, version.minor);
    }
    bool VersionAtLeast(std::uint8_t major, std::uint8_t minor) const
    {
        return TVynLocation::VersionReached(major, minor);
    }
    // Firmware above 01.40 on a newer-generation panel.
    bool ShowsModuleVersions() const;
    bool SupportsAccessControl(bool withVersion) const;
    bool IsModelSetA(bool withVersion) const;
    bool OutsideModelSetA() const { return !InModelSet(ModelSetA); }
    bool SupportsMobitex() const { return InModelSet(ModelSetC) && m_versionRange == 1; }
    // Only these models offer the module bus connection type 2.
    bool HasSecondModuleBus() const;
    // 1 below 02.45, 2 from it on.
    static std::uint32_t VersionRangeFor(std::uint8_t major, std::uint8_t minor);

    // Inputs and outputs count only with a function; every other entity counts.
    static bool IsCountedEntity(const TVynEntity* entity);
    // 0 for no list.
    static std::uint32_t CountedEntities(const TVynList* list);
    // How many entities of the kind the model still allows; 0x7FFF without a limit; negative
    // when the configuration already holds more.
    std::int32_t FreeEntityCount(std::int16_t model, T_VynClass kind) const;
    // Whether every list is within the model's limits. With a report, each list over its limit
    // adds "plural name: count / maximum" with the kind as object; without, the first fails.
    bool FitsModel(std::int16_t model, TStrings* report) const;
    // Whether any kind of the zero-ended list has entities.
    bool HasEntitiesOfKinds(const std::uint8_t* kinds) const;
    bool UsesAntimaskOptions() const;

private:
    friend struct TLocationReader;

    std::int16_t m_productCode{0};
    std::unique_ptr<TVynDB> m_configuration;
    std::array<std::string, isdnNumbers> m_msn;
    std::array<std::string, isdnNumbers> m_clip;
    TNaw m_naw;
    std::string m_name;
    std::string m_ip;
    std::string m_isdn;
    std::string m_mac;
    bool m_rms{false};
    std::string m_key;
    std::string m_text;
    T_VynProductVersion m_version;
    std::uint32_t m_versionRange{0};
};

// The LOCATION element's children; the instance is the location.
extern const KovLibrary::_xmlFnc LocationRows[];

// The module types' minimum firmware, outside and inside ModelSetA; FE.FE: never supported.
// Ended by type 255.
struct T_ModuleMinimum
{
    std::uint8_t type;
    T_VynProductVersion other;
    T_VynProductVersion setA;
};
inline constexpr unsigned moduleMinimumRows = 28;
extern const T_ModuleMinimum ModuleMinimumVersions[moduleMinimumRows];

struct T_VersionRangeRow
{
    std::int32_t range; // -1 ends the table
    T_VynProductVersion minimum;
};
extern const T_VersionRangeRow VersionRanges[];

// Card, card reader, door, door group, user group; ended by 0.
extern const std::uint8_t AccessControlKinds[];
// Firmware from which access control and the anti-mask options are supported.
inline constexpr T_VynProductVersion accessControlMinimum{0x01, 0x40, {}};
inline constexpr T_VynProductVersion antimaskMinimum{0x01, 0x40, {}};
