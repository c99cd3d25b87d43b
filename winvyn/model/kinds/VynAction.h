#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/kinds/VynDutySchedule.h"

#include <cstdint>
#include <string>

extern const T_KeyedText ActionLabels[];

// The rows under "ACTION".
extern const KovLibrary::_xmlFnc ActionElementTable[];

// One action type the panel can perform.
class TVynActionData : public virtual TVynData
{
public:
    TVynActionData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    void Print(std::string& text, std::int32_t mask) const override;

    VYN_ACTION_TYPE Action{0};
};

class TVynAction : public TVynEntity, public TVynActionData
{
public:
    static constexpr const char* className = "TVynAction";

    TVynAction(std::uint32_t number, std::uint8_t type);
    ~TVynAction() override;

    using TVynEntity::Print;
    // An "ACTION" field inside the "ACTION" entity element.
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of ActionElementTable (instance: the action); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
