#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstdint>

// A key's function code, as the device knows it; stored unchecked.
using E_FncKeyfobKeys = std::uint8_t;

// The rows under "KEYFOB".
extern const KovLibrary::_xmlFnc KeyfobElementTable[];

// A wireless hand-held transmitter: its device and identification numbers and the functions
// of its five keys. It reports the name only.
class TVynKeyfobData : public virtual TVynData
{
public:
    TVynKeyfobData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    std::uint8_t DeviceNr{0};
    std::uint32_t IdNumber{0};
    E_FncKeyfobKeys Key1Fnc{0};
    E_FncKeyfobKeys Key2Fnc{0};
    E_FncKeyfobKeys Key3Fnc{0};
    E_FncKeyfobKeys Key4Fnc{0};
    E_FncKeyfobKeys Key5Fnc{0};
};

// A key fob; its references are its module (written as the single number DEVICE_ID) and its
// users.
class TVynKeyfob : public TVynEntity, public TVynKeyfobData
{
public:
    static constexpr const char* className = "TVynKeyfob";

    TVynKeyfob(std::uint32_t number, std::uint8_t type);
    ~TVynKeyfob() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of KeyfobElementTable (instance: the key fob); returns 0. DEVICE_ID connects
    // the key fob to that module of its configuration when there is one; a reference to
    // another module stays.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
