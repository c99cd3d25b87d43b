#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>
#include <string>

extern const T_KeyedText WalkrouteLabels[];

// The rows under "WALK_ROUTE".
extern const KovLibrary::_xmlFnc WalkrouteElementTable[];

// The time allowed to walk a route, as the panel counts it.
class TVynWalkrouteData : public virtual TVynData
{
public:
    TVynWalkrouteData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    // The inputs are not reported.
    void Print(std::string& text, std::int32_t mask) const override;

    std::uint8_t Timeout{0};
};

// A route through the site: the inputs it passes and the time allowed.
class TVynWalkroute : public TVynEntity, public TVynWalkrouteData
{
public:
    static constexpr const char* className = "TVynWalkroute";

    TVynWalkroute(std::uint32_t number, std::uint8_t type);
    ~TVynWalkroute() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of WalkrouteElementTable (instance: the walk route); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
