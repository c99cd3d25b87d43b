#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstddef>
#include <cstdint>

// Device type and key function codes, as the devices know them; stored unchecked.
using E_InovonicsButtonType = std::uint8_t;
using E_InovonicsFunctionKeys = std::uint8_t;

// The rows under "INOVONICS_BUTTON".
extern const KovLibrary::_xmlFnc InovonicsButtonElementTable[];

// One Inovonics wireless transmitter: identifier, device type, supervision time and the
// functions of its four keys. It reports the name, as every kind does.
class TVynInovonicsButtonData : public virtual TVynData
{
public:
    static constexpr std::size_t uidLength = 12;

    TVynInovonicsButtonData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    // Keeps the first 12 characters; null empties.
    void SetUid(const char* uid);

    char Uid[uidLength + 3]{"00 00 00 00"};
    std::uint32_t SupervisionTime{900};
    E_InovonicsButtonType DeviceType{0};
    E_InovonicsFunctionKeys Key1Fnc{0};
    E_InovonicsFunctionKeys Key2Fnc{0};
    E_InovonicsFunctionKeys Key3Fnc{0};
    E_InovonicsFunctionKeys Key4Fnc{0};
};

// An Inovonics button; its references are its users.
class TVynInovonicsButton : public TVynEntity, public TVynInovonicsButtonData
{
public:
    static constexpr const char* className = "TVynInovonicsButton";

    TVynInovonicsButton(std::uint32_t number, std::uint8_t type);
    ~TVynInovonicsButton() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;

    // The setter of InovonicsButtonElementTable (instance: the button); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
