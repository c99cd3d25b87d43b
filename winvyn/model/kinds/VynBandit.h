#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

// Report labels by mask bit, of fog generators and smoke devices alike.
extern const T_KeyedText FogLabels[];

// The rows under "BANDIT" and under "SMOKE".
extern const KovLibrary::_xmlFnc BanditElementTable[];
extern const KovLibrary::_xmlFnc SmokeElementTable[];

// The record of a fog generator: how long it releases fog.
class TVynBanditData : public virtual TVynData
{
public:
    TVynBanditData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    void Print(std::string& text, std::int32_t mask) const override;

    std::uint8_t FogTime{2};
};

// A fog generator on a module (DEVICE_ID), serving areas. IN_TEST is written whatever the mask.
class TVynBandit : public TVynEntity, public TVynBanditData
{
public:
    static constexpr const char* className = "TVynBandit";

    TVynBandit(std::uint32_t number, std::uint8_t type);
    ~TVynBandit() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    TVynBandit* Next() const { return dynamic_cast<TVynBandit*>(TVynEntity::Next()); }

    // Run-time: the panel has it in test. Not part of the record.
    bool InTest{false};

    // The setter of BanditElementTable (instance: the fog generator); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};

// The record of a smoke device. Its times are 32-bit, unlike the fog generator's.
class TVynSmokeData : public virtual TVynData
{
public:
    TVynSmokeData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    // Reports FogTime only.
    void Print(std::string& text, std::int32_t mask) const override;

    std::uint32_t FogTime{0};
    std::uint32_t PanicFogTime{2};
    std::uint8_t Uid{0};
};

// A smoke device on a module (DEVICE_ID), serving areas.
class TVynSmoke : public TVynEntity, public TVynSmokeData
{
public:
    static constexpr const char* className = "TVynSmoke";

    TVynSmoke(std::uint32_t number, std::uint8_t type);
    ~TVynSmoke() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    TVynSmoke* Next() const { return dynamic_cast<TVynSmoke*>(TVynEntity::Next()); }

    // The setter of SmokeElementTable (instance: the smoke device); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
