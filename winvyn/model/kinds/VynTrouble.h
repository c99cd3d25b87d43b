#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynLink.h"

#include <cstdint>

// No rows: no document carries troubles.
extern const KovLibrary::_xmlFnc TroubleElementTable[];

// The record of a trouble, a run-time record about one entity. It reports the name only.
class TVynTroubleData : public virtual TVynData
{
public:
    TVynTroubleData() = default;

    // Sources are the same when both are null or both have one class and number.
    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    // The entity the trouble concerns, not owned; null once that entity is destroyed.
    TVynEntity* Source() const { return m_source.Target(); }
    void SetSource(TVynEntity* source) { m_source.Set(source); }

    std::uint8_t Code{0}; // neither shown nor written

private:
    TVynLink m_source;
};

// A trouble the panel reports. The model makes, compares and copies troubles but writes and
// reads no XML for them.
class TVynTrouble : public TVynEntity, public TVynTroubleData
{
public:
    static constexpr const char* className = "TVynTrouble";

    TVynTrouble(std::uint32_t number, std::uint8_t type);
    ~TVynTrouble() override;

    using TVynEntity::Print;
    TVynTrouble* Next() const { return dynamic_cast<TVynTrouble*>(TVynEntity::Next()); }

protected:
    // A trouble copied from another configuration concerns the entity of this one.
    void RebindLinks() override;

private:
    static TVynClassParser writer;
};
