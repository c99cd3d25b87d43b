#pragma once

#include "kov/runtime/XmlParser.h"
#include "winvyn/model/EntityXml.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynEntity.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Report labels by mask bit; option texts by bit value, for ModelSetA panels and for the rest.
extern const T_KeyedText UserLabels[];
extern const T_KeyedText UserOptionTextsA[];
extern const T_KeyedText UserOptionTexts[];

// The rows under "USER".
extern const KovLibrary::_xmlFnc UserElementTable[];

// The record of a user: PIN, card number, access method and rights. A new record takes its
// PIN from the program's settings (VynSettings).
class TVynUserData : public virtual TVynData
{
public:
    static constexpr std::size_t pinLength = 6;
    static constexpr std::size_t cardNumberLength = 17;

    TVynUserData();

    bool IsEqual(const TVynData* other) const override;
    bool Assign(const TVynData* other) override;
    // The PIN is shown with as many digits as the open location's user codes have: none
    // without a location or without a system entity.
    void Print(std::string& text, std::int32_t mask) const override;

    // Keep the first pinLength or cardNumberLength characters; null empties.
    void SetPin(const char* pin);
    void SetCardNumber(const char* cardNumber);

    std::uint32_t Options{32780};
    char Pin[pinLength + 1]{};
    char CardNumber[cardNumberLength + 1]{"00000000000000000"};
    std::uint8_t Method{1};
};

// A user of the panel, with the schedules, walk routes and areas it may use.
class TVynUser : public TVynEntity, public TVynUserData
{
public:
    static constexpr const char* className = "TVynUser";

    TVynUser(std::uint32_t number, std::uint8_t type);
    ~TVynUser() override;

    using TVynEntity::Print;
    void WriteXml(KovLibrary::TBuffer* buffer, std::int32_t mask) const override;
    std::uint8_t State() const override { return m_state; }
    void SetState(std::uint8_t state) { m_state = state; }
    TVynUser* Next() const { return dynamic_cast<TVynUser*>(TVynEntity::Next()); }

    // The setter of UserElementTable (instance: the user); returns 0.
    static std::uint16_t ReadElement(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element,
                                     bool subBranch, bool final);

private:
    static TVynClassParser writer;

    std::uint8_t m_state{0};
};
