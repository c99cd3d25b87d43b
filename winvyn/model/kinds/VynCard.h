#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/VynEntity.h"

#include <cstddef>
#include <cstdint>

// The card's type, as the card dialog offers it and the panel uses it.
using E_CardType = std::uint8_t;

// The rows under "CARD".
extern const KovLibrary::_xmlFnc CardElementTable[];

// An access card: its number and type; its references are the users who own it.
class TVynCardData : public virtual TVynData
{
public:
    static constexpr std::size_t cardNumberLength = 20;

    TVynCardData() = default;

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;

    // Keeps the first 20 characters; null empties.
    void SetCardNumber(const char* number);

    char CardNumber[cardNumberLength + 1]{};
    E_CardType Type{1};
};

class TVynCard : public TVynEntity, public TVynCardData
{
public:
    static constexpr const char* className = "TVynCard";

    TVynCard(std::uint32_t number, std::uint8_t type);
    ~TVynCard() override;

    using TVynEntity::Print;
    // Type() is the identity's type byte; the card type is the record's.
    using TVynClass::Type;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    TVynCard* Next() const { return dynamic_cast<TVynCard*>(TVynEntity::Next()); }

    // The setter of CardElementTable (instance: the card); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;
};
