#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>
#include <string>

extern const T_KeyedText InovonicsLabels[];

// The rows under "INOVONICS".
extern const KovLibrary::_xmlFnc InovonicsElementTable[];

// The supervision times of the Inovonics wireless network.
class TVynInovonicsData : public virtual TVynData
{
public:
    TVynInovonicsData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    void Print(std::string& text, std::int32_t mask) const override;

    std::uint32_t XmlSupervisionReceiver{120};
    std::uint32_t XmlSupervisionRepeater{900};
};

// The Inovonics receiver. Its name is neither written nor read.
class TVynInovonics : public TVynEntity, public TVynInovonicsData
{
public:
    static constexpr const char* className = "TVynInovonics";

    TVynInovonics(std::uint32_t number, std::uint8_t type);
    ~TVynInovonics() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of InovonicsElementTable (instance: the receiver); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
